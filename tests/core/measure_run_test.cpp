// Measuring a run of instances (a drawing being read) from their
// definition's box, kept for each size and angle, gives the boxes measuring
// every instance by its own placed members gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/measure_run.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/reset.h"

namespace {

// A glyph-like definition with every member kind a glyph holds: a closed
// outline of lines, both arcs and both curves around a hole, a lone line,
// arc, circle, point and curves.
BLOCK* every_member_glyph() {
    BLOCK* b = new_block(&block_list);
    b->code = 'Q';
    PNODE* outer = new_pline_xy(&b->members, 0.0, 0.0, 0.0, 0.0);
    CREAT_SET_PLINE_XY(outer, 0.6, 0.0);
    CREAT_SET_PARC_XY(outer, ET_ARC_CCW, 0.8, 0.2, 0.6, 0.2);
    CREAT_SET_PBEZ3_XY(outer, 0.7, 0.9, 1.05, 0.6);
    CREAT_SET_PBEZ4_XY(outer, 0.1, 0.8, 0.5, 1.1, 0.3, 0.6);
    CREAT_SET_PARC_XY(outer, ET_ARC_CW, 0.0, 0.0, 0.2, 0.4);
    outer->flags |= EF_CLOSED;
    PNODE* hole = new_pline_xy(&b->members, 0.3, 0.4, 0.3, 0.4);
    CREAT_SET_PARC_XY(hole, ET_ARC_CCW, 0.5, 0.4, 0.4, 0.4);
    CREAT_SET_PARC_XY(hole, ET_ARC_CCW, 0.3, 0.4, 0.4, 0.4);
    hole->flags |= EF_CLOSED;
    new_line_xy(&b->members, 0.9, 0.0, 1.0, 0.3);
    new_arc_xy(&b->members, ET_ARC_CW, 0.95, 0.95, 0.75, 0.95, 0.85, 0.95);
    new_circle_xy(&b->members, 0.15, 0.85, 0.08);
    new_point_xy(&b->members, -0.2, 1.2);
    new_bezier3_xy(&b->members, 0.0, -0.1, 1.0, -0.1, 0.5, -0.3);
    new_bezier4_xy(&b->members, 1.1, 0.0, 1.1, 1.0, 1.4, 0.3, 0.8, 0.7);
    return b;
}

struct Placing {
    double xs, ys, slant, angle;
};

INSERT* placed(BLOCK* b, double x, double y, const Placing& p) {
    INSERT* i = new_insert(&draw_list, x, y, p.xs, p.ys, p.slant, p.angle);
    i->block = b;
    addref_block(b);
    return i;
}

// Every instance of the drawing measured alone: their boxes, in order; the
// stored boxes are then overwritten, so a run that leaves one alone shows.
std::vector<std::array<float, 4>> measure_each_alone() {
    std::vector<std::array<float, 4>> each;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        measure_entity(e);
        each.push_back({as_insert(e)->box[0], as_insert(e)->box[1], as_insert(e)->box[2], as_insert(e)->box[3]});
        std::fill(std::begin(as_insert(e)->box), std::end(as_insert(e)->box), -7.0f);
    }
    return each;
}

// Measures every instance of the drawing both ways and compares the stored
// boxes exactly; before, when given, readies the run.
void expect_run_boxes_equal_each(const std::function<void(MeasureRun&)>& before = {}) {
    const std::vector<std::array<float, 4>> each = measure_each_alone();
    MeasureRun run;
    if (before) before(run);
    size_t k = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++k) {
        const INSERT* i = as_insert(e);
        EXPECT_EQ(run.measure(e), 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(i->box[c], each[k][static_cast<size_t>(c)])
                << "instance " << k << " at " << i->x << ", " << i->y << " scale " << i->xscale << ", " << i->yscale
                << " slant " << i->slant << " angle " << i->angle << " corner " << c;
    }
}

class MeasureRunTest : public ::testing::Test {
protected:
    void SetUp() override { reset_all_globals(); }
    void TearDown() override { reset_all_globals(); }
};

// Texts of a few placings each (upright, turned, mirrored both ways,
// slanted, stretched, tiny, so large its curves are flattened finer), the
// characters of one text at many insertion points far and near.
TEST_F(MeasureRunTest, TextsOfRotatedScaledMirroredGlyphsGetTheirOwnBoxes) {
    BLOCK* glyphs[2] = {every_member_glyph(), every_member_glyph()};
    const Placing placings[] = {{1, 1, 0, 0},    {2.5, 2.5, 0, 0.7},  {-1.5, 1.5, 0, 0}, {1, -2, 0, 2.2},
                                {0.8, 1.3, 0.3, 0}, {-3, 2, 0.25, 4.0}, {0.01, 0.01, 0, 1}, {5000, 5000, 0, 0.3}};
    for (const Placing& p : placings)
        for (int k = 0; k < 12; ++k) placed(glyphs[k % 2], -1000.0 + 173.7 * k, 0.3 * k - 5e4 * (k % 3), p);
    expect_run_boxes_equal_each();
}

// Seeded random placings, each used by a text of eight characters at random
// insertion points.
TEST_F(MeasureRunTest, RandomTextsAgreeWithMeasuringEachInstance) {
    BLOCK* glyph = every_member_glyph();
    std::mt19937 rng(9702);
    std::uniform_real_distribution<double> scale(0.05, 40.0), slant(-0.5, 0.5), angle(0.0, 6.283), at(-3e3, 3e3);
    std::bernoulli_distribution flip(0.3);
    for (int t = 0; t < 60; ++t) {
        const Placing p{scale(rng) * (flip(rng) ? -1 : 1), scale(rng) * (flip(rng) ? -1 : 1),
                        flip(rng) ? slant(rng) : 0.0, angle(rng)};
        for (int k = 0; k < 8; ++k) placed(glyph, at(rng), at(rng), p);
    }
    expect_run_boxes_equal_each();
}

