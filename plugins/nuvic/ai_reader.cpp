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
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "plugins/importkit/import_kit.h"

namespace {

constexpr int kMaxOperands = 20;
constexpr size_t kMaxToken = 256;

enum Kind { TK_END = 0, TK_SEPARATOR = 1, TK_OPERATOR = 2, TK_NUMBER = 3, TK_WORD = 4, TK_OTHER = 9 };

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The body is read from the file a block at a time as the tokens need it,
// so a file of any size takes the same memory.
class Reader {
public:
    explicit Reader(FILE* f) : f_(f), list_(import_entity_head()) {}
    int run();

private:
    int peek() {
        if (at_ == len_) {
            len_ = std::fread(buf_, 1, sizeof buf_, f_);
            at_ = 0;
            if (len_ == 0) return -1;
        }
        return static_cast<unsigned char>(buf_[at_]);
    }
    void advance() { ++at_; }
    // Passes a line end (CR, LF or CR LF) at the position; true when there
    // was one.
    bool pass_line_end() {
        if (peek() == '\r') {
            advance();
            if (peek() == '\n') advance();
            return true;
        }
        if (peek() == '\n') {
            advance();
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

    FILE* f_;
    char buf_[65536];
    size_t at_ = 0, len_ = 0;
    std::string token_;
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
            advance();
        } else if (pass_line_end()) {
            count_line();
        } else {
            break;
        }
    }
    const int c = peek();
    if (c < 0) return TK_END;
    if (c == ',') {
        advance();
        return TK_SEPARATOR;
    }
    const bool word = is_letter(c) || c == 27;
    const bool number = is_digit(c) || c == '+' || c == '-' || c == '.';
    if (!word && !number) {
        advance();
        return TK_OTHER;
    }
    token_.clear();
    while (token_.size() < kMaxToken) {
        const int e = peek();
        if (e < 0 || e == ' ' || e == '\t' || e == ',' || e == '\r' || e == '\n') break;
        token_.push_back(static_cast<char>(e));
        advance();
    }
    const std::string_view text(token_);
    // The separator that ended the token is part of it.
    if (peek() == ' ' || peek() == '\t' || peek() == ',')
        advance();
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
        // A block at a time up to the line end: a long line (or a file
        // without line ends) is passed over quickly.
        for (;;) {
            if (peek() < 0) break;
            const char* from = buf_ + at_;
            const char* to = buf_ + len_;
            const char* end = from;
            while (end < to && *end != '\r' && *end != '\n') ++end;
            at_ += static_cast<size_t>(end - from);
            if (end < to) {
                pass_line_end();
                break;
            }
        }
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
    int result = 0;
    if (setup_ended) {
        try {
            auto r = std::make_unique<Reader>(f);
            result = r->run();
        } catch (const std::bad_alloc&) {
            result = IMPORT_ERR_MEMORY;
        }
    }
    std::fclose(f);
    return result;
}
