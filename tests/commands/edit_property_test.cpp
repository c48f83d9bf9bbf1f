// Random drawings pushed through trim, extend, fillet, chamfer and break,
// driven through the dispatcher as an operator would, with undo.  After
// every edit the drawing must still be sound: every arc (also every arc
// segment of a polyline) ends on its own circle, polylines are chained, no
// polyline is shorter than the closing tolerance or a closed one-segment
// dot; and an undo gives back the drawing exactly as it was.
//
// MV_EDIT_PROPERTY_EDITS raises the number of edits (the suite runs a few
// thousand), MV_EDIT_PROPERTY_SEED changes the seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/fillet.h"
#include "commands/split.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "tests/commands/draw_fixture.h"
#include "tests/commands/entity_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using EditProperty = DrawCmd;

// Ends closer than this meet; a polyline shorter than it is a dot.
constexpr double kClosingTolerance = 1e-4;

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }
bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }

long env_long(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// --- the drawing as text, exact to the last bit ---------------------------------------------

void put(std::ostringstream& o, DPT p) {
    char b[96];
    std::snprintf(b, sizeof b, " (%a,%a)", p.x, p.y);
    o << b;
}

void dump_entity(std::ostringstream& o, const ENODE* e) {
    constexpr uint32_t kTransient = EF_SEL_MASK | EF_PICK | EF_PICK2 | EF_UNDO_MARK | EF_UNDO_MARK2;
    o << "id " << e->id << " type " << int(e->type) << " layer " << int(e->layer) << " colour " << int(e->color)
      << " ltype " << int(e->ltype) << " width " << e->width << " flags " << (e->flags & ~kTransient);
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        put(o, c->cp);
        char b[48];
        std::snprintf(b, sizeof b, " r %a", c->rad);
        o << b;
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        put(o, p->sp);
        put(o, p->ep);
        o << " segs " << p->segs.no << "\n";
        // A segment's stored start repeats the end before it (checked on
        // its own); its other fields are compared bit for bit.
        for (const ENODE* s = p->segs.first; s; s = s->next) {
            SNODE g = *as_seg(s);
            g.sp = DPT{};
            o << "    ";
            dump_entity(o, &g);
        }
        return;
    }
    default: {
        const SNODE* g = as_seg(e);
        put(o, g->sp);
        put(o, g->ep);
        if (is_arc(e->type) || is_curve(e->type)) put(o, g->cp);
        if (e->type == ET_BEZIER4) put(o, g->cp2);
        break;
    }
    }
    o << "\n";
}

std::string dump_drawing() {
    std::ostringstream o;
    o << draw_list.no << " entities\n";
    for (const ENODE* e = draw_list.first; e; e = e->next) dump_entity(o, e);
    return o.str();
}

// --- the soundness checks --------------------------------------------------------------------

std::string arc_fault(const char* what, int type, DPT sp, DPT ep, DPT cp) {
    (void)type;
    const double r0 = pt_dist(sp, cp), r1 = pt_dist(ep, cp);
    if (std::isfinite(r0) && std::isfinite(r1) && std::fabs(r0 - r1) <= 1e-6) return {};
    char b[160];
    std::snprintf(b, sizeof b, "%s starts %.9g from its centre and ends %.9g from it", what, r0, r1);
    return b;
}

// The first fault of the drawing, empty when it is sound.
std::string drawing_fault() {
    int index = 0;
    for (const ENODE* e = draw_list.first; e; e = e->next, ++index) {
        std::string f;
        const std::string at = "entity " + std::to_string(index) + ": ";
        if (is_arc(e->type)) {
            f = arc_fault("the arc", e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp);
        } else if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            if (p->segs.no < 1) return at + "a polyline without segments";
            double length = 0;
            DPT prev = p->sp;
            int i = 0;
            for (const ENODE* s = p->segs.first; s; s = s->next, ++i) {
                const SNODE* g = as_seg(s);
                if (pt_dist(g->sp, prev) > 1e-6) {
                    char b[160];
                    std::snprintf(b, sizeof b, "segment %d starts %.9g away from the end before it", i,
                                  pt_dist(g->sp, prev));
                    return at + b;
                }
                if (is_arc(s->type)) {
                    f = arc_fault(("arc segment " + std::to_string(i)).c_str(), s->type, prev, g->ep, g->cp);
                    if (!f.empty()) return at + f;
                    length += arc_len(s->type, prev, g->ep, g->cp);
                } else {
                    length += pt_dist(prev, g->ep);
                }
                prev = g->ep;
            }
            if (i != p->segs.no) return at + "the segment count is not the number of segments";
            if (pt_dist(p->ep, prev) > 1e-6) return at + "the polyline's end is not its last segment's end";
            if (length < kClosingTolerance) {
                char b[96];
                std::snprintf(b, sizeof b, "a polyline %.3g long", length);
                return at + b;
            }
            if ((p->flags & EF_CLOSED) && p->segs.no == 1 && !is_arc(p->segs.first->type))
                return at + "a closed polyline of one segment";
        }
        if (!f.empty()) return at + f;
    }
    return {};
}

