#include "files/dxfout.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/gbswitch.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "files/import_text.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 57.29577951308232;
constexpr double kClosedTol = 1e-6;
constexpr int kMaxTextBytes = 255;
constexpr int kStrCannotOpen = 2021;
constexpr int kStrWriteError = 2025;

// The lines of the file.
struct Out {
    std::string& s;
    void code(const char* c) { s += c; }  // a code line literal, "  0\n" ...
    void str(const char* v) {
        s += v;
        s += '\n';
    }
    void num(double v) {
        // "%.6f" with a decimal point in every locale.
        char buf[64];
        if (!std::isfinite(v)) v = 0.0;
        if (v == 0.0) v = 0.0;  // no "-0.000000"
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
        s.append(buf, r.ptr);
        s += '\n';
    }
    void pt(DPT p, bool second = false) {
        code(second ? " 11\n" : " 10\n");
        num(p.x);
        code(second ? " 21\n" : " 20\n");
        num(p.y);
    }
    void entity(const char* name) {
        code("  0\n");
        str(name);
        code("  8\n");
        str("0");  // every entity on layer 0
    }
};

double angle_deg(DPT p, DPT c) {
    double a = std::atan2(p.y - c.y, p.x - c.x) * kDeg;
    if (a < 0) a += 360.0;
    return a;
}

double bulge(int type, DPT s, DPT e, DPT c) {
    const double a = std::atan2(s.y - c.y, s.x - c.x);
    const double b = std::atan2(e.y - c.y, e.x - c.x);
    if (type == ET_ARC_CW) return -std::tan(((a > b ? a : a + 2 * kPi) - b) / 4);
    return std::tan(((b > a ? b : b + 2 * kPi) - a) / 4);
}

bool same(DPT a, DPT b) { return std::fabs(a.x - b.x) < kClosedTol && std::fabs(a.y - b.y) < kClosedTol; }

struct Writer {
    Out o;
    int text_layer = -1;
    double cap_ratio = 0;  // measured at the first text

    // The capital height of the font the import lays texts out in, per
    // unit of layout size: a TEXT's height is the height of its capitals.
    double capitals() {
        if (cap_ratio <= 0) cap_ratio = cap_height_ratio();
        return cap_ratio;
    }

    void line(DPT a, DPT b) {
        o.entity("LINE");
        o.pt(a);
        o.pt(b, true);
    }
    // An arc of either direction as the counter-clockwise ARC.
    void arc(int type, DPT s, DPT e, DPT c) {
        if (type == ET_ARC_CW) std::swap(s, e);
        o.entity("ARC");
        o.pt(c);
        o.code(" 40\n");
        o.num(std::hypot(s.x - c.x, s.y - c.y));
        o.code(" 50\n");
        o.num(angle_deg(s, c));
        o.code(" 51\n");
        o.num(angle_deg(e, c));
    }
    void vertex(DPT p, const double* b) {
        o.entity("VERTEX");
        o.pt(p);
        if (b) {
            o.code(" 42\n");
            o.num(*b);
        }
    }
    void pline_head(bool closed) {
        o.entity("POLYLINE");
        o.code("  66\n1\n");
        if (closed) o.code("  70\n1\n");
    }
    void seqend() { o.entity("SEQEND"); }

    // One vertex per piece of an approximation (lines and arcs).
    void piece_vertices(const EHEAD& pieces) {
        for (const ENODE* q = pieces.first; q; q = q->next) {
            const SNODE* s = as_seg(q);
            if (q->type == ET_ARC_CW || q->type == ET_ARC_CCW) {
                const double b = bulge(q->type, s->sp, s->ep, s->cp);
                vertex(s->sp, &b);
            } else {
                vertex(s->sp, nullptr);
            }
        }
    }

