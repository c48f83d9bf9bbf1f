/*
 * Builds the list of installed TrueType fonts and hands it to the font catalogues. init_ttf_fonts
 * drives it: Enumerate asks fontconfig for the faces, keeps one per file and passes it to
 * AddInstalled, which looks at the file's first bytes and goes on to add_plain or add_collection;
 * both insert an entry by name and then refine it with what TtfReader finds in the font. The
 * folders given to set_ttf_font_dirs take effect in Enumerate, so they must be set before it. The
 * catalogues work on g_catalog_view, a copy that later changes to the list do not reach.
 */
#include "text/ttflist.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/readline.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

TtfFontList ttf_font_list;

namespace {

std::vector<std::string> g_font_dirs;  // private fontconfig folders; empty: the system's
std::vector<TtfListEntry> g_catalog_view;

const char kDefaultFontsFolder[] = "/usr/share/fonts";
const char kNameMap[] = "TtfMap.Txt";

bool readable(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return f.good();
}

bool ends_with_nocase(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    return s.size() >= n && font_name_casecmp(s.c_str() + s.size() - n, ext) == 0;
}

bool same_folder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::string x = fs::path(a).lexically_normal().string(), y = fs::path(b).lexically_normal().string();
    while (x.size() > 1 && x.back() == '/') x.pop_back();
    while (y.size() > 1 && y.back() == '/') y.pop_back();
    return font_name_casecmp(x.c_str(), y.c_str()) == 0;
}

// A two-byte character: a lead byte from 0xA1 on, a non-zero trail byte,
// the pair at or above 0xA140.
bool has_dbcs(const std::string& s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]), d = static_cast<unsigned char>(s[i + 1]);
        if (c >= 0xA1 && d != 0 && ((c << 8) | d) >= 0xA140) return true;
        // A byte from 0x81 on takes its partner with it, so a trail byte is not read as a lead: in
        // 81 A1 41 the pair A1 41 would otherwise pass as 0xA141.
        if (c >= 0x81) ++i;
    }
    return false;
}

// The name without a trailing "(TrueType)" or "(True Type)" and blanks.
std::string strip_suffix(std::string name) {
    for (const char* suffix : {"(TrueType)", "(True Type)"}) {
        const size_t n = std::strlen(suffix);
        if (name.size() > n && ends_with_nocase(name, suffix)) {
            name.resize(name.size() - n);
            break;
        }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Dropping the private folders sends the next Enumerate back to the system's fonts. The name map
// and the fonts folder are left alone because Enumerate sets them again itself.
void reset_ttf_list() {
    ttf_font_list.Clear();
    g_font_dirs.clear();
    g_catalog_view.clear();
}
// Only the initialiser's side effect matters: it registers the reset at program start.
const bool registered_ = register_reset(&reset_ttf_list);

}  // namespace

// --- next_token ----------------------------------------------------------------

int next_token(const std::string& text, size_t* pos, std::string* out) {
    // Returns 0 at the end of the text, 1 for a bare token and 2 for a quoted one, which keeps its
    // quotes. The text "Ab c", Xy gives "Ab c" with result 2 and *pos 7, just after the comma, and
    // the next call gives Xy with result 1. With a null pos the scan starts at 0 and the end
    // position is not reported.
    out->clear();
    size_t i = pos ? *pos : 0;
    const size_t n = text.size();
    while (i < n && ((text[i] >= 9 && text[i] <= 13) || text[i] == ' ')) ++i;
    if (i >= n) {
        if (pos) *pos = i;
        return 0;
    }
    int result = 1;
    if (text[i] == '"') {
        result = 2;
        *out += '"';
        ++i;
        while (i < n && text[i] != '"' && out->size() < 1023) {
            // The backslash is dropped and the character after it kept as it is, so an escaped
            // quote does not end the token.
            if (text[i] == '\\' && i + 1 < n) ++i;
            *out += text[i++];
        }
        if (i < n && text[i] == '"') {
            *out += '"';
            ++i;
        }
        while (i < n && text[i] == ' ') ++i;
        if (i < n && (text[i] == ',' || text[i] == '\t' || text[i] == '\r')) ++i;
    } else {
        // One separator is used up with the token, so a,,b yields a, then an empty token with
        // result 1, then b.
        while (i < n && out->size() < 1023) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i;
                break;
            }
            if (c == '\n' || c == '"') break;
            *out += c;
            ++i;
        }
    }
    while (!out->empty() && out->back() == ' ') out->pop_back();
    if (pos) *pos = i;
    return result;
}

