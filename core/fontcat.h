// Font catalogues: one per font class (Chinese, English, symbol), each
// listing the program's own font files of that class followed by the
// TrueType fonts of the class, with a current font (used for new text) and
// the own font file that the character maker writes into.
//
// Names are the system's texts (Big5 bytes).  Accessors never fail: an index
// of -1 means the current entry, any other index outside the entries means
// entry 0, and an empty catalogue gives empty texts and zero numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"

struct FontEntry {
    uint8_t scrambled = 0;     // own font file stored scrambled
    uint8_t ttf_kind = 0;      // 0 own font file, 1 .TTF, 2 .TTC
    int16_t folder_index = 0;  // TrueType: 1 TrueType folder, >= 2 font_folder_list element, -1 none
    std::string file_name;     // base name without extension (TrueType: at most 8 characters)
    std::string display_name;  // the sort key
    int face_index = -1;       // face of a .TTC, -1 none
    int dir_offset = 0;        // offset of the face's table directory in a .TTC
    std::string real_file;     // TrueType: the real file name when the base name is a short alias
};

enum FontCatalogType { FONT_CAT_CH = 0, FONT_CAT_EN = 1, FONT_CAT_SYM = 2 };

class FontCatalog {
public:
    explicit FontCatalog(int type = FONT_CAT_CH);

    int Select(int index);
    void SetNewIndex(int index);
    void SelectBoth(int current, int new_index) {
        Select(current);
        SetNewIndex(new_index);
    }
    // Sets each index when it is not negative, unchecked (the environment
    // file sets them before the catalogue is scanned).
    void SetIndexes(int current, int new_index);
    int GetCurrent() const { return current_; }
    int GetNewIndex() const { return new_index_; }
    int GetType() const { return type_; }
    int GetCount() const { return static_cast<int>(entries_.size()); }
    int GetOwnCount() const { return own_count_; }
    void SetOwnCount(int n) { own_count_ = n; }
    int SwapCurrentAndNew();
    // First entry whose base name equals name ignoring case; -1 when none.
    int FindByName(const char* name) const;

    const char* GetDisplayName(int index) const;
    char* CopyDisplayName(int index, char* buf, int size) const;
    void GetDisplayNameStr(int index, std::string& out) const { out = GetDisplayName(index); }
    const char* GetFileName(int index) const;
    char* CopyFileName(int index, char* buf, int size) const;
    void GetFileNameStr(int index, std::string& out) const { out = GetFileName(index); }

    // Full path of the entry's file, in the catalogue's path buffer.
    const char* GetPathBuf(int index);
    char* CopyPath(int index, char* buf, int size);
    void GetPath(int index, std::string& out) { out = GetPathBuf(index); }
    // Path of the entry named name; null when not found.
    const char* GetPathByName(const char* name, std::string& out);
    // Path of the entry's change-log file.
    void GetLogPath(int index, std::string& out);

    int IsScrambled(int index) const;
    int GetTtfKind(int index) const;
    int GetTtfInfo(int index, int* face_index, int* dir_offset) const;
    void GetFaceInfo(int index, int* face_index, int* dir_offset) const { GetTtfInfo(index, face_index, dir_offset); }

    int Add(int scrambled, const std::string& file_name, const std::string& display_name, int ttf_kind,
            int folder_index, int face_index, int dir_offset, const std::string& real_file = {});
    // Ascending by display name, byte by byte; equal names keep their order.
    void SortByDisplayName();
    void RemoveAll() { entries_.clear(); }
    // Back to the state after construction (no entries, indexes 0).
    void Reset();

    const FontEntry* Entry(int index) const;

    // The catalogue type's file pattern extension (".CHP" ...) and change-log
    // extension (".CDT" ...).
    const char* FontExt() const;
    const char* LogExt() const;

