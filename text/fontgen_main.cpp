// fontgen: writes one of the program's own font files from a TrueType font
// with the routines the character maker uses.  The build runs it with a
// fixed seed and date, so the same sources give the same bytes.
//
//   fontgen --class en|ch|sym --ttf FONT --out FILE [--package DEB]
//           [--name DISPLAY] [--codes LIST] [--unicode LIST] [--count N]
//           [--seed N] [--date MM/DD/YYYY] [--strokes JHF] [--jobs N]
//
// LIST is a comma-separated list of codes and ranges ("33-126",
// "0xA140-0xC67E"); Chinese ranges hold the Big5 codes only.  A symbol file
// takes the first N (255 unless given) characters of its --unicode list that
// have an outline.  The file is written under its own name in a private
// folder beside FILE and renamed over FILE when it is complete.
//
// With --strokes (English only) the file is a single-line font made from
// the strokes of a Hershey font file, scaled to the capital height of the
// TrueType font's 'H'.
//
// A Chinese file is written by --jobs processes (the processors online
// unless given), each outlining its share of the codes; the bytes are those
// of one process.
//
// Exit status: 0 written (glyphs that do not fit the format are listed on
// stderr and left out), 1 bad arguments, 2 the TrueType font is missing or
// unreadable, 3 the file could not be written.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/gbswitch.h"
#include "text/fontgen.h"
#include "text/fontscramble.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: fontgen --class en|ch|sym --ttf FONT --out FILE [--package DEB] [--name DISPLAY]\n"
                 "               [--codes LIST] [--unicode LIST] [--count N] [--seed N] [--date MM/DD/YYYY]\n"
                 "               [--strokes JHF] [--jobs N]\n");
}

bool parse_number(const std::string& s, unsigned long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0' || s[0] == '-') return false;
    *out = v;
    return true;
}

bool is_big5(unsigned code) {
    const unsigned hi = code >> 8, lo = code & 0xFF;
    return hi >= 0xA1 && hi <= 0xFE && ((lo >= 0x40 && lo <= 0x7E) || (lo >= 0xA1 && lo <= 0xFE));
}

// The codes of a list; double-byte ranges keep the Big5 codes only.
bool parse_list(const std::string& text, bool big5, std::vector<unsigned>* out) {
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        const size_t dash = item.find('-');
        unsigned long a = 0, b = 0;
        if (dash == std::string::npos) {
            if (!parse_number(item, &a)) return false;
            b = a;
        } else if (!parse_number(item.substr(0, dash), &a) || !parse_number(item.substr(dash + 1), &b)) {
            return false;
        }
        if (a > b || b > 0x10FFFF) return false;
        for (unsigned long c = a; c <= b; ++c)
            if (!big5 || is_big5(static_cast<unsigned>(c))) out->push_back(static_cast<unsigned>(c));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return !out->empty();
}

