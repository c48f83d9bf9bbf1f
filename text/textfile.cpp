#include "text/textfile.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands/cmdconv.h"
#include "core/coord_limit.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textcmds.h"
#include "text/textlines.h"
#include "view/render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = 0.017453292519943295;
constexpr int kStrFontMissing = 3001;
constexpr int kStrSlantTooLarge = 3003;
constexpr int kStrWrongCode = 3008;
constexpr int kStrShapeBudget = 2961;
constexpr int kStrNothingIn = 2992;
constexpr int kStrNulByte = 2995;
constexpr int kStrPastTheDrawing = 2999;
constexpr double kMaxSlantDeg = 89.0;
// Sizes and positions a drawing can hold (the drawing files' limit too):
// a number that would put a setting beyond it leaves the setting as it is.
bool usable(double v) { return drawing_number_ok(v); }

// A character the drawing holds: its place, its scales and its box within
// the drawing's range.  Settings each within it can still lay a string out
// past it (a height near the limit times the characters of a line).
bool placed_in_range(const ENODE* e) {
    if (e->type != ET_INSERT) return true;
    const INSERT* s = as_insert(e);
    bool ok = usable(s->x) && usable(s->y) && usable(s->xscale) && usable(s->yscale);
    for (float v : s->box) ok = ok && usable(v);
    return ok;
}

TextImportBreakFn g_break_fn = nullptr;

void reset_text_import() {
    text_import_budget = kTextImportBudget;
    g_break_fn = nullptr;
}
const bool g_reset_registered = register_reset(&reset_text_import);

