// The TrueType fonts installed on the machine, as fontconfig lists them:
// each .ttf/.ttc file with TrueType outlines once, with the name shown for
// it, its file, folder, font class and, for a collection, the face used
// (its first).  fontconfig's full name of a font stands for the name the
// font was installed under; "TtfMap.Txt" in the working folder renames
// fonts by that name.
//
// Names are the system's texts (the ANSI code page: Big5, GB2312 in GB
// mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fontcat.h"

class TtfFontList {
public:
    TtfFontList();

    // Rebuilds the list from fontconfig; the number of entries, or -1 when
    // fontconfig cannot list fonts.
    int Enumerate();
    // Adds one installed font: the name it was installed under and its file
    // (a full path, or a file name in the fonts folder).  Enumerate calls it
    // for every font file fontconfig lists.
    void AddInstalled(const std::string& value_name, const std::string& data);

    int GetCount() const { return static_cast<int>(entries_.size()); }
    // Accessors by entry number: outside the list an empty text, -1, or
    // (IsInFontsFolder) true.
    std::string GetFaceName(int i) const;
    std::string GetFileName(int i) const;
    std::string GetPath(int i) const;
    std::string GetFolder(int i) const;
    bool IsInFontsFolder(int i) const;
    int GetFaceInfo(int i, int* face_index, int* dir_offset) const;
    int GetFontClass(int i) const;
    int SetFontClass(int i, int font_class);
    // First entry whose file name equals name ignoring case; -1 when none.
    int FindByFileName(const std::string& name) const;

    const std::string& FontsFolder() const { return fonts_folder_; }
    void SetFontsFolder(const std::string& folder) { fonts_folder_ = folder; }
    int PassedOver() const { return passed_over_; }
    void Clear();

    // The entries as the font catalogues take them (folder always filled in).
    std::vector<TtfListEntry> CatalogView() const;

private:
    void add_plain(std::string name, const std::string& file, const std::string& folder, const std::string& path);
    void add_collection(const std::string& name, const std::string& file, const std::string& folder,
                        const std::string& path);
    size_t insert(TtfListEntry e);
    void read_name_map();

    std::vector<TtfListEntry> entries_;  // folder empty when in the fonts folder
    std::string fonts_folder_;
    int passed_over_ = 0;
    std::vector<std::pair<std::string, std::string>> name_map_;
};

extern TtfFontList ttf_font_list;

// The folders fontconfig lists fonts from: empty for the system's
// configuration; otherwise a private configuration over exactly these
// folders (the first one is then the fonts folder).
void set_ttf_font_dirs(const std::vector<std::string>& dirs);

// Builds ttf_font_list and installs it as the TrueType source of the font
// catalogues (run at start-up).  Returns the entry count.
int init_ttf_fonts();

// One token of a line of a names file: leading blanks and control
// characters skipped; ends at a blank, tab, carriage return or comma (which
// is consumed), a line feed or the end; a token in double quotes keeps its
// quotes and runs to the closing one (a backslash inside makes the next
// character literal); trailing blanks removed; at most 1023 characters.
// `pos` is where to start and is moved behind the token.  2 for a quoted
// token, 1 for another, 0 when nothing is left.
int next_token(const std::string& text, size_t* pos, std::string* out);
