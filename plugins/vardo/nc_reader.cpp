// The NC program reader.
//
// A block is one text line (a line longer than 255 characters is read as
// several blocks).  Words are a capital letter and a number; comments in
// parentheses and from a semicolon to the end of the line are passed over.
// X, Y and Z are coordinates (added to the current position in incremental
// mode), I, J and K the arc centre relative to the start, R (or A) the arc
// radius; G selects the motion; every other word is read past.  Inch
// programs (G20) are scaled to millimetres until G21.
#include "plugins/vardo/nc_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/coord_limit.h"
#include "core/entity.h"
#include "core/geom.h"
#include "plugins/importkit/import_kit.h"

namespace {

constexpr int kRapid = 5;
constexpr int kMaxLine = 256;
constexpr size_t kMaxReal = 163;

enum Axis { AX_X, AX_Y, AX_Z, AX_I, AX_J, AX_K, AX_R, AX_COUNT };

struct Block {
    bool has[AX_COUNT];
    double v[AX_COUNT];
    bool incremental[3];  // X, Y or Z given while the incremental mode held
    int nxyz;
    int nijkr;
    int motion;
    int cycle;
    int nonmodal;
    int units;  // 20 inch, 21 millimetres, 0 none
};

struct Reader {
    IMPORT_EHEAD* list = nullptr;
    bool chaining = true;
    int modal = kRapid;
    bool absolute = true;
    double cur[3] = {0, 0, 0};
    double off[3] = {0, 0, 0};
    int g92_seen = 0;
    double radius = 0;
    double unit = 1.0;
    IMPORT_PLINE* chain = nullptr;
    // A comment that a long line carries over into its next piece.
    bool in_paren = false;
    bool in_eol_comment = false;
};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_blanks(const char* s, size_t n, size_t& i) {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
}

// Past characters that belong to no word: up to the next capital letter,
// comment or line end.
void skip_to_word(const char* s, size_t n, size_t& i) {
    while (i < n && !is_upper(s[i]) && s[i] != '(' && s[i] != ';' && s[i] != '\n') ++i;
}

double read_real(const char* s, size_t n, size_t& i) {
    skip_blanks(s, n, i);
    size_t b = i;
    while (i < n && i - b < kMaxReal && (is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    return import_text_to_double(std::string_view(s + b, i - b));
}

int read_int(const char* s, size_t n, size_t& i) {
    skip_blanks(s, n, i);
    int sign = 1;
    long long v = 0;
    bool digits = false;
    while (i < n) {
        char c = s[i];
        if (is_digit(c)) {
            if (v < 100000000) v = v * 10 + (c - '0');
            digits = true;
            ++i;
        } else if ((c == '+' || c == '-') && !digits) {
            if (c == '-') sign = -1;
            ++i;
        } else if (c == '+' || c == '-' || c == '.') {
            // G1.5 is G1: the rest of the number is passed over.
            ++i;
            skip_to_word(s, n, i);
            break;
        } else {
            break;
        }
    }
    return static_cast<int>(v) * sign;
}

void set_g_code(Reader& r, Block& b, int g) {
    switch (g) {
    case 0: b.motion = kRapid; break;
    case 1:
    case 2:
    case 3: b.motion = g; break;
    case 4:
    case 27:
    case 28:
    case 29:
    case 30:
    case 92: b.nonmodal = g; break;
    case 73:
    case 74:
    case 76:
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: b.cycle = g; break;
    case 90: r.absolute = true; break;
    case 91: r.absolute = false; break;
    case 20:
    case 21: b.units = g; break;
    default: break;
    }
}

void parse_block(Reader& r, Block& b, const char* s, size_t n) {
    size_t i = 0;
    if (r.in_eol_comment) return;
    if (r.in_paren) {
        const void* close = std::memchr(s, ')', n);
        if (!close) return;
        i = static_cast<size_t>(static_cast<const char*>(close) - s) + 1;
        r.in_paren = false;
    }
    for (;;) {
        skip_blanks(s, n, i);
        if (i >= n || s[i] == '\n') break;
        const char c = s[i++];
        int axis = -1;
        switch (c) {
        case 'A':
        case 'R': axis = AX_R; break;
        case 'I': axis = AX_I; break;
        case 'J': axis = AX_J; break;
        case 'K': axis = AX_K; break;
        case 'X': axis = AX_X; break;
        case 'Y': axis = AX_Y; break;
        case 'Z': axis = AX_Z; break;
        case 'G': set_g_code(r, b, read_int(s, n, i)); continue;
        case 'D':
        case 'H':
        case 'P':
        case 'Q':
        case 'T':
        case 'N':
        case 'O':
        case 'S':
        case 'M': read_int(s, n, i); continue;
        case 'E':
        case 'F': read_real(s, n, i); continue;
        case '(': {
            const void* close = std::memchr(s + i, ')', n - i);
            if (!close) {
                r.in_paren = true;
                return;
            }
            i = static_cast<size_t>(static_cast<const char*>(close) - s) + 1;
            continue;
        }
        case ';': r.in_eol_comment = true; return;
        default: skip_to_word(s, n, i); continue;
        }
        b.has[axis] = true;
        b.v[axis] = read_real(s, n, i);
        if (axis <= AX_Z) {
            ++b.nxyz;
            b.incremental[axis] = !r.absolute;
        } else {
            ++b.nijkr;
        }
    }
}

// --- emission -------------------------------------------------------------

void end_chain(Reader& r) { small_end_chain(r.list, &r.chain); }

// The chain to draw from `from`: the open one when it ends there, else a
// new one starting there.  Null when out of memory.
IMPORT_PLINE* chain_from(Reader& r, IPT from) {
    if (r.chain && !import_same_pt(r.chain->segs.no > 0 ? r.chain->ep : r.chain->sp, from)) end_chain(r);
    if (!r.chain) r.chain = import_new_pline(r.list, from, from);
    return r.chain;
}

int emit_line(Reader& r, IPT a, IPT b) {
    if (!r.chaining) return import_new_line(r.list, a, b) ? 0 : IMPORT_ERR_MEMORY;
    IMPORT_PLINE* p = chain_from(r, a);
    if (!p) return IMPORT_ERR_MEMORY;
    return pline_add_line(p, b) ? 0 : IMPORT_ERR_MEMORY;
}

DPT dpt(IPT p) { return DPT{p.x, p.y}; }

int emit_circle(Reader& r, IPT c, double rad) {
    if (!(rad >= 1e-6)) return 0;
    return import_new_circle(r.list, c, rad) ? 0 : IMPORT_ERR_MEMORY;
}

int emit_arc(Reader& r, int kind, IPT a, IPT b, IPT c) {
    if (import_same_pt(a, b)) {
        if (r.chaining) end_chain(r);
        return emit_circle(r, c, std::hypot(a.x - c.x, a.y - c.y));
    }
    if (!r.chaining) return import_new_arc(r.list, kind, a, b, c) ? 0 : IMPORT_ERR_MEMORY;
    if (r.chain && !import_same_pt(r.chain->segs.no > 0 ? r.chain->ep : r.chain->sp, a)) end_chain(r);
    if (r.chain && r.chain->segs.last && r.chain->segs.last->kind == kind) {
        auto* last = static_cast<IMPORT_ARC*>(r.chain->segs.last);
        if (import_same_pt(last->cp, c)) {
            if (import_same_pt(last->sp, b)) {
                // The arcs close the circle: the segment goes, a circle
                // takes its place.
                pline_remove_segment(r.chain, last);
                import_free_node(last);
                if (r.chain->segs.no == 0) {
                    ehead_unlink(r.list, r.chain);
                    import_free_node(r.chain);
                    r.chain = nullptr;
                }
                return emit_circle(r, c, std::hypot(a.x - c.x, a.y - c.y));
            }
            // The arc continues the last one about the same centre: that
            // segment is extended, as long as the two stay within one turn.
            const int type = kind == IK_ARC_CW ? ET_ARC_CW : ET_ARC_CCW;
            const double s1 = arc_sweep(type, dpt(last->sp), dpt(last->ep), dpt(c));
            const double s2 = arc_sweep(type, dpt(a), dpt(b), dpt(c));
            if (s1 + s2 < 2 * M_PI - 1e-9) {
                last->ep = b;
                r.chain->ep = b;
                return 0;
            }
        }
    }
    IMPORT_PLINE* p = chain_from(r, a);
    if (!p) return IMPORT_ERR_MEMORY;
    return pline_add_arc(p, kind, b, c) ? 0 : IMPORT_ERR_MEMORY;
}

int emit_point(Reader& r, IPT p) {
    if (r.chaining) end_chain(r);
    return import_new_point(r.list, p) ? 0 : IMPORT_ERR_MEMORY;
}

// --- execution --------------------------------------------------------------

// The centre of an arc block from the current position to (x, y); false
// when there is none.
bool arc_centre(const Reader& r, const Block& b, int code, double x, double y, IPT* out) {
    const double sx = r.cur[0], sy = r.cur[1];
    IPT c{sx + (b.has[AX_I] ? b.v[AX_I] : 0.0), sy + (b.has[AX_J] ? b.v[AX_J] : 0.0)};
    if (b.has[AX_R]) {
        const double rad = std::fabs(b.v[AX_R]);
        const double chord = std::hypot(x - sx, y - sy);
        if (std::fabs(chord - 2 * rad) <= 0.01) {
            *out = IPT{(sx + x) / 2, (sy + y) / 2};
            return true;
        }
        DPT c1{}, c2{};
        const int n = circle_circle_cross(DPT{sx, sy}, rad, DPT{x, y}, rad, &c1, &c2);
        if (n <= 0) return false;
        if (n == 1) {
            *out = IPT{c1.x, c1.y};
            return true;
        }
        const int s = (b.v[AX_R] < 0 ? -1 : 1) * cross_sign(DPT{sx - c1.x, sy - c1.y}, DPT{x - c1.x, y - c1.y});
        const bool first = (code == 3 && s == 1) || (code == 2 && s == -1);
        *out = first ? IPT{c1.x, c1.y} : IPT{c2.x, c2.y};
        return true;
    }
    if (!b.has[AX_I] && !b.has[AX_J] && !b.has[AX_K]) return false;
    auto misfit = [&](IPT cc) {
        return std::fabs(std::hypot(sx - cc.x, sy - cc.y) - std::hypot(x - cc.x, y - cc.y));
    };
    if (misfit(c) > 0.01) {
        // I and J may be the centre itself.
        IPT abs_c{b.has[AX_I] ? b.v[AX_I] : sx, b.has[AX_J] ? b.v[AX_J] : sy};
        if (misfit(abs_c) <= 0.01) c = abs_c;
    }
    *out = c;
    return true;
}

int execute_block(Reader& r, Block& b) {
    if (b.nxyz == 0 && b.nijkr == 0) return 1;
    if (b.motion == 0 && b.cycle == 0 && b.nonmodal == 0) {
        if ((r.modal == kRapid || r.modal == 1) && b.nxyz == 0) return 1;
        if ((r.modal == 2 || r.modal == 3) && b.nijkr == 0) {
            if (!(std::fabs(r.radius) >= 0.0001)) return 1;
            b.has[AX_R] = true;
            b.v[AX_R] = r.radius;
            b.nijkr = 1;
        }
    }
    const int code = b.motion ? b.motion : b.cycle ? b.cycle : b.nonmodal ? b.nonmodal : r.modal;
    const double x = b.has[AX_X] ? b.v[AX_X] : r.cur[0];
    const double y = b.has[AX_Y] ? b.v[AX_Y] : r.cur[1];
    const double z = b.has[AX_Z] ? b.v[AX_Z] : r.cur[2];
    const IPT from{r.cur[0] + r.off[0], r.cur[1] + r.off[1]};
    const IPT to{x + r.off[0], y + r.off[1]};
    switch (code) {
    case 1:
        if (std::fabs(x - r.cur[0]) >= 1e-6 || std::fabs(y - r.cur[1]) >= 1e-6) return emit_line(r, from, to);
        if (std::fabs(z - r.cur[2]) > 1e-6) return emit_point(r, from);
        return 0;
    case 73:
    case 74:
    case 76:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: return emit_point(r, to);
    case 2:
    case 3: {
        IPT c{};
        if (!arc_centre(r, b, code, x, y, &c)) return 0;
        c.x += r.off[0];
        c.y += r.off[1];
        return emit_arc(r, code == 2 ? IK_ARC_CW : IK_ARC_CCW, from, to, c);
    }
    case 4:
        if (b.has[AX_X]) {
            b.has[AX_X] = false;
            --b.nxyz;
        }
        return 0;
    case 92: {
        const double v[3] = {x, y, z};
        if (r.g92_seen > 0)
            for (int k = 0; k < 3; ++k) r.off[k] = r.off[k] + r.cur[k] - v[k];
        ++r.g92_seen;
        return 0;
    }
    default: return 0;
    }
}

void update_modal(Reader& r, const Block& b) {
    if (b.motion)
        r.modal = b.motion;
    else if (b.cycle && b.cycle != 80)
        r.modal = b.cycle;
    for (int k = 0; k < 3; ++k)
        if (b.has[k]) r.cur[k] = b.v[k];
    r.radius = b.has[AX_R] ? b.v[AX_R] : 0.0;
}

// The block's words in millimetres and, in incremental mode, as absolute
// positions.
void finish_words(Reader& r, Block& b) {
    if (b.nxyz == 0 && b.nijkr == 1 && b.has[AX_K]) {
        b.has[AX_K] = false;
        b.nijkr = 0;
    }
    if (b.units == 20) r.unit = 25.4;
    if (b.units == 21) r.unit = 1.0;
    if (r.unit != 1.0)
        for (int k = 0; k < AX_COUNT; ++k)
            if (b.has[k]) b.v[k] *= r.unit;
    for (int k = 0; k < 3; ++k)
        if (b.has[k] && b.incremental[k]) b.v[k] += r.cur[k];
}

}  // namespace

int read_nc_file(const std::string& path, bool chain) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return IMPORT_ERR_OPEN;
    Reader r;
    r.list = import_entity_head();
    r.chaining = chain;
    char line[kMaxLine];
    int result = 0;
    int& count = import_line();
    count = 0;
    // Lines longer than a block: read as several blocks, and told.
    int long_lines = 0, first_long = 0;
    bool continued = false;  // the block goes on the line of the one before
    for (;;) {
        ++count;
        if (!std::fgets(line, sizeof line, f)) break;
        const size_t n = std::strlen(line);
        const bool line_end = n > 0 && line[n - 1] == '\n';
        if (!line_end && n == sizeof line - 1 && !continued) {
            // Longer than a block unless only its line end is left.
            const int c = std::fgetc(f);
            if (c != EOF) std::ungetc(c, f);
            if (c != EOF && c != '\n' && c != '\r' && long_lines++ == 0) first_long = count;
        }
        continued = !line_end;
        Block b{};
        parse_block(r, b, line, n);
        if (line_end) {
            r.in_paren = false;
            r.in_eol_comment = false;
        }
        finish_words(r, b);
        // A word the drawing cannot hold (a radius of a hundred and sixty
        // nines squares past any double) refuses the file at its line.
        bool holdable = true;
        for (int k = 0; k < AX_COUNT; ++k) holdable = holdable && (!b.has[k] || drawing_number_ok(b.v[k]));
        if (!holdable) {
            result = IMPORT_ERR_NUMBER;
            break;
        }
        if (execute_block(r, b) == IMPORT_ERR_MEMORY) {
            result = IMPORT_ERR_MEMORY;
            break;
        }
        update_modal(r, b);
    }
    std::fclose(f);
    // The chain open at the end stays a polyline, closed when it returns
    // to its start.
    small_update_closed(r.chain);
    if (long_lines > 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "有 %d 行超過 %d 個字元,各分成數個單節讀取(第一個是第 %d 行)",
                      long_lines, kMaxLine - 1, first_long);
        small_set_warning(text);
    }
    return result;
}