struct CodeRow {
    char a, b;
    int value;
};
// The control codes; the letters are case-sensitive.
constexpr CodeRow text_code_table[] = {
    {'G', 'C', TC_FONT},        {'G', 'O', TC_SIZE},        {'G', 'o', TC_RATIO},
    {'G', 'M', TC_MOVE_ABS},    {'G', 'm', TC_MOVE_REL},    {'S', 'S', TC_CHAR_SPACE},
    {'S', 'D', TC_LINE_SPACE},  {'G', 'H', TC_HORIZONTAL},  {'G', 'V', TC_VERTICAL},
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// After a number, a comma and a further number.
bool next_number(const char** cur, double* out) {
    if (**cur != ',') return false;
    ++*cur;
    return read_text_number(cur, out) == 1;
}

// Selects the Chinese font named: by file name, then by display name,
// ignoring case.  Message 3001 with the name when it is not there or its
// file cannot be read.
void select_font(const char* name) {
    FontCatalog& cat = ch_font_catalog;
    int index = cat.FindByName(name);
    if (index < 0) {
        for (int i = 0; i < cat.GetCount(); ++i)
            if (font_name_casecmp(cat.GetDisplayName(i), name) == 0) {
                index = i;
                break;
            }
    }
    if (index >= 0 && index == cat.GetCurrent()) return;
    if (index >= 0) {
        std::string path;
        cat.GetPath(index, path);
        if (!path.empty() && ::access(path.c_str(), R_OK) == 0) {
            cat.Select(index);
            return;
        }
    }
    std::string text = load_str(kStrFontMissing);
    text += ' ';
    text += name;
    error_box(text.c_str());
}

// One line of the file at a time, read as its scan needs it: the window
// holds the bytes from the scan on, at least `ahead` of them when the line
// goes on that far, followed by a zero byte, and drops what the scan has
// passed.  A line of any length (a file without line ends) takes the same
// memory; a code's argument is read from what the window holds.
class LineWindow {
public:
    static constexpr size_t kAhead = 8192;
    explicit LineWindow(FILE* f) : f_(f) {}

    // Starts the next line; false at the end of the file.
    bool next_line() {
        buf_.clear();
        pos_ = 0;
        line_done_ = false;
        if (file_done_) return false;
        const int c = getc_unlocked(f_);
        if (c == EOF) {
            file_done_ = true;
            return false;
        }
        if (c == '\n') {
            line_done_ = true;
        } else {
            buf_.push_back(static_cast<char>(c));
        }
        return true;
    }
    // The scan's position, with at least `ahead` bytes after it unless the
    // line ends sooner.
    const char* fill(size_t ahead = kAhead) {
        if (buf_.size() - pos_ < ahead && !line_done_) {
            if (pos_ >= kAhead * 8) {
                buf_.erase(0, pos_);
                pos_ = 0;
            }
            while (buf_.size() - pos_ < 2 * ahead) {
                const int c = getc_unlocked(f_);
                if (c == EOF) file_done_ = true;
                if (c == EOF || c == '\n') {
                    line_done_ = true;
                    break;
                }
                buf_.push_back(static_cast<char>(c));
            }
        }
        return buf_.c_str() + pos_;
    }
    const char* end() const { return buf_.c_str() + buf_.size(); }
    void advance_to(const char* p) { pos_ = static_cast<size_t>(p - buf_.c_str()); }
    // Reads and drops the rest of the line.
    void finish_line() {
        while (!line_done_) {
            const int c = getc_unlocked(f_);
            if (c == EOF) file_done_ = true;
            if (c == EOF || c == '\n') line_done_ = true;
        }
    }

private:
    FILE* f_;
    std::string buf_;
    size_t pos_ = 0;
    bool line_done_ = false, file_done_ = false;
};

// The state of one file: direction, line origin, characters placed.
struct TextFile {
    bool vertical = false;
    DPT origin{0, 0};
    long placed = 0;
    // The line ended at a NUL byte: the text of the file ends there.
    bool nul = false;
    // Control codes read (a file of settings only places nothing, and says
    // nothing of it).
    long codes = 0;
    // Lines not placed because their characters would lie past the
    // drawing's range, and the first of them.
    long refused = 0, first_refused = 0;

    // Runs the code at *cur (pointing at "~").
    void code(const char** cur) {
        ++codes;
        const int value = match_text_code(cur);
        double v = 0.0;
        switch (value) {
        case TC_FONT: {
            char name[260];
            if (read_text_word(cur, name, sizeof name)) select_font(name);
            break;
        }
        case TC_SIZE:
            if (read_text_number(cur, &v) && usable(v) && usable(text_xy_ratio * v)) {
                text_height = v;
                text_width = text_xy_ratio * v;
            }
            if (next_number(cur, &v)) text_line_angle = v * kDegToRad;
            if (next_number(cur, &v)) {
                if (std::fabs(v) <= kMaxSlantDeg)
                    text_slant = v * kDegToRad;
                else
                    error_id(kStrSlantTooLarge);
            }
            if (next_number(cur, &v)) text_rotation = v * kDegToRad;
            break;
        case TC_RATIO:
            if (read_text_number(cur, &v) && usable(v) && usable(v * text_height)) {
                text_xy_ratio = v;
                text_width = v * text_height;
            }
            break;
        case TC_MOVE_ABS:
            if (read_text_number(cur, &v) && usable(v)) origin.x = text_insert_pt.x = v;
            if (next_number(cur, &v) && usable(v)) origin.y = text_insert_pt.y = v;
            break;
        case TC_MOVE_REL:
            if (read_text_number(cur, &v) && usable(text_insert_pt.x + v)) origin.x = text_insert_pt.x += v;
            if (next_number(cur, &v) && usable(text_insert_pt.y + v)) origin.y = text_insert_pt.y += v;
            break;
        case TC_CHAR_SPACE:
            if (read_text_number(cur, &v) && usable(v)) char_spacing = v;
            break;
        case TC_LINE_SPACE:
            if (read_text_number(cur, &v) && usable(v)) line_spacing = v;
            break;
        case TC_HORIZONTAL: vertical = false; break;
        case TC_VERTICAL: vertical = true; break;
        default: error_id(kStrWrongCode); break;
        }
    }

    // One line of the file: its codes, then its string.  False when the
    // string would take the placed characters past the budget (it is not
    // placed then).
    bool line(LineWindow& w, Dc* dc, long number) {
        int n = 0;
        for (;;) {
            const char* p = w.fill();
            const char* const end = w.end();
            if (p >= end) break;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == 0 && p < end) {
                // No text holds a NUL byte: the text ends before it (a
                // binary file, or gigabytes of zeros, is not read through).
                nul = true;
                break;
            }
            if (c == '~') {
                code(&p);
                w.advance_to(p);
                continue;
            }
            ++p;
            w.advance_to(p);
            uint16_t ch = 0;
            if (c == ' ') {
                if (n == 0) continue;  // leading blanks are dropped
                ch = 32;
            } else if (c >= 33 && c <= 127) {
                ch = c;
            } else if (c >= 161 && p < end && *p != '\0') {
                ch = static_cast<uint16_t>(c * 256 + static_cast<unsigned char>(*p));
                w.advance_to(p + 1);
            } else {
                continue;  // control characters and 128-160
            }
            if (n < TEXT_LINE_CODES_MAX) text_line_codes[n++] = ch;
        }
        if (n == 0) return true;
        if (placed + n > text_import_budget) return false;

        EHEAD str;
        ehead_init(&str);
        if (vertical)
            layout_text_vertical(&str, text_width, text_height, text_slant, text_rotation, char_spacing,
                                 text_line_codes, n);
        else
            layout_text_horizontal(&str, text_width, text_height, text_slant, text_rotation, char_spacing,
                                   eng_char_spacing, text_kerning, text_line_codes, n);
        XFORM x;
        xform_identity(&x);
        xform_rotate(text_line_angle, &x);
        xform_translate(text_insert_pt.x, text_insert_pt.y, &x);
        xform_ehead(&str, &x, 0, text_line_angle);
        bool in_range = true;
        for (const ENODE* e = str.first; e && in_range; e = e->next) in_range = placed_in_range(e);
        if (!in_range) {
            // The line is not placed: a character past the drawing's range
            // would be dropped by the next open of the saved drawing.
            ehead_free(&str);
            if (refused++ == 0) first_refused = number;
        } else {
            if (str.first) {
                stamp_ehead_record(&str);
                draw_ehead(&str, DRAW_NORMAL_EXT, dc);
                ehead_splice(&draw_list, &str);
            }
            ehead_free(&str);
            placed += n;
            char msg[32];
            std::snprintf(msg, sizeof msg, "w=%ld", placed);
            prompt(msg);
        }

        // The next line: one line pitch across a horizontal string, one
        // column pitch beside a vertical one.
        const double a = text_line_angle;
        DPT next;
        if (vertical) {
            const double d = (line_spacing * text_height + text_width) * next_vline_dir;
            next = DPT{origin.x + d * std::cos(a), origin.y + d * std::sin(a)};
        } else {
            const double d = (line_spacing + 1.0) * text_height * next_hline_dir;
            next = DPT{origin.x + d * std::cos(a - kPi / 2), origin.y + d * std::sin(a - kPi / 2)};
        }
        if (!usable(next.x) || !usable(next.y)) return true;  // a step beyond the drawing: stay
        text_insert_pt = next;
        origin = next;
        return true;
    }
};

}  // namespace

