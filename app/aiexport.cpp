/*
 * Turns a list of entities into Illustrator path text and saves it. export_ai walks the drawing
 * twice through write_list: first with an AiOut that has no text, to count the pieces for the
 * progress bar, then inside build_ai_file, whose string goes to disk in one write. write_list
 * groups closed shapes that lie inside one another, then hands each group to write_group and each
 * remaining entity to write_entity. Both draw through a Writer, which maps points as it writes
 * them. An insert goes back into write_list with its own transform composed in. The settings are
 * cached in file-level state until ai_settings_reset.
 */
#include "app/aiexport.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/mvapp.h"
#include "core/island.h"
#include "core/pline_util.h"
#include "core/layer.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "output/outcfg.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "view/attrs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPtPerMm = 2.834645669291339;
constexpr double kDefaultWidthMm = 0.0762;
constexpr double kCircleKappa = 0.55078;  // control point share of a quarter's tangent legs
constexpr int kStrCannotOpen = 2021;
constexpr int kStrWriteError = 2025;
// Also what ends the recursion when a block reaches itself through its own inserts.
constexpr int kMaxDepth = 32;  // nested instances written at most this deep

AiSettings g_settings;
bool g_settings_read = false;

// "%.4f" with a decimal point in every locale, never "-0.0000".
void num(std::string& s, double v) {
    char buf[64];
    if (!std::isfinite(v)) v = 0.0;
    // Anything under half of the last printed place becomes plain zero, which drops the sign:
    // -0.00003 would otherwise print as -0.0000.
    if (std::fabs(v) < 0.00005) v = 0.0;
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    s.append(buf, r.ptr);
}

// Six places for colour fractions. It has no zero or finite test because ai_color_cmyk hands it
// values from 0 to 1.
void fixed6(std::string& s, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    s.append(buf, r.ptr);
}

DPT map(const XFORM* m, DPT p) {
    DPT out;
    xform_apply_pt(p, m, &out);
    return out;
}

// outer after inner: p -> outer(inner(p)).
XFORM compose(const XFORM& outer, const XFORM& inner) {
    // The matrix convention is x' = a*x + c*y + e and y' = b*x + d*y + f. With an outer scale of 2
    // and an inner shift e = 5, the result has e = 10, since the shift is scaled too.
    XFORM r;
    r.a = outer.a * inner.a + outer.c * inner.b;
    r.b = outer.b * inner.a + outer.d * inner.b;
    r.c = outer.a * inner.c + outer.c * inner.d;
    r.d = outer.b * inner.c + outer.d * inner.d;
    r.e = outer.a * inner.e + outer.c * inner.f + outer.e;
    r.f = outer.b * inner.e + outer.d * inner.f + outer.f;
    return r;
}

// Draws one path. The same calls serve both passes: with a null path each piece is still counted
// but nothing is written, so the count matches the later progress steps.
struct Writer {
    AiOut& out;
    const XFORM* m;
    std::string* path = nullptr;  // where the path lines go (text or compound), null when counting

    // Must run before the null test in moveto, lineto and curveto, or the counting pass would
    // count nothing.
    void piece() {
        ++out.count;
        if (out.step_progress) progress_step();
    }
    // The one place where m is applied. Curves are worked out in the list's own coordinates, and
    // mapping the control points of a Bezier curve by an affine transform gives the mapped curve,
    // so skewed or mirrored instances need no case of their own.
    void pt(DPT p) {
        const DPT q = map(m, p);
        num(*path, q.x);
        *path += ' ';
        num(*path, q.y);
    }
    void moveto(DPT p) {
        piece();
        if (!path) return;
        pt(p);
        *path += " m\r\n";
    }
    void lineto(DPT p) {
        piece();
        if (!path) return;
        pt(p);
        *path += " L\r\n";
    }
    void curveto(DPT c1, DPT c2, DPT e) {
        piece();
        if (!path) return;
        pt(c1);
        *path += ' ';
        pt(c2);
        *path += ' ';
        pt(e);
        *path += " C\r\n";
    }
    // Painting and grouping operators are not pieces, so they do not move the counter.
    void op(const char* s) {
        if (path) *path += s;
    }

