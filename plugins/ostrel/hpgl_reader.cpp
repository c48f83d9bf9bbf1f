// The HPGL reader.
//
// The file is a byte stream of instructions: a two-character mnemonic (a
// capital letter or ESC and any byte) and its parameters, ended by a
// semicolon or by the next mnemonic.  A number ends at the first byte
// that cannot continue it, so "SP1PA10,10" is two instructions.  Pen
// movement (PA PR PD PU PZ), arcs (AA AR AT RT), Bezier curves (BZ BR),
// circles (CI) and rectangles (EA ER RA RR) are drawn; the initialisation
// and label instructions are followed as far as the geometry needs; every
// other instruction is passed over.
#include "plugins/ostrel/hpgl_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "core/entity.h"
#include "core/geom.h"
#include "plugins/importkit/import_kit.h"

namespace {

constexpr double kUnit = 40.0;  // plotter units per millimetre
constexpr size_t kMaxNumber = 255;
constexpr double kPi = 3.14159265358979323846;

enum Kind { TK_END = 0, TK_SEPARATOR = 1, TK_MNEMONIC = 2, TK_NUMBER = 3, TK_OTHER = 4 };

constexpr int mn(char a, char b) { return (static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b); }

struct Token {
    int kind = TK_END;
    int mnemonic = 0;
    double value = 0;
    size_t start = 0;
};

bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The file as a stream of bytes by their offsets: read in blocks, with
// the last kKeep bytes before the furthest offset reached kept for a token
// to be given back.  The file is never held whole, whatever its size.
class Input {
public:
    explicit Input(std::FILE* f) : f_(f) {}

    // The byte at an offset (at most kKeep behind the furthest one), -1 at
    // the end of the file.
    int at(size_t pos) {
        while (pos >= base_ + buf_.size())
            if (!fill(pos)) return -1;
        return pos < base_ ? -1 : static_cast<unsigned char>(buf_[pos - base_]);
    }
    // n bytes from start, all of them read before.
    std::string_view view(size_t start, size_t n) const {
        if (start < base_ || start - base_ > buf_.size()) return {};
        return std::string_view(buf_).substr(start - base_, n);
    }
    // The line an offset lies on, counting from 1.
    int line_of(size_t pos) const {
        long long line = 1 + lines_;
        const size_t end = pos < base_ ? 0 : std::min(pos - base_, buf_.size());
        for (size_t i = 0; i < end; ++i) line += buf_[i] == '\n';
        return static_cast<int>(std::min<long long>(line, INT32_MAX));
    }

private:
    static constexpr size_t kKeep = 1 << 16;
    static constexpr size_t kBlock = 1 << 16;

    bool fill(size_t pos) {
        if (eof_) return false;
        const size_t keep_from = pos > kKeep ? pos - kKeep : 0;
        if (keep_from > base_) {
            const size_t drop = std::min(keep_from - base_, buf_.size());
            for (size_t i = 0; i < drop; ++i) lines_ += buf_[i] == '\n';
            buf_.erase(0, drop);
            base_ += drop;
        }
        char block[kBlock];
        const size_t n = std::fread(block, 1, sizeof block, f_);
        if (n == 0) {
            eof_ = true;
            return false;
        }
        buf_.append(block, n);
        return true;
    }

    std::FILE* f_;
    std::string buf_;
    size_t base_ = 0;     // offset of buf_[0]
    long long lines_ = 0; // line ends before buf_
    bool eof_ = false;
};

class Reader {
public:
    explicit Reader(Input& in) : in_(in), list_(import_entity_head()) {}

    int run();
    size_t error_at() const { return instr_; }
    size_t pos() const { return pos_; }

private:
    int get() {
        const int c = in_.at(pos_);
        if (c >= 0) ++pos_;
        return c;
    }
    int peek() { return in_.at(pos_); }

    Token next();
    void unread(const Token& t) { pos_ = t.start; }
    bool read_number(double* v);
    void skip_instruction();
    void skip_to_semicolon();
    void finish() {
        if (!term_) skip_instruction();
    }

    IMPORT_PLINE* chain_at(IPT from);
    void end_chain() { small_end_chain(list_, &chain_); }
    int line_to(IPT to);
    int circle(IPT c, double r);