// Characters of texts at several placings met in turn, a character of each
// at a time (so the placing changes at every one and comes back), at
// insertion points of zero of either sign, near and far: every box has the
// bits measuring its instance alone gives, a zero's sign too.
TEST_F(MeasureRunTest, PlacingsMetInTurnGiveEachInstancesBoxToTheBit) {
    BLOCK* glyphs[2] = {every_member_glyph(), every_member_glyph()};
    const Placing placings[] = {{1, 1, 0, 0},      {1, 1, 0, 0.7},       {-2, 2, 0, 0},      {1, 1, 0.3, 0},
                                {1, 1, 0, M_PI},   {1, -1, 0, M_PI / 2}, {-1, -1, 0.2, 5.5}, {3, 3, 0, 0}};
    const double at[] = {0.0, -0.0, 12.5, -3e4};
    int k = 0;
    for (double x : at)
        for (double y : at)
            for (const Placing& p : placings) placed(glyphs[k++ % 2], x, y, p);
    const std::vector<std::array<float, 4>> each = measure_each_alone();
    MeasureRun run;
    size_t n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++n) {
        const INSERT* i = as_insert(e);
        ASSERT_EQ(run.measure(e), 1);
        EXPECT_EQ(std::memcmp(i->box, each[n].data(), sizeof i->box), 0)
            << "instance " << n << " at " << i->x << ", " << i->y << " angle " << i->angle << ": " << i->box[0] << " "
            << i->box[1] << " " << i->box[2] << " " << i->box[3] << " against " << each[n][0] << " " << each[n][1]
            << " " << each[n][2] << " " << each[n][3];
    }
}

// Definitions measured member by member: one with nothing in it, one holding
// an instance of another; and entities other than instances.
TEST_F(MeasureRunTest, EmptyAndNestedDefinitionsAndOtherEntities) {
    BLOCK* inner = every_member_glyph();
    BLOCK* outer = new_block(&block_list);
    INSERT* nested = new_insert(&outer->members, 2.0, 1.0, 0.5, 0.5, 0.0, 0.3);
    nested->block = inner;
    addref_block(inner);
    new_line_xy(&outer->members, 0, 0, 3, 0);
    BLOCK* empty = new_block(&block_list);
    for (int k = 0; k < 3; ++k) {
        placed(outer, 10.0 * k, 1.0, {2, 2, 0, 0.5});
        placed(empty, 10.0 * k, 1.0, {2, 2, 0, 0.5});
    }
    expect_run_boxes_equal_each();

    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PBEZ3(p, DPT{2, 0}, DPT{1, 3});
    ASSERT_EQ(measure_entity(p), 1);
    float want[4];
    std::copy(std::begin(p->box), std::end(p->box), want);
    std::fill(std::begin(p->box), std::end(p->box), 0.0f);
    MeasureRun run;
    ASSERT_EQ(run.measure(p), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->box[k], want[k]) << "corner " << k;
    free_enode(p);
    EXPECT_EQ(run.measure(nullptr), 0);
}

// Measuring four-point curves looks only at the flattened points that can
// be extreme; the extents must be those of every flattened point, to the
// last bit.  The oracle flattens each curve whole and takes every point.
struct CurveCase {
    DPT sp, ep, cp, cp2;
};

void oracle_add(DPT start, DPT ep, DPT cp, DPT cp2, const XFORM& x, int first, double* box) {
    DPT pts[128];
    DPT p[4] = {start, ep, cp, cp2};
    for (DPT& q : p) xform_apply_pt(q, &x, &q);
    const int n = bezier4_points_min20(p[0], p[1], p[2], p[3], pts, DRAWF_MEASURE);
    for (int i = first; i < n; ++i) {
        box[0] = pts[i].x < box[0] ? pts[i].x : box[0];
        box[1] = pts[i].y < box[1] ? pts[i].y : box[1];
        box[2] = pts[i].x > box[2] ? pts[i].x : box[2];
        box[3] = pts[i].y > box[3] ? pts[i].y : box[3];
    }
}

// The oracle's box of a definition of four-point curves and polylines of
// them, placed by x.
void oracle_members(const EHEAD& members, const XFORM& x, double* want) {
    want[0] = want[1] = 1e30;
    want[2] = want[3] = -1e30;
    for (const ENODE* m = members.first; m; m = m->next) {
        if (m->type == ET_BEZIER4) {
            const SNODE* g = as_seg(m);
            oracle_add(g->sp, g->ep, g->cp, g->cp2, x, 0, want);
            continue;
        }
        const PNODE* p = as_pline(m);
        DPT s;
        xform_apply_pt(p->sp, &x, &s);
        want[0] = std::min(want[0], s.x), want[1] = std::min(want[1], s.y);
        want[2] = std::max(want[2], s.x), want[3] = std::max(want[3], s.y);
        DPT start = p->sp;
        for (const ENODE* g = p->segs.first; g; g = g->next) {
            oracle_add(start, as_seg(g)->ep, as_seg(g)->cp, as_seg(g)->cp2, x, 1, want);
            start = as_seg(g)->ep;
        }
    }
}