    // A quadratic piece raised to a cubic by the two-thirds rule.
    void quad(DPT s, DPT c, DPT e) {
        // For s = (0,0), c = (3,3), e = (6,0) the control points are (2,2) and (4,2).
        curveto(DPT{s.x + (c.x - s.x) * 2.0 / 3.0, s.y + (c.y - s.y) * 2.0 / 3.0},
                DPT{e.x + (c.x - e.x) * 2.0 / 3.0, e.y + (c.y - e.y) * 2.0 / 3.0}, e);
    }

    // An arc as equal pieces of at most 40 degrees, each the quadratic whose
    // control point is the crossing of the tangents at its ends.
    void arc(int type, DPT s, DPT e, DPT c) {
        const double r = std::hypot(s.x - c.x, s.y - c.y);
        if (r < 1e-8) return;
        // An end point on the centre has no angle. The arc then adds nothing and the path stays at
        // its last point.
        if (std::fabs(e.x - c.x) + std::fabs(e.y - c.y) < 1e-5) return;
        double a0 = std::atan2(s.y - c.y, s.x - c.x);
        double a1 = std::atan2(e.y - c.y, e.x - c.x);
        // The angles are put in order for the direction of travel. Clockwise from 0 to 90 degrees
        // lifts a0 to 360, a sweep of -270. Equal angles also gain a turn, so an arc that ends
        // where it starts is a full circle.
        if (type == ET_ARC_CW) {
            if (!(a0 > a1)) a0 += 2 * kPi;
        } else {
            if (!(a1 > a0)) a1 += 2 * kPi;
        }
        const double sweep = a1 - a0;
        // Nine pieces to a turn, plus one: 90 degrees gives 2.25, cut to 2, so 3 pieces of 30
        // degrees.
        const int n = 1 + static_cast<int>(std::floor(std::fabs(sweep) * 9.0 / (2 * kPi)));
        const double step = sweep / n;
        // Distance from the centre to the crossing of the two tangents. Half a step is at most
        // about 20 degrees, so the cosine stays well away from zero; its sign does not depend on
        // the direction.
        const double leg = r / std::cos(step / 2.0);
        DPT from = s;
        for (int i = 1; i <= n; ++i) {
            const double mid = a0 + step * (i - 0.5);
            const DPT t{c.x + leg * std::cos(mid), c.y + leg * std::sin(mid)};
            // The last piece ends on e itself rather than on a computed point, so rounding leaves
            // no gap before the next segment.
            const DPT to = i == n ? e : DPT{c.x + r * std::cos(a0 + step * i), c.y + r * std::sin(a0 + step * i)};
            quad(from, t, to);
            from = to;
        }
    }

    // Four quarters counter-clockwise from angle 0, after the moveto.
    void circle(DPT c, double r) {
        if (std::fabs(r) < 1e-5) return;
        // p holds the quarter points, with the first repeated to close the ring. t[i] is the
        // corner of the surrounding square where the tangents at p[i] and p[i + 1] cross.
        const DPT p[5] = {{c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}, {c.x, c.y - r}, {c.x + r, c.y}};
        const DPT t[4] = {{c.x + r, c.y + r}, {c.x - r, c.y + r}, {c.x - r, c.y - r}, {c.x + r, c.y - r}};
        for (int i = 0; i < 4; ++i) {
            const DPT a = p[i], b = p[i + 1];
            // Each control point lies the kappa share of the way from its end to the corner. For
            // radius 100 about the origin the first quarter gets (100, 55.078) and (55.078, 100).
            curveto(DPT{a.x + (t[i].x - a.x) * kCircleKappa, a.y + (t[i].y - a.y) * kCircleKappa},
                    DPT{b.x + (t[i].x - b.x) * kCircleKappa, b.y + (t[i].y - b.y) * kCircleKappa}, b);
        }
    }