    // A curve of type 6 or 7 as arcs and lines.
    int curve(const ENODE* e) {
        EHEAD pieces;
        ehead_init(&pieces);
        if (curve_to_arcs(&pieces, e) != 1 || pieces.no == 0) {
            ehead_free(&pieces);
            return DXF_BAD_PLINE;
        }
        const SNODE* c = as_seg(e);
        if (pieces.no == 1) {
            const SNODE* s = as_seg(pieces.first);
            if (pieces.first->type == ET_LINE) line(s->sp, s->ep);
            else arc(pieces.first->type, s->sp, s->ep, s->cp);
        } else {
            const bool closed = same(c->sp, c->ep);
            pline_head(closed);
            piece_vertices(pieces);
            if (!closed) vertex(c->ep, nullptr);
            seqend();
        }
        ehead_free(&pieces);
        return DXF_DONE;
    }

    int pline(const PNODE* p) {
        const bool closed = (p->flags & EF_CLOSED) != 0;
        pline_head(closed);
        for (const ENODE* q = p->segs.first; q; q = q->next) {
            const SNODE* s = as_seg(q);
            switch (q->type) {
            case ET_ARC_CW:
            case ET_ARC_CCW: {
                const double b = bulge(q->type, s->sp, s->ep, s->cp);
                vertex(s->sp, &b);
                break;
            }
            case ET_BEZIER3:
            case ET_BEZIER4: {
                EHEAD pieces;
                ehead_init(&pieces);
                if (curve_to_arcs(&pieces, q) != 1) {
                    ehead_free(&pieces);
                    return DXF_BAD_PLINE;
                }
                piece_vertices(pieces);
                ehead_free(&pieces);
                break;
            }
            default: vertex(s->sp, nullptr); break;
            }
        }
        if (!closed || p->segs.no == 1) vertex(p->ep, nullptr);
        seqend();
        return DXF_DONE;
    }

    bool text_char(const ENODE* e) const {
        return e->type == ET_INSERT && text_layer >= 0 && e->layer == text_layer && as_insert(e)->code != 0;
    }

    // A run of characters from e: one TEXT.  Returns the last one of the run.
    const ENODE* text_run(const ENODE* e, const ENODE* end) {
        const INSERT* first = as_insert(e);
        std::string bytes;
        const ENODE* last = e;
        // Two percent signs together start a control code for readers
        // ("%%d" is a degree sign): every percent sign of such a run is
        // written as the escaped percent sign "%%%", so the text reads as
        // typed.  A lone one is written as it is.
        auto is_percent = [&](const ENODE* q) {
            return q && q != end && text_char(q) && as_insert(q)->group == first->group && as_insert(q)->code == '%';
        };
        const ENODE* before = nullptr;
        for (const ENODE* q = e; q != end && text_char(q) && as_insert(q)->group == first->group; q = q->next) {
            const unsigned code = as_insert(q)->code;
            const bool escaped = code == '%' && ((before && as_insert(before)->code == '%') || is_percent(q->next));
            const int need = code >= 256 ? 2 : escaped ? 3 : 1;
            if (static_cast<int>(bytes.size()) + need > kMaxTextBytes) break;
            if (escaped) {
                bytes += "%%%";
            } else {
                if (code >= 256) bytes += static_cast<char>(code >> 8);
                bytes += static_cast<char>(code & 0xFF);
            }
            before = q;
            last = q;
        }
        // Heights and width factors are positive in a TEXT; a mirror is
        // told by the generation flags.  A negative y scale is taken as a
        // half turn of the run (rotation + 180 degrees, both scales turned
        // over, the slant kept): two negative scales then become a plain
        // text turned half round, and a single mirror, in x or in y, the
        // backward flag (2) alone.  So only one flag is ever written, and a
        // run that is only turned carries none.  In a backward text the
        // slant leans the glyph before it is mirrored, so its sign turns.
        // The scales stay single precision, as stored, so the width factor
        // of an unmirrored run is the quotient it always was.
        float xs = first->xscale, ys = first->yscale;
        double angle = first->angle, slant = first->slant;
        if (ys < 0) {
            xs = -xs;
            ys = -ys;
            angle += kPi;
            if (angle >= 2 * kPi) angle -= 2 * kPi;
        }
        const bool backward = xs < 0;
        if (backward) {
            xs = -xs;
            slant = -slant;
        }
        // The height is that of the capitals, as drawing programs (and our
        // own import) read it: the character size times the capital height
        // of the font.  The start is where the layout begins the run, which
        // is off the first character by the kerning of its glyph: that
        // offset, in the run's own frame (mirrored when backward, turned),
        // is taken off the first character's place.
        const DPT lead = text_start_offset(first->code, xs, ys, slant);
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double lx = backward ? -lead.x : lead.x;
        const DPT start{first->x - (ca * lx - sa * lead.y), first->y - (sa * lx + ca * lead.y)};
        o.entity("TEXT");
        o.pt(start);
        o.code(" 40\n");
        o.num(ys * capitals());
        o.code(" 41\n");
        o.num(ys != 0 ? xs / ys : 1.0);
        o.code(" 50\n");
        o.num(angle * kDeg);
        o.code(" 51\n");
        o.num(slant * kDeg);
        if (backward) {
            o.code(" 71\n");
            o.str("2");
        }
        o.code(" 72\n");
        o.str("0");
        o.code("  1\n");
        o.str(bytes.c_str());
        return last;
    }