// Curves that turn, loop, cusp, run straight along an axis, start or end
// with a tangent along an axis, are symmetric (a coordinate turning back at
// one place), tiny or far from the origin.
std::vector<CurveCase> special_curves() {
    return {
        {{0, 0}, {1, 0}, {0.3, 0.8}, {0.7, 0.8}},     {{0, 0}, {1, 0}, {1.2, 1}, {-0.2, 1}},
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}},             {{0, 0}, {0, 1}, {0, 0.3}, {0, 0.7}},
        {{0, 0}, {1, 0}, {0.3, 0}, {0.6, 0}},         {{0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {{0, 0}, {1, 1}, {0, 0.5}, {0.5, 1}},         {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
        {{0, 0}, {1, 0}, {0.5, 1}, {0.5, 1}},         {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{0, 0}, {0.5, 0}, {0.25, 0.1}, {0.25, -0.1}}, {{0, 0}, {3, 0}, {1, 1e-9}, {2, -1e-9}},
        {{1e4, 1e4}, {1e4 + 1e-3, 1e4}, {1e4 + 3e-4, 1e4 + 1e-3}, {1e4 + 7e-4, 1e4 - 1e-3}},
        {{0, 0}, {1, 0}, {1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 3}},
        {{-1, 0.5}, {1, 0.5}, {-1, -0.5}, {1, -0.5}}, {{0, 0}, {0, 0}, {1, 1}, {-1, 1}},
    };
}

std::vector<CurveCase> random_curves(std::mt19937& rng, int count) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> snap(0, 5);
    std::vector<CurveCase> v;
    for (int k = 0; k < count; ++k) {
        CurveCase c{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        // Control points often share a coordinate with an end, as outlines'
        // tangents along the axes make them.
        if (snap(rng) == 0) c.cp.x = c.sp.x;
        if (snap(rng) == 0) c.cp2.y = c.ep.y;
        if (snap(rng) == 0) c.cp.y = c.sp.y;
        if (snap(rng) == 0) c.cp2.x = c.ep.x;
        if (k % 3 == 0) {
            // Control values running one way in both coordinates, as most
            // outline curves have them (the snaps above may stop either end).
            double xs[4] = {c.sp.x, c.cp.x, c.cp2.x, c.ep.x}, ys[4] = {c.sp.y, c.cp.y, c.cp2.y, c.ep.y};
            std::sort(std::begin(xs), std::end(xs));
            std::sort(std::begin(ys), std::end(ys));
            if (k % 2) std::reverse(std::begin(ys), std::end(ys));
            c = CurveCase{{xs[0], ys[0]}, {xs[3], ys[3]}, {xs[1], ys[1]}, {xs[2], ys[2]}};
        }
        v.push_back(c);
    }
    return v;
}

double g_mm_per_px = 0.0;
double mm_per_px() { return g_mm_per_px; }

// One definition of polylines of curves and lone curves, placed by many
// instances; each instance's box and the extents are compared with the
// oracle's, and a polyline of the same curves measured unplaced.
TEST_F(MeasureRunTest, CurvesAreMeasuredByTheExtremesOfAllTheirFlattenedPoints) {
    std::mt19937 rng(9731);
    std::vector<CurveCase> curves = special_curves();
    const std::vector<CurveCase> more = random_curves(rng, 60);
    curves.insert(curves.end(), more.begin(), more.end());

    BLOCK* b = new_block(&block_list);
    b->code = 'S';
    addref_block(b);  // kept while the instances of each view scale go
    for (size_t k = 0; k < curves.size(); k += 4) {
        // A polyline chaining up to four curves, each from the last's end.
        const CurveCase& c0 = curves[k];
        PNODE* p = new_pline(&b->members, c0.sp, c0.sp);
        for (size_t j = k; j < std::min(k + 4, curves.size()); ++j) {
            const DPT d{p->ep.x - curves[j].sp.x, p->ep.y - curves[j].sp.y};
            const CurveCase& c = curves[j];
            CREAT_SET_PBEZ4(p, DPT{c.ep.x + d.x, c.ep.y + d.y}, DPT{c.cp.x + d.x, c.cp.y + d.y},
                            DPT{c.cp2.x + d.x, c.cp2.y + d.y});
        }
    }
    for (const CurveCase& c : curves) new_bezier4(&b->members, c.sp, c.ep, c.cp, c.cp2);

    std::uniform_real_distribution<double> scale(0.01, 300.0), slant(-0.5, 0.5), angle(0.0, 6.283), at(-2e4, 2e4);
    std::bernoulli_distribution flip(0.3);
    // No view scale (every curve at the finest flattening), then view
    // scales that flatten the placed curves at every count of steps.
    for (double view : {0.0, 1.0, 0.05, 0.002}) {
        g_mm_per_px = view;
        set_mm_per_px_fn(view > 0 ? &mm_per_px : nullptr);
        for (int t = 0; t < 40; ++t) {
            const double xs = scale(rng) * (flip(rng) ? -1 : 1), ys = scale(rng) * (flip(rng) ? -1 : 1);
            INSERT* i = new_insert(&draw_list, at(rng), at(rng), xs, t % 5 == 0 ? xs : ys,
                                   flip(rng) ? slant(rng) : 0.0, t % 7 == 0 ? 0.0 : angle(rng));
            i->block = b;
            addref_block(b);
            XFORM x;
            insert_xform(i, &x);
            double want[4];
            oracle_members(b->members, x, want);
            ASSERT_EQ(measure_entity(i), 1);
            const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(got[c], want[c]) << "view " << view << " instance " << t << " corner " << c;
        }
        expect_run_boxes_equal_each();
        ehead_free(&draw_list);
        ehead_init(&draw_list);

        // Unplaced: a polyline of every curve, each from the last's end.
        PNODE* p = new_pline(nullptr, curves[0].sp, curves[0].sp);
        double want[4] = {curves[0].sp.x, curves[0].sp.y, curves[0].sp.x, curves[0].sp.y};
        const XFORM identity{1, 0, 0, 1, 0, 0};
        for (const CurveCase& c : curves) {
            const DPT start = p->ep;
            const DPT d{start.x - c.sp.x, start.y - c.sp.y};
            const SNODE* g = CREAT_SET_PBEZ4(p, DPT{c.ep.x + d.x, c.ep.y + d.y}, DPT{c.cp.x + d.x, c.cp.y + d.y},
                                             DPT{c.cp2.x + d.x, c.cp2.y + d.y});
            oracle_add(start, g->ep, g->cp, g->cp2, identity, 1, want);
        }
        ASSERT_EQ(measure_entity(p), 1);
        const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], want[c]) << "view " << view << " polyline corner " << c;
        free_enode(p);
    }
    set_mm_per_px_fn(nullptr);
}

}  // namespace

namespace {

// The extents of every point a line flattens to, placed by x (none: as it
// stands), added to box.
void oracle_add_line(const ENODE* s, const XFORM* x, double* box) {
    DPT pts[4];
    const int n = entity_ops(s->type).flatten(s, as_seg(s)->sp, x, DRAWF_MEASURE, pts);
    for (int i = 0; i < n; ++i) {
        box[0] = std::min(box[0], pts[i].x);
        box[1] = std::min(box[1], pts[i].y);
        box[2] = std::max(box[2], pts[i].x);
        box[3] = std::max(box[3], pts[i].y);
    }
}

}  // namespace