    // The same four quarters clockwise, from angle 0 too.
    void circle_cw(DPT c, double r) {
        if (std::fabs(r) < 1e-5) return;
        // Starting at angle 0 as well lets closed_path use one moveto for both directions.
        const DPT p[5] = {{c.x + r, c.y}, {c.x, c.y - r}, {c.x - r, c.y}, {c.x, c.y + r}, {c.x + r, c.y}};
        const DPT t[4] = {{c.x + r, c.y - r}, {c.x - r, c.y - r}, {c.x - r, c.y + r}, {c.x + r, c.y + r}};
        for (int i = 0; i < 4; ++i) {
            const DPT a = p[i], b = p[i + 1];
            curveto(DPT{a.x + (t[i].x - a.x) * kCircleKappa, a.y + (t[i].y - a.y) * kCircleKappa},
                    DPT{b.x + (t[i].x - b.x) * kCircleKappa, b.y + (t[i].y - b.y) * kCircleKappa}, b);
        }
    }

    // The caller must have written a moveto to the start of q: lines and cubics ignore their start
    // point and go on from the current one. The sink passes a quadratic's end before its control
    // point, so the two are swapped for quad.
    void segment(const ENODE* q) {
        auto sink = seg_sink([&](DPT, DPT ep) { lineto(ep); },
                             [&](int type, DPT sp, DPT ep, DPT cp) { arc(type, sp, ep, cp); },
                             [&](DPT sp, DPT ep, DPT cp) { quad(sp, cp, ep); },
                             [&](DPT, DPT ep, DPT cp, DPT cp2) { curveto(cp, cp2, ep); });
        trace_entity(q, sink);
    }
};

void color_line(std::string& s, int index, const char* op) {
    const AiCmyk k = ai_color_cmyk(color_palette[usable_color_index(index)]);
    fixed6(s, k.c);
    s += ' ';
    fixed6(s, k.m);
    s += ' ';
    fixed6(s, k.y);
    s += ' ';
    fixed6(s, k.k);
    s += ' ';
    s += op;
    s += "\r\n";
}

// An insert that write_entity leaves unexpanded. A block that does not resolve is not blank here;
// write_entity tests for that itself.
bool blank_insert(const INSERT* ins) {
    if (ins->code == 32) return true;
    const BLOCK* b = resolve_block(ins->block);
    return b && b == default_block() && b->members.no == 1;
}

int write_list(const EHEAD* list, const XFORM* m, AiOut& out, int color_flag, int width_flag, int depth);

// The flag decides, not the geometry: a polyline whose ends meet but which lacks EF_CLOSED is
// written as an open, stroked path.
bool is_closed(const ENODE* e) { return e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED)); }

// The colour and width lines of a top-level entity.
void attribute_lines(const ENODE* e, AiOut& out, int color_flag, int width_flag) {
    if (!out.text) return;
    if (color_flag) {
        // K sets the stroke colour and k the fill colour. Both are written because the shapes that
        // follow may be stroked, filled or, in an instance, a mixture.
        color_line(*out.text, entity_color(e), "K");
        color_line(*out.text, entity_color(e), "k");
    }
    if (width_flag) {
        // A width of 0 comes out as the default width in write_ai_width.
        double mm = 0.0;
        ent_pen_width(e, &mm);
        write_ai_width(out, mm);
    }
}

// One closed shape of a compound path, as its own path or run backwards.
struct Ring {
    // The entity of the written list, never the temporary copy the contours are built from.
    const ENODE* e;
    int winding;  // WIND_CW, WIND_CCW, 0 undecided
    bool hole;
};

// How the island tree groups the closed shapes of one list: an outer shape
// with islands in it is written as one compound path with them (its rings
// first), the islands are not written on their own.
struct ClosedGroups {
    // Keyed by the outer shape, whose own ring is first in the vector.
    std::unordered_map<const ENODE*, std::vector<Ring>> of_outer;
    std::unordered_set<const ENODE*> holes;
};