// --- random drawings -------------------------------------------------------------------------

struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); }
    bool chance(double p) { return uni(0, 1) < p; }
    DPT pt() { return DPT{uni(-10, 50), uni(-10, 30)}; }
    DPT near(DPT p, double d) { return DPT{p.x + uni(-d, d), p.y + uni(-d, d)}; }
};

// The centre of an arc from a to b that bulges by h (signed) from the chord.
DPT bulge_centre(DPT a, DPT b, double h) {
    const DPT m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    return DPT{m.x - dy / len * h, m.y + dx / len * h};
}

void add_random_pline(Rng& r) {
    const bool closed = r.chance(0.35);
    const int n = 2 + r.pick(4);
    DPT at = r.pt();
    PNODE* p = new_pline_at(&draw_list, at);
    const DPT first = at;
    for (int i = 0; i < n; ++i) {
        DPT to = (closed && i == n - 1) ? first : r.near(at, 15);
        if (pt_dist(to, at) < 0.5) to = DPT{at.x + 3, at.y + 1};
        const int kind = r.pick(6);
        if (kind <= 2) {
            CREAT_SET_PLINE(p, to);
        } else if (kind <= 4) {
            const DPT c = bulge_centre(at, to, r.uni(-1.5, 1.5) * pt_dist(at, to));
            CREAT_SET_PARC(p, r.chance(0.5) ? ET_ARC_CW : ET_ARC_CCW, to, c);
        } else {
            CREAT_SET_PBEZ4(p, to, r.near(at, 6), r.near(to, 6));
        }
        at = to;
    }
    if (closed) p->flags |= EF_CLOSED;
    stamped(p);
}

void add_random_entity(Rng& r) {
    switch (r.pick(7)) {
    case 0:
    case 1: {
        const DPT a = r.pt();
        stamped(new_line(&draw_list, a, r.near(a, 25)));
        break;
    }
    case 2: {
        const DPT a = r.pt(), b = r.near(a, 20);
        if (pt_dist(a, b) < 0.5) break;
        stamped(new_arc(&draw_list, r.chance(0.5) ? ET_ARC_CW : ET_ARC_CCW, a, b,
                        bulge_centre(a, b, r.uni(-1.2, 1.2) * pt_dist(a, b))));
        break;
    }
    case 3:
        stamped(new_circle(&draw_list, r.pt(), r.uni(0.5, 10)));
        break;
    case 4: {
        const DPT a = r.pt(), b = r.near(a, 25);
        if (r.chance(0.5))
            stamped(new_bezier3(&draw_list, a, b, r.near(a, 15)));
        else
            stamped(new_bezier4(&draw_list, a, b, r.near(a, 15), r.near(b, 15)));
        break;
    }
    default:
        add_random_pline(r);
        break;
    }
}

// A point on e (a random parameter), for picking it.
DPT point_on(Rng& r, const ENODE* e) {
    const double t = r.uni(0.05, 0.95);
    switch (e->type) {
    case ET_LINE: {
        const SNODE* g = as_seg(e);
        return DPT{g->sp.x + t * (g->ep.x - g->sp.x), g->sp.y + t * (g->ep.y - g->sp.y)};
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* g = as_seg(e);
        const double sweep = arc_sweep(e->type, g->sp, g->ep, g->cp);
        const double a0 = std::atan2(g->sp.y - g->cp.y, g->sp.x - g->cp.x);
        const double a = a0 + (e->type == ET_ARC_CCW ? 1 : -1) * t * sweep;
        const double rad = pt_dist(g->sp, g->cp);
        return DPT{g->cp.x + rad * std::cos(a), g->cp.y + rad * std::sin(a)};
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        const double a = t * 2 * M_PI;
        return DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)};
    }
    case ET_BEZIER3:
    case ET_BEZIER4: {
        CUBIC_COEFFS k;
        curve_coeffs(e, &k);
        DPT q;
        cubic_point(t, k, &q);
        return q;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        if (p->segs.no == 0) return p->sp;
        const ENODE* s = pline_nth_seg(const_cast<PNODE*>(p), r.pick(p->segs.no));
        SNODE c = *as_seg(s);
        seg_start_pt(p, s, &c.sp);
        return point_on(r, &c);
    }
    default:
        return DPT{};
    }
}

ENODE* random_entity(Rng& r) {
    if (draw_list.no == 0) return nullptr;
    ENODE* e = draw_list.first;
    for (int i = r.pick(draw_list.no); i > 0 && e->next; --i) e = e->next;
    return e;
}

std::string fmt_pt(DPT p) {
    char b[64];
    std::snprintf(b, sizeof b, "(%.4f,%.4f)", p.x, p.y);
    return b;
}