    int insert(const ENODE* e) {
        const INSERT* ins = as_insert(e);
        // A blank character (a space, or the full-width one) shows nothing;
        // its glyph holds at most a placeholder point.
        if (ins->code == 32 || ins->code == 0xA140) return DXF_DONE;
        XFORM x;
        const int mirrored = insert_xform(ins, &x);
        BLOCK* b = resolve_block(ins->block);
        if (!b) return DXF_DONE;
        EHEAD shapes;
        ehead_init(&shapes);
        const int saved_layer = cur_layer, saved_color = cur_color, saved_ltype = cur_ltype;
        cur_layer = e->layer;
        cur_color = e->color;
        cur_ltype = e->ltype;
        const int r = xform_copy_ehead(&b->members, &x, mirrored, (e->flags & EF_DISTORTED) ? 1 : 0, &shapes);
        cur_layer = saved_layer;
        cur_color = saved_color;
        cur_ltype = saved_ltype;
        const int w = r < 0 ? DXF_DONE : entities(&shapes);
        ehead_free(&shapes);
        return w;
    }

    int entities(const EHEAD* list) {
        const ENODE* e = list->first;
        int result = DXF_DONE;
        for (int n = list->no; e && n > 0 && result == DXF_DONE; --n, e = e->next) {
            if (layer_table.GetState(e->layer) == LAYER_OFF || layer_table.IsSys(e->layer) == 1) continue;
            if (text_char(e)) {
                const ENODE* last = text_run(e, nullptr);
                while (e != last) {
                    e = e->next;
                    --n;
                }
                continue;
            }
            const SNODE* s = as_seg(e);
            auto sink = seg_sink([&](DPT sp, DPT ep) { line(sp, ep); },
                                 [&](int type, DPT sp, DPT ep, DPT cp) { arc(type, sp, ep, cp); },
                                 [&](DPT, DPT, DPT) { result = curve(e); },
                                 [&](DPT, DPT, DPT, DPT) { result = curve(e); });
            if (trace_entity(e, sink)) continue;
            switch (e->type) {
            case ET_POINT:
                o.entity("POINT");
                o.pt(s->sp);
                break;
            case ET_CIRCLE:
                o.entity("CIRCLE");
                o.pt(as_circle(e)->cp);
                o.code(" 40\n");
                o.num(as_circle(e)->rad);
                break;
            case ET_PLINE: result = pline(as_pline(e)); break;
            case ET_INSERT: result = insert(e); break;
            default: break;  // dimensions and the rest write nothing
            }
        }
        return result;
    }
};

