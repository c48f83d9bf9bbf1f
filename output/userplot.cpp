/*
 * Reads a plotter definition file into user_plotter and answers questions about such files and the
 * current port. each_line feeds lines to a callback; item_code finds what a line defines,
 * parse_item_value cuts out its value, and take_item stores it. read_user_plotter first resets the
 * shared record, so items missing from the file keep their defaults, and settles items that depend
 * on one another after the last line. The title and pen force readers go through the same steps
 * but leave user_plotter alone.
 */
#include "output/userplot.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "outkit/portcode.h"
#include "output/outcfg.h"
#include "platform/reset.h"

UserPlotter user_plotter;

namespace {

constexpr const char* kMarker = "ZEMRAK-UNIVERSAL-PLOT";
// Lines are read in pieces of at most this many characters; the rest of a
// longer line is read as a line of its own.
constexpr int kLineMax = 159;

// The variable exists for its initializer, which registers the reset while the program starts.
const bool registered_ = register_reset(&reset_user_plotter);

// Each code accepted here is used as an index into UserPlotter::text, which has 51 entries; a code
// above 50 would need a larger array.
bool is_text_item(int code) {
    return (code >= 1 && code <= 5) || (code >= 10 && code <= 21) || code == 30 || code == 31 || code == 40 ||
           code == 50;
}

// The leading decimal number of a value (C locale); 0 when there is none.
double number_of(const std::string& v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    // std::from_chars takes a minus sign but no plus, so "+40" would otherwise read as 0.
    if (i < v.size() && v[i] == '+') ++i;
    double d = 0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), d);
    if (r.ec != std::errc()) return 0;
    return d;
}

// Limits the number to the 32-bit range before the cast, because converting a double that does not
// fit is undefined. 3.9 becomes 3 and 1e10 becomes 2147483647. The negated comparisons also catch
// a NaN, which ends up at the lower limit.
long long_of(const std::string& v) {
    double d = number_of(v);
    if (!(d > -2147483648.0)) return -2147483647L - 1;
    if (!(d < 2147483647.0)) return 2147483647L;
    return static_cast<long>(d);
}

int flag_of(const std::string& v) { return number_of(v) == 1 ? 1 : 0; }

// A page-advance format may hold exactly one integer conversion (%d or
// %ld); anything else would read arguments that are not there.
bool safe_advance_format(const std::string& f) {
    // "PG%d;" passes with one conversion and "%%" counts as plain text. "%5d", "%s" or a second
    // "%d" make the format unusable.
    int conversions = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        if (f.compare(i, 2, "%d") == 0) {
            ++i;
        } else if (f.compare(i, 3, "%ld") == 0) {
            i += 2;
        } else {
            return false;
        }
        ++conversions;
    }
    return conversions == 1;
}

// A library name without any folder.
std::string bare_name(const std::string& s) {
    size_t at = s.find_last_of("/\\");
    return at == std::string::npos ? s : s.substr(at + 1);
}

// Reads the file in lines of at most kLineMax characters, without their
// line ends.  fn returns false to stop.
template <class F>
bool each_line(const std::string& path, F&& fn) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[kLineMax + 1];
    // fgets leaves room for the terminator, so a line of 200 characters arrives as pieces of 159
    // and 41. A line of exactly 159 leaves its line end for the next read, which gives an empty
    // line that defines nothing.
    while (std::fgets(buf, sizeof buf, f)) {
        size_t n = std::strlen(buf);
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
        if (!fn(std::string(buf, n))) break;
    }
    std::fclose(f);
    return true;
}

// The title between the second and the third slash of the first line.
std::string title_of(const std::string& line) {
    // A slash that is not found passes npos on to the next step, so one test at the end covers all
    // three. A title of 40 or more characters is dropped, not shortened.
    size_t a = line.find('/');
    size_t b = a == std::string::npos ? a : line.find('/', a + 1);
    size_t c = b == std::string::npos ? b : line.find('/', b + 1);
    if (c == std::string::npos) return {};
    size_t s = b + 1;
    while (s < c && (line[s] == ' ' || line[s] == '\t')) ++s;
    std::string t = line.substr(s, c - s);
    return t.size() < 40 ? t : std::string();
}

// The item code of a line: 0 for none, -1 for the end of the definitions.
int item_code(const std::string& line) {
    // "(100) steps: 40" gives 100, "(END)" gives -1, and "()" or a blank after the parenthesis
    // gives 0. The first parenthesis of the line decides.
    size_t at = line.find('(');
    if (at == std::string::npos) return 0;
    size_t i = at + 1;
    if (i >= line.size() || line[i] == ')' || line[i] == ' ' || line[i] == '\t') return 0;
    if (line[i] < '0' || line[i] > '9') return -1;
    int code = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Further digits are skipped once the code reaches 100000, so a long digit string cannot
        // overflow and still matches no item.
        if (code < 100000) code = code * 10 + (line[i] - '0');
        ++i;
    }
    return code;
}