// --- the list --------------------------------------------------------------------

TtfFontList::TtfFontList() : fonts_folder_(kDefaultFontsFolder) {}

void TtfFontList::Clear() {
    entries_.clear();
    passed_over_ = 0;
}

void TtfFontList::read_name_map() {
    name_map_.clear();
    const std::string path = find_file_ci(working_folder().empty() ? "." : working_folder(), kNameMap);
    // A name map holds a few lines; one larger than the program's data files
    // may be is not read at all (it would keep an entry per line).
    if (path.empty() || file_larger_than(path, kDataFileMaxBytes)) return;
    // Lines are read a block at a time and only their first 255
    // characters kept, so a file without line ends takes no more memory.
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (read_line_capped(f, 255, &line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF line end
        size_t pos = 0;
        std::string a, b;
        // A line needs both tokens to count; the second may be empty, which add_plain treats as no
        // new name.
        if (next_token(line, &pos, &a) && next_token(line, &pos, &b)) name_map_.emplace_back(a, b);
    }
}

// Returns the number of entries, or -1 with an empty list when fontconfig delivers no set. The
// name map and fonts_folder_ are set first because adding the fonts depends on both.
int TtfFontList::Enumerate() {
    Clear();
    read_name_map();
    fonts_folder_ = g_font_dirs.empty() ? std::string(kDefaultFontsFolder) : g_font_dirs.front();

    FcConfig* cfg = nullptr;
    if (g_font_dirs.empty()) {
        if (!FcInit()) return -1;
        // This takes a reference to the current configuration, so the FcConfigDestroy calls below
        // only give that reference back; in the other branch they release the configuration
        // created here.
        cfg = FcConfigReference(nullptr);
    } else {
        cfg = FcConfigCreate();
        for (const std::string& d : g_font_dirs)
            FcConfigAppFontAddDir(cfg, reinterpret_cast<const FcChar8*>(d.c_str()));
    }
    if (!cfg) return -1;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, FC_FAMILY, FC_FONTFORMAT, nullptr);
    FcFontSet* set = (pat && os) ? FcFontList(cfg, pat, os) : nullptr;
    if (os) FcObjectSetDestroy(os);
    if (pat) FcPatternDestroy(pat);
    if (!set) {
        FcConfigDestroy(cfg);
        return -1;
    }
    // One font per file: the name of its first face; files whose first
    // face has no TrueType outlines are left out.
    struct Font {
        int index = 1 << 30;
        std::string name;
        bool truetype = false;
    };
    std::map<std::string, Font> files;  // ordered by path: the same order on every run
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* file = nullptr;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        int index = 0;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        if (index < 0 || index > 0xFFFF) continue;  // named instances of variable fonts
        Font& f = files[reinterpret_cast<const char*>(file)];
        // The lowest index wins whatever order fontconfig uses: of faces 2, 0, 1 the first is
        // stored, the second replaces it and the third is passed by.
        if (index >= f.index) continue;
        f.index = index;
        FcChar8* name = nullptr;
        if (FcPatternGetString(p, FC_FULLNAME, 0, &name) != FcResultMatch || !name)
            FcPatternGetString(p, FC_FAMILY, 0, &name);
        f.name = name ? reinterpret_cast<const char*>(name) : "";
        FcChar8* format = nullptr;
        f.truetype = FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch && format &&
                     std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
    }
    FcFontSetDestroy(set);
    FcConfigDestroy(cfg);
    for (const auto& [path, f] : files) {
        if (!f.truetype) continue;
        AddInstalled(ttf_utf8_to_ansi(f.name), path);
    }
    return GetCount();
}