// Lines alone and polylines of lines, unplaced and placed by seeded random
// placings: each box is that of every point the lines flatten to (and the
// polyline's start), to the bit.
TEST_F(MeasureRunTest, LinesAreMeasuredByEveryPointTheyFlattenTo) {
    std::mt19937 rng(9744);
    std::uniform_real_distribution<double> u(-5.0, 5.0), scale(0.01, 300.0), angle(0.0, 6.283), at(-2e4, 2e4);
    BLOCK* b = new_block(&block_list);
    b->code = 'L';
    for (int k = 0; k < 6; ++k) {
        PNODE* p = new_pline_xy(&b->members, u(rng), u(rng), 0, 0);
        p->ep = p->sp;
        for (int j = 0; j <= k; ++j) CREAT_SET_PLINE_XY(p, u(rng), u(rng));
        new_line_xy(&b->members, u(rng), u(rng), u(rng), u(rng));
    }
    auto to_float = [](const double* box, float* out) {
        for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(box[c]);
    };
    // Each polyline unplaced.
    for (ENODE* m = b->members.first; m; m = m->next) {
        if (m->type != ET_PLINE) continue;
        PNODE* p = as_pline(m);
        double box[4] = {p->sp.x, p->sp.y, p->sp.x, p->sp.y};
        for (ENODE* s = p->segs.first; s; s = s->next) oracle_add_line(s, nullptr, box);
        ASSERT_EQ(measure_entity(p), 1);
        float want[4];
        to_float(box, want);
        EXPECT_EQ(std::memcmp(p->box, want, sizeof want), 0);
    }
    // The definition placed.
    for (int t = 0; t < 40; ++t) {
        const Placing pl{scale(rng) * (t % 3 ? 1 : -1), scale(rng), t % 4 == 1 ? 0.25 : 0.0, angle(rng)};
        INSERT* i = placed(b, at(rng), at(rng), pl);
        XFORM x;
        insert_xform(i, &x);
        double box[4] = {1e30, 1e30, -1e30, -1e30};
        for (ENODE* m = b->members.first; m; m = m->next) {
            if (m->type == ET_PLINE) {
                DPT s0;
                xform_apply_pt(as_pline(m)->sp, &x, &s0);
                box[0] = std::min(box[0], s0.x), box[1] = std::min(box[1], s0.y);
                box[2] = std::max(box[2], s0.x), box[3] = std::max(box[3], s0.y);
                for (ENODE* s = as_pline(m)->segs.first; s; s = s->next) oracle_add_line(s, &x, box);
            } else {
                oracle_add_line(m, &x, box);
            }
        }
        float want[4];
        to_float(box, want);
        ASSERT_EQ(measure_entity(i), 1);
        EXPECT_EQ(std::memcmp(i->box, want, sizeof want), 0) << "placing " << t;
    }
    expect_run_boxes_equal_each();
}

namespace {

// A copy of a record, byte for byte, as kept glyphs are handed out.
ENODE* record_copy(const ENODE* e) {
    const int size = entity_size_table[e->type];
    ENODE* c = static_cast<ENODE*>(zalloc(size));
    std::memcpy(static_cast<void*>(c), e, static_cast<size_t>(size));
    c->prev = c->next = nullptr;
    return c;
}

// A copy of b's members in a new definition, each record as it stands.
BLOCK* copy_of(const BLOCK* b) {
    BLOCK* c = new_block(&block_list);
    c->code = b->code;
    for (const ENODE* m = b->members.first; m; m = m->next) {
        ENODE* r = record_copy(m);
        if (m->type == ET_PLINE) {
            ehead_init(&as_pline(r)->segs);
            for (const ENODE* s = as_pline(m)->segs.first; s; s = s->next) ehead_append(&as_pline(r)->segs, record_copy(s));
        }
        ehead_append(&c->members, r);
    }
    return c;
}

}  // namespace

// Boxes kept from an earlier run serve definitions of the very same shapes
// in a later one (the glyphs of the next drawing read), and only those: a
// definition differing in one coordinate of one curve's control point, in
// a polyline's start, a circle's radius, an arc's direction, or read at
// another view scale, gets the box measuring it gives, to the bit.
TEST_F(MeasureRunTest, BoxesKeptFromAnEarlierRunServeOnlyTheSameShapesAtTheSameScale) {
    measure_kept_boxes_clear();
    const Placing placings[] = {{4, 4, 0, 0}, {8, 8, 0, M_PI / 2}, {-3, 3, 0.2, 1.1}, {0.01, 0.01, 0, 0}};
    BLOCK* first = every_member_glyph();
    addref_block(first);  // kept while the instances of each run go
    auto place_all = [&](BLOCK* b) {
        for (const Placing& p : placings) placed(b, 17.0, -3.5, p);
    };
    place_all(first);
    expect_run_boxes_equal_each();
    const size_t kept = measure_kept_boxes_size();
    EXPECT_GE(kept, std::size(placings));

    // Changes to the copies' shapes, each in one place.
    std::vector<std::function<void(BLOCK*)>> changes = {
        [](BLOCK*) {},  // none: served from the kept boxes
        [](BLOCK* b) {
            for (ENODE* m = b->members.first; m; m = m->next)
                if (m->type == ET_BEZIER4) as_seg(m)->cp2.x += 0.75;
        },
        [](BLOCK* b) {
            PNODE* p = as_pline(b->members.first);
            p->sp.y -= 0.5;
            as_seg(p->segs.first)->sp = p->sp;
        },
        [](BLOCK* b) {
            for (ENODE* m = b->members.first; m; m = m->next)
                if (m->type == ET_CIRCLE) as_circle(m)->rad *= 4;
        },
        [](BLOCK* b) {
            for (ENODE* m = b->members.first; m; m = m->next)
                if (m->type == ET_ARC_CW) m->type = ET_ARC_CCW;
        },
    };
    for (size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE("change " + std::to_string(k));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        BLOCK* b = copy_of(first);
        changes[k](b);
        place_all(b);
        expect_run_boxes_equal_each();
        if (k == 0) { EXPECT_EQ(measure_kept_boxes_size(), kept) << "the same shapes are measured again"; }
    }
    // Another view scale: the curves flatten otherwise.
    const size_t before_view = measure_kept_boxes_size();
    g_mm_per_px = 0.05;
    set_mm_per_px_fn(&mm_per_px);
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    place_all(copy_of(first));
    expect_run_boxes_equal_each();
    EXPECT_GT(measure_kept_boxes_size(), before_view);
    set_mm_per_px_fn(nullptr);
    measure_kept_boxes_clear();
    EXPECT_EQ(measure_kept_boxes_size(), 0u);
}

