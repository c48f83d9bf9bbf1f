/*
 * Checks the marking of duplicate entities and the turning of polylines into circles. Entities are
 * built in a drawing list and their pointers collected in a selection, which the code under test
 * is given; the marks are then read back from the entities' own flags. Duplicate marking is tried
 * on small hand-made groups and on thousands of random shapes, where the pairwise function serves
 * as the reference for the indexed one. Circle fitting is checked first on single polylines, then
 * through a whole selection, with layer, colour and line type carried over.
 */
#include "core/overlaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/pline_util.h"
#include "core/selection.h"

namespace {

// A drawing list and the pointer list of its entities, freed together.
struct Picked {
    // Owns the entities; sel only points at them, which is why the destructor drops sel first.
    EHEAD list{};
    SELLIST sel{};
    Picked() { ehead_init(&list); }
    ~Picked() {
        sel_free(&sel);
        ehead_free(&list);
    }
    // Expects an entity that its constructor has already put in list, and only adds the pointer to
    // sel. The typed pointer comes back so that a polyline can be given its segments after it was
    // selected.
    template <class T>
    T* add(T* e) {
        sel_add(&sel, e);
        return e;
    }
    // Walks the drawing list rather than the selection, so the states line up with the order in
    // which a case builds its entities. Other flag bits are masked off.
    std::vector<int> states() const {
        std::vector<int> v;
        for (ENODE* e = list.first; e; e = e->next) v.push_back(static_cast<int>(e->flags & EF_SEL_MASK));
        return v;
    }
};

// Runs counter-clockwise from (x, y) for a positive side. Left open it has three segments and ends
// at (x, y + side); closed it gets a fourth segment back to the start as well as the flag.
PNODE* square_pline(EHEAD* h, double x, double y, double side, bool closed) {
    PNODE* p = new_pline_xy(h, x, y, x, y);
    CREAT_SET_PLINE_XY(p, x + side, y);
    CREAT_SET_PLINE_XY(p, x + side, y + side);
    CREAT_SET_PLINE_XY(p, x, y + side);
    if (closed) {
        CREAT_SET_PLINE_XY(p, x, y);
        p->flags |= EF_CLOSED;
    }
    return p;
}

// Which entities of a group count as lying on top of a later one: the last
// of each group stays, shapes run the other way count, and a difference of
// 1e-4 in one coordinate does not.
TEST(MarkDuplicates, MarksAllButTheLastOfEachGroup) {
    struct Case {
        const char* name;
        // One marks a duplicate and zero an entity that stays, so the sum is also the count the
        // function must return: {1, 1, 0} gives 2.
        std::vector<int> want;  // state of each entity after marking
        void (*build)(Picked&);
    };
    const Case cases[] = {
        {"three identical lines", {1, 1, 0}, [](Picked& k) {
             for (int i = 0; i < 3; ++i) k.add(new_line_xy(&k.list, 0, 0, 10, 5));
         }},
        {"a line and the same line reversed", {1, 0}, [](Picked& k) {
             k.add(new_line_xy(&k.list, 0, 0, 10, 5));
             k.add(new_line_xy(&k.list, 10, 5, 0, 0));
         }},
        {"lines 1e-4 apart", {0, 0}, [](Picked& k) {
             k.add(new_line_xy(&k.list, 0, 0, 10, 5));
             k.add(new_line_xy(&k.list, 0, 0, 10, 5.0001));
         }},
        {"lines that overlap in part", {0, 0}, [](Picked& k) {
             k.add(new_line_xy(&k.list, 0, 0, 10, 0));
             k.add(new_line_xy(&k.list, 5, 0, 15, 0));
         }},
        {"arcs of opposite direction over exchanged ends", {1, 0}, [](Picked& k) {
             // Both are the same quarter circle about the origin, once from (10, 0) to (0, 10) and
             // once back.
             k.add(new_arc_xy(&k.list, ET_ARC_CCW, 10, 0, 0, 10, 0, 0));
             k.add(new_arc_xy(&k.list, ET_ARC_CW, 0, 10, 10, 0, 0, 0));
         }},
        {"circles: same, other radius", {1, 0, 0}, [](Picked& k) {
             k.add(new_circle_xy(&k.list, 3, 4, 5));
             k.add(new_circle_xy(&k.list, 3, 4, 5));
             k.add(new_circle_xy(&k.list, 3, 4, 6));
         }},
        {"polylines: one reversed, one elsewhere", {1, 0, 0}, [](Picked& k) {
             k.add(square_pline(&k.list, 0, 0, 10, false));
             PNODE* r = k.add(square_pline(&k.list, 0, 0, 10, false));
             // Reversed after it was added, so the selection holds the reversed shape. The first
             // square is then marked because this later one covers it.
             reverse_pnode(r);
             k.add(square_pline(&k.list, 20, 0, 10, false));
         }},
        {"two groups interleaved", {1, 1, 0, 0}, [](Picked& k) {
             k.add(new_line_xy(&k.list, 0, 0, 1, 1));
             k.add(new_point_xy(&k.list, 7, 7));
             k.add(new_line_xy(&k.list, 1, 1, 0, 0));
             k.add(new_point_xy(&k.list, 7, 7));
         }},
        {"twins either side of a cell border", {1, 0, 1, 0}, [](Picked& k) {
             // The ends of each pair differ by less than 1e-4: at most 0.00005 in the first and
             // 0.00007 in the second. An index that looked only in a point's own cell could miss
             // such a pair.
             k.add(new_line_xy(&k.list, 0, 0, 0.0019999, 0));
             k.add(new_line_xy(&k.list, 0.00005, 0, 0.002, 0));
             k.add(new_line_xy(&k.list, 7, -0.00203, 7, 0.00003));
             k.add(new_line_xy(&k.list, 7, -0.00196, 7, 0.00008));
         }},
        {"a line on a polyline of that line", {0, 0}, [](Picked& k) {
             // The two cover the same points but are of different types, so neither is marked.
             k.add(new_line_xy(&k.list, 0, 0, 10, 0));
             PNODE* p = k.add(new_pline_xy(&k.list, 0, 0, 0, 0));
             CREAT_SET_PLINE_XY(p, 10, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int (*fn)(SELLIST*) : {&mark_duplicates, &mark_duplicates_pairwise}) {
            // Each function gets a freshly built set, so marks left by the first cannot help the
            // second.
            Picked k;
            c.build(k);
            // Marks from before are cleared first.
            for (ENODE* e = k.list.first; e; e = e->next) e->flags |= EF_SELECTED;
            int want_count = 0;
            for (int s : c.want) want_count += s;
            EXPECT_EQ(fn(&k.sel), want_count);
            EXPECT_EQ(k.states(), c.want);
        }
    }
}

TEST(MarkDuplicates, NullAndEmptyListsMarkNothing) {
    EXPECT_EQ(mark_duplicates(nullptr), 0);
    SELLIST empty{};
    EXPECT_EQ(mark_duplicates(&empty), 0);
}

// The index of rounded points must find every match the pairwise rule
// finds, also for shapes whose points lie either side of a cell border and
// for differences just inside and just outside the tolerance, with huge and
// non-finite coordinates among them.
TEST(MarkDuplicates, IndexAgreesWithPairwiseRule) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> coord(-5.0, 5.0);
    std::uniform_int_distribution<int> pick(0, 9);
    // Values on both sides of 1e-4, and that value itself.
    const double nudges[] = {0.0, 4e-5, 9.9e-5, 1e-4, 1.5e-4, 5e-4, 9.99e-4, 1e-3};
    // Coordinates reach 5, 0.005 and 5e6 in turn. At the smallest scale unrelated shapes crowd
    // into a box only a hundred tolerances wide.
    for (double scale : {1.0, 1e-3, 1e6}) {
        SCOPED_TRACE(scale);
        Picked a, b;
        std::vector<ENODE*> bases;
        for (int i = 0; i < 3000; ++i) {
            const int kind = pick(rng);
            auto nudge = [&] {
                // Seven draws in ten leave the coordinate exactly as it was, so many copies stay
                // true duplicates.
                if (pick(rng) < 7) return 0.0;
                return (pick(rng) < 5 ? 1 : -1) * nudges[static_cast<size_t>(pick(rng)) % 8];
            };
            // About six shapes in ten are derived from an earlier one. The test for an empty list
            // must come first, since the modulo would otherwise divide by zero.
            ENODE* base = bases.empty() || pick(rng) < 4 ? nullptr : bases[static_cast<size_t>(rng() % bases.size())];
            double x1, y1, x2, y2, cx, cy;
            if (base && base->type != ET_PLINE && base->type != ET_CIRCLE) {
                const SNODE* s = as_seg(base);
                // Half of the derived shapes have their ends exchanged, to exercise matches that
                // run the other way.
                const bool rev = pick(rng) < 5;
                x1 = (rev ? s->ep.x : s->sp.x) + nudge();
                y1 = (rev ? s->ep.y : s->sp.y) + nudge();
                x2 = (rev ? s->sp.x : s->ep.x) + nudge();
                y2 = (rev ? s->sp.y : s->ep.y) + nudge();
                cx = s->cp.x + nudge();
                cy = s->cp.y + nudge();
            } else {
                x1 = coord(rng) * scale;
                y1 = coord(rng) * scale;
                x2 = coord(rng) * scale;
                y2 = coord(rng) * scale;
                cx = coord(rng) * scale;
                cy = coord(rng) * scale;
            }
            // The numbers are drawn once, before this loop, so both sets hold identical entities
            // in the same order and can be compared state by state.
            for (Picked* k : {&a, &b}) {
                ENODE* e;
                if (kind < 5)
                    e = new_line_xy(&k->list, x1, y1, x2, y2);
                else if (kind < 7)
                    e = new_arc_xy(&k->list, ET_ARC_CCW, x1, y1, x2, y2, cx, cy);
                else if (kind < 8)
                    e = new_circle_xy(&k->list, x1, y1, 2.0);
                else if (kind < 9)
                    e = new_point_xy(&k->list, x1, y1);
                else
                    e = new_line_xy(&k->list, kind == 9 && i % 97 == 0 ? NAN : x1, y1, x2, y2);
                k->add(e);
                // Recorded from one set only, so that each base is listed once. Circles are left
                // out because the derivation above reads segment ends.
                if (k == &a && e->type != ET_CIRCLE) bases.push_back(e);
            }
        }
        for (Picked* k : {&a, &b}) {
            // One line and its reverse, with coordinates so large that the difference of the two y
            // values overflows to infinity.
            k->add(new_line_xy(&k->list, 1.7e308, -1.7e308, 1.7e308, 1.7e308));
            k->add(new_line_xy(&k->list, 1.7e308, 1.7e308, 1.7e308, -1.7e308));
        }
        const int pairwise = mark_duplicates_pairwise(&a.sel);
        const int indexed = mark_duplicates(&b.sel);
        // Guards against an empty agreement: two functions that both marked nothing would pass the
        // comparisons below.
        EXPECT_GT(pairwise, 100);
        EXPECT_EQ(indexed, pairwise);
        EXPECT_EQ(b.states(), a.states());
    }
}

TEST(PlineFitCircle, CentreAndRadius) {
    struct Case {
        const char* name;
        PNODE* (*build)();
        DPT centre;
        double radius;
    };
    const Case cases[] = {
        {"four arcs on r 10, closed", [] {
             // The four segment ends average to (0, 0). Were the start counted again on a closed
             // path, (10, 0) would weigh double and pull such an average to x = 2.
             PNODE* p = new_pline_xy(nullptr, 10, 0, 10, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, 10, 0, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, -10, 0, 0, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, -10, 0, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 0, 0, 0);
             p->flags |= EF_CLOSED;
             return p;
         }, {0, 0}, 10},
        {"open: its start counts as a node", [] {
             PNODE* p = new_pline_xy(nullptr, 10, 0, 10, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, 10, 0, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, -10, 0, 0, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, -10, 0, 0);
             return p;
         }, {0, 0}, 10},
        {"a square, closed: nothing checks roundness", [] {
             return square_pline(nullptr, -1, -1, 2, true);
         }, {0, 0}, std::sqrt(2.0)},
        {"one line: a diameter", [] {
             // From (2, 2) to (8, 10) is a length of 10, hence the middle (5, 6) and radius 5.
             PNODE* p = new_pline_xy(nullptr, 2, 2, 2, 2);
             CREAT_SET_PLINE_XY(p, 8, 10);
             return p;
         }, {5, 6}, 5},
        {"one arc: its centre, through its end", [] {
             PNODE* p = new_pline_xy(nullptr, 4, 0, 4, 0);
             CREAT_SET_PARC_XY(p, ET_ARC_CW, 1, 3, 1, 0);
             return p;
         }, {1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PNODE* p = c.build();
        // Start values that no case expects, so a result that was never written shows up.
        DPT centre{99, 99};
        double r = -1;
        ASSERT_EQ(pline_fit_circle(p, &centre, &r), 1);
        EXPECT_NEAR(centre.x, c.centre.x, 1e-12);
        EXPECT_NEAR(centre.y, c.centre.y, 1e-12);
        EXPECT_NEAR(r, c.radius, 1e-12);
        free_enode(p);
    }
    PNODE* empty = new_pline_xy(nullptr, 1, 1, 1, 1);
    SNODE* line = new_line_xy(nullptr, 0, 0, 1, 1);
    DPT c{};
    double r = 0;
    EXPECT_EQ(pline_fit_circle(empty, &c, &r), 0);
    // A line passed off as a polyline must be refused with 0.
    EXPECT_EQ(pline_fit_circle(reinterpret_cast<PNODE*>(static_cast<ENODE*>(line)), &c, &r), 0);
    EXPECT_EQ(pline_fit_circle(nullptr, &c, &r), 0);
    free_enode(empty);
    free_enode(line);
}

// Circles for the polylines of a selection, in its order, with each
// polyline's layer and colour and the current line type; other entities and
// empty polylines give none.
TEST(PlinesToCircles, OneCirclePerFittablePolyline) {
    Picked k;
    // The current line type is a global, put back at the end so that other tests are not affected.
    const int old_ltype = cur_ltype;
    cur_ltype = 3;
    PNODE* a = k.add(square_pline(&k.list, 0, 0, 2, true));
    a->layer = 5;
    a->color = 7;
    k.add(new_line_xy(&k.list, 0, 0, 1, 1));
    k.add(new_pline_xy(&k.list, 0, 0, 0, 0));
    PNODE* b = k.add(new_pline_xy(&k.list, 0, 0, 0, 0));
    // A single segment from (0, 0) to (0, 4), which gives centre (0, 2) and radius 2.
    CREAT_SET_PLINE_XY(b, 0, 4);
    b->layer = 2;
    b->color = 9;
    EHEAD out;
    ehead_init(&out);
    EXPECT_EQ(polylines_to_circles(&out, &k.sel), 2);
    ASSERT_EQ(out.no, 2);
    const CNODE* c1 = as_circle(out.first);
    const CNODE* c2 = as_circle(out.last);
    EXPECT_EQ(c1->type, ET_CIRCLE);
    EXPECT_NEAR(c1->cp.x, 1, 1e-12);
    EXPECT_NEAR(c1->rad, std::sqrt(2.0), 1e-12);
    EXPECT_EQ(c1->layer, 5);
    EXPECT_EQ(c1->color, 7);
    EXPECT_EQ(c1->ltype, 3);
    EXPECT_NEAR(c2->cp.y, 2, 1e-12);
    EXPECT_NEAR(c2->rad, 2, 1e-12);
    EXPECT_EQ(c2->layer, 2);
    EXPECT_EQ(c2->color, 9);
    EXPECT_EQ(polylines_to_circles(nullptr, &k.sel), 0);
    ehead_free(&out);
    cur_ltype = old_ltype;
}

}  // namespace