// Contours alternate by depth: the children of an outer shape are its holes, and the children of a
// hole are outer shapes again, with a group of their own. With A around B around C, A is grouped
// with B, and C is handled by the recursive call.
void group_rings(const CONTOUR* outer, const std::unordered_map<const ENODE*, const ENODE*>& orig, ClosedGroups& g) {
    std::vector<Ring> rings{{orig.at(outer->source), contour_winding(outer), false}};
    for (const CONTOUR* h = outer->children.first; h; h = h->next) {
        rings.push_back(Ring{orig.at(h->source), contour_winding(h), true});
        g.holes.insert(orig.at(h->source));
        for (const CONTOUR* o = h->children.first; o; o = o->next) group_rings(o, orig, g);
    }
    // A ring without holes is not entered, so write_list sends it to write_entity as an ordinary
    // shape.
    if (rings.size() > 1) g.of_outer.emplace(rings.front().e, std::move(rings));
}

// Builds the contour tree on copies, so the list itself is left alone; orig leads from a copy back
// to its entity. The result holds pointers to the list's entities and is valid as long as they
// are.
ClosedGroups group_closed_shapes(const EHEAD* list, int depth) {
    ClosedGroups g;
    EHEAD copies;
    ehead_init(&copies);
    std::unordered_map<const ENODE*, const ENODE*> orig;
    const ENODE* e = list->first;
    for (int n = list->no; e && n > 0; --n, e = e->next) {
        // The same layer test as in write_list. Without it a shape that must not be written could
        // enter a group and be drawn as one of its rings.
        if (depth == 0 && layer_table.IsSys(e->layer) != 0) continue;
        if (!is_closed(e)) continue;
        if (ENODE* c = copy_enode(&copies, e)) orig.emplace(c, e);
    }
    // Nesting needs at least two closed shapes, so shorter lists skip the contour work.
    if (orig.size() >= 2) {
        CHEAD tree;
        chead_init(&tree);
        if (collect_contours(&copies, &tree, 0, 0) > 0) {
            nest_contours(&tree);
            for (const CONTOUR* c = tree.first; c; c = c->next)
                if (c->source && orig.count(c->source)) group_rings(c, orig, g);
        }
        // The contours refer to the copies through source, so the tree is freed before them.
        free_contour_tree(&tree);
    }
    ehead_free(&copies);
    return g;
}

// A closed shape's path into sink, ended by a fill.
void closed_path(const ENODE* e, const XFORM* m, AiOut& out, std::string* sink, bool reversed) {
    Writer w{out, m, sink};
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        w.moveto(DPT{c->cp.x + c->rad, c->cp.y});
        if (reversed)
            w.circle_cw(c->cp, c->rad);
        else
            w.circle(c->cp, c->rad);
    } else {
        EHEAD tmp;
        ehead_init(&tmp);
        const PNODE* p = as_pline(e);
        if (reversed) {
            // The reversal is done on a copy, as the drawing must not change. If copying or
            // reversing fails, the shape is written in its own direction.
            ENODE* copy = copy_enode(&tmp, e);
            if (copy && reverse_pnode(as_pline(copy)) >= 0) p = as_pline(copy);
        }
        w.moveto(p->sp);
        for (const ENODE* q = p->segs.first; q; q = q->next) w.segment(q);
        // Freed after the segments are written, because p may point into this list.
        ehead_free(&tmp);
    }
    w.op("f\r\n");
}