// Stores one item. A line without a colon or value, or a text item with a bare word, changes
// nothing and leaves the earlier value in place.
void take_item(int code, const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const char* p = line.c_str() + colon + 1;
    std::string v;
    int kind = parse_item_value(p, v);
    if (kind == 0) return;
    UserPlotter& u = user_plotter;
    if (is_text_item(code)) {
        if (kind != 1) return;
        if (code == 5 && !safe_advance_format(v)) v.clear();
        if (code == 50) v = bare_name(v);
        u.text[code] = v;
        return;
    }
    switch (code) {
    case 100: {
        double d = number_of(v);
        // Zero, negative or unreadable values fall back to 40, which keeps the scale positive.
        u.steps_per_mm = d > 1e-6 ? d : 40;
        break;
    }
    case 200: u.relative = flag_of(v); break;
    case 201: u.answers_query = flag_of(v); break;
    case 202: u.arc_mode = flag_of(v); break;
    case 203: u.curve_arcs = flag_of(v); break;
    case 204: u.chord_angle = flag_of(v); break;
    case 205: u.no_back_move = flag_of(v); break;
    case 206: u.start_point = flag_of(v); break;
    case 210: {
        double d = number_of(v);
        u.setup_dialog = d == 1 ? 1 : d == 2 ? 2 : 0;
        break;
    }
    case 211: {
        long n = long_of(v);
        u.start_pen = n < 0 ? 0 : static_cast<int>(n);
        break;
    }
    case 600: u.max_arc_radius = long_of(v); break;
    case 601: u.half_circle_radius = long_of(v); break;
    default: break;
    }
}

}  // namespace

// Returns a reference into user_plotter, so the text changes with the next reset or read. Codes
// outside 0 to 50 share one static empty string.
const std::string& user_text(int code) {
    static const std::string empty;
    return code >= 0 && code <= 50 ? user_plotter.text[code] : empty;
}

void reset_user_plotter() { user_plotter = UserPlotter{}; }

void free_user_plotter() {
    // Swapping with a temporary gives the memory back, which clearing need not do. The number
    // items keep their values.
    for (auto& t : user_plotter.text) std::string().swap(t);
}

// "033" and "x1B" both give 27, and octal "777" is cut to 255. At the end of the text it returns 0
// without advancing, so the caller's loop still meets the terminator.
int parse_char_escape(const char*& p) {
    if (*p >= '0' && *p <= '7') {
        int v = 0;
        for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; ++k) v = v * 8 + (*p++ - '0');
        return v & 0xFF;
    }
    if (*p == 'x' || *p == 'X') {
        ++p;
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            int d = (*p >= '0' && *p <= '9')   ? *p - '0'
                    : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                    : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                               : -1;
            if (d < 0) break;
            v = v * 16 + d;
            ++p;
        }
        return v;
    }
    if (*p == '\0') return 0;
    return static_cast<unsigned char>(*p++);
}

int parse_item_value(const char*& p, std::string& out) {
    out.clear();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',') ++p;
    if (*p == '\0') return 0;
    if (*p == '"') {
        ++p;
        bool ended = false;  // a character 0 ends the text as it is kept
        while (*p && *p != '"') {
            int c;
            if (*p == '\\') {
                ++p;
                c = parse_char_escape(p);
            } else {
                c = static_cast<unsigned char>(*p++);
            }
            if (c == 0) ended = true;
            if (!ended) out += static_cast<char>(c);
        }
        // A text without its closing quote is accepted up to the end of the line.
        if (*p == '"') ++p;
        return 1;
    }
    while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r' && *p != '\n' && *p != '"') {
        char c = *p++;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return 2;
}

int read_user_plotter(const std::string& path) {
    reset_user_plotter();
    bool first = true, marked = false;
    each_line(path, [&](const std::string& line) {
        if (first) {
            first = false;
            marked = line.find(kMarker) != std::string::npos;
            if (marked) user_plotter.title = title_of(line);
            return marked;
        }
        int code = item_code(line);
        if (code < 0) return false;
        if (code > 0) take_item(code, line);
        return true;
    });
    // A file that cannot be opened ends here too, because the callback never ran and marked is
    // still false.
    if (!marked) {
        reset_user_plotter();
        if (plot_model >= 10) plot_model = 0;
        return -1;
    }
    UserPlotter& u = user_plotter;
    // These two corrections wait until the whole file is read, since the items may come in any
    // order. Curve arcs need an arc mode, and a non-empty text 18 turns mode 1 into mode 2 and
    // replaces text 17.
    if (u.arc_mode == 0) u.curve_arcs = 0;
    if (u.arc_mode == 1 && !u.text[18].empty()) {
        u.text[17] = u.text[18];
        u.arc_mode = 2;
    }
    return 0;
}

int read_plotter_title(const std::string& path, std::string* title) {
    int found = 0;
    each_line(path, [&](const std::string& line) {
        if (line.find(kMarker) != std::string::npos) {
            found = 1;
            if (title) *title = title_of(line);
        }
        return false;
    });
    return found;
}

// Later lines for item 30 replace earlier ones; one with an empty or unquoted value does not
// cancel a text already found.
int read_plotter_force_cmd(const std::string& path, std::string* out) {
    int found = 0;
    bool first = true;
    each_line(path, [&](const std::string& line) {
        if (first) {
            first = false;
            return line.find(kMarker) != std::string::npos;
        }
        int code = item_code(line);
        if (code < 0) return false;
        if (code != 30) return true;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return true;
        const char* p = line.c_str() + colon + 1;
        std::string v;
        if (parse_item_value(p, v) == 1 && !v.empty()) {
            found = 1;
            if (out) *out = v;
        }
        return true;
    });
    return found;
}

bool measure_paper_available() {
    CPortCode port;
    port.Set(cur_port);
    if (port.code >= 100 && port.code <= 131) return true;
    return is_usb_port(port.code) && plot_model > 9 && !user_plotter.text[16].empty();
}