    int plot_points();
    int arc(bool relative);
    int arc3(bool relative);
    int bezier(bool relative);
    int circle_instruction();
    int rectangle(bool relative);

    Input& in_;
    size_t pos_ = 0;
    size_t instr_ = 0;  // where the instruction being run starts
    bool term_ = false;
    int label_term_ = 3;
    double cx_ = 0, cy_ = 0;
    bool absolute_ = true;
    bool pen_down_ = false;
    IMPORT_EHEAD* list_;
    IMPORT_PLINE* chain_ = nullptr;
};

Token Reader::next() {
    term_ = false;
    Token t;
    while (is_space(peek())) ++pos_;
    t.start = pos_;
    const int c = get();
    if (c < 0) return t;
    if (c == ',' || c == ';') {
        t.kind = TK_SEPARATOR;
        term_ = c == ';';
    } else if (is_upper(c) || c == 27) {
        const int second = get();
        t.kind = TK_MNEMONIC;
        t.mnemonic = (c << 8) | (second < 0 ? 0 : second);
    } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        // A sign only first, one decimal point, digits: the number ends at
        // the first byte that cannot continue it.
        bool dot = c == '.';
        size_t n = 1;
        while (n < kMaxNumber && (is_digit(peek()) || (peek() == '.' && !dot))) {
            dot = dot || peek() == '.';
            ++pos_;
            ++n;
        }
        t.kind = TK_NUMBER;
        t.value = import_text_to_double(in_.view(t.start, n));
        // A separator after the number belongs to it.
        while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') ++pos_;
        if (peek() == ',') {
            ++pos_;
        } else if (peek() == ';') {
            ++pos_;
            term_ = true;
        }
    } else {
        t.kind = TK_OTHER;
    }
    return t;
}

bool Reader::read_number(double* v) {
    Token t = next();
    if (t.kind == TK_NUMBER) {
        *v = t.value;
        return true;
    }
    if (t.kind == TK_MNEMONIC) unread(t);
    return false;
}

// The rest of an instruction: up to and including its semicolon, or up to
// the mnemonic that follows its parameters.  Quoted text is passed over
// whole.
void Reader::skip_instruction() {
    while (peek() >= 0) {
        const int c = peek();
        if (c == ';') {
            ++pos_;
            term_ = true;
            return;
        }
        if (is_upper(c) || c == 27) return;
        ++pos_;
        if (c == '"')
            for (int q = get(); q >= 0 && q != '"'; q = get()) {
            }
    }
}

void Reader::skip_to_semicolon() {
    for (int c = get(); c >= 0; c = get())
        if (c == ';') return;
}

IMPORT_PLINE* Reader::chain_at(IPT from) {
    if (chain_ && !import_same_pt(chain_->segs.no > 0 ? chain_->ep : chain_->sp, from)) end_chain();
    if (!chain_) chain_ = import_new_pline(list_, from, from);
    return chain_;
}

int Reader::line_to(IPT to) {
    IMPORT_PLINE* p = chain_at(IPT{cx_, cy_});
    return p && pline_add_line(p, to) ? 0 : IMPORT_ERR_MEMORY;
}

int Reader::circle(IPT c, double r) {
    end_chain();
    if (!(r > 1e-10)) return 0;
    return import_new_circle(list_, c, r) ? 0 : IMPORT_ERR_MEMORY;
}

int Reader::plot_points() {
    for (;;) {
        double x, y;
        if (!read_number(&x)) break;
        // A number without a partner is dropped.
        if (term_ || !read_number(&y)) break;
        x /= kUnit;
        y /= kUnit;
        if (!absolute_) {
            x += cx_;
            y += cy_;
        }
        if (pen_down_ && line_to(IPT{x, y}) != 0) return IMPORT_ERR_MEMORY;
        cx_ = x;
        cy_ = y;
        if (term_) break;
    }
    return 0;
}