namespace {

uint64_t bits_of(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// A polyline of curves starting at sp, each control point given relative
// to the curve's start.
PNODE* curve_pline(EHEAD* list, DPT sp, const std::vector<CurveCase>& curves) {
    PNODE* p = new_pline(list, sp, sp);
    for (const CurveCase& c : curves) {
        const DPT s = p->ep;
        CREAT_SET_PBEZ4(p, DPT{s.x + c.ep.x, s.y + c.ep.y}, DPT{s.x + c.cp.x, s.y + c.cp.y},
                        DPT{s.x + c.cp2.x, s.y + c.cp2.y});
    }
    return p;
}

}  // namespace

// Measuring starts from the ends of a list's lines and curves and passes by
// the curves well inside them: a glyph-like definition of many strokes
// inside a frame whose curves bulge past their ends (the extremes lie
// inside curves, not at ends), a square with loops from its middle past
// it, and frames of curves through zeros of either sign, measured unplaced
// and placed, give the extents of every flattened
// point in the order measuring meets them, to the bit (a zero's sign too).
TEST_F(MeasureRunTest, CurvesInsideTheEndsOfOthersAreMeasuredAsEveryPointGives) {
    std::mt19937 rng(9761);
    std::uniform_real_distribution<double> u(-0.05, 0.05), at(0.15, 0.85);
    const std::vector<CurveCase> bulging = {
        {{0, 0}, {1, 0}, {0.3, -0.2}, {0.7, -0.25}}, {{0, 0}, {0, 1}, {0.3, 0.2}, {0.2, 0.8}},
        {{0, 0}, {-1, 0}, {-0.2, 0.3}, {-0.8, 0.22}}, {{0, 0}, {0, -1}, {-0.25, -0.3}, {-0.3, -0.7}}};
    // Frames through zeros of minus sign and of plus sign.
    const std::vector<CurveCase> through_zero = {{{0, 0}, {-0.0, 1}, {-0.0, 0.3}, {-0.0, 0.6}},
                                                 {{0, 0}, {1, 0}, {0.3, 0}, {0.6, 0}},
                                                 {{0, 0}, {0, -1}, {0.0, -0.3}, {0.0, -0.6}}};
    // A square of straight curves, then loops from near its middle whose
    // control points reach past it: the extremes lie inside the loops of a
    // run of segments whose ends all lie well inside.
    std::vector<CurveCase> square_and_loops = {{{0, 0}, {1, 0}, {1.0 / 3, 0}, {2.0 / 3, 0}},
                                               {{0, 0}, {0, 1}, {0, 1.0 / 3}, {0, 2.0 / 3}},
                                               {{0, 0}, {-1, 0}, {-1.0 / 3, 0}, {-2.0 / 3, 0}},
                                               {{0, 0}, {0, -1}, {0, -1.0 / 3}, {0, -2.0 / 3}},
                                               {{0, 0}, {0.5, 0.5}, {0.2, 0.2}, {0.3, 0.3}}};
    for (int k = 0; k < 8; ++k)
        square_and_loops.push_back({{0, 0}, {0.01, 0.02}, {k % 2 ? 1.1 : -1.2, -0.3}, {0.4, k % 3 ? 1.3 : -0.9}});
    for (int variant = 0; variant < 4; ++variant) {
        BLOCK* b = new_block(&block_list);
        b->code = static_cast<uint16_t>('a' + variant);
        addref_block(b);
        EHEAD& m = b->members;
        if (variant < 2) {
            // Strokes first (met before the frame's extremes), then the frame,
            // then more strokes.
            for (int k = 0; k < 24; ++k) {
                if (k == (variant == 0 ? 12 : 0)) curve_pline(&m, DPT{0.0, 0.0}, bulging);
                std::vector<CurveCase> stroke;
                for (int j = 0; j < 9; ++j)
                    stroke.push_back({{0, 0}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}});
                curve_pline(&m, DPT{at(rng), at(rng) - 0.5}, stroke);
            }
        } else if (variant == 3) {
            curve_pline(&m, DPT{0.0, 0.0}, square_and_loops);
        } else {
            curve_pline(&m, DPT{-0.0, -0.0}, through_zero);
            curve_pline(&m, DPT{0.0, 0.0}, std::vector<CurveCase>(3, through_zero[0]));
            new_bezier4(&m, DPT{-0.0, 0.5}, DPT{-0.0, 0.2}, DPT{-0.0, 0.4}, DPT{-0.0, 0.3});
        }
        for (ENODE* e = m.first; e; e = e->next) {
            if (e->type != ET_PLINE) continue;
            // Unplaced, as each polyline stands (the frames' curves and nine
            // curves a stroke are polylines measuring starts from the ends of).
            const PNODE* p = as_pline(e);
            double want[4] = {p->sp.x, p->sp.y, p->sp.x, p->sp.y};
            const XFORM identity{1, 0, 0, 1, 0, 0};
            DPT start = p->sp;
            for (ENODE* g = p->segs.first; g; g = g->next) {
                oracle_add(start, as_seg(g)->ep, as_seg(g)->cp, as_seg(g)->cp2, identity, 1, want);
                start = as_seg(g)->ep;
            }
            ASSERT_EQ(measure_entity(e), 1);
            const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(bits_of(got[c]), bits_of(want[c])) << "variant " << variant << " corner " << c << ": "
                                                             << got[c] << " against " << want[c];
        }
        for (double view : {0.0, 0.01}) {
            g_mm_per_px = view;
            set_mm_per_px_fn(view > 0 ? &mm_per_px : nullptr);
            measure_kept_boxes_clear();
            for (const Placing& pl : {Placing{1, 1, 0, 0}, Placing{4, 4, 0, 1.5707963267948966},
                                      Placing{-3, 2, 0.2, 0.4}, Placing{250, 250, 0, 3.0}}) {
                INSERT* i = placed(b, 10.0, -3.0, pl);
                XFORM x;
                insert_xform(i, &x);
                double want[4];
                oracle_members(m, x, want);
                ASSERT_EQ(measure_entity(i), 1);
                const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(got[c], want[c]) << "variant " << variant << " view " << view << " corner " << c;
            }
            // The run measures from the definition's box at each placing.
            expect_run_boxes_equal_each();
            ehead_free(&draw_list);
            ehead_init(&draw_list);
        }
        set_mm_per_px_fn(nullptr);
    }
}