// An outer shape with its islands: one compound path (inside an instance,
// part of the instance's).  Outer rings run counter-clockwise and islands
// clockwise on the page, so that the islands stay unpainted under either
// fill rule.
void write_group(const std::vector<Ring>& rings, const XFORM* m, AiOut& out, int color_flag, int width_flag,
                 int depth) {
    // Only the outer shape's colour and width are written; its islands share them as parts of one
    // path.
    if (depth == 0) attribute_lines(rings.front().e, out, color_flag, width_flag);
    std::string* sink = out.text ? (depth > 0 && out.compound ? out.compound : out.text) : nullptr;
    // Inside an instance the enclosing *u and *U come from write_entity, so none are added here.
    const bool own_compound = sink && sink == out.text;
    if (own_compound) *sink += "*u\r\n";
    // The windings were measured in the list's coordinates. A transform with a negative
    // determinant, such as a = -1, d = 1, turns them round on the page.
    const bool mirrored = m->a * m->d - m->b * m->c < 0;
    for (const Ring& r : rings) {
        int w = r.winding;
        if (mirrored && w != 0) w = w == WIND_CW ? WIND_CCW : WIND_CW;
        const int want = r.hole ? WIND_CW : WIND_CCW;
        // An undecided winding of 0 is left as it is.
        closed_path(r.e, m, out, sink, w != 0 && w != want);
    }
    if (own_compound) *sink += "*U\r\n";
}

// One entity.  Inside an instance (depth > 0) closed outlines go to the
// compound path and no colour or width lines are written.
void write_entity(const ENODE* e, const XFORM* m, AiOut& out, int color_flag, int width_flag, int depth) {
    // build_ai_file leaves the same two types out of the bounding box.
    if (e->type == ET_POINT || e->type == ET_DIMENSION) return;
    std::string* text = out.text;
    // For an insert these lines come before its members, which write none, so the whole instance
    // takes the colour and width of the insert.
    if (depth == 0) attribute_lines(e, out, color_flag, width_flag);
    const bool closed = is_closed(e);
    Writer w{out, m, nullptr};
    if (text) w.path = (closed && depth > 0 && out.compound) ? out.compound : text;
    const SNODE* s = as_seg(e);
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        w.moveto(DPT{c->cp.x + c->rad, c->cp.y});
        w.circle(c->cp, c->rad);
        w.op("f\r\n");
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        w.moveto(p->sp);
        for (const ENODE* q = p->segs.first; q; q = q->next) w.segment(q);
        w.op(closed ? "f\r\n" : "S\r\n");
        break;
    }
    case ET_INSERT: {
        const INSERT* ins = as_insert(e);
        if (blank_insert(ins) || depth >= kMaxDepth) break;
        BLOCK* b = resolve_block(ins->block);
        if (!b) break;
        XFORM t;
        insert_xform(ins, &t);
        // A member's point goes through the insert's transform first, then through that of the
        // list around it.
        const XFORM mt = compose(*m, t);
        if (depth == 0 && text) {
            // The closed outlines of the whole instance make one compound
            // path, written after its open paths.
            std::string compound;
            // The inner AiOut shares the text but has its own compound string. It starts from the
            // current count, which is copied back afterwards so the total carries on.
            AiOut inner{text, &compound, out.count, out.step_progress};
            write_list(&b->members, &mt, inner, 0, 0, depth + 1);
            out.count = inner.count;
            // Skipped when the instance has no closed outlines, so no empty *u *U pair is written.
            if (!compound.empty()) {
                *text += "*u\r\n";
                *text += compound;
                *text += "*U\r\n";
            }
        } else {
            // Deeper instances keep the same AiOut, so their closed outlines gather in the
            // compound path of the outermost one. The counting pass comes here at depth 0 too.
            write_list(&b->members, &mt, out, 0, 0, depth + 1);
        }
        break;
    }
    default:
        // A line, arc or curve: an open path of its one segment.
        if (is_segment_type(e->type)) {
            w.moveto(s->sp);
            w.segment(e);
            w.op("S\r\n");
        }
        break;
    }
}

int write_list(const EHEAD* list, const XFORM* m, AiOut& out, int color_flag, int width_flag, int depth) {
    if (!list) return -1;
    // Worked out anew for each list, so every expanded instance groups its own members.
    const ClosedGroups groups = group_closed_shapes(list, depth);
    const ENODE* e = list->first;
    for (int n = list->no; e && n > 0; --n, e = e->next) {
        // Not on a "*SYS" layer nor on a layer that does not exist.
        if (depth == 0 && layer_table.IsSys(e->layer) != 0) continue;
        if (groups.holes.count(e)) continue;  // written with the shape it lies in
        const auto g = groups.of_outer.find(e);
        if (g != groups.of_outer.end())
            write_group(g->second, m, out, color_flag, width_flag, depth);
        else
            write_entity(e, m, out, color_flag, width_flag, depth);
    }
    return 0;
}

