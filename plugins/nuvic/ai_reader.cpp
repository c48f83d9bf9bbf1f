// The Illustrator reader.
//
// The prologue and setup are passed over up to the line "%%EndSetup"; the
// body is read as numbers and one-letter operators in postfix order: the
// numbers before an operator are its operands.  m starts a path, L/l, C/c,
// V/v and Y/y draw lines and curves, S/F/B end it and s/f/b/n/N close and
// end it; painting, colour and grouping operators do nothing, and a line
// with any other operator or word is passed over.
#include "plugins/nuvic/ai_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/messages.h"
#include "plugins/importkit/import_kit.h"

namespace {

constexpr int kMaxOperands = 20;
constexpr size_t kMaxToken = 256;

enum Kind { TK_END = 0, TK_SEPARATOR = 1, TK_OPERATOR = 2, TK_NUMBER = 3, TK_WORD = 4, TK_OTHER = 9 };

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    explicit Reader(const std::string& body) : d_(body), list_(import_entity_head()) {}
    int run();

private:
    int peek() const { return pos_ < d_.size() ? static_cast<unsigned char>(d_[pos_]) : -1; }
    // Passes a line end (CR, LF or CR LF) at the position; true when there
    // was one.
    bool pass_line_end() {
        if (peek() == '\r') {
            ++pos_;
            if (peek() == '\n') ++pos_;
            return true;
        }
        if (peek() == '\n') {
            ++pos_;
            return true;
        }
        return false;
    }
    int next();
    void skip_line();
    void count_line() { ++import_line(); }

    bool same(IPT a, IPT b) const { return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6; }
    IPT op(int k) const { return IPT{ops_[2 * k], ops_[2 * k + 1]}; }
    int finish_path(bool close);
    int run_operator(int letter);

    const std::string& d_;
    size_t pos_ = 0;
    IMPORT_EHEAD* list_;
    // The token: its kind, number, operator letter, and whether it ended at
    // a line end.
    double value_ = 0;
    int letter_ = 0;
    bool eol_ = false;
    double ops_[kMaxOperands] = {};
    int nops_ = 0;
    IPT cur_{-1e30, -1e30};
    IMPORT_PLINE* path_ = nullptr;
};

int Reader::next() {
    eol_ = false;
    for (;;) {
        const int c = peek();
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (pass_line_end()) {
            count_line();
        } else {
            break;
        }
    }
    const int c = peek();
    if (c < 0) return TK_END;
    if (c == ',') {
        ++pos_;
        return TK_SEPARATOR;
    }
    const bool word = is_letter(c) || c == 27;
    const bool number = is_digit(c) || c == '+' || c == '-' || c == '.';
    if (!word && !number) {
        ++pos_;
        return TK_OTHER;
    }
    const size_t b = pos_;
    while (pos_ < d_.size() && pos_ - b < kMaxToken) {
        const int e = peek();
        if (e == ' ' || e == '\t' || e == ',' || e == '\r' || e == '\n') break;
        ++pos_;
    }
    const std::string_view text(d_.data() + b, pos_ - b);
    // The separator that ended the token is part of it.
    if (peek() == ' ' || peek() == '\t' || peek() == ',')
        ++pos_;
    else
        eol_ = pass_line_end();
    if (number) {
        value_ = import_text_to_double(text);
        return TK_NUMBER;
    }
    if (text.substr(0, 6) == "moveto") {
        letter_ = 'm';
    } else if (text.substr(0, 6) == "lineto") {
        letter_ = 'L';
    } else if (text.substr(0, 7) == "curveto") {
        letter_ = 'C';
    } else if (text.size() == 1) {
        letter_ = static_cast<unsigned char>(text[0]);
    } else {
        return TK_WORD;
    }
    return TK_OPERATOR;
}

void Reader::skip_line() {
    if (!eol_) {
        while (pos_ < d_.size() && !pass_line_end()) ++pos_;
    }
    count_line();
    eol_ = false;
}

int Reader::finish_path(bool close) {
    IMPORT_PLINE* p = path_;
    path_ = nullptr;
    if (!p) return 0;
    if (p->segs.no == 0) {
        ehead_unlink(list_, p);
        import_free_node(p);
        return 0;
    }
    if (close && !same(p->sp, p->ep) && !pline_add_line(p, p->sp)) return IMPORT_ERR_MEMORY;
    small_update_closed(p);
    return 0;
}

int Reader::run_operator(int letter) {
    switch (letter) {
    case 'm':
        if (finish_path(false) != 0) return IMPORT_ERR_MEMORY;
        cur_ = op(0);
        path_ = import_new_pline(list_, cur_, cur_);
        return path_ ? 0 : IMPORT_ERR_MEMORY;
    case 'L':
    case 'l':
        if (!path_ || same(op(0), cur_)) return 0;
        if (!pline_add_line(path_, op(0))) return IMPORT_ERR_MEMORY;
        cur_ = op(0);
        return 0;
    case 'C':
    case 'c':
        if (!path_ || same(op(2), cur_)) return 0;
        if (!pline_add_bezier4(path_, op(2), op(0), op(1))) return IMPORT_ERR_MEMORY;
        cur_ = op(2);
        return 0;
    case 'V':
    case 'v':
    case 'Y':
    case 'y': {
        // V: the first control point is the current point; Y: the second
        // is the end point.
        const IPT end = op(1);
        if (!path_ || same(end, cur_)) return 0;
        const bool v = letter == 'V' || letter == 'v';
        const IPT given = op(0);
        IMPORT_NODE* made;
        if (!same(given, cur_) && !same(given, end))
            made = v ? pline_add_bezier4(path_, end, cur_, given) : pline_add_bezier4(path_, end, given, end);
        else
            made = pline_add_line(path_, end);
        if (!made) return IMPORT_ERR_MEMORY;
        cur_ = end;
        return 0;
    }
    case 'F':
    case 'S':
    case 'B': return finish_path(false);
    case 'f':
    case 's':
    case 'b':
    case 'n':
    case 'N': return finish_path(true);
    case 'K':
    case 'k':
    case 'q':
    case 'u':
    case 'U':
    case 'w':
    case 'W': return 0;
    default: skip_line(); return 0;
    }
}

int Reader::run() {
    int error = 0;
    for (int kind = next(); kind != TK_END && error == 0; kind = next()) {
        if (kind == TK_NUMBER) {
            if (nops_ < kMaxOperands) ops_[nops_++] = value_;
            if (eol_) count_line();
            continue;
        }
        if (kind == TK_OPERATOR) {
            error = run_operator(letter_);
            // Operands not given keep the values of an earlier operator.
            nops_ = 0;
            if (eol_) count_line();
            continue;
        }
        if (eol_)
            count_line();
        else
            skip_line();
        nops_ = 0;
    }
    if (error == 0) error = finish_path(false);
    return error;
}

}  // namespace

int read_ai_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return IMPORT_ERR_OPEN;
    char line[256];
    bool setup_ended = false;
    while (fget_line(line, sizeof line, f)) {
        ++import_line();
        if (std::strncmp(line, "%%EndSetup", 10) == 0) {
            setup_ended = true;
            break;
        }
    }
    std::string body;
    if (setup_ended) {
        try {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.append(buf, n);
        } catch (const std::bad_alloc&) {
            std::fclose(f);
            return IMPORT_ERR_MEMORY;
        }
    }
    std::fclose(f);
    if (!setup_ended) return 0;
    Reader r(body);
    return r.run();
}