namespace {

// A closed outline of n four-point curves around an ellipse (every end a
// corner of the ends' hull), starting at angle a0.
void ellipse_outline(EHEAD* list, DPT c, double rx, double ry, int n, double a0) {
    auto at = [&](double a) { return DPT{c.x + rx * std::cos(a), c.y + ry * std::sin(a)}; };
    const double step = 2.0 * M_PI / n, k = 4.0 / 3.0 * std::tan(step / 4.0);
    PNODE* p = new_pline(list, at(a0), at(a0));
    for (int j = 0; j < n; ++j) {
        const double a = a0 + j * step, b = a + step;
        const DPT s = at(a), e = at(b);
        const DPT cp{s.x - k * rx * std::sin(a), s.y + k * ry * std::cos(a)};
        const DPT cp2{e.x + k * rx * std::sin(b), e.y - k * ry * std::cos(b)};
        CREAT_SET_PBEZ4(p, e, cp, cp2);
    }
    p->flags |= EF_CLOSED;
}

// Measures every instance alone, then as a run, and compares the extents
// each leaves, to the bit (instances at the origin, where placing a point
// adds nothing to its linear part's sum).
void expect_run_extents_equal_each(const char* what) {
    std::vector<std::array<double, 4>> each;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        ASSERT_EQ(measure_entity(e), 1);
        each.push_back({ext_min_x, ext_min_y, ext_max_x, ext_max_y});
    }
    MeasureRun run;
    size_t k = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++k) {
        const INSERT* i = as_insert(e);
        ASSERT_EQ(run.measure(e), 1);
        const double got[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(bits_of(got[c]), bits_of(each[k][static_cast<size_t>(c)]))
                << what << ": instance " << k << " scale " << i->xscale << ", " << i->yscale << " slant " << i->slant
                << " angle " << i->angle << " corner " << c << ": " << got[c] << " against " << each[k][c];
    }
}

}  // namespace

// Measuring a definition at a placing starts from the placed ends furthest
// along the axes and diagonals rather than from every end: round outlines
// whose every end is furthest along some direction, outlines of lines with
// many ends along their sides and at the same place, strokes and lone lines
// and curves beside polylines, ends far out, and a definition holding a
// circle (measured without a start), each placed
// at many sizes, angles and slants, mirrored, with and without a view
// scale, leave the extents measuring each instance alone leaves, to the bit,
// and its box.
TEST_F(MeasureRunTest, DefinitionsPlacedAtAnyAngleAreMeasuredFromTheirFurthestEnds) {
    struct Shape {
        const char* what;
        std::function<void(EHEAD*)> make;
    };
    std::mt19937 rng(9797);
    std::uniform_real_distribution<double> u(-0.05, 0.05), in(0.2, 0.8);
    auto strokes = [&](EHEAD* m, int count) {
        for (int k = 0; k < count; ++k) {
            std::vector<CurveCase> stroke;
            for (int j = 0; j < 7; ++j) stroke.push_back({{0, 0}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}});
            curve_pline(m, DPT{in(rng), in(rng)}, stroke);
        }
    };
    const Shape shapes[] = {
        {"round outlines", [&](EHEAD* m) {
             ellipse_outline(m, DPT{0.5, 0.5}, 0.5, 0.45, 16, 0.1);
             ellipse_outline(m, DPT{0.5, 0.5}, 0.3, 0.25, 12, 0.0);
             strokes(m, 6);
         }},
        {"lines with ends along their sides", [&](EHEAD* m) {
             PNODE* p = new_pline_xy(m, 0.0, 0.0, 0.0, 0.0);
             for (int k = 1; k <= 8; ++k) CREAT_SET_PLINE_XY(p, k / 8.0, 0.0);
             for (int k = 1; k <= 8; ++k) CREAT_SET_PLINE_XY(p, 1.0, k / 8.0);
             CREAT_SET_PLINE_XY(p, 1.0, 1.0);  // an end at the same place
             CREAT_SET_PBEZ4(p, DPT{0.0, 1.0}, DPT{0.7, 1.3}, DPT{0.3, 1.2});
             for (int k = 7; k >= 0; --k) CREAT_SET_PLINE_XY(p, 0.0, k / 8.0);
             strokes(m, 4);
         }},
        {"lone lines and curves", [&](EHEAD* m) {
             strokes(m, 3);
             new_line_xy(m, -0.4, 0.1, 0.2, 1.3);
             new_bezier4(m, DPT{1.0, 0.0}, DPT{1.5, 0.9}, DPT{1.6, -0.2}, DPT{1.1, 0.7});
             new_line_xy(m, 0.3, -0.6, 0.3, -0.6);
             strokes(m, 3);
         }},
        {"ends far out", [&](EHEAD* m) {
             std::vector<CurveCase> far = {{{0, 0}, {1e160, 0}, {3e159, -2e159}, {7e159, 1e159}},
                                           {{0, 0}, {0, 1e160}, {3e159, 2e159}, {-1e159, 6e159}},
                                           {{0, 0}, {-1e160, -1e160}, {-4e159, 2e159}, {-8e159, -3e159}}};
             curve_pline(m, DPT{0.0, 0.0}, far);
             strokes(m, 3);
         }},
        {"a circle among curves", [&](EHEAD* m) {
             ellipse_outline(m, DPT{0.5, 0.5}, 0.5, 0.5, 8, 0.3);
             new_circle_xy(m, 0.9, 0.9, 0.3);
             strokes(m, 3);
         }},
    };
    std::uniform_real_distribution<double> scale(0.02, 200.0), slant(-0.5, 0.5), angle(0.0, 6.283), at(-5e3, 5e3);
    std::bernoulli_distribution flip(0.3);
    for (const Shape& s : shapes) {
        BLOCK* b = new_block(&block_list);
        b->code = 'R';
        addref_block(b);
        s.make(&b->members);
        for (double view : {0.0, 0.01}) {
            g_mm_per_px = view;
            set_mm_per_px_fn(view > 0 ? &mm_per_px : nullptr);
            measure_kept_boxes_clear();
            for (int t = 0; t < 48; ++t) {
                const double xs = scale(rng) * (flip(rng) ? -1 : 1);
                const Placing p{xs, t % 4 == 0 ? xs : scale(rng) * (flip(rng) ? -1 : 1), flip(rng) ? slant(rng) : 0.0,
                                t % 6 == 0 ? M_PI / 2 * (t % 4) : angle(rng)};
                placed(b, 0.0, 0.0, p);
            }
            expect_run_extents_equal_each(s.what);
            // And the stored boxes of instances anywhere.
            for (ENODE* e = draw_list.first; e; e = e->next) {
                as_insert(e)->x = at(rng);
                as_insert(e)->y = at(rng);
            }
            expect_run_boxes_equal_each();
            ehead_free(&draw_list);
            ehead_init(&draw_list);
        }
        set_mm_per_px_fn(nullptr);
    }
}