// Points to one plot unit, at 72 points to the inch: 72 / 25.4 = 2.8346 for a millimetre.
double unit_scale(int unit) {
    switch (unit) {
    case 0: return kPtPerMm;
    case 1: return 28.346456692913385;
    case 2: return 72.0;
    default: return 1.0;
    }
}

}  // namespace

AiCmyk ai_color_cmyk(uint32_t rgb) {
    const int red = rgb & 0xFF, green = (rgb >> 8) & 0xFF, blue = (rgb >> 16) & 0xFF;
    const int c = 255 - red, m = 255 - green, y = 255 - blue;
    // The part shared by all three inks moves to black. Red 200, green 100, blue 50 gives c 55, m
    // 155, y 205 and k 55, which leaves 0, 100 and 150 and comes out as 0, 0.39, 0.59 and 0.22.
    const int k = std::min(c, std::min(m, y));
    auto pct = [](int v) { return static_cast<int>(v / 255.0 * 100.0 + 0.5); };
    if (k > 0) return AiCmyk{pct(c - k) * 0.01, pct(m - k) * 0.01, pct(y - k) * 0.01, pct(k) * 0.01};
    return AiCmyk{pct(c) * 0.01, pct(m) * 0.01, pct(y) * 0.01, 0.0};
}

const AiSettings& ai_settings() {
    if (!g_settings_read) {
        g_settings = AiSettings{};
        g_settings.out_line_width = ini_get_int("TVIX-CH.ENV", "Export", "AiOutLineWidth", 0);
        const std::string v = ini_get_string("TVIX-CH.ENV", "Export", "AiLineWidthDefault", "0.0762");
        double w = 0.0;
        // from_chars does not skip leading blanks, so they are stepped over first. Text after the
        // number is ignored.
        const char* b = v.c_str();
        while (*b == ' ' || *b == '\t') ++b;
        const auto r = std::from_chars(b, b + std::strlen(b), w);
        // Unreadable text gives a width of 0, while a negative number falls back to the built-in
        // default: "abc" becomes 0, "-1" becomes 0.0762.
        if (r.ec != std::errc() || !std::isfinite(w)) w = 0.0;
        if (w <= -0.0001) w = kDefaultWidthMm;
        if (w <= 0.0) w = 0.0;
        g_settings.default_width_mm = w;
        g_settings_read = true;
    }
    return g_settings;
}

// The next ai_settings call reads the file again into the same object, so references handed out
// earlier see the new values.
void ai_settings_reset() { g_settings_read = false; }

int write_ai_width(AiOut& out, double width_mm) {
    if (!out.text) return -1;
    double w = width_mm;
    // Written as a negated comparison so that a NaN width takes the default too. The built-in
    // 0.0762 mm gives the line "0.2160 w".
    if (!(std::fabs(w) > 1e-6)) w = ai_settings().default_width_mm;
    num(*out.text, w * kPtPerMm);
    *out.text += " w\r\n";
    return 0;
}

int write_ai_entities(const EHEAD* list, const XFORM* m, int /*mirror_count*/, AiOut& out, int color_flag,
                      int width_flag) {
    // The mirror count does not matter here: control points are mapped, so
    // a mirroring transform turns every curve with its points.
    return write_list(list, m, out, color_flag, width_flag, 0);
}

