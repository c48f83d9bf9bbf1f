// The list of installed TrueType fonts as it takes in one font: the name
// map "TtfMap.Txt" of the working folder, and the font file itself (a
// .TTC's header chooses the first face's table directory).  The first byte
// chooses the file's extension and the installed name (a plain name, or the
// map's first key so that the map renames it); the next two the length of
// the map; the rest is the font file.  What any input must give: at most
// one entry, for the file given; a collection's directory inside the file;
// a name of the map only as the map holds it; and the same list when the
// map's lines end in CR LF instead of LF.
#include <strings.h>

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "platform/files.h"
#include "text/ttflist.h"

namespace {

struct Listed {
    int count = 0;
    std::string face;
    int face_index = -1, dir_offset = 0, font_class = -1;
    bool operator==(const Listed&) const = default;
};

Listed list_one(const std::string& map, const std::string& font, bool ttc, const std::string& installed) {
    const std::string dir = fuzz_dir() + "/list";
    fuzz_write("list/TtfMap.Txt", map);
    const std::string file = ttc ? "fuzz.ttc" : "fuzz.ttf";
    const std::string path = fuzz_write("list/" + file, font);
    set_folders(dir, dir);
    TtfFontList list;
    list.SetFontsFolder(dir);
    // The map is read when the list is built from the system's fonts: the
    // same reading here, through an empty font configuration.
    set_ttf_font_dirs({fuzz_dir() + "/nofonts"});
    list.Enumerate();
    list.AddInstalled(installed, path);
    Listed l;
    l.count = list.GetCount();
    fuzz_check(l.count <= 1, "more than one entry for one file");
    if (l.count == 1) {
        fuzz_check(list.GetFileName(0) == file, "the entry names another file", list.GetFileName(0));
        l.face = list.GetFaceName(0);
        l.font_class = list.GetFontClass(0);
        list.GetFaceInfo(0, &l.face_index, &l.dir_offset);
        std::string magic = font.substr(0, 4);
        magic.resize(4, '\0');
        if (strcasecmp(magic.c_str(), "ttcf") == 0) {
            fuzz_check(l.face_index == 0, "a collection listed without its first face");
            fuzz_check(l.dir_offset >= 16 && static_cast<size_t>(l.dir_offset) + 12 <= font.size(),
                       "a collection's table directory outside the file", std::to_string(l.dir_offset));
        } else {
            fuzz_check(l.face_index == -1 && l.dir_offset == 0, "a single font listed as a face of a collection");
        }
    }
    fuzz_check(list.PassedOver() + l.count == 1, "the file neither listed nor passed over");
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 3) return 0;
    const bool ttc = data[0] & 1;
    const size_t map_len = std::min<size_t>(size - 3, data[1] | (size_t(data[2]) << 8));
    const std::string map(reinterpret_cast<const char*>(data + 3), map_len);
    const std::string font(reinterpret_cast<const char*>(data + 3 + map_len), size - 3 - map_len);

    std::string installed = "Fuzz Font (TrueType)";
    if (data[0] & 2) {
        size_t pos = 0;
        std::string key;
        if (next_token(map.substr(0, map.find('\n')), &pos, &key) && !key.empty()) installed = key;
    }
    const Listed lf = list_one(map, font, ttc, installed);
    // Every LF line end made a CR LF one (a line that ends in CR LF keeps it).
    std::string crlf;
    for (char c : map) {
        if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
        crlf += c;
    }
    const Listed cr = list_one(crlf, font, ttc, installed);
    fuzz_check(lf == cr, "the list differs with the map's line ends", lf.face + " / " + cr.face);
    return 0;
}