// Many definitions at many placings, met in turn and then again: the
// boxes a run keeps (hundreds of definitions and placings, past what the
// run first makes room for) are found again for each one's instances and
// never for another's, and so are those kept for the next run.
TEST_F(MeasureRunTest, ManyDefinitionsAtManyPlacingsEachGetTheirOwnBoxes) {
    measure_kept_boxes_clear();
    std::vector<BLOCK*> glyphs;
    for (int k = 0; k < 45; ++k) {
        BLOCK* b = new_block(&block_list);
        b->code = static_cast<uint16_t>(0xA440 + k);
        PNODE* p = new_pline_xy(&b->members, 0.0, 0.0, 0.0, 0.0);
        CREAT_SET_PLINE_XY(p, 0.5 + 0.01 * k, 0.0);
        CREAT_SET_PBEZ4_XY(p, 0.1 * (k % 7), 1.0, 0.9, 0.2 + 0.02 * k, -0.3, 0.8);
        new_bezier4_xy(&b->members, 0.2, 0.2, 0.6, 0.3 + 0.01 * k, 0.4, -0.2, 0.1, 0.9);
        glyphs.push_back(b);
    }
    std::vector<Placing> placings;
    for (int k = 0; k < 30; ++k) placings.push_back({1.0 + 0.25 * (k % 5), 1.0 + 0.5 * (k % 3), 0.0, 0.4 * k});
    for (int round = 0; round < 2; ++round)
        for (size_t p = 0; p < placings.size(); ++p)
            for (size_t g = 0; g < glyphs.size(); ++g)
                placed(glyphs[(g * 7 + p + static_cast<size_t>(round)) % glyphs.size()], 3.0 * static_cast<double>(g),
                       -2.0 * static_cast<double>(p), placings[(p + static_cast<size_t>(round) * 11) % placings.size()]);
    expect_run_boxes_equal_each();
    // Every definition met at every placing, each kept once.
    EXPECT_EQ(measure_kept_boxes_size(), glyphs.size() * placings.size());
    // The next run finds them all kept.
    expect_run_boxes_equal_each();
    EXPECT_EQ(measure_kept_boxes_size(), glyphs.size() * placings.size());
    measure_kept_boxes_clear();
}

// A long outline kept from an earlier run serves its very same copies, and
// none differing in one control point of any one of its curves, wherever
// along its words that lies.
TEST_F(MeasureRunTest, KeptBoxesOfALongOutlineServeNoCopyDifferingInAnyOneCurve) {
    measure_kept_boxes_clear();
    constexpr int kCurves = 40;
    const Placing placing{4, 4, 0, 0};
    BLOCK* first = new_block(&block_list);
    addref_block(first);  // kept while the instances of each run go
    ellipse_outline(&first->members, DPT{0.5, 0.5}, 0.5, 0.4, kCurves, 0.1);
    placed(first, 3.0, 1.0, placing);
    expect_run_boxes_equal_each();
    const size_t kept = measure_kept_boxes_size();
    for (int j = -1; j < kCurves; ++j) {
        SCOPED_TRACE("curve " + std::to_string(j));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        BLOCK* b = copy_of(first);
        ENODE* s = as_pline(b->members.first)->segs.first;
        for (int k = 0; k < j; ++k) s = s->next;
        // Pulled well out, so the outline's box grows with it.
        if (j >= 0) as_seg(s)->cp.x += 2.0 + 0.01 * j;
        placed(b, 3.0, 1.0, placing);
        expect_run_boxes_equal_each();
        if (j < 0) {
            EXPECT_EQ(measure_kept_boxes_size(), kept) << "the same shape is measured again";
        }
    }
    measure_kept_boxes_clear();
}