    // --- folders shared by all catalogues ---
    static const std::string& SetFontFolder(const std::string& folder);
    // Empty or null text: the system's default fonts folder.
    static const std::string& SetTtfFolder(const char* folder);
    static const std::string& GetFontFolder();
    static const std::string& GetTtfFolder();
    static int SetFolderAt(int index, const std::string& folder);
    static const std::vector<std::string>& FolderList();
    static void ResetFolders();

private:
    int resolve(int index) const;
    std::string path_of(int index, const char* own_ext) const;

    std::vector<FontEntry> entries_;
    int type_;
    int current_ = 0;
    int new_index_ = 0;
    int own_count_ = 0;
    std::string path_buf_;
};

extern FontCatalog ch_font_catalog;
extern FontCatalog en_font_catalog;
extern FontCatalog sym_font_catalog;

// The model of one font combo box of the attribute bar: the recently used
// fonts (at most 10, most recent first), a separator row when that list is
// not empty, then every entry of the catalogue.
class FontComboMru {
public:
    static constexpr int kMaxMru = 10;
    explicit FontComboMru(FontCatalog* cat = nullptr);

    void Reset();
    void Attach(FontCatalog* cat) { cat_ = cat; }
    FontCatalog* Catalog() const { return cat_; }
    int GetItemCount();
    int IsMruItem(int row) const;
    int ItemToIndex(int row) const;
    const char* GetItemText(int row) const;
    int GetItemTtfKind(int row) const;
    void SelectItem(int row);

    int GetCurrentRow() const { return cur_row_; }
    int GetMruCount() const { return mru_count_; }
    int GetMruIndex(int i) const { return (i >= 0 && i < mru_count_) ? mru_[i] : -1; }
    int changed = 1;  // set when the combo box must refill (and recompute its width)

private:
    bool is_separator(int row) const { return mru_count_ > 0 && row == mru_count_; }
    int cur_row_ = 0;
    int mru_count_ = 0;
    int mru_[kMaxMru] = {};
    FontCatalog* cat_ = nullptr;
};

// Compares two system texts (Big5) ignoring the case of single-byte letters.
int font_name_casecmp(const char* a, const char* b);

int is_own_font_kind(int kind);
int is_ttf_font_kind(int kind);

// --- TrueType fonts ----------------------------------------------------------
// The catalogues append the installed TrueType fonts of their class.  The
// list of installed fonts and the reading of a font's class come from the
// TrueType services, which install themselves here; without them the
// catalogues hold the program's own font files only.
struct TtfListEntry {
    std::string file_name;  // with extension
    std::string folder;     // folder of the file
    int face_index = -1;
    int dir_offset = 0;
    int font_class = -1;    // 0 English, 1 Chinese, 2 symbol; -1 not known yet
    std::string face_name;  // display name (Big5)
};
struct TtfFontSource {
    std::vector<TtfListEntry>* (*list)() = nullptr;
    std::string (*fonts_folder)() = nullptr;
    // Reads the class (returned) and the face name of one font; -1 when unreadable.
    int (*probe)(const std::string& path, int face_index, int dir_offset, std::string* face_name) = nullptr;
};
void set_ttf_font_source(const TtfFontSource& src);
// The base name a TrueType file with a base name over 8 characters is
// listed under, for the 9-character font name of glyph definitions: 5
// characters of the name, "~" and 2 base-36 characters of a hash of the
// file name (with extension, any case).  A salt other than 0 gives the
// next name of the series, taken when another file has the name already.
std::string ttf_short_name(const std::string& file_name, uint32_t salt = 0);

// Scans all three catalogues from the font folder (also reading the skip
// list "SkipTtf.Txt" of the working folder).
void init_font_catalogs(const char* folder);
// Rescans one catalogue (folder null: the current font folder).  Returns
// its count.
int scan_font_catalog(const char* folder, FontCatalog* cat);
// When the entry is a TrueType font, warns with string 3140 and returns 1.
int reject_ttf_font(FontCatalog* cat, int index);
// Appends one failure line to the font error log "ErrFont.log".
void log_font_error(const char* file_name);

// The default text insertion point: where the next text starts.
extern DPT text_insert_pt;