std::string build_ai_file(const char* path, const EHEAD* list, int unit) {
    const AiSettings& set = ai_settings();
    XFORM m;
    xform_identity(&m);
    if (unit >= 0 && unit <= 2) {
        const double s = unit_scale(unit);
        m.a = s;
        m.d = s;
    }
    // The bounding box of what is written, in points.
    ext_reset();
    bool any = false;
    if (list) {
        const ENODE* e = list->first;
        for (int n = list->no; e && n > 0; --n, e = e->next) {
            // Matches what write_list leaves out at the top level, so the box covers just the
            // entities that are written.
            if (layer_table.IsSys(e->layer) != 0 || e->type == ET_POINT || e->type == ET_DIMENSION) continue;
            // The extents are shared globals: ext_reset above clears them, each call widens them,
            // and they are read below.
            ext_add_enode(e);
            any = true;
        }
    }
    // The box used when nothing is written or the extents are not finite and in order.
    long bx0 = 0, by0 = 0, bx1 = 1, by1 = 1;
    if (any && std::isfinite(ext_min_x) && std::isfinite(ext_max_x) && std::isfinite(ext_min_y) &&
        std::isfinite(ext_max_y) && ext_min_x <= ext_max_x && ext_min_y <= ext_max_y) {
        const DPT lo = map(&m, DPT{ext_min_x, ext_min_y}), hi = map(&m, DPT{ext_max_x, ext_max_y});
        // Clamped before the cast, since converting a double that does not fit into a long is
        // undefined.
        auto clampl = [](double v) { return static_cast<long>(std::clamp(v, -1e9, 1e9)); };
        // Rounded outwards so the box does not cut into the drawing: 10.2 to 20.7 becomes 10 to
        // 21.
        bx0 = clampl(std::floor(std::min(lo.x, hi.x)));
        by0 = clampl(std::floor(std::min(lo.y, hi.y)));
        bx1 = clampl(std::ceil(std::max(lo.x, hi.x)));
        by1 = clampl(std::ceil(std::max(lo.y, hi.y)));
    }
    const std::string title = path ? std::filesystem::path(path).filename().string() : std::string();
    char head[1024];
    std::snprintf(head, sizeof head,
                  "%%!PS-Adobe-3.0\r\n%%%%Creator: Adobe Illustrator(TM) exported from TVIX-CH 4.0\r\n"
                  "%%%%Title:%s\r\n%%%%CreationDate:(Unknown)\r\n%%%%BoundingBox:%ld %ld %ld %ld\r\n"
                  "%%%%BeginSetup\r\n%%%%EndSetup\r\n",
                  title.c_str(), bx0, by0, bx1, by1);
    std::string text = head;
    AiOut out;
    out.text = &text;
    out.step_progress = true;
    // Stands before the entities, so it stays in force when no width lines follow.
    write_ai_width(out, 0.0);
    write_ai_entities(list, &m, 0, out, 1, set.out_line_width == 1 ? 1 : 0);
    text += "%%EOF\r\n";
    return text;
}

int export_ai(const char* path) {
    if (!path || !*path) return -2;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent part and is written to the current folder.
    if (folder.empty()) folder = ".";
    // Tested before the prompt and the progress bar are touched, so a refusal has nothing to undo.
    if (::access(folder.c_str(), W_OK) != 0) {
        file_error(kStrCannotOpen, path);
        return -2;
    }
    char title[128] = "";
    cur_cmd_title(title);
    char text[700];
    std::snprintf(text, sizeof text, "%s %s", title, path);
    prompt(text);
    // Counting pass: the progress bar runs over every line, piece and point.
    XFORM id;
    // Identity is enough: the number of pieces depends on the shapes, not on the scale.
    xform_identity(&id);
    AiOut counter;
    write_ai_entities(&draw_list, &id, 0, counter, 1, 0);
    // The counter is a long and the progress bar takes an int, so a larger count is capped.
    progress_begin(static_cast<int>(std::min<long>(counter.count, 0x7fffffff)));
    const std::string bytes = build_ai_file(path, &draw_list, plot_unit);
    progress_end();
    const bool ok = atomic_write_file(path, bytes);
    // Cleared on success and failure alike, before an error message is shown.
    set_prompt("");
    if (!ok) {
        file_error(kStrWriteError, path);
        return 20;
    }
    return 0;
}