int match_text_code(const char** cursor) {
    const char* p = *cursor;
    if (*p == '~') ++p;
    if (!is_letter(p[0])) {
        *cursor = p;
        return 0;
    }
    if (!is_letter(p[1])) {
        *cursor = p + 1;
        return -1;
    }
    *cursor = p + 2;
    for (const CodeRow& r : text_code_table)
        if (r.a == p[0] && r.b == p[1]) return r.value;
    return -1;
}

int read_text_number(const char** cursor, double* out) {
    const char* p = *cursor;
    const char* q = p;
    while (is_number_char(*q)) ++q;
    if (q == p) return 0;
    // The run's leading number, as the standard conversion reads it (0 when
    // the run starts with none), in any locale.
    const char* s = p;
    if (*s == '+' && s + 1 < q && *(s + 1) != '-' && *(s + 1) != '+') ++s;
    double v = 0.0;
    const auto r = std::from_chars(s, q, v);
    if (r.ec != std::errc() || !std::isfinite(v)) v = 0.0;
    *out = v;
    *cursor = q;
    return 1;
}

int read_text_word(const char** cursor, char* buf, int size) {
    const char* p = *cursor;
    int n = 0;
    while (*p && *p != '\n' && *p != '\t' && *p != '\r' && *p != ' ' && *p != ',') {
        if (n < size - 1) buf[n++] = *p;
        ++p;
    }
    if (size > 0) buf[n] = '\0';
    *cursor = p;
    return n > 0 ? 1 : 0;
}

long long text_import_budget = kTextImportBudget;

void set_text_import_break_fn(TextImportBreakFn fn) { g_break_fn = fn; }

int import_text_lines(const char* path, Dc* dc) {
    const std::unique_ptr<FILE, int (*)(FILE*)> f(path ? fopen_regular(path) : nullptr, &std::fclose);
    if (!f) return -5;
    TextFile file;
    file.origin = text_insert_pt;
    // Every line, however long: only its first 255 codes are placed, but
    // codes further on still apply.
    LineWindow w(f.get());
    long lines = 0;
    bool told = false;
    while (w.next_line()) {
        ++lines;
        if (!file.line(w, dc, lines)) {
            char text[300];
            std::snprintf(text, sizeof text, load_str(kStrShapeBudget), static_cast<int>(text_import_budget));
            warn_text(text);
            told = true;
            break;
        }
        if (file.nul) {
            if (file.placed > 0) {
                char text[1200];
                std::snprintf(text, sizeof text, load_str(kStrNulByte), path_text(path).c_str(), lines);
                warn_text(text);
                told = true;
            }
            break;
        }
        w.finish_line();
        if (g_break_fn && lines % kTextImportBreakLines == 0 && g_break_fn()) break;
    }
    if (file.refused > 0) {
        // Once for the file, naming how many lines and the first.
        char text[1200];
        std::snprintf(text, sizeof text, load_str(kStrPastTheDrawing), path_text(path).c_str(), file.refused,
                      file.first_refused);
        warn_text(text);
        told = true;
    }
    if (file.placed == 0 && file.codes == 0 && !told) {
        // A file that places no character and sets nothing says so, once.
        char text[1200];
        std::snprintf(text, sizeof text, load_str(kStrNothingIn), path_text(path).c_str());
        warn_text(text);
    }
    return 0;
}

int import_text_file(const char* path, Dc* dc) { return import_text_lines(path, dc); }