// One random edit through the commands; what was done, for the report.
std::string random_edit(Rng& r, CmdDriver& d) {
    std::string what;
    auto click_on = [&](ENODE* e) {
        const DPT q = point_on(r, e);
        what += " " + fmt_pt(q);
        d.click(q.x, q.y);
    };
    // One to most boundaries picked, Enter, then the shape to cut or extend.
    auto bounds_then_pick = [&](int most) {
        const int nb = 1 + r.pick(most);
        for (int i = 0; i < nb; ++i)
            if (ENODE* b = random_entity(r)) click_on(b);
        d.enter();
        what += " pick";
        if (ENODE* e = random_entity(r)) click_on(e);
    };
    switch (r.pick(6)) {
    case 0:
    case 1: {  // trim
        what = "trim bounds";
        d.start(ID_EDIT_TRIM);
        bounds_then_pick(3);
        break;
    }
    case 2: {  // extend, to boundaries or in single mode
        d.start(ID_EDIT_EXTEND);
        if (r.chance(0.3)) {
            what = "extend single";
            d.enter("S");
            if (ENODE* e = random_entity(r)) click_on(e);
            const DPT ref = r.pt();
            what += " ref " + fmt_pt(ref);
            d.click(ref.x, ref.y);
        } else {
            what = "extend bounds";
            bounds_then_pick(2);
        }
        break;
    }
    case 3: {  // fillet
        static const char* radii[] = {"0", "0.5", "1", "2", "4", "8", "-1", "-2"};
        const char* rad = radii[r.pick(8)];
        what = std::string("fillet r ") + rad;
        d.start(ID_EDIT_FILLET);
        d.enter("R");
        d.enter(rad);
        ENODE* a = random_entity(r);
        if (a && a->type == ET_PLINE && r.chance(0.3)) {
            // Every corner of the polyline (keyword P).
            what += " every corner";
            d.enter("P");
            click_on(a);
            break;
        }
        ENODE* b = r.chance(0.4) ? a : random_entity(r);
        if (a && b) {
            click_on(a);
            click_on(b);
        }
        break;
    }
    case 4: {  // chamfer
        static const char* dists[] = {"0", "0.5", "1", "2", "3"};
        const char* d1 = dists[r.pick(5)];
        const char* d2 = dists[r.pick(5)];
        what = std::string("chamfer ") + d1 + "/" + d2;
        d.start(ID_EDIT_CHAMFER);
        d.enter("D");
        d.enter(d1);
        d.enter(d2);
        ENODE* a = random_entity(r);
        ENODE* b = r.chance(0.5) ? a : random_entity(r);
        if (a && b) {
            click_on(a);
            click_on(b);
        }
        break;
    }
    default: {  // break between a pick and a second point
        what = "break";
        d.start(ID_EDIT_BREAK);
        if (ENODE* e = random_entity(r)) {
            click_on(e);
            const DPT q = r.chance(0.7) ? point_on(r, e) : r.pt();
            what += " to " + fmt_pt(q);
            d.click(q.x, q.y);
        }
        break;
    }
    }
    d.esc();
    if (cur_cmd != 0) d.esc();
    return what;
}

TEST_F(EditProperty, EveryEditKeepsArcsOnTheirCirclesAndUndoesExactly) {
    const long edits = env_long("MV_EDIT_PROPERTY_EDITS", 1000);
    const unsigned seed = static_cast<unsigned>(env_long("MV_EDIT_PROPERTY_SEED", 90210));
    Rng r(seed);
    CmdDriver d;
    long done = 0, undone = 0, changed = 0;
    int drawing = 0;
    while (done < edits) {
        ++drawing;
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        d.messages().clear();
        const int count = 3 + r.pick(6);
        for (int i = 0; i < count; ++i) add_random_entity(r);
        undo_clear_keep_ids();
        const std::string start = dump_drawing();
        ASSERT_EQ(drawing_fault(), "") << "seed " << seed << " drawing " << drawing << "\n" << start;
        for (int step = 0; step < 12 && done < edits; ++step, ++done) {
            const std::string before = dump_drawing();
            const int serial = undo_serial;
            const std::string what = random_edit(r, d);
            const std::string after = dump_drawing();
            const std::string fault = drawing_fault();
            ASSERT_EQ(fault, "") << "seed " << seed << " drawing " << drawing << " step " << step << ": " << what
                                 << "\nbefore:\n"
                                 << before << "after:\n"
                                 << after;
            if (after != before) ++changed;
            if (undo_serial != serial && r.chance(0.5)) {
                ASSERT_EQ(undo_last(d.dc()), 1) << what;
                ++undone;
                ASSERT_EQ(dump_drawing(), before) << "seed " << seed << " drawing " << drawing << " step " << step
                                                  << ": undo of " << what;
            }
            if (d.messages().boxes.size() > 50) d.messages().clear();
        }
    }
    std::printf("%ld random edits on %d drawings (%ld changed the drawing, %ld undone), seed %u\n", done, drawing,
                changed, undone, seed);
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

}  // namespace