// A data value with a slash is a full path; one without is a file in fonts_folder_. An empty
// folder in an entry stands for fonts_folder_, which is why a path directly inside it has its
// folder cleared.
void TtfFontList::AddInstalled(const std::string& value_name, const std::string& data) {
    std::string file, folder, path;
    if (data.find('/') != std::string::npos) {
        const fs::path p(data);
        file = p.filename().string();
        folder = p.parent_path().string();
        if (same_folder(folder, fonts_folder_)) folder.clear();
        path = data;
    } else {
        file = data;
        path = (fs::path(fonts_folder_) / data).string();
    }
    const std::string name = strip_suffix(value_name);
    if (!ends_with_nocase(file, ".ttf") && !ends_with_nocase(file, ".ttc")) {
        if (!readable(path)) ++passed_over_;
        return;
    }
    // A copy installed as "name_1.ttf" beside "name.ttf" is listed under the
    // latter name, and so only once.
    const size_t dot = file.rfind('.');
    // For song_1.ttf the dot is at 6, the underscore at 4 and the digit at 5, so the plain name is
    // song.ttf. Asking for a dot at 3 or later leaves at least one character before the
    // underscore.
    if (dot != std::string::npos && dot >= 3 && file[dot - 2] == '_' && file[dot - 1] >= '0' && file[dot - 1] <= '9') {
        const std::string plain = file.substr(0, dot - 2) + file.substr(dot);
        const std::string dir = folder.empty() ? fonts_folder_ : folder;
        const std::string other = (fs::path(dir) / plain).string();
        if (readable(other)) {
            file = plain;
            path = other;
        }
    }
    // File names are compared without their folders, so of two files with one name in different
    // folders the first to come is listed and the other counted as passed over.
    if (!readable(path) || FindByFileName(file) >= 0) {
        ++passed_over_;
        return;
    }
    // The content decides, not the extension: a .ttf file that starts with the collection tag is
    // read as a collection. A file shorter than four bytes cannot match and goes to add_plain.
    char magic[4] = {};
    {
        std::ifstream f(path, std::ios::binary);
        f.read(magic, 4);
    }
    if (font_name_casecmp(std::string(magic, 4).c_str(), "ttcf") == 0)
        add_collection(name, file, folder, path);
    else
        add_plain(name, file, folder, path);
}

// Bytes are compared unsigned, so names starting with a two-byte character sort after ASCII ones,
// and a name equal to others goes behind them. The index returned holds until the next insertion;
// a face name changed afterwards does not move its entry.
size_t TtfFontList::insert(TtfListEntry e) {
    const auto before = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    };
    size_t at = 0;
    while (at < entries_.size() && !before(e.face_name, entries_[at].face_name)) ++at;
    entries_.insert(entries_.begin() + static_cast<long>(at), std::move(e));
    return at;
}

// A font that TtfReader cannot read is still listed, with its class left at the default.
void TtfFontList::add_plain(std::string name, const std::string& file, const std::string& folder,
                            const std::string& path) {
    TtfReader reader;
    std::string face;
    const int cls = reader.ReadFaceName(path, &face);
    // A name the code page could not hold: the file's base name, or better
    // the face name read from the font.
    if (std::count(name.begin(), name.end(), '?') >= 2) {
        name = file.substr(0, file.find('.'));
        if (cls >= 0 && !face.empty()) name = face;
    }
    // The map is consulted after the replacement above, and the first matching key ends the search
    // even when its new name is empty.
    for (const auto& [key, shown] : name_map_) {
        if (font_name_casecmp(key.c_str(), name.c_str()) == 0) {
            if (!shown.empty()) name = shown;
            break;
        }
    }
    TtfListEntry e;
    e.face_name = name;
    e.file_name = file;
    e.folder = folder;
    e.face_index = -1;
    e.dir_offset = 0;
    const size_t at = insert(std::move(e));
    if (cls >= 0 && cls <= 2) {
        entries_[at].font_class = cls;
        if (cls == 1 && !has_dbcs(entries_[at].face_name) && has_dbcs(face)) entries_[at].face_name = face;
    }
}

void TtfFontList::add_collection(const std::string& name, const std::string& file, const std::string& folder,
                                 const std::string& path) {
    unsigned char h[16] = {};
    {
        std::ifstream f(path, std::ios::binary);
        f.read(reinterpret_cast<char*>(h), 16);
        if (f.gcount() < 16) {
            ++passed_over_;
            return;
        }
    }
    // The header's numbers are big-endian: the bytes 00 00 00 02 at position 8 mean two faces. The
    // offset of the first face follows at position 12.
    const uint32_t fonts = (uint32_t(h[8]) << 24) | (uint32_t(h[9]) << 16) | (uint32_t(h[10]) << 8) | h[11];
    const uint32_t offset = (uint32_t(h[12]) << 24) | (uint32_t(h[13]) << 16) | (uint32_t(h[14]) << 8) | h[15];
    // A collection without faces, or whose first face's table directory
    // lies outside the file, has no face to list.
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(path, ec);
    // The sum is taken in 64 bits because a large offset plus 12, the size of the table
    // directory's header, would wrap in 32. The last test keeps the offset within the int that
    // dir_offset holds. An offset below 16 would point into the header just read.
    if (ec || fonts == 0 || offset < 16 || uint64_t{offset} + 12 > bytes || offset > 0x7FFFFFFFu) {
        ++passed_over_;
        return;
    }
    TtfListEntry e;
    e.face_name = name;
    e.file_name = file;
    e.folder = folder;
    e.face_index = 0;
    e.dir_offset = static_cast<int>(offset);
    const size_t at = insert(std::move(e));
    TtfReader reader(0, offset);
    std::string face;
    const int cls = reader.ReadFaceName(path, &face);
    // The entry is already in the list and stays there under the name it was installed with.
    if (cls < 0) return;
    std::string shown = face;
    if (cls == 1 && !has_dbcs(face) && has_dbcs(name)) shown = name;
    // Keeps the first name of a joint one: A & B, A &B and A&B all become A. The longer patterns
    // come first so that the blank before the sign goes too.
    for (const char* cut : {" & ", " &", "&"}) {
        const size_t c = shown.find(cut);
        if (c != std::string::npos) {
            shown.resize(c);
            break;
        }
    }
    entries_[at].face_name = shown;
    entries_[at].font_class = cls;
}

