/*
 * Keeps three font catalogues and fills them from a folder of the program's own font files and
 * from a pluggable TrueType source. init_font_catalogs sets the folders, reads the skip list and
 * then scans the catalogues one by one; a scan adds and sorts own fonts, notes their count and
 * appends TrueType fonts behind them. The folders, the skip list and the list of probed files are
 * shared by all catalogues, and entries refer to folders by index, so paths are built from the
 * folder state at the time of the call. The TrueType source has to be set before the scan that
 * should use it. FontComboMru puts recently used fonts above a catalogue's rows and passes a
 * selection back to that catalogue.
 */
#include "core/fontcat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/gbswitch.h"
#include "core/messages.h"
#include "core/readline.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

FontCatalog ch_font_catalog(FONT_CAT_CH);
FontCatalog en_font_catalog(FONT_CAT_EN);
FontCatalog sym_font_catalog(FONT_CAT_SYM);
DPT text_insert_pt;

namespace {

// Both tables are indexed by type_, so their order has to follow the FONT_CAT_ values.
const char* const kFontExt[3] = {".CHP", ".ENP", ".SYP"};
const char* const kLogExt[3] = {".CDT", ".EDT", ".SDT"};
const char kErrFontLog[] = "ErrFont.log";
const char kSkipList[] = "SkipTtf.Txt";
constexpr long kLogLimit = 2L * 1024 * 1024;
// Keeping half of the limit leaves room for another megabyte of lines before the log has to be
// rewritten again.
constexpr long kLogKeep = 1L * 1024 * 1024;

// Folders shared by the catalogues.
struct FolderState {
    std::string font_folder;
    std::string ttf_folder;
    // Entries refer to this list by index. path_of takes indexes 0 and 1 from the two fields
    // above, so it reads the list itself from index 2 up.
    std::vector<std::string> folder_list;
};
FolderState& folders() {
    // A function-local static is built on first use, so it is ready even for a call made during
    // static initialisation.
    static FolderState s;
    return s;
}

std::vector<std::string> g_ttf_skip_list;
std::vector<std::string> g_ttf_probed_list;
TtfFontSource g_ttf_source;

int find_nocase(const std::vector<std::string>& v, const std::string& s) {
    for (size_t i = 0; i < v.size(); ++i)
        if (font_name_casecmp(v[i].c_str(), s.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

// Copies at most size - 1 bytes and a zero, never splitting a two-byte
// character.
char* copy_cut(char* dst, const char* src, int size) {
    // A null or zero-sized target comes back untouched; src is read without a check and must not
    // be null.
    if (!dst || size <= 0) return dst;
    int n = 0;
    while (src[n] && n < size - 1) {
        if (big5_lead(static_cast<unsigned char>(src[n])) && src[n + 1]) {
            // With size 4 there is room for 3 bytes: two letters followed by a two-byte character
            // need 4, so only the letters are copied.
            if (n + 2 > size - 1) break;
            n += 2;
        } else {
            ++n;
        }
    }
    std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = '\0';
    return dst;
}

bool is_dir(const std::string& p) {
    // The error_code overload makes an unreadable path count as no folder instead of throwing.
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

std::string work_folder() {
    const std::string& w = working_folder();
    return w.empty() ? std::string(".") : w;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (fs::path(folder) / name).string();
}

bool ends_with_nocase(const std::string& s, const char* ext) {
    size_t n = std::strlen(ext);
    // The name must be longer than the extension, so a file called just ".CHP" does not match.
    return s.size() > n && font_name_casecmp(s.c_str() + s.size() - n, ext) == 0;
}

// Cuts at the first dot, not the last: "A.B.CHP" gives "A". A name without a dot is returned
// whole.
std::string base_of(const std::string& file_name) { return file_name.substr(0, file_name.find('.')); }

void read_skip_list() {
    g_ttf_skip_list.clear();
    std::string path = find_file_ci(work_folder(), kSkipList);
    // A skip list holds a few names; one larger than the program's data
    // files may be is not read at all (it would keep an entry per line).
    if (path.empty() || file_larger_than(path, kDataFileMaxBytes)) return;
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (read_line_capped(f, 259, &line)) {
        while (!line.empty() && (line.back() == '\t' || line.back() == '\n' || line.back() == '\r' ||
                                 line.back() == ' '))
            line.pop_back();
        // Trailing blanks are already gone, so a line of blanks is empty here and is skipped.
        // Blanks inside a name are kept.
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line.erase(0, b);
        if (find_nocase(g_ttf_skip_list, line) < 0) g_ttf_skip_list.push_back(line);
    }
}

// An alias already used for the same real file is no clash. An own font of that name does count as
// one, because its real_file is empty and so differs from the file asked about.
bool alias_taken(const std::string& alias, const std::string& real_file) {
    for (const FontCatalog* c : {&ch_font_catalog, &en_font_catalog, &sym_font_catalog}) {
        const int i = c->FindByName(alias.c_str());
        if (i >= 0 && font_name_casecmp(c->Entry(i)->real_file.c_str(), real_file.c_str()) != 0) return true;
    }
    return false;
}

void add_ttf_fonts(FontCatalog* cat) {
    // Without a source, or when it returns no list, the catalogue simply keeps its own fonts.
    if (!g_ttf_source.list) return;
    std::vector<TtfListEntry>* list = g_ttf_source.list();
    if (!list) return;
    for (TtfListEntry& e : *list) {
        if (find_nocase(g_ttf_skip_list, e.file_name) >= 0 || find_nocase(g_ttf_probed_list, e.file_name) >= 0)
            continue;
        if (e.font_class < 0) {
            if (find_nocase(g_ttf_probed_list, e.file_name) < 0) g_ttf_probed_list.push_back(e.file_name);
            // Logged before the probe, so that a font that breaks the probe
            // is named by the last line of the log.
            log_font_error(e.file_name.c_str());
            std::string name;
            // e is a reference, so the class and the face name are stored in the source's own
            // list. Without a probe function the class stays -1 and the font fits no catalogue.
            e.font_class = g_ttf_source.probe ? g_ttf_source.probe(join(e.folder, e.file_name), e.face_index,
                                                                   e.dir_offset, &name)
                                              : -1;
            if (e.font_class >= 0) e.face_name = name;
        }
        int cls = e.font_class;
        // Class 0 goes to the EN catalogue, 1 to CH and 2 to SYM; any other class becomes -1 and
        // the font is left out.
        int cat_of_class = cls == 0 ? FONT_CAT_EN : cls == 1 ? FONT_CAT_CH : cls == 2 ? FONT_CAT_SYM : -1;
        if (cat_of_class < 0 || cat_of_class != cat->GetType()) continue;
        std::string base = base_of(e.file_name);
        int kind = ends_with_nocase(e.file_name, ".TTC") ? 2 : 1;
        std::string real_file;
        // Names of up to 8 bytes are kept and leave real_file empty, so path_of rebuilds the file
        // name from the base and the kind. A longer name gets an 8-character alias, and real_file
        // keeps the full name for opening the file.
        if (base.size() > 8) {
            real_file = e.file_name;
            base = ttf_short_name(e.file_name);
            // Another file with the same short name (rare): the next one of
            // its series, the same on every scan of the same fonts.
            for (uint32_t salt = 1; alias_taken(base, real_file) && salt < 1296; ++salt)
                base = ttf_short_name(e.file_name, salt);
        }
        // Index 1 stands for the TrueType folder, and path_of also falls back to that folder for
        // -1. Paths are compared in normal form, so "/a/./b" equals "/a/b". For other folders the
        // index passed is the list's size, which makes SetFolderAt search the list and append if
        // needed.
        int folder_index;
        if (!e.folder.empty() && !FontCatalog::GetTtfFolder().empty() &&
            fs::path(e.folder).lexically_normal() == fs::path(FontCatalog::GetTtfFolder()).lexically_normal())
            folder_index = 1;
        else if (e.folder.empty())
            folder_index = -1;
        else
            folder_index = FontCatalog::SetFolderAt(static_cast<int>(FontCatalog::FolderList().size()), e.folder);
        cat->Add(0, base, e.face_name, kind, folder_index, e.face_index, e.dir_offset, real_file);
    }
}

// The TrueType source is not cleared, so one that was set earlier stays in use after a reset.
void reset_font_globals() {
    ch_font_catalog.Reset();
    en_font_catalog.Reset();
    sym_font_catalog.Reset();
    FontCatalog::ResetFolders();
    g_ttf_skip_list.clear();
    g_ttf_probed_list.clear();
    text_insert_pt = {};
}
// Exists for its initialiser, which registers the reset function at program start.
const bool registered_ = register_reset(&reset_font_globals);

}  // namespace

// Compares two system texts ignoring the case of single-byte letters; the
// trail bytes of two-byte characters are compared as they are.
int font_name_casecmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned char c = *p, d = *q;
        // Trail bytes can have the values of ASCII letters, so folding their case would make two
        // different characters equal. A pair is taken as a unit when both sides have a lead byte
        // with a byte after it; a lone lead byte at the end is compared as a single byte.
        if (big5_lead(c) && p[1] && big5_lead(d) && q[1]) {
            if (c != d) return c < d ? -1 : 1;
            if (p[1] != q[1]) return p[1] < q[1] ? -1 : 1;
            p += 2;
            q += 2;
            continue;
        }
        int x = (c < 0x80) ? std::tolower(c) : c;
        int y = (d < 0x80) ? std::tolower(d) : d;
        if (x != y) return x < y ? -1 : 1;
        if (!c) return 0;
        ++p;
        ++q;
    }
}

// The result always has 8 characters: a five-character stem, "~" and two base-36 digits of the
// hash modulo 1296 (36 * 36). A remainder of 75 gives "23", since 75 = 2 * 36 + 3. Different files
// can therefore get the same name, which is what the salt is for.
std::string ttf_short_name(const std::string& file_name, uint32_t salt) {
    // FNV-1a over the file name in lower case (and the salt), so the name
    // depends on nothing but the file.
    uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (char c : file_name) {
        const unsigned char u = static_cast<unsigned char>(c);
        mix(u < 0x80 ? static_cast<unsigned char>(std::tolower(u)) : u);
    }
    // Salt 0 adds nothing to the hash, so the first attempt depends on the file name alone.
    for (int i = 0; i < 4 && salt; ++i) mix(static_cast<unsigned char>(salt >> (8 * i)));
    std::string stem;
    for (char c : file_name.substr(0, file_name.find('.'))) {
        if (stem.size() >= 5) break;
        const unsigned char u = static_cast<unsigned char>(c);
        // Other characters are dropped before padding: "Noto Sans.ttf" gives the stem "NOTOS" and
        // "Ab.ttf" gives "AB___".
        if (u < 0x80 && (std::isalnum(u) || c == '_' || c == '-')) stem += static_cast<char>(std::toupper(u));
    }
    while (stem.size() < 5) stem += '_';
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const uint32_t v = h % 1296u;
    return stem + "~" + digits[v / 36] + digits[v % 36];
}

// --- FontCatalog -------------------------------------------------------------

FontCatalog::FontCatalog(int type) : type_((type >= 0 && type <= 2) ? type : 0) {}

void FontCatalog::Reset() {
    entries_.clear();
    current_ = 0;
    new_index_ = 0;
    own_count_ = 0;
    path_buf_.clear();
}

// -1 means the current font. Anything out of range, a stale current_ included, becomes 0, and so
// does every index of an empty catalogue, so callers have to check for that case themselves.
int FontCatalog::resolve(int index) const {
    const int n = GetCount();
    if (index == -1) index = current_;
    return (index < 0 || index >= n) ? 0 : index;
}

// Null is returned only for an empty catalogue. The pointer goes into the vector, so adding,
// sorting or clearing entries makes it stale.
const FontEntry* FontCatalog::Entry(int index) const {
    if (entries_.empty()) return nullptr;
    return &entries_[static_cast<size_t>(resolve(index))];
}

// A negative index changes nothing and just returns the count; one past the end selects font 0.
int FontCatalog::Select(int index) {
    if (index >= 0) current_ = index < GetCount() ? index : 0;
    return GetCount();
}

void FontCatalog::SetNewIndex(int index) {
    if (index < 0) return;
    // New text may use own fonts only. They come first, so an index below own_count_ is an own
    // font, and a TrueType index turns into 0.
    new_index_ = (index < GetCount() && index < own_count_) ? index : 0;
}

// Stored without a range check, unlike Select and SetNewIndex; a current_ that does not fit is
// mapped to 0 later by resolve.
void FontCatalog::SetIndexes(int current, int new_index) {
    if (current >= 0) current_ = current;
    if (new_index >= 0) new_index_ = new_index;
}

int FontCatalog::SwapCurrentAndNew() {
    int old = new_index_;
    new_index_ = current_;
    current_ = old;
    return old;
}

// Names are compared without an extension, and the first match in catalogue order wins.
int FontCatalog::FindByName(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (font_name_casecmp(entries_[i].file_name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

const char* FontCatalog::GetDisplayName(int index) const {
    const FontEntry* e = Entry(index);
    return e ? e->display_name.c_str() : "";
}

char* FontCatalog::CopyDisplayName(int index, char* buf, int size) const {
    return copy_cut(buf, GetDisplayName(index), size);
}

const char* FontCatalog::GetFileName(int index) const {
    const FontEntry* e = Entry(index);
    return e ? e->file_name.c_str() : "";
}

char* FontCatalog::CopyFileName(int index, char* buf, int size) const {
    return copy_cut(buf, GetFileName(index), size);
}

const char* FontCatalog::FontExt() const { return kFontExt[type_]; }
const char* FontCatalog::LogExt() const { return kLogExt[type_]; }

// own_ext applies to own fonts (kind 0). A TrueType entry ignores it and uses real_file, or else
// its short name with .TTC for kind 2 and .TTF otherwise.
std::string FontCatalog::path_of(int index, const char* own_ext) const {
    const FontEntry* e = Entry(index);
    if (!e) return {};
    const FolderState& f = folders();
    if (e->ttf_kind == 0) {
        std::string name = e->file_name + own_ext;
        return f.font_folder.empty() ? name : resolve_path_ci(f.font_folder, name);
    }
    // A negative index, or one beyond the list, falls back to the TrueType folder.
    std::string folder;
    if (e->folder_index == 0)
        folder = f.font_folder;
    else if (e->folder_index == 1 || e->folder_index < 0 || e->folder_index >= static_cast<int>(f.folder_list.size()))
        folder = f.ttf_folder;
    else
        folder = f.folder_list[static_cast<size_t>(e->folder_index)];
    std::string name = !e->real_file.empty() ? e->real_file : e->file_name + (e->ttf_kind == 2 ? ".TTC" : ".TTF");
    return folder.empty() ? name : resolve_path_ci(folder, name);
}

// The text lives in path_buf_ and is overwritten by the next call on the same catalogue;
// GetPathByName copies it to the caller's string.
const char* FontCatalog::GetPathBuf(int index) {
    path_buf_ = path_of(index, FontExt());
    return path_buf_.c_str();
}

char* FontCatalog::CopyPath(int index, char* buf, int size) { return copy_cut(buf, GetPathBuf(index), size); }

const char* FontCatalog::GetPathByName(const char* name, std::string& out) {
    int i = FindByName(name);
    if (i < 0) return nullptr;
    out = GetPathBuf(i);
    return out.c_str();
}

void FontCatalog::GetLogPath(int index, std::string& out) { out = path_of(index, LogExt()); }

int FontCatalog::IsScrambled(int index) const {
    const FontEntry* e = Entry(index);
    return e ? e->scrambled : 0;
}

int FontCatalog::GetTtfKind(int index) const {
    const FontEntry* e = Entry(index);
    return e ? e->ttf_kind : 0;
}

// An empty catalogue yields face -1, offset 0 and kind 0. Either output pointer may be null.
int FontCatalog::GetTtfInfo(int index, int* face_index, int* dir_offset) const {
    const FontEntry* e = Entry(index);
    if (face_index) *face_index = e ? e->face_index : -1;
    if (dir_offset) *dir_offset = e ? e->dir_offset : 0;
    return e ? e->ttf_kind : 0;
}

// Returns the new count, not the index of the entry, which is one less.
int FontCatalog::Add(int scrambled, const std::string& file_name, const std::string& display_name, int ttf_kind,
                     int folder_index, int face_index, int dir_offset, const std::string& real_file) {
    FontEntry e;
    e.ttf_kind = static_cast<uint8_t>(ttf_kind);
    e.scrambled = ttf_kind != 0 ? 0 : static_cast<uint8_t>(scrambled);
    // Index 0 is the own font folder, so a TrueType entry given 0 is moved to 1, the TrueType
    // folder.
    e.folder_index = static_cast<int16_t>((ttf_kind != 0 && folder_index == 0) ? 1 : folder_index);
    e.file_name = file_name;
    e.display_name = display_name;
    e.face_index = face_index;
    e.dir_offset = dir_offset;
    e.real_file = real_file;
    entries_.push_back(std::move(e));
    return GetCount();
}

// Bytes are compared as unsigned, so two-byte characters come after ASCII whether or not char is
// signed. Equal names keep their earlier order. Entries move, so indexes taken before the sort no
// longer hold.
void FontCatalog::SortByDisplayName() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const FontEntry& a, const FontEntry& b) {
        return std::lexicographical_compare(
            a.display_name.begin(), a.display_name.end(), b.display_name.begin(), b.display_name.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
}

const std::string& FontCatalog::SetFontFolder(const std::string& folder) {
    FolderState& f = folders();
    // A folder that does not exist is stored as an empty string, which later scans treat as no
    // folder.
    f.font_folder = is_dir(folder) ? folder : std::string();
    return f.font_folder;
}

const std::string& FontCatalog::SetTtfFolder(const char* folder) {
    FolderState& f = folders();
    std::string want = (folder && *folder) ? std::string(folder) : std::string("/usr/share/fonts");
    f.ttf_folder = is_dir(want) ? want : std::string();
    return f.ttf_folder;
}

const std::string& FontCatalog::GetFontFolder() { return folders().font_folder; }
const std::string& FontCatalog::GetTtfFolder() { return folders().ttf_folder; }
const std::vector<std::string>& FontCatalog::FolderList() { return folders().folder_list; }

// An index inside the list overwrites that slot, even with an empty name. Any other index is
// ignored: the folder is looked up without regard to case and appended if new. With three folders,
// index 3 returns 3 for a new folder but 2 if it is already the last one.
int FontCatalog::SetFolderAt(int index, const std::string& folder) {
    auto& list = folders().folder_list;
    if (index >= 0 && index < static_cast<int>(list.size())) {
        list[static_cast<size_t>(index)] = folder;
        return index;
    }
    if (folder.empty()) return -1;
    int at = find_nocase(list, folder);
    if (at >= 0) return at;
    list.push_back(folder);
    return static_cast<int>(list.size()) - 1;
}

void FontCatalog::ResetFolders() {
    FolderState& f = folders();
    f.font_folder.clear();
    f.ttf_folder.clear();
    f.folder_list.clear();
}

// --- FontComboMru ------------------------------------------------------------

FontComboMru::FontComboMru(FontCatalog* cat) : cat_(cat) {}

void FontComboMru::Reset() {
    mru_count_ = 0;
    cur_row_ = 0;
    changed = 1;
}

// Ten fonts with three recently used give 3 + 1 + 10 = 14 rows, the extra one being the separator.
// Asking for the count of an empty catalogue also clears the recently used list.
int FontComboMru::GetItemCount() {
    const int n = cat_ ? cat_->GetCount() : 0;
    if (n == 0) Reset();
    return n + (mru_count_ > 0 ? mru_count_ + 1 : 0);
}

int FontComboMru::IsMruItem(int row) const { return (mru_count_ > 0 && row >= 0 && row < mru_count_) ? 1 : 0; }

int FontComboMru::ItemToIndex(int row) const {
    // Rows after the recently used ones and the separator map onto the
    // catalogue in order; without recently used fonts there is no separator.
    auto map_row = [this](int r) {
        if (r < mru_count_) return mru_[r];
        // With three recently used fonts, row 3 is the separator and row 4 becomes catalogue index
        // 0.
        return r - (mru_count_ > 0 ? mru_count_ + 1 : 0);
    };
    if (row < 0 || is_separator(row)) row = cur_row_;
    int index = map_row(row);
    const int n = cat_ ? cat_->GetCount() : 0;
    // A remembered index may lie beyond a catalogue that has since shrunk; then the current row is
    // tried, and after it font 0.
    if (n > 0 && (index >= n || index < 0)) {
        int cur = map_row(cur_row_);
        index = (cur >= 0 && cur < n) ? cur : 0;
    }
    return index;
}

const char* FontComboMru::GetItemText(int row) const {
    if (row == -1) row = cur_row_;
    if (is_separator(row) || !cat_ || cat_->GetCount() == 0) return "--------";
    return cat_->GetDisplayName(ItemToIndex(row));
}

int FontComboMru::GetItemTtfKind(int row) const {
    if (is_separator(row)) return -1;
    return cat_ ? cat_->GetTtfKind(ItemToIndex(row)) : 0;
}

// Moves the font to the front: {5, 2, 7} becomes {2, 5, 7} when 2 is chosen. The index is worked
// out first because the change shifts what the rows mean, so a row number held by a caller may
// stand for another font afterwards.
void FontComboMru::SelectItem(int row) {
    if (row < 0 || is_separator(row)) return;
    const int index = ItemToIndex(row);
    int at = -1;
    for (int i = 0; i < mru_count_; ++i)
        if (mru_[i] == index) at = i;
    if (at < 0) {
        if (mru_count_ < kMaxMru) ++mru_count_;
        at = mru_count_ - 1;  // the oldest drops out when the list is full
    }
    for (int i = at; i > 0; --i) mru_[i] = mru_[i - 1];
    mru_[0] = index;
    if (cat_) cat_->Select(index);
}

// Kinds 0, 1 and 2 give 0 here and 1 in is_ttf_font_kind; any other value, negative ones included,
// gives the reverse.
int is_own_font_kind(int kind) { return (kind == 0 || kind == 1 || kind == 2) ? 0 : 1; }
int is_ttf_font_kind(int kind) { return is_own_font_kind(kind) ? 0 : 1; }

// --- scanning ----------------------------------------------------------------

void set_ttf_font_source(const TtfFontSource& src) { g_ttf_source = src; }

void log_font_error(const char* file_name) {
    const std::string path = resolve_path_ci(work_folder(), kErrFontLog);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    {
        // Opened and closed for each line, so the entry has left the program's buffers before the
        // caller goes on to a probe that might crash. If the log cannot be opened, the error is
        // dropped silently.
        std::FILE* f = std::fopen(path.c_str(), "a");
        if (!f) return;
        std::fprintf(f, "%s error on %02d-%02d-%04d(%d) time:%02d:%02d\n", file_name ? file_name : "",
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_wday + 1, tm.tm_hour, tm.tm_min);
        std::fclose(f);
    }
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || static_cast<long>(size) < kLogLimit) return;
    // Keep the last megabyte: written to a temporary file that replaces the
    // log only once it is complete.
    std::ifstream in(path, std::ios::binary);
    // Counts bytes, not lines, so the kept part can begin in the middle of a line.
    in.seekg(-kLogKeep, std::ios::end);
    std::ostringstream tail;
    tail << in.rdbuf();
    in.close();
    atomic_write_file(path, tail.str());
}

// A null folder scans the one set earlier; otherwise the given folder becomes the shared font
// folder. Without a usable folder no own fonts are found, but TrueType fonts are still added.
int scan_font_catalog(const char* folder, FontCatalog* cat) {
    if (!cat) return 0;
    if (folder && !is_dir(folder)) file_error(2024, folder);
    cat->RemoveAll();
    const std::string dir = folder ? FontCatalog::SetFontFolder(folder) : FontCatalog::GetFontFolder();
    std::vector<std::string> names;
    std::error_code ec;
    if (is_dir(dir)) {
        for (const auto& ent : fs::directory_iterator(dir, ec)) {
            if (ent.is_directory(ec)) continue;
            std::string name = ent.path().filename().string();
            if (!ends_with_nocase(name, cat->FontExt())) continue;
            if (find_nocase(g_ttf_skip_list, name) >= 0) continue;
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());  // a stable order to find them in
    bool reported = false;
    for (const std::string& name : names) {
        unsigned char hdr[1024];
        // Stays 0 if the file cannot be opened, so that case is handled below like a file shorter
        // than the header.
        size_t got = 0;
        if (std::FILE* f = std::fopen((fs::path(dir) / name).c_str(), "rb")) {
            got = std::fread(hdr, 1, sizeof hdr, f);
            std::fclose(f);
        }
        // Glyph definitions keep 9 characters of a font's name: a longer
        // name would share the glyphs of another font.
        if (base_of(name).size() > 9) {
            log_font_error(name.c_str());
            continue;
        }
        if (got < sizeof hdr) {
            log_font_error(name.c_str());
            // Each short file is logged, but the user sees the message once per scan.
            if (!reported) error_id(3002);
            reported = true;
            continue;
        }
        char display[17];
        std::memcpy(display, hdr + 234, 16);
        // The 16-byte name field need not end in a zero, so one is added after it.
        display[16] = '\0';
        char cut[17];
        copy_cut(cut, display, 17);
        std::string shown = cut;
        if (gb_big5_switch.IsOn()) {
            char gb[81];
            gb_big5_switch.Big5ToGbString(cut, gb, sizeof gb);
            shown = gb;
        }
        cat->Add(hdr[37] == 'P' ? 1 : 0, base_of(name), shown, 0, 0, -1, 0);
    }
    // The order matters: sorting and counting before the TrueType fonts are added keeps own fonts
    // in front and out of their count. With 20 own and 5 TrueType fonts the own count is 20, and
    // SetNewIndex turns 22 into 0.
    cat->SortByDisplayName();
    cat->SetOwnCount(cat->GetCount());
    add_ttf_fonts(cat);
    return cat->GetCount();
}

// Starts from cleared folders, so folder indexes held from before this call no longer apply; the
// scans rebuild the entries.
void init_font_catalogs(const char* folder) {
    g_ttf_probed_list.clear();
    FontCatalog::ResetFolders();
    const std::string font_dir = folder ? folder : "";
    FontCatalog::SetFontFolder(font_dir);
    std::string ttf_dir = g_ttf_source.fonts_folder ? g_ttf_source.fonts_folder() : std::string();
    // With no fonts_folder function the text is empty and SetTtfFolder uses its default folder.
    // The value it kept, which may be empty, is read back for the list below.
    FontCatalog::SetTtfFolder(ttf_dir.c_str());
    FontCatalog::SetFolderAt(0, font_dir);
    FontCatalog::SetFolderAt(1, FontCatalog::GetTtfFolder());
    read_skip_list();
    // The folder is checked (and a missing one reported) once, by the first
    // scan; the others scan the folder as it was set.
    FontCatalog* cats[3] = {&ch_font_catalog, &en_font_catalog, &sym_font_catalog};
    for (int i = 0; i < 3; ++i) {
        // An empty folder name passes null to the first scan as well, so no missing folder is
        // reported.
        scan_font_catalog((i == 0 && !font_dir.empty()) ? font_dir.c_str() : nullptr, cats[i]);
        cats[i]->SelectBoth(cats[i]->GetCurrent(), cats[i]->GetNewIndex());
    }
}

// Returns 1 after warning about a TrueType font, and 0 without a message for an own font, a null
// catalogue or an empty one.
int reject_ttf_font(FontCatalog* cat, int index) {
    if (!cat || cat->GetTtfKind(index) == 0) return 0;
    char text[512];
    // Message 3140 serves as the format string and must take exactly one string argument; a longer
    // result is cut to fit the buffer.
    std::snprintf(text, sizeof text, load_str(3140), cat->GetDisplayName(index));
    warn_text(text);
    return 1;
}