int find_text_layer() {
    for (const char* name : {"Text", "TEXT", "text"})
        for (int i = 0; i < layer_table.GetCount(); ++i)
            if (std::strcmp(layer_table.GetName(i), name) == 0) return i;
    return -1;
}

}  // namespace

int build_dxf(const EHEAD* list, std::string& out) {
    out.clear();
    Writer w{Out{out}};
    w.text_layer = find_text_layer();

    // The extents of what is shown, "*SYS" left out.
    bool any = false;
    ext_reset();
    if (list) {
        const ENODE* e = list->first;
        for (int n = list->no; e && n > 0; --n, e = e->next) {
            if (layer_table.GetState(e->layer) == LAYER_OFF || layer_table.IsSys(e->layer) == 1) continue;
            ext_add_enode(e);
            any = true;
        }
    }
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    if (any && std::isfinite(ext_min_x) && std::isfinite(ext_max_x) && ext_min_x <= ext_max_x &&
        ext_min_y <= ext_max_y) {
        x0 = ext_min_x;
        y0 = ext_min_y;
        x1 = ext_max_x;
        y1 = ext_max_y;
    }
    Out& o = w.o;
    o.code("  0\n");
    o.str("SECTION");
    o.code("  2\n");
    o.str("HEADER");
    o.code("  9\n");
    o.str("$EXTMIN");
    o.pt(DPT{x0, y0});
    o.code("  9\n");
    o.str("$EXTMAX");
    o.pt(DPT{x1, y1});
    // The version of the form written (R12): readers take the code page
    // below only from a drawing that names its version.
    o.code("  9\n");
    o.str("$ACADVER");
    o.code("  1\n");
    o.str("AC1009");
    // The code page of the texts' bytes: Big5, or GB2312 while the program
    // keeps its characters in GB; a reader that assumes a Western code page
    // would otherwise turn every Chinese text into accented letters.
    o.code("  9\n");
    o.str("$DWGCODEPAGE");
    o.code("  3\n");
    o.str(gb_big5_switch.IsOn() ? "ANSI_936" : "ANSI_950");
    o.code("  0\n");
    o.str("ENDSEC");
    out +=
        "  0\nSECTION\n  2\nTABLES\n"
        "  0\nTABLE\n  2\nLTYPE\n 70\n     1\n"
        "  0\nLTYPE\n  2\nCONTINUOUS\n 70\n    64\n  3\nSolid line\n 72\n    65\n 73\n     0\n 40\n0.0\n"
        "  0\nENDTAB\n"
        "  0\nTABLE\n  2\nLAYER\n 70\n     1\n"
        "  0\nLAYER\n  2\n0\n 70\n     0\n 62\n     7\n  6\nCONTINUOUS\n"
        "  0\nENDTAB\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nENTITIES\n";
    const int r = list ? w.entities(list) : DXF_DONE;
    if (r != DXF_DONE) return r;
    out += "  0\nENDSEC\n  0\nEOF\n";
    return DXF_DONE;
}

int WriteDxf(const char* path, const EHEAD* list) {
    if (!path || !*path) return DXF_CANNOT_CREATE;
    std::string bytes;
    const int r = build_dxf(list, bytes);
    if (r != DXF_DONE) return r;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK) != 0) return DXF_CANNOT_CREATE;
    return atomic_write_file(path, bytes) ? DXF_DONE : DXF_WRITE_ERROR;
}

int export_dxf(const char* path, EHEAD* list) {
    char text[600];
    std::snprintf(text, sizeof text, "DXFOUT %s ...", path ? path_text(path).c_str() : "");
    prompt(text);
    const int r = WriteDxf(path, list);
    set_prompt("");
    if (r == DXF_CANNOT_CREATE) {
        file_error(kStrCannotOpen, path);
    } else if (r == DXF_WRITE_ERROR) {
        file_error(kStrWriteError, path);
    } else if (r != DXF_DONE) {
        char msg[160];
        std::snprintf(msg, sizeof msg, load_str(2991), r);
        error_box(msg);
    }
    return r;
}