// Definitions whose shapes came with a number (copies of a kept glyph's)
// keep their boxes under it, apart from shapes kept by their coordinates in
// the same table: equal shapes under other numbers, other shapes under
// their own, and as many definitions kept by their coordinates as the
// numbers given run to, each get the boxes measuring each instance alone
// gives, in this run and the next.
TEST_F(MeasureRunTest, ShapesGivenANumberKeepTheirBoxesUnderItAlone) {
    measure_kept_boxes_clear();
    const Placing placings[] = {{4, 4, 0, 0}, {8, 8, 0, M_PI / 2}, {-3, 3, 0.2, 1.1}};
    BLOCK* glyph = every_member_glyph();
    addref_block(glyph);  // kept while the instances of each run go
    auto changed = [&]() {
        BLOCK* b = copy_of(glyph);
        for (ENODE* m = b->members.first; m; m = m->next)
            if (m->type == ET_BEZIER4) as_seg(m)->cp2.x += 0.75;
        return b;
    };
    const uint64_t same = measure_shapes_number(), twin = measure_shapes_number(), other = measure_shapes_number();
    EXPECT_NE(same, 0u);
    EXPECT_LT(same, twin);
    EXPECT_LT(twin, other);
    ASSERT_LT(other, 20000u);
    // Definitions kept by their coordinates, numbered in the table past
    // every number given above.
    std::vector<BLOCK*> plain;
    for (uint64_t k = 0; k < other + 3; ++k) {
        BLOCK* b = new_block(&block_list);
        addref_block(b);
        const double v = 0.001 * static_cast<double>(k);
        new_line_xy(&b->members, 0.0, 0.0, 1.0 + v, 2.0);
        new_bezier4_xy(&b->members, 0.0, 0.0, 1.0, 0.0, -0.5 - v, 0.7, 1.5, 0.4 + v);
        plain.push_back(b);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        const size_t kept = measure_kept_boxes_size();
        BLOCK* const numbered[] = {copy_of(glyph), copy_of(glyph), changed()};
        const uint64_t numbers[] = {same, twin, other};
        BLOCK* unnumbered = copy_of(glyph);
        double y = 0.0;
        for (const Placing& p : placings) {
            y += 5.0;
            for (BLOCK* b : plain) placed(b, 1.0, y, p);
            for (BLOCK* b : numbered) placed(b, -2.0, y, p);
            placed(unnumbered, 4.0, y, p);
        }
        expect_run_boxes_equal_each([&](MeasureRun& run) {
            for (size_t k = 0; k < std::size(numbers); ++k) run.same_shapes(numbered[k], numbers[k]);
        });
        if (round == 0) {
            // One box for each number and placing, for the copy kept by
            // its coordinates, and for each other definition.
            EXPECT_EQ(measure_kept_boxes_size(), (3 + 1 + plain.size()) * std::size(placings));
        } else {
            EXPECT_EQ(measure_kept_boxes_size(), kept) << "every box found kept";
        }
    }
    measure_kept_boxes_clear();
}

// Definitions of lines and four-point curves placed at sizes a power of
// two apart (upright, turned, slanted, mirrored, stretched, with zeros of
// either sign among their points and among the placings' parts), met
// larger and smaller in turn, in a window where their curves flatten into
// the fewest steps, in one where the larger sizes ask for more, and with
// no view: every instance's box is the one measuring it alone gives, to
// the bit.
TEST_F(MeasureRunTest, PlacingsAPowerOfTwoApartGiveEachInstancesBoxToTheBit) {
    std::vector<BLOCK*> defs;
    {
        // Round, its extremes inside its curves, with a lone line and curve.
        BLOCK* b = new_block(&block_list);
        ellipse_outline(&b->members, DPT{0.5, 0.45}, 0.5, 0.4, 4, 0.3);
        new_line_xy(&b->members, 0.1, 0.2, 0.9, -0.1);
        new_bezier4_xy(&b->members, 0.0, 0.9, 1.0, 0.9, 0.2, 1.3, 0.7, 1.25);
        defs.push_back(b);
        // Through zeros of either sign.
        b = new_block(&block_list);
        PNODE* p = new_pline_xy(&b->members, -0.0, 0.5, -0.0, 0.5);
        CREAT_SET_PBEZ4_XY(p, 0.0, -0.5, -0.6, 0.3, 0.5, -0.3);
        CREAT_SET_PLINE_XY(p, 0.7, -0.0);
        CREAT_SET_PBEZ4_XY(p, -0.0, 0.5, 0.9, 0.6, -0.0, 0.8);
        new_line_xy(&b->members, -0.0, -0.0, 0.0, 0.25);
        defs.push_back(b);
        // Strokes of lines.
        b = new_block(&block_list);
        p = new_pline_xy(&b->members, 0.1, 0.1, 0.1, 0.1);
        for (int k = 1; k < 9; ++k) CREAT_SET_PLINE_XY(p, 0.1 + 0.1 * k, 0.1 + 0.3 * (k % 3));
        defs.push_back(b);
    }
    for (BLOCK* b : defs) addref_block(b);  // kept while the instances of each run go
    const Placing shapes[] = {{1, 1, 0, 0},  {1, 1, 0, M_PI / 2}, {1, 1, 0.2, 1.1},
                              {-1, 1, 0, 0}, {1, 0.5, 0, 0.3},    {1, 1, -0.0, 0}};
    const double sizes[] = {2, 0.5, 8, 1, 4, 2};
    for (double view : {0.6, 0.01, 0.0}) {
        SCOPED_TRACE("view " + std::to_string(view));
        measure_kept_boxes_clear();
        g_mm_per_px = view;
        set_mm_per_px_fn(view > 0 ? &mm_per_px : nullptr);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        double y = 0.0;
        for (double size : sizes)
            for (const Placing& p : shapes) {
                y += 3.0;
                for (BLOCK* b : defs) placed(b, 1.5, y, Placing{p.xs * size, p.ys * size, p.slant, p.angle});
            }
        const std::vector<std::array<float, 4>> each = measure_each_alone();
        MeasureRun run;
        size_t k = 0;
        for (ENODE* e = draw_list.first; e; e = e->next, ++k) {
            const INSERT* i = as_insert(e);
            EXPECT_EQ(run.measure(e), 1);
            EXPECT_EQ(std::memcmp(i->box, each[k].data(), sizeof i->box), 0)
                << "instance " << k << " scale " << i->xscale << ", " << i->yscale << " slant " << i->slant
                << " angle " << i->angle << ": " << i->box[0] << " " << i->box[1] << " " << i->box[2] << " "
                << i->box[3] << " against " << each[k][0] << " " << each[k][1] << " " << each[k][2] << " "
                << each[k][3];
        }
    }
    set_mm_per_px_fn(nullptr);
    measure_kept_boxes_clear();
}