bool parse_date(const std::string& s, FontDate* d) {
    int m = 0, day = 0, y = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%d/%d/%d%c", &m, &day, &y, &tail) != 3) return false;
    if (m < 1 || m > 12 || day < 1 || day > 31 || y < 1900 || y > 9999) return false;
    *d = FontDate{m, day, y};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cls, ttf, out, package, name, codes_text, unicode_text, strokes;
    unsigned long count = 255, seed = 1;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    unsigned long jobs = online > 0 ? static_cast<unsigned long>(std::min(online, 16L)) : 1;
    FontDate date{1, 1, 2026};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 1;
        }
        const std::string v = argv[++i];
        bool ok = true;
        if (a == "--class") cls = v;
        else if (a == "--ttf") ttf = v;
        else if (a == "--out") out = v;
        else if (a == "--package") package = v;
        else if (a == "--name") name = v;
        else if (a == "--codes") codes_text = v;
        else if (a == "--unicode") unicode_text = v;
        else if (a == "--strokes") strokes = v;
        else if (a == "--count") ok = parse_number(v, &count) && count <= 256;
        else if (a == "--seed") ok = parse_number(v, &seed) && seed <= 0xFFFFFFFFul;
        else if (a == "--date") ok = parse_date(v, &date);
        else if (a == "--jobs") ok = parse_number(v, &jobs) && jobs >= 1 && jobs <= 64;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "fontgen: bad argument %s %s\n", a.c_str(), v.c_str());
            usage();
            return 1;
        }
    }
    const int font_class = cls == "en"    ? FONT_CLASS_ENGLISH
                           : cls == "ch"  ? FONT_CLASS_CHINESE
                           : cls == "sym" ? FONT_CLASS_SYMBOL
                                          : -1;
    std::vector<unsigned> codes;
    const std::string& list = font_class == FONT_CLASS_SYMBOL ? unicode_text : codes_text;
    if (font_class < 0 || ttf.empty() || out.empty() || (!strokes.empty() && font_class != FONT_CLASS_ENGLISH) ||
        !parse_list(list, font_class == FONT_CLASS_CHINESE, &codes)) {
        usage();
        return 1;
    }
    std::error_code ec;
    if (!fs::is_regular_file(ttf, ec)) {
        std::fprintf(stderr, "fontgen: the TrueType font %s is missing%s%s%s\n", ttf.c_str(),
                     package.empty() ? "" : "; install the Debian package ", package.c_str(),
                     package.empty() ? "" : " (scripts/install-deps.sh installs it)");
        return 2;
    }

    if (!strokes.empty() && !fs::is_regular_file(strokes, ec)) {
        std::fprintf(stderr, "fontgen: the stroke font %s is missing; install the Debian package hershey-fonts-data "
                             "(scripts/install-deps.sh installs it)\n", strokes.c_str());
        return 2;
    }
    {
        TtfReader probe;
        if (probe.Open(ttf) != 0) {
            std::fprintf(stderr, "fontgen: %s cannot be read as a TrueType font\n", ttf.c_str());
            return 2;
        }
    }

    // Codes are Big5 codes: GB mode stays off whatever the folder holds.
    gb_big5_switch.Clear();
    build_scramble_table(0, font_scramble_table);

    // The file's base name goes into its header, so it is made under its
    // own name in a private folder and moved into place when complete.
    const fs::path target = fs::absolute(out, ec);
    const fs::path folder = target.parent_path();
    fs::create_directories(folder, ec);
    std::string tmpl = (folder / ".fontgen-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "fontgen: cannot make a folder beside %s\n", out.c_str());
        return 3;
    }
    const fs::path work = fs::path(tmpl) / target.filename();
    const std::string display = name.empty() ? target.stem().string() : name;

    FontGenReport rep;
    int r;
    if (!strokes.empty()) {
        r = make_single_line_font(work.c_str(), display.c_str(), strokes, ttf, codes, static_cast<uint32_t>(seed),
                                  date, &rep);
    } else if (font_class == FONT_CLASS_SYMBOL) {
        const std::vector<uint32_t> cps(codes.begin(), codes.end());
        r = make_symbol_font_from_ttf(work.c_str(), display.c_str(), ttf, -1, 0, cps, static_cast<int>(count),
                                      static_cast<uint32_t>(seed), date, &rep);
    } else if (font_class == FONT_CLASS_CHINESE) {
        r = make_chinese_font_parallel(work.c_str(), display.c_str(), ttf, codes, static_cast<uint32_t>(seed), date,
                                       static_cast<int>(jobs), &rep);
    } else {
        r = make_font_from_ttf(work.c_str(), font_class, display.c_str(), ttf, -1, 0, codes,
                               static_cast<uint32_t>(seed), date, &rep);
    }
    if (r == 0 && font_class == FONT_CLASS_SYMBOL && rep.stored < static_cast<int>(count)) {
        std::fprintf(stderr, "fontgen: %s: only %d of %lu symbols found\n", out.c_str(), rep.stored, count);
        r = -2;
    }
    if (r == 0) {
        fs::rename(work, target, ec);
        if (ec) r = -2;
    }
    fs::remove_all(tmpl, ec);
    if (r != 0) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", out.c_str());
        return 3;
    }
    std::printf("fontgen: %s: %d glyphs, %d codes without outline, %d beyond +-3.27 cells\n", out.c_str(),
                rep.stored, rep.missing, rep.refused);
    if (!rep.refused_codes.empty()) {
        std::fprintf(stderr, "fontgen: %s: left out (beyond +-3.27 cells or not writable):", out.c_str());
        for (unsigned c : rep.refused_codes) std::fprintf(stderr, " 0x%X", c);
        std::fprintf(stderr, "\n");
    }
    return 0;
}