int Reader::arc(bool relative) {
    double v[3];
    for (double& x : v)
        if (!read_number(&x)) return 40;
    IPT c{v[0] / kUnit, v[1] / kUnit};
    if (relative) {
        c.x += cx_;
        c.y += cy_;
    }
    const double r = std::hypot(cx_ - c.x, cy_ - c.y);
    double a = std::atan2(cy_ - c.y, cx_ - c.x);
    if (a <= 0) a += 2 * kPi;
    const double sweep = v[2] * kPi / 180.0;
    if (std::fabs(sweep) >= 1e-6) {
        const IPT end{c.x + r * std::cos(a + sweep), c.y + r * std::sin(a + sweep)};
        if (pen_down_ && r > 1e-10) {
            if (std::fabs(sweep) < 6.283185307079586) {
                IMPORT_PLINE* p = chain_at(IPT{cx_, cy_});
                if (!p || !pline_add_arc(p, sweep >= 1e-10 ? IK_ARC_CCW : IK_ARC_CW, end, c)) return IMPORT_ERR_MEMORY;
            } else if (circle(c, r) != 0) {
                return IMPORT_ERR_MEMORY;
            }
        }
        cx_ = end.x;
        cy_ = end.y;
    }
    finish();
    return 0;
}

int Reader::arc3(bool relative) {
    double v[4];
    for (double& x : v)
        if (!read_number(&x)) return 40;
    IPT mid{v[0] / kUnit, v[1] / kUnit};
    IPT end{v[2] / kUnit, v[3] / kUnit};
    if (relative) {
        mid = IPT{mid.x + cx_, mid.y + cy_};
        end = IPT{end.x + cx_, end.y + cy_};
    }
    if (pen_down_) {
        if (std::fabs(end.x - cx_) >= 1e-6 || std::fabs(end.y - cy_) >= 1e-6) {
            DPT c{};
            const int type = arc_by_3pts(DPT{cx_, cy_}, DPT{mid.x, mid.y}, DPT{end.x, end.y}, &c);
            IMPORT_PLINE* p = chain_at(IPT{cx_, cy_});
            IMPORT_NODE* made = nullptr;
            if (p) {
                if (type == ET_ARC_CCW)
                    made = pline_add_arc(p, IK_ARC_CCW, end, IPT{c.x, c.y});
                else if (type == ET_ARC_CW)
                    made = pline_add_arc(p, IK_ARC_CW, end, IPT{c.x, c.y});
                else
                    made = pline_add_line(p, end);
            }
            if (!made) return IMPORT_ERR_MEMORY;
        } else {
            // Back at the start: the circle whose diameter reaches the
            // intermediate point.
            const IPT c{(cx_ + mid.x) / 2, (cy_ + mid.y) / 2};
            if (circle(c, std::hypot(mid.x - c.x, mid.y - c.y)) != 0) return IMPORT_ERR_MEMORY;
        }
    }
    cx_ = end.x;
    cy_ = end.y;
    finish();
    return 0;
}

// Every full set of three points is a cubic curve from the current
// position; an incomplete set after the first is dropped.
int Reader::bezier(bool relative) {
    for (bool first = true;; first = false) {
        double v[6];
        int got = 0;
        while (got < 6 && read_number(&v[got])) {
            ++got;
            if (term_ && got < 6) break;
        }
        if (got < 6) {
            if (first) return 40;
            break;
        }
        IPT p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = IPT{v[2 * k] / kUnit, v[2 * k + 1] / kUnit};
            if (relative) p[k] = IPT{p[k].x + cx_, p[k].y + cy_};
        }
        if (pen_down_) {
            IMPORT_PLINE* c = chain_at(IPT{cx_, cy_});
            if (!c || !pline_add_bezier4(c, p[2], p[0], p[1])) return IMPORT_ERR_MEMORY;
        }
        cx_ = p[2].x;
        cy_ = p[2].y;
        if (term_) break;
    }
    finish();
    return 0;
}

int Reader::circle_instruction() {
    double rad;
    if (!read_number(&rad)) return 40;
    double chord = 5;
    if (!term_) {
        Token t = next();
        if (t.kind == TK_NUMBER)
            chord = t.value;
        else if (t.kind == TK_MNEMONIC)
            unread(t);
    }
    double r = rad / kUnit;
    double start = 0;
    if (r <= 1e-10) {
        start = kPi;
        r = -r;
    }
    const IPT c{cx_, cy_};
    if (chord > 5) {
        // Chords: a closed polyline of its own; the pen stays at the centre.
        end_chain();
        if (r > 1e-10) {
            chord = std::fmin(chord, 180.0);
            const IPT s{c.x + r * std::cos(start), c.y + r * std::sin(start)};
            IMPORT_PLINE* p = import_new_pline(list_, s, s);
            if (!p) return IMPORT_ERR_MEMORY;
            chain_ = p;
            for (int k = 1; k * chord < 360.0 - 1e-9; ++k) {
                const double a = start + k * chord * kPi / 180.0;
                if (!pline_add_line(p, IPT{c.x + r * std::cos(a), c.y + r * std::sin(a)})) return IMPORT_ERR_MEMORY;
            }
            if (!pline_add_line(p, s)) return IMPORT_ERR_MEMORY;
            end_chain();
        }
    } else if (circle(c, r) != 0) {
        return IMPORT_ERR_MEMORY;
    }
    finish();
    return 0;
}