std::string TtfFontList::GetFaceName(int i) const {
    return (i >= 0 && i < GetCount()) ? entries_[size_t(i)].face_name : std::string();
}
std::string TtfFontList::GetFileName(int i) const {
    return (i >= 0 && i < GetCount()) ? entries_[size_t(i)].file_name : std::string();
}
std::string TtfFontList::GetFolder(int i) const {
    return (i >= 0 && i < GetCount()) ? entries_[size_t(i)].folder : std::string();
}
// An index out of range also yields an empty folder and so answers true; check the index first
// where that matters.
bool TtfFontList::IsInFontsFolder(int i) const { return GetFolder(i).empty(); }
std::string TtfFontList::GetPath(int i) const {
    if (i < 0 || i >= GetCount()) return {};
    const TtfListEntry& e = entries_[size_t(i)];
    return (fs::path(e.folder.empty() ? fonts_folder_ : e.folder) / e.file_name).string();
}
// An index out of range reports -1 and 0, the same values as a font that is no collection, so they
// do not prove that the entry exists.
int TtfFontList::GetFaceInfo(int i, int* face_index, int* dir_offset) const {
    const bool in = i >= 0 && i < GetCount();
    if (face_index) *face_index = in ? entries_[size_t(i)].face_index : -1;
    if (dir_offset) *dir_offset = in ? entries_[size_t(i)].dir_offset : 0;
    return in ? entries_[size_t(i)].face_index : -1;
}
int TtfFontList::GetFontClass(int i) const {
    if (i < 0 || i >= GetCount()) return -1;
    const int c = entries_[size_t(i)].font_class;
    return (c >= 0 && c <= 2) ? c : -1;
}
int TtfFontList::SetFontClass(int i, int font_class) {
    if (i < 0 || i >= GetCount()) return -1;
    entries_[size_t(i)].font_class = (font_class >= 0 && font_class <= 2) ? font_class : -1;
    return entries_[size_t(i)].font_class;
}
int TtfFontList::FindByFileName(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (font_name_casecmp(entries_[i].file_name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

std::vector<TtfListEntry> TtfFontList::CatalogView() const {
    std::vector<TtfListEntry> v = entries_;
    for (TtfListEntry& e : v)
        if (e.folder.empty()) e.folder = fonts_folder_;
    return v;
}

// --- the catalogues' TrueType source --------------------------------------------

void set_ttf_font_dirs(const std::vector<std::string>& dirs) { g_font_dirs = dirs; }

// A failed enumeration shows as 0, not -1, since the count is taken from the emptied list.
int init_ttf_fonts() {
    ttf_font_list.Enumerate();
    g_catalog_view = ttf_font_list.CatalogView();
    TtfFontSource src;
    // The address of a global is handed out, so it stays valid between calls while another
    // init_ttf_fonts replaces the contents behind it.
    src.list = [] { return &g_catalog_view; };
    src.fonts_folder = [] { return ttf_font_list.FontsFolder(); };
    src.probe = [](const std::string& path, int face_index, int dir_offset, std::string* face_name) {
        // A face index of -1 marks a file that is no collection; it is read with a default reader
        // and its offset is ignored.
        TtfReader r = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
        return r.ReadFaceName(path, face_name);
    };
    set_ttf_font_source(src);
    return ttf_font_list.GetCount();
}