int Reader::rectangle(bool relative) {
    double x, y;
    if (!read_number(&x) || !read_number(&y)) return 40;
    x /= kUnit;
    y /= kUnit;
    if (relative) {
        x += cx_;
        y += cy_;
    }
    IMPORT_PLINE* p = chain_at(IPT{cx_, cy_});
    if (!p || !pline_add_line(p, IPT{x, cy_}) || !pline_add_line(p, IPT{x, y}) || !pline_add_line(p, IPT{cx_, y}) ||
        !pline_add_line(p, IPT{cx_, cy_}))
        return IMPORT_ERR_MEMORY;
    finish();
    return 0;
}

int Reader::run() {
    int result = 0;
    for (;;) {
        Token t = next();
        if (t.kind == TK_END || result != 0) break;
        if (t.kind != TK_MNEMONIC) {
            if (!term_) skip_instruction();
            continue;
        }
        instr_ = t.start;
        switch (t.mnemonic) {
        case mn('P', 'A'):
            absolute_ = true;
            result = plot_points();
            break;
        case mn('P', 'R'):
            absolute_ = false;
            result = plot_points();
            break;
        case mn('P', 'D'):
        case mn('P', 'Z'):
            pen_down_ = true;
            result = plot_points();
            break;
        case mn('P', 'U'):
            end_chain();
            pen_down_ = false;
            result = plot_points();
            break;
        case mn('A', 'A'): result = arc(false); break;
        case mn('A', 'R'): result = arc(true); break;
        case mn('A', 'T'): result = arc3(false); break;
        case mn('R', 'T'): result = arc3(true); break;
        case mn('B', 'Z'): result = bezier(false); break;
        case mn('B', 'R'): result = bezier(true); break;
        case mn('C', 'I'): result = circle_instruction(); break;
        case mn('E', 'A'):
        case mn('R', 'A'): result = rectangle(false); break;
        case mn('E', 'R'):
        case mn('R', 'R'): result = rectangle(true); break;
        case mn('D', 'F'):
            finish();
            label_term_ = 3;
            absolute_ = true;
            break;
        case mn('I', 'N'):
            finish();
            label_term_ = 3;
            absolute_ = true;
            pen_down_ = false;
            end_chain();
            break;
        case mn('D', 'T'): {
            const int c = get();
            if (c > 0) label_term_ = c;
            skip_instruction();
            break;
        }
        case mn('L', 'B'):
        case mn('B', 'L'):
        case mn('W', 'D'):
            // Text up to the label terminator.
            for (int c = get(); c >= 0 && c != label_term_; c = get()) {
            }
            break;
        case mn('L', 'T'):
        case mn('S', 'P'): {
            const Token p = next();
            if (p.kind == TK_MNEMONIC)
                unread(p);
            else if (!term_)
                skip_instruction();
            break;
        }
        case mn('P', 'E'):
            // Encoded coordinates use capital letters: up to the semicolon.
            skip_to_semicolon();
            break;
        case mn('S', 'M'):
            // The symbol character, whatever it is.
            if (peek() >= 0 && peek() != ';') ++pos_;
            skip_instruction();
            break;
        default: skip_instruction(); break;
        }
    }
    // The chain open at the end stays a polyline, closed when it returns
    // to its start.
    small_update_closed(chain_);
    return result;
}

}  // namespace

int read_hpgl_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return IMPORT_ERR_OPEN;
    int result;
    try {
        Input in(f);
        Reader r(in);
        result = r.run();
        import_line() = in.line_of(result == 40 ? r.error_at() : r.pos());
    } catch (const std::bad_alloc&) {
        result = IMPORT_ERR_MEMORY;
    }
    std::fclose(f);
    return result;
}
