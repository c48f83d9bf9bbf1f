/*
 * Checks how drawing entities are transformed, copied, measured, flattened into points and
 * converted between curves, arcs, circles and polylines. Expected values are worked out by hand or
 * by dense sampling, apart from the code under test. Much of the state is global: the drawing and
 * block lists, the selection lists, the layer table, the running extents and the copy limit.
 * Several tests leave entities in draw_list and others count on its being empty, so the lists must
 * be empty when a test starts. Function hooks set by a test are put back to null at its end.
 */
#include "core/transform.h"
#include "core/transform_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The default tolerance suits results computed in doubles; callers widen it where a rotation has
// passed through a float.
void expect_pt(DPT p, double x, double y, double eps = 1e-9) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
}

// Lower corner, then upper corner: the order of the entities' own box[4] and of the outputs of the
// ext_of functions.
struct Box {
    double x0, y0, x1, y1;
};

// Reads the running extents as they stand; without an ext_reset before the additions, earlier
// geometry is still in them.
Box ext_box() { return {ext_min_x, ext_min_y, ext_max_x, ext_max_y}; }

void expect_box(Box b, double x0, double y0, double x1, double y1, double eps = 1e-9) {
    EXPECT_NEAR(b.x0, x0, eps);
    EXPECT_NEAR(b.y0, y0, eps);
    EXPECT_NEAR(b.x1, x1, eps);
    EXPECT_NEAR(b.y1, y1, eps);
}

XFORM identity() {
    XFORM x;
    xform_identity(&x);
    return x;
}

XFORM scale_xy(double sx, double sy) {
    XFORM x = identity();
    x.a = sx;
    x.d = sy;
    return x;
}

// Bounded by the list's count as well as by its links, so a count that is too small shows up as
// missing nodes.
std::vector<ENODE*> nodes(const EHEAD& h) {
    std::vector<ENODE*> v;
    ENODE* e = h.first;
    for (int i = 0; i < h.no && e; ++i, e = e->next) v.push_back(e);
    return v;
}

// ---------------------------------------------------------------------------
// Transforms.

TEST(XformEnode, MirroredArcSwapsDirection) {
    // Clockwise from the top to the right, the quarter passes 45 degrees. Mirrored in the x axis
    // it runs from (0, -1) to (1, 0) past -45 degrees, which is counter-clockwise: the ends keep
    // their order and the type has to change.
    SNODE* a = new_arc_xy(nullptr, ET_ARC_CW, 0, 1, 1, 0, 0, 0);
    XFORM m = identity();
    xform_mirror_x(&m);
    EXPECT_EQ(xform_enode(a, &m, 1), 0);
    EXPECT_EQ(a->type, ET_ARC_CCW);
    expect_pt(a->sp, 0, -1);
    expect_pt(a->ep, 1, 0);
    expect_pt(a->cp, 0, 0);
    // Without the mirror flag the type stays.
    xform_enode(a, &m, 0);
    // The second call did mirror the points again. The direction follows the flag and not the
    // matrix, so a caller must pass the two in agreement.
    EXPECT_EQ(a->type, ET_ARC_CCW);
    EXPECT_EQ(xform_enode(nullptr, &m, 0), 1);
    free_enode(a);
}

TEST(XformEnode, CircleRadiusFollowsX) {
    CNODE* c = new_circle_xy(nullptr, 1, 1, 3);
    XFORM s = scale_xy(2, 1);
    xform_enode(c, &s, 0);
    expect_pt(c->cp, 2, 1);
    // The radius takes the x scale, 3 * 2 = 6, though y is not scaled at all. A circle under
    // uneven scales keeps its true shape by way of xform_copy_enode with the distorted flag, which
    // makes curves of it.
    EXPECT_DOUBLE_EQ(c->rad, 6.0);
    // A rotation keeps the radius.
    XFORM r = identity();
    xform_rotate(0.7, &r);
    xform_enode(c, &r, 0);
    // The radius has to come from the length of the transformed x axis: the matrix entry a alone
    // is cos 0.7 here and would give about 4.59.
    EXPECT_NEAR(c->rad, 6.0, 1e-12);
    free_enode(c);
}

TEST(XformEnode, EveryTypeMovesItsPoints) {
    EHEAD h{};
    SNODE* line = new_line_xy(&h, 0, 0, 1, 0);
    SNODE* pt = new_point_xy(&h, 2, 2);
    SNODE* b3 = new_bezier3_xy(&h, 0, 0, 2, 0, 1, 1);
    SNODE* b4 = new_bezier4_xy(&h, 0, 0, 3, 0, 1, 1, 2, 1);
    PNODE* pl = new_pline_xy(&h, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(pl, 1, 0);
    CREAT_SET_PARC_XY(pl, ET_ARC_CW, 1, 2, 1, 1);
    INSERT* ins = new_insert(&h, 5, 5, 1, 1, 0, 0.5);
    XFORM t = identity();
    xform_translate(10, 20, &t);
    // Six entities are counted, the polyline as one whatever its number of segments. The last
    // argument is the turn added to the angle of an instance; the matrix here is a plain move.
    EXPECT_EQ(xform_ehead(&h, &t, 0, 2 * kPi - 0.25), 6);
    expect_pt(line->ep, 11, 20);
    expect_pt(pt->sp, 12, 22);
    expect_pt(b3->cp, 11, 21);
    expect_pt(b4->cp2, 12, 21);
    expect_pt(pl->sp, 10, 20);
    expect_pt(pl->ep, 11, 22);
    expect_pt(as_seg(pl->segs.last)->cp, 11, 21);
    EXPECT_DOUBLE_EQ(ins->x, 15);
    EXPECT_DOUBLE_EQ(ins->y, 25);
    // 0.5 + 2 pi - 0.25 is brought back into [0, 2 pi).
    EXPECT_NEAR(ins->angle, 0.25, 1e-5);
    ehead_free(&h);
}

// A placement turns the drawing over exactly when its determinant is
// negative: one negative scale, in whatever turn or slant; two negative
// scales are a half turn.  The copy of a block's arc through a reference's
// placement, as every copying road makes it, then runs through the placed
// middle of the arc, whether the placement keeps circles round (an arc
// with its direction) or stretches them (curves mapped point by point).
TEST(MakePlaceXform, TheMirrorFlagIsTheSignOfTheDeterminant) {
    // mirrored is 1 when xs and ys differ in sign. Slant and angle do not enter into it, since a
    // shear and a turn both have determinant 1.
    struct Case {
        double xs, ys, slant, angle;
        int mirrored;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0},      {-1, 1, 0, 0, 1},      {1, -1, 0, 0, 1},        {-1, -1, 0, 0, 0},
        {2, -2, 0, 0.7, 1},   {-2, -2, 0, 2.1, 0},   {-1, 1, 0, kPi, 1},      {60, 15, 0, 0.35, 0},
        {60, -15, 0, 0.35, 1}, {-60, -15, 0, 4.0, 0}, {1.5, -0.5, 0.3, 1.2, 1}, {-1.5, -0.5, -0.3, 5.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xs) + " by " + std::to_string(c.ys) + " turned " + std::to_string(c.angle));
        XFORM x;
        // Starts at a value that is neither answer, so an output left unwritten is noticed.
        int mirrored = -1;
        make_place_xform(50, 50, c.xs, c.ys, c.slant, c.angle, &x, &mirrored);
        EXPECT_EQ(mirrored, c.mirrored);
        INSERT* i = new_insert(nullptr, 50, 50, c.xs, c.ys, c.slant, c.angle);
        // The same placement, this time from the fields stored in the instance; both ways must
        // agree on the flag.
        EXPECT_EQ(insert_xform(i, &x), c.mirrored);
        insert_check_shape(i);
        // insert_check_shape decides whether the placement keeps circles round. The copy below
        // needs this to choose between an arc and a polyline of curves.
        const int distorted = (i->flags & EF_DISTORTED) ? 1 : 0;
        free_enode(i);
        // The block's arc about (10,5) of radius 4 from 20 to 160 degrees,
        // its middle at (10,9), placed here by hand.
        EHEAD members, out;
        ehead_init(&members);
        ehead_init(&out);
        const double a0 = 20 * kPi / 180, a1 = 160 * kPi / 180;
        new_arc(&members, ET_ARC_CCW, DPT{10 + 4 * std::cos(a0), 5 + 4 * std::sin(a0)},
                DPT{10 + 4 * std::cos(a1), 5 + 4 * std::sin(a1)}, DPT{10, 5});
        // The placement written out a second time, without the matrix: scale, then shear x by
        // tan(slant) times the scaled y, then turn, then move to (50, 50). Another order would
        // give different points once slant and angle are both non-zero.
        auto place = [&](DPT p) {
            const double u = c.xs * p.x + std::tan(c.slant) * c.ys * p.y, v = c.ys * p.y;
            return DPT{50 + std::cos(c.angle) * u - std::sin(c.angle) * v, 50 + std::sin(c.angle) * u + std::cos(c.angle) * v};
        };
        ASSERT_EQ(xform_copy_ehead(&members, &x, c.mirrored, distorted, &out), 0);
        ASSERT_EQ(out.no, 1);
        // The arc's middle is at (20 + 160) / 2 = 90 degrees, so (10, 9); (10, 1) lies opposite it
        // on the full circle. A copy with the wrong direction would run through the second point
        // instead of the first.
        const DPT want = place(DPT{10, 9}), away = place(DPT{10, 1});
        // Points along the copy (an arc, or a polyline of curves).
        std::vector<DPT> along;
        const ENODE* e = out.first;
        if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
            const SNODE* s = as_seg(e);
            const double r = std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y);
            // atan2 gives both angles within one turn, which says nothing of the way round. The
            // end angle is moved by whole turns until it lies after the start in the arc's own
            // direction, and the samples then follow the real sweep.
            double b0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x), b1 = std::atan2(s->ep.y - s->cp.y, s->ep.x - s->cp.x);
            if (e->type == ET_ARC_CW) {
                while (b1 >= b0) b1 -= 2 * kPi;
            } else {
                while (b1 <= b0) b1 += 2 * kPi;
            }
            for (int k = 0; k <= 1000; ++k)
                along.push_back(DPT{s->cp.x + r * std::cos(b0 + (b1 - b0) * k / 1000), s->cp.y + r * std::sin(b0 + (b1 - b0) * k / 1000)});
        } else {
            ASSERT_EQ(e->type, ET_PLINE);
            // The walk takes a segment's start from the end of the one before, beginning with the
            // polyline's own start point.
            DPT start = as_pline(e)->sp;
            for (const ENODE* g = as_pline(e)->segs.first; g; g = g->next) {
                ASSERT_EQ(g->type, ET_BEZIER3);
                const SNODE* s = as_seg(g);
                for (int k = 0; k <= 100; ++k) {
                    const double t = k / 100.0, u = 1 - t;
                    along.push_back(DPT{u * u * start.x + 2 * u * t * s->cp.x + t * t * s->ep.x,
                                        u * u * start.y + 2 * u * t * s->cp.y + t * t * s->ep.y});
                }
                start = s->ep;
            }
        }
        double near_want = 1e30, near_away = 1e30;
        for (const DPT& p : along) {
            near_want = std::min(near_want, std::hypot(p.x - want.x, p.y - want.y));
            near_away = std::min(near_away, std::hypot(p.x - away.x, p.y - away.y));
        }
        // The allowance grows with the larger scale, 0.6 for the placement of 60 by 15, as the
        // sampling gaps and the error of the curves grow with it too.
        EXPECT_LT(near_want, 0.01 * std::max(std::fabs(c.xs), std::fabs(c.ys)));
        EXPECT_GT(near_away, 1.0);
        ehead_free(&members);
        ehead_free(&out);
    }
}

TEST(MakePlaceXform, ScaleSlantRotateTranslate) {
    XFORM x;
    int mirrored = -1;
    // The slant is given as an angle and acts through its tangent, so atan(0.5) makes a shear of
    // exactly one half.
    make_place_xform(10, 20, 2, 3, std::atan(0.5), kPi / 2, &x, &mirrored);
    EXPECT_EQ(mirrored, 0);
    DPT p;
    xform_apply(1, 1, &x, &p);
    // (1,1) -> scaled (2,3) -> sheared (2 + 0.5*3, 3) = (3.5, 3) -> rotated (-3, 3.5) -> moved.
    expect_pt(p, 7, 23.5);
    make_place_xform(0, 0, -1, 1, 0, 0, &x, &mirrored);
    EXPECT_EQ(mirrored, 1);
    INSERT* i = new_insert(nullptr, 1, 2, -2, 2, 0, 0);
    EXPECT_EQ(insert_xform(i, &x), 1);
    // (1, 0) scaled by -2 is (-2, 0), and moved by (1, 2) it is (-1, 2).
    xform_apply(1, 0, &x, &p);
    expect_pt(p, -1, 2);
    free_enode(i);
}

// A dimension with two parts and a typed text.
DIMENSION* make_dimension(int kind, const char* text) {
    DIMENSION* d = zalloc_rec<DIMENSION>();
    d->type = ET_DIMENSION;
    d->flags = EF_CLOSED | (static_cast<uint32_t>(kind) << EF_DIM_KIND_SHIFT);
    d->pts[0] = {0, 0};
    d->pts[1] = {10, 0};
    d->pts[2] = {5, 5};
    d->pts[3] = {7, 7};
    if (text) {
        d->text = static_cast<char*>(zalloc(static_cast<long>(std::strlen(text) + 1)));
        std::strcpy(d->text, text);
    }
    new_line_xy(&d->parts, 0, 5, 10, 5);
    new_line_xy(&d->parts, 0, 0, 0, 6);
    return d;
}

int g_builds = 0;
// Counts the calls and builds nothing, so a test sees whether a rebuild was asked for without the
// parts changing.
int count_build(DIMENSION*) { return ++g_builds; }

TEST(XformDimension, TextKeptOrRebuilt) {
    struct Case {
        int kind;
        bool rotate;
        bool text_kept;
    };
    // Moving keeps the typed text for kinds 1 and 7. Turning drops it for kinds 1 and 3, while
    // kind 7 keeps it even then.
    const Case cases[] = {{1, false, true}, {1, true, false}, {3, true, false}, {7, true, true}, {7, false, true}};
    set_dimension_build_fn(&count_build);
    for (const Case& c : cases) {
        g_builds = 0;
        DIMENSION* d = make_dimension(c.kind, "12.5");
        XFORM x = identity();
        if (c.rotate) xform_rotate(kPi / 2, &x);
        xform_translate(1, 2, &x);
        xform_enode(d, &x, 0);
        EXPECT_EQ(d->text != nullptr, c.text_kept) << c.kind << " " << c.rotate;
        // The builder is asked once per transform, whether or not the text was kept.
        EXPECT_EQ(g_builds, 1);
        // The turn was put into the matrix before the move: (10, 0) goes to (0, 10) and then to
        // (1, 12). The other order would turn the move as well.
        if (c.rotate) expect_pt(d->pts[1], 1, 12);
        else expect_pt(d->pts[1], 11, 2);
        free_enode(d);
    }
    // The hook is global. It is taken out here both for the case below and for the tests that
    // follow.
    set_dimension_build_fn(nullptr);
    // Without a builder the parts follow the points and the box is refreshed.
    DIMENSION* d = make_dimension(1, nullptr);
    XFORM t = identity();
    xform_translate(100, 0, &t);
    xform_enode(d, &t, 0);
    expect_pt(as_seg(d->parts.first)->sp, 100, 5);
    EXPECT_FLOAT_EQ(d->box[0], 100.0f);
    EXPECT_FLOAT_EQ(d->box[3], 6.0f);
    free_enode(d);
}

TEST(XformSelected, TransformsClearsStateAndRefreshesBoxes) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 1, 0);
    PNODE* p = new_rect_xy(&draw_list, 0, 0, 2, 2);
    SNODE* untouched = new_line_xy(&draw_list, 0, 0, 1, 0);
    a->flags |= 1;
    p->flags |= 1;
    // Bit 1 marks a selected entity and bit 2 a grip-taken one. This line has the second alone, so
    // it must neither move nor lose its mark.
    untouched->flags |= 2;
    XFORM t = identity();
    xform_translate(5, 0, &t);
    EXPECT_EQ(xform_selected(&draw_list, &t, 0, nullptr), 2);
    expect_pt(a->ep, 6, 0);
    expect_pt(untouched->ep, 1, 0);
    EXPECT_EQ(a->flags & 3, 0u);
    EXPECT_EQ(untouched->flags & 3, 2u);
    // The rectangle spanned 0 to 2 in x; a box left from before the move would still begin at 0.
    EXPECT_FLOAT_EQ(p->box[0], 5.0f);
    EXPECT_FLOAT_EQ(p->box[2], 7.0f);
    // Filling sel_set on the way.
    a->flags |= 1;
    // The first transform cleared the mark, which is why it was set again. With the last argument
    // 1 the entity also goes into sel_set, in the same walk that moves it from 6 to 11.
    EXPECT_EQ(sel_set_fill_xform(&draw_list, &t, 0, nullptr, 1), 1);
    EXPECT_EQ(sel_next(&sel_set, nullptr), a);
    expect_pt(a->ep, 11, 0);
}

// ---------------------------------------------------------------------------
// Copies.

TEST(CopyEnode, DeepCopiesByType) {
    BLOCK* b = new_block(&block_list);
    // One reference stands for the definition itself; the one added below belongs to the instance.
    b->refs = 1;
    INSERT* ins = new_insert(&draw_list, 0, 0, 1, 1, 0, 0);
    ins->block = b;
    addref_block(b);
    PNODE* p = new_rect_xy(&draw_list, 0, 0, 3, 4);
    // A fifth segment after the rectangle's four, with kind bits of its own, to see that the copy
    // carries the flags of segments and not just those of the polyline.
    SNODE* b4 = CREAT_SET_PBEZ4_XY(p, 5, 5, 1, 1, 2, 2);
    b4->flags |= 1u << EF_NODE_KIND_SHIFT;
    p->flags |= 0x4000;
    p->fill = 3;
    p->id = 70;

    EHEAD out{};
    PNODE* c = as_pline(copy_enode(&out, p));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(out.no, 1);
    EXPECT_EQ(c->id, 0);  // unstamped
    EXPECT_EQ(c->segs.no, 5);
    EXPECT_NE(c->segs.first, p->segs.first);
    EXPECT_EQ(c->flags, p->flags);
    EXPECT_EQ(c->fill, 3);
    EXPECT_EQ(std::memcmp(c->box, p->box, sizeof c->box), 0);
    EXPECT_EQ((c->segs.last->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 1u);
    expect_pt(as_seg(c->segs.last)->cp2, 2, 2);

    const uint32_t refs = b->refs;
    ENODE* ci = copy_enode(&out, ins);
    ASSERT_NE(ci, nullptr);
    // Copying an instance shares the definition and takes one more reference. Freeing the copies
    // at the end has to give it back, or the count would keep the definition in use for good.
    EXPECT_EQ(b->refs, refs + 1);

    DIMENSION* d = make_dimension(1, "abc");
    DIMENSION* cd = as_dim(copy_enode(&out, d));
    ASSERT_NE(cd, nullptr);
    EXPECT_NE(cd->text, d->text);
    EXPECT_STREQ(cd->text, "abc");
    EXPECT_EQ(cd->parts.no, 2);
    free_enode(d);

    BLOCK* nb = new_block(nullptr);
    // A block definition cannot be copied this way: the answer is null and the output list stays
    // as it was.
    EXPECT_EQ(copy_enode(&out, nb), nullptr);
    free_enode(nb);

    EXPECT_EQ(copy_ehead(&out, &p->segs), 5);
    EXPECT_EQ(copy_pline_segs(&out, p), 5);
    // One polyline, one instance, one dimension and twice five segments make 13, so the refused
    // block added nothing.
    EXPECT_EQ(out.no, 13);
    EXPECT_EQ(copy_ehead(nullptr, &p->segs), 0);
    ehead_free(&out);
    EXPECT_EQ(b->refs, refs);
}

// A definition with a line and a counter-clockwise arc, and an instance of
// it on layer 4 in colour 9.
INSERT* make_instance(double x, double y, double xs, double ys, double slant, double angle) {
    BLOCK* b = new_block(&block_list);
    b->refs = 1;
    new_line_xy(&b->members, 0, 0, 1, 0);
    new_arc_xy(&b->members, ET_ARC_CCW, 1, 0, 0, 1, 0, 0);
    INSERT* i = new_insert(&draw_list, x, y, xs, ys, slant, angle);
    i->block = b;
    i->layer = 4;
    i->color = 9;
    addref_block(b);
    return i;
}

TEST(CopyExploded, InstanceMembersThroughPlacement) {
    INSERT* i = make_instance(10, 0, 2, 2, 0, kPi / 2);
    EHEAD out{};
    EXPECT_EQ(copy_exploded_enode(i, &out), 0);
    auto v = nodes(out);
    ASSERT_EQ(v.size(), 2u);
    // The rotation is stored as a float.
    EXPECT_EQ(v[0]->type, ET_LINE);
    // With scale 2 and a quarter turn at (10, 0), the line's end (1, 0) goes to (2, 0), then (0,
    // 2), then (10, 2). The arc's end (0, 1) goes to (0, 2), then (-2, 0), then (8, 0).
    expect_pt(as_seg(v[0])->sp, 10, 0, 1e-6);
    expect_pt(as_seg(v[0])->ep, 10, 2, 1e-6);
    EXPECT_EQ(v[1]->type, ET_ARC_CCW);
    expect_pt(as_seg(v[1])->sp, 10, 2, 1e-6);
    expect_pt(as_seg(v[1])->ep, 8, 0, 1e-6);
    for (ENODE* e : v) {
        EXPECT_EQ(e->layer, 4);  // the instance's attributes
        EXPECT_EQ(e->color, 9);
    }
    // The copying gives new entities the instance's layer and colour by way of the current
    // attributes. Left unrestored, they would colour whatever is drawn next.
    EXPECT_EQ(cur_color, 255);  // restored afterwards
    EXPECT_EQ(cur_layer, 0);
    ehead_free(&out);

    // A mirrored instance swaps the arc's direction.
    INSERT* m = make_instance(0, 0, -1, 1, 0, 0);
    copy_exploded_enode(m, &out);
    EXPECT_EQ(out.last->type, ET_ARC_CW);
    expect_pt(as_seg(out.last)->sp, -1, 0);
    ehead_free(&out);

    // No definition; hidden layer.
    INSERT* none = new_insert(&draw_list, 0, 0, 1, 1, 0, 0);
    // An instance without a definition is an error with a code of its own, whereas a hidden layer
    // below is a success that copies nothing.
    EXPECT_EQ(copy_exploded_enode(none, &out), -2);
    layer_table.SetState(4, LAYER_OFF);
    EXPECT_EQ(copy_exploded_enode(i, &out), 0);
    EXPECT_EQ(out.no, 0);
}

TEST(CopyExploded, DistortedInstanceApproximatesArcs) {
    INSERT* i = make_instance(0, 0, 2, 1, 0, 0);
    ASSERT_TRUE(i->flags & EF_DISTORTED);
    EHEAD out{};
    // With the limit off, the curves of one arc are gathered in a polyline; with it on, further
    // down, they come out as separate entities and are counted singly.
    copy_limit_on = 0;
    EXPECT_EQ(copy_exploded_enode(i, &out), 0);
    auto v = nodes(out);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[1]->type, ET_PLINE);  // the quarter arc as a polyline of curves
    PNODE* p = as_pline(v[1]);
    // The quarter is cut into pieces of at most 40 degrees: 90 / 40 = 2.25, rounded up to 3.
    EXPECT_EQ(p->segs.no, 3);  // 90 / 40 -> 3 pieces
    expect_pt(p->sp, 2, 0);
    expect_pt(p->ep, 0, 1);
    EXPECT_FLOAT_EQ(p->box[2], 2.0f);
    ehead_free(&out);

    copy_limit_on = 1;
    copy_count = 0;
    copy_exploded_enode(i, &out);
    EXPECT_EQ(out.no, 4);  // the line and three separate curves
    // The count has to be set to zero by the caller before a limited copy; here it then equals the
    // number of entities made, one line and three curves.
    EXPECT_EQ(copy_count, 4);
    for (ENODE* e : nodes(out)) EXPECT_NE(e->type, ET_PLINE);
    ehead_free(&out);
}

TEST(CopySelected, LimitedStopsAtThousand) {
    for (int k = 0; k < 1200; ++k) new_line_xy(&draw_list, k, 0, k, 1)->flags |= 1;
    EHEAD out{};
    // The answer 1 says that the copy was cut short at COPY_LIMIT; the unlimited copy below
    // answers 0 and makes all 1200.
    EXPECT_EQ(copy_selected_limited(&draw_list, &out), 1);
    EXPECT_EQ(copy_limit_on, 0) << "the limit ends with the drag image's copy";
    EXPECT_EQ(out.no, COPY_LIMIT);
    ehead_free(&out);
    copy_limit_on = 0;
    EXPECT_EQ(copy_selected_exploded(&draw_list, &out), 0);
    EXPECT_EQ(out.no, 1200);
    // Copying leaves the originals selected.
    EXPECT_EQ(count_selected(&draw_list), 1200);
    ehead_free(&out);
}

TEST(XformCopy, DistortedCircleAndPolyline) {
    XFORM s = scale_xy(3, 1);
    CNODE* c = new_circle_xy(nullptr, 0, 0, 1);
    c->flags |= 1u << EF_NODE_KIND_SHIFT;
    EHEAD out{};
    copy_limit_on = 0;
    EXPECT_EQ(xform_copy_enode(c, &s, 0, 1, &out), 0);
    ASSERT_EQ(out.no, 1);
    PNODE* p = as_pline(out.first);
    ASSERT_EQ(p->type, ET_PLINE);
    // A whole circle has a road of its own with four segments, not the nine or more that a full
    // sweep gets from xform_arc_into.
    EXPECT_EQ(p->segs.no, 4);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_EQ((p->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 1u);
    EXPECT_NEAR(p->box[0], -3.0f, 1e-3);
    EXPECT_NEAR(p->box[3], 1.0f, 1e-3);
    ehead_free(&out);

    // Not distorted: a circle.
    XFORM u = scale_xy(2, 2);
    // With the distorted flag 0 the circle stays a circle, so the caller must pass 0 only for a
    // transform that keeps circles round.
    xform_copy_enode(c, &u, 0, 0, &out);
    ASSERT_EQ(out.first->type, ET_CIRCLE);
    EXPECT_DOUBLE_EQ(as_circle(out.first)->rad, 2.0);
    ehead_free(&out);
    free_enode(c);

    // A polyline with an arc under a distorting transform.
    PNODE* src = new_pline_xy(nullptr, 1, 0, 1, 0);
    CREAT_SET_PARC_XY(src, ET_ARC_CCW, -1, 0, 0, 0);
    CREAT_SET_PLINE_XY(src, 1, 0);
    pline_update_closed(src);
    PNODE* q = xform_copy_pline(&out, src, &s, 0, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(out.no, 1);
    // The half circle makes 180 / 40 = 4.5, rounded up to 5 curves, and the line adds one.
    EXPECT_EQ(q->segs.no, 6);  // five curves for the half circle, then the line
    expect_pt(q->sp, 3, 0);
    expect_pt(q->ep, 3, 0);
    EXPECT_TRUE(q->flags & EF_CLOSED);
    // The pieces' ends lie on the image ellipse x^2/9 + y^2 = 1.
    for (ENODE* e : nodes(q->segs)) {
        // The closing line can be checked along with the curves, as its end (3, 0) is on the
        // ellipse as well.
        DPT end = as_seg(e)->ep;
        EXPECT_NEAR(end.x * end.x / 9 + end.y * end.y, 1.0, 1e-9);
    }
    ehead_free(&out);

    // Separate segments, mirrored and not distorted: the arc swaps direction.
    XFORM m = identity();
    xform_mirror_y(&m);
    copy_count = 0;
    EXPECT_EQ(xform_copy_segments(&out, src, &m, 1, 0), 0);
    ASSERT_EQ(out.no, 2);
    // Mirroring x takes the arc's start (1, 0) to (-1, 0) and turns its direction round. The two
    // segments become two entities, and both are counted.
    EXPECT_EQ(out.first->type, ET_ARC_CW);
    expect_pt(as_seg(out.first)->sp, -1, 0);
    EXPECT_EQ(copy_count, 2);
    ehead_free(&out);
    free_enode(src);
}

TEST(XformArcInto, PieceCounts) {
    struct Case {
        int type;
        double a0, a1;  // degrees
        int pieces;
    };
    // The number of pieces is the sweep over 40 degrees, rounded up: 180 gives 5, 39 gives 1, and
    // the clockwise 270 gives 6.75 and so 7. For the full circle rounding may go either way, so
    // its figure is not compared.
    const Case cases[] = {
        {ET_ARC_CCW, 0, 180, 5}, {ET_ARC_CCW, 0, 39, 1}, {ET_ARC_CW, 39, 0, 1},
        {ET_ARC_CW, 0, 90, 7},   // clockwise the long way: 270 degrees
        {ET_ARC_CCW, 10, 10, 10},  // coinciding ends: a full circle
    };
    XFORM id = identity();
    for (const Case& c : cases) {
        const double r = 5;
        DPT cp{1, 2};
        DPT sp{cp.x + r * std::cos(c.a0 * kPi / 180), cp.y + r * std::sin(c.a0 * kPi / 180)};
        DPT ep{cp.x + r * std::cos(c.a1 * kPi / 180), cp.y + r * std::sin(c.a1 * kPi / 180)};
        EHEAD out{};
        const int n = xform_arc_into(&out, c.type, sp, ep, cp, 0, &id);
        if (c.a0 == c.a1) {
            EXPECT_GE(n, 9);  // 360 / 40 sits on the boundary
        } else {
            EXPECT_EQ(n, c.pieces) << c.a0 << " " << c.a1;
        }
        ASSERT_EQ(out.no, n);
        DPT at = sp;
        for (ENODE* e : nodes(out)) {
            const SNODE* q = as_seg(e);
            ASSERT_EQ(e->type, ET_BEZIER3);
            // The pieces must join without a gap: one starts where the last ended, the first at
            // the arc's start.
            expect_pt(q->sp, at.x, at.y);
            at = q->ep;
            EXPECT_NEAR(pt_dist(q->ep, cp), r, 1e-9);
            // The curve's midpoint stays close to the circle.
            DPT mid{(q->sp.x + 2 * q->cp.x + q->ep.x) / 4, (q->sp.y + 2 * q->cp.y + q->ep.y) / 4};
            // For a piece of 40 degrees the control point is at r / cos 20 = 1.0642 r and the
            // chord's middle at r * cos 20 = 0.9397 r. The curve passes halfway between, at about
            // 1.002 r, well within the one per cent allowed.
            EXPECT_NEAR(pt_dist(mid, cp), r, r * 0.01);
        }
        expect_pt(at, ep.x, ep.y);
        ehead_free(&out);
    }
    // Degenerate arcs make nothing.
    EHEAD out{};
    EXPECT_EQ(xform_arc_into(&out, ET_ARC_CCW, {0, 0}, {1, 0}, {0, 0}, 0, &id), 0);
    // An end practically at the centre has no angle to sweep to; the call before has its start
    // there. Both answer 0 and leave the list empty.
    EXPECT_EQ(xform_arc_into(&out, ET_ARC_CCW, {1, 0}, {1e-6, 0}, {0, 0}, 0, &id), 0);
    EXPECT_EQ(out.no, 0);
    // Into a polyline: its start is set and a full circle closes it.
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    XFORM t = identity();
    xform_translate(10, 0, &t);
    // The 1 goes with a polyline as the target, as the 0 above goes with a list. Coinciding ends
    // mean a full turn, clockwise too, and the start (1, 0) is moved by 10 to (11, 0).
    EXPECT_GE(xform_arc_into(p, ET_ARC_CW, {1, 0}, {1, 0}, {0, 0}, 1, &t), 9);
    expect_pt(p->sp, 11, 0);
    expect_pt(p->ep, 11, 0);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    free_enode(p);
}

// ---------------------------------------------------------------------------
// Extents.

TEST(Extents, ArcTable) {
    struct Case {
        int type;
        DPT sp, ep, cp;
        int result;
        Box box;
    };
    // An arc's box takes in its two ends and those axis points of its circle that the sweep
    // passes. From (-1, 1) round to (-1, -1) it passes (-sqrt 2, 0), which lies beyond both ends.
    // When the start is at the centre the result is -1, when the end is practically there it is
    // -2; the box then holds just the two ends.
    const Case cases[] = {
        {ET_ARC_CCW, {1, 0}, {0, 1}, {0, 0}, 1, {0, 0, 1, 1}},
        {ET_ARC_CW, {1, 0}, {0, 1}, {0, 0}, 1, {-1, -1, 1, 1}},
        {ET_ARC_CCW, {0, 1}, {0, -1}, {0, 0}, 1, {-1, -1, 0, 1}},
        {ET_ARC_CW, {0, 1}, {0, -1}, {0, 0}, 1, {0, -1, 1, 1}},
        {ET_ARC_CCW, {3, 2}, {3, 2}, {2, 2}, 1, {1, 1, 3, 3}},  // coinciding ends: full circle
        {ET_ARC_CCW, {-1, 1}, {-1, -1}, {0, 0}, 1, {-1.4142135623730951, -1, -1, 1}},
        {ET_ARC_CCW, {0, 0}, {1, 1}, {0, 0}, -1, {0, 0, 1, 1}},
        {ET_ARC_CCW, {2, 0}, {1e-6, 0}, {0, 0}, -2, {1e-6, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        ext_reset();
        EXPECT_EQ(ext_add_arc_xy(c.type, c.sp, c.ep, c.cp), c.result);
        SCOPED_TRACE(c.sp.x);
        expect_box(ext_box(), c.box.x0, c.box.y0, c.box.x1, c.box.y1, 1e-12);
    }
}

TEST(Extents, Primitives) {
    ext_reset();
    // An empty box is turned inside out, lower corner at 1e30 and upper at -1e30, so the first
    // point added sets both corners.
    expect_box(ext_box(), 1e30, 1e30, -1e30, -1e30, 0);
    ext_add_circle_xy(0, 0, 2);
    ext_add_seg_xy(5, 5, -5, 1);
    DPT pts[2] = {{0, -7}, {1, 1}};
    ext_add_pts(2, pts);
    // The circle reaches 2 each way, the segment widens the box to 5 each way in x and to 5 in y,
    // and the first point lowers it to -7. The segment's ends may come in either order.
    expect_box(ext_box(), -5, -7, 5, 5);
    float fb[4] = {-10, 0, 0, 20};
    ext_add_fbox(fb);
    expect_box(ext_box(), -10, -7, 5, 20);
    float out[4];
    ext_to_fbox(out);
    EXPECT_FLOAT_EQ(out[1], -7.0f);
}

TEST(Extents, OfSelected) {
    // Starting values unlike the default box, which shows that the outputs are written even when
    // nothing is found.
    double x0 = 9, y0 = 9, x1 = 9, y1 = 9;
    EXPECT_EQ(ext_of_selected(nullptr, &x0, &y0, &x1, &y1), 0);
    expect_box({x0, y0, x1, y1}, 0, 0, 1, 1, 0);
    new_line_xy(&draw_list, 5, 5, 6, 8);
    x0 = 9;
    // A list with nothing selected answers -1, where a null list answers 0. Both give the default
    // box from (0, 0) to (1, 1), so a caller has to look at the answer to tell that box from a
    // real one.
    EXPECT_EQ(ext_of_selected(&draw_list, &x0, &y0, &x1, &y1), -1);
    expect_box({x0, y0, x1, y1}, 0, 0, 1, 1, 0);
    SNODE* hidden = new_line_xy(&draw_list, -50, -50, 0, 0);
    hidden->layer = 5;
    hidden->flags |= 1;
    layer_table.SetState(5, LAYER_OFF);
    // The hidden line is selected but on a layer that is off, and does not count; its corner at
    // -50 must stay out of the later box too.
    EXPECT_EQ(ext_of_selected(&draw_list, &x0, &y0, &x1, &y1), -1);
    draw_list.first->flags |= 2;  // grip-taken counts as selected
    SNODE* arc = new_arc_xy(&draw_list, ET_ARC_CCW, 1, 0, 0, 1, 0, 0);
    arc->flags |= 1;
    EXPECT_EQ(ext_of_selected(&draw_list, &x0, &y0, &x1, &y1), 1);
    expect_box({x0, y0, x1, y1}, 0, 0, 6, 8);
    // A null first output writes nothing.
    EXPECT_EQ(ext_of_selected(&draw_list, nullptr, &y0, &x1, &y1), 1);
}

TEST(Extents, OfEheadWalksPolylinesAndCurves) {
    double b[4];
    EXPECT_EQ(ext_of_ehead(&draw_list, &b[0], &b[1], &b[2], &b[3], 1), 0);
    expect_box({b[0], b[1], b[2], b[3]}, 0, 0, 1, 1, 0);
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 2, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 2, 2, 2, 1);  // bulges to x = 3
    std::memset(p->box, 0, sizeof p->box);          // a stale box is not used
    new_bezier3_xy(&draw_list, 0, 0, 0, -4, -2, -2);  // reaches x = -1
    EXPECT_EQ(ext_of_ehead(&draw_list, &b[0], &b[1], &b[2], &b[3], 1), 1);
    expect_box({b[0], b[1], b[2], b[3]}, -1, -4, 3, 2, 0.02);
    // The arc's reach is worked out exactly, centre 2 plus radius 1. The curve is measured through
    // points along it, hence the wider tolerance above.
    EXPECT_NEAR(b[2], 3.0, 1e-12);
}

TEST(Extents, MeasureRefreshesBoxes) {
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 2, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CW, 2, 2, 2, 1);  // clockwise: bulges to x = 1
    CREAT_SET_PLINE_XY(p, 0, 0);
    EXPECT_EQ(measure_entity(p), 1);
    // Measuring also sets the closed flag, here because the last segment ends at the polyline's
    // start.
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_FLOAT_EQ(p->box[0], 0.0f);
    // Clockwise, the arc bulges inwards, so the box ends at the line's x = 2; the opposite
    // direction would give 3.
    EXPECT_FLOAT_EQ(p->box[2], 2.0f);
    EXPECT_FLOAT_EQ(p->box[3], 2.0f);

    // A slanted instance of a circle: its box is the exact box of the ellipse.
    BLOCK* b = new_block(&block_list);
    b->refs = 1;
    new_circle_xy(&b->members, 0, 0, 1);
    INSERT* i = new_insert(&draw_list, 10, 0, 2, 1, 0.5, 0.3);
    i->block = b;
    addref_block(b);
    EXPECT_EQ(measure_entity(i), 1);
    XFORM x;
    insert_xform(i, &x);
    // The same ellipse by brute force. With 100000 samples the missed part of an extreme is far
    // below the tolerance, which is there for the box being stored in floats.
    Box dense{1e30, 1e30, -1e30, -1e30};
    for (int k = 0; k < 100000; ++k) {
        DPT q;
        double t = 2 * kPi * k / 100000;
        xform_apply(std::cos(t), std::sin(t), &x, &q);
        dense = {std::min(dense.x0, q.x), std::min(dense.y0, q.y), std::max(dense.x1, q.x), std::max(dense.y1, q.y)};
    }
    EXPECT_NEAR(i->box[0], dense.x0, 1e-5);
    EXPECT_NEAR(i->box[1], dense.y0, 1e-5);
    EXPECT_NEAR(i->box[2], dense.x1, 1e-5);
    EXPECT_NEAR(i->box[3], dense.y1, 1e-5);

    // An instance without a definition keeps its box.
    INSERT* none = new_insert(&draw_list, 0, 0, 1, 1, 0, 0);
    none->box[2] = 42;
    EXPECT_EQ(measure_entity(none), 0);
    EXPECT_FLOAT_EQ(none->box[2], 42.0f);

    // A dimension: the box of its parts, or the default box without parts.
    DIMENSION* d = make_dimension(1, nullptr);
    EXPECT_EQ(measure_entity(d), 1);
    EXPECT_FLOAT_EQ(d->box[2], 10.0f);
    EXPECT_FLOAT_EQ(d->box[3], 6.0f);
    // With its parts gone the dimension must fall back on the default box, not keep the old one.
    ehead_free(&d->parts);
    dim_update_box(d);
    EXPECT_FLOAT_EQ(d->box[0], 0.0f);
    EXPECT_FLOAT_EQ(d->box[2], 1.0f);
    free_enode(d);
    // The second entity of the drawing is the slanted instance, so this measures it once more as a
    // member of a list.
    EXPECT_EQ(measure_entity(draw_list.first->next), 1);
    SNODE* l = new_line_xy(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(measure_entity(l), 0);
    free_enode(l);
}

TEST(Extents, EnodeUsesBoxesAndTwelveStepCurves) {
    PNODE* p = new_rect_xy(nullptr, 1, 2, 3, 4);
    SNODE* b4 = new_bezier4_xy(nullptr, 0, 0, 3, 0, 0, 3, 3, 3);
    ext_reset();
    ext_add_enode(p);
    ext_add_enode(b4);
    // The cubic peaks at y = 2.25 (t = 0.5 is one of the 13 points).
    expect_box(ext_box(), 0, 0, 3, 4);
    ext_reset();
    ext_add_enode(b4);
    // The height of the cubic is 9 t (1 - t), so 9 / 4 at the middle. It is measured alone this
    // time, because the rectangle's top at 4 hid it before.
    EXPECT_NEAR(ext_max_y, 2.25, 1e-12);
    free_enode(p);
    free_enode(b4);
}

// Placed lines, curves and a polyline of them: the box is that of the placed
// geometry (curves within their flattening), ends exactly.
TEST(Extents, PlacedLinesCurvesAndPolylines) {
    XFORM x;
    xform_identity(&x);
    x.a = 2;  // scale x by 2, slant, and move
    x.b = 0.5;
    x.c = -0.3;
    x.d = 1;
    x.e = 10;
    x.f = -5;
    // Places a point with the matrix, for sampling the curve first and placing the samples
    // afterwards. An affine map takes a Bezier curve to the curve of the mapped control points, so
    // both orders describe the same geometry.
    auto at = [&](double px, double py) {
        DPT q;
        xform_apply(px, py, &x, &q);
        return q;
    };
    // The end point comes before the control points in both evaluators, as in the entity
    // constructors; c is the control point here.
    auto q3 = [](DPT a, DPT b, DPT c, double t) {
        const double u = 1 - t;
        return DPT{u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y};
    };
    auto c4 = [](DPT a, DPT b, DPT c, DPT d, double t) {
        const double u = 1 - t;
        return DPT{u * u * u * a.x + 3 * u * u * t * c.x + 3 * u * t * t * d.x + t * t * t * b.x,
                   u * u * u * a.y + 3 * u * u * t * c.y + 3 * u * t * t * d.y + t * t * t * b.y};
    };
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 2, 0);
    CREAT_SET_PBEZ3_XY(p, 4, 0, 3, 2);
    CREAT_SET_PBEZ4_XY(p, 4, -3, 6, 0, 6, -3);
    CREAT_SET_PLINE_XY(p, 1, -4);
    SNODE* line = new_line_xy(nullptr, -1, 1, 3, 5);
    SNODE* b3 = new_bezier3_xy(nullptr, 0, 0, 4, 0, 2, 4);
    SNODE* b4 = new_bezier4_xy(nullptr, 0, 0, 3, 0, 0, 3, 3, 3);
    struct Case {
        const char* name;
        ENODE* e;
        std::vector<DPT> dense;  // the placed geometry, densely sampled
    };
    // A straight piece reaches its extremes at its ends, so two points are enough for the line.
    // The polyline starts with its corners, and the loop below adds samples of its two curves.
    std::vector<Case> cases = {{"line", line, {at(-1, 1), at(3, 5)}}, {"bezier3", b3, {}}, {"bezier4", b4, {}},
                               {"polyline", p, {at(0, 0), at(2, 0), at(4, -3), at(1, -4)}}};
    for (int k = 0; k <= 1000; ++k) {
        const double t = k / 1000.0;
        DPT q = q3({0, 0}, {4, 0}, {2, 4}, t);
        cases[1].dense.push_back(at(q.x, q.y));
        q = c4({0, 0}, {3, 0}, {0, 3}, {3, 3}, t);
        cases[2].dense.push_back(at(q.x, q.y));
        q = q3({2, 0}, {4, 0}, {3, 2}, t);
        cases[3].dense.push_back(at(q.x, q.y));
        q = c4({4, 0}, {4, -3}, {6, 0}, {6, -3}, t);
        cases[3].dense.push_back(at(q.x, q.y));
    }
    for (const Case& c : cases) {
        Box want{1e30, 1e30, -1e30, -1e30};
        for (DPT q : c.dense)
            want = {std::min(want.x0, q.x), std::min(want.y0, q.y), std::max(want.x1, q.x), std::max(want.y1, q.y)};
        ext_reset();
        ext_add_enode_xform(c.e, &x);
        SCOPED_TRACE(c.name);
        // Twenty or more flattening steps stay within 0.02 of the curve.
        expect_box(ext_box(), want.x0, want.y0, want.x1, want.y1, c.e == line ? 1e-12 : 0.02);
    }
    free_enode(p);
    free_enode(line);
    free_enode(b3);
    free_enode(b4);
}

// ---------------------------------------------------------------------------
// Flattening.

double g_mm_per_px = 0.0;
// The hook takes a plain function, so the scale it reports is kept in a global that the test can
// change between calls.
double mm_per_px() { return g_mm_per_px; }

TEST(Flatten, StepCountsFollowTheViewScale) {
    set_mm_per_px_fn(&mm_per_px);
    g_mm_per_px = 0.5;  // 10 mm per step
    EXPECT_DOUBLE_EQ(flatten_unit(), 10.0);
    // At 0.5 mm per pixel a step is 10 mm. The three-point curve gets 30 / 10 = 3 steps and 4
    // more; the four-point one gets 35 / 10, cut down to 3, and 6 more.
    EXPECT_EQ(bezier3_steps({0, 0}, {30, 0}, {15, 0}), 3 + 4);
    EXPECT_EQ(bezier4_steps({0, 0}, {35, 0}, {10, 0}, {20, 0}), 3 + 6);
    DPT out[100];
    EXPECT_EQ(bezier3_points({0, 0}, {30, 0}, {15, 0}, out), 9);                 // 7 -> 8 steps
    EXPECT_EQ(bezier3_points_min20({0, 0}, {30, 0}, {15, 0}, out, 0), 9);
    // With the measuring flag at least 20 steps are taken, so 21 points, however coarse the view.
    // Without it the view alone decides.
    EXPECT_EQ(bezier3_points_min20({0, 0}, {30, 0}, {15, 0}, out, DRAWF_MEASURE), 21);
    // Nine steps stay nine for the four-point curve; rounding up to an even number applies to the
    // three-point one.
    EXPECT_EQ(bezier4_points({0, 0}, {35, 0}, {10, 0}, {20, 0}, out), 10);
    EXPECT_EQ(bezier4_points_min20({0, 0}, {35, 0}, {10, 0}, {20, 0}, out, DRAWF_MEASURE), 21);
    g_mm_per_px = 1e-9;
    // The unit is held at 1e-8 or more, which keeps the division by it finite. The huge curve is
    // then cut off at 99 points, inside the array of 100.
    EXPECT_DOUBLE_EQ(flatten_unit(), 1e-8);
    EXPECT_EQ(bezier3_points({0, 0}, {1e9, 0}, {1e3, 1e9}, out), 99);
    set_mm_per_px_fn(nullptr);
}

TEST(Flatten, Evaluators) {
    DPT out[100];
    EXPECT_EQ(bezier4_eval(1, {0, 0}, {3, 0}, {1, 1}, {2, 1}, out), 4);
    expect_pt(out[0], 0, 0);
    expect_pt(out[3], 3, 0);
    // At most 100 points are written, so 99 steps. The last one is still the curve's end, and a
    // caller's array of 100 is enough.
    EXPECT_EQ(bezier4_eval(500, {0, 0}, {3, 0}, {1, 1}, {2, 1}, out), 100);
    expect_pt(out[99], 3, 0);
    EXPECT_EQ(bezier4_eval(2, {0, 0}, {3, 0}, {0, 3}, {3, 3}, out), 4);  // clamped to 3 steps
    expect_pt(out[1], 7.0 / 9, 2.0);  // t = 1/3
    // Three steps are raised to four, an even number, which puts a point at the curve's middle.
    // The second call, asking for four, gives the same five points.
    EXPECT_EQ(eval_bezier3(3, {0, 0}, {100, 0}, {50, 100}, out), 5);
    const DPT expect[5] = {{0, 0}, {25, 50}, {50, 75}, {75, 50}, {100, 0}};
    EXPECT_EQ(eval_bezier3(4, {0, 0}, {100, 0}, {50, 100}, out), 5);
    for (int k = 0; k < 5; ++k) expect_pt(out[k], expect[k].x, expect[k].y);
    // The even step count makes the limit 98 steps and 99 points here, one fewer than for the
    // cubic.
    EXPECT_EQ(eval_bezier3(200, {0, 0}, {100, 0}, {50, 100}, out), 99);
    DPT c1, c2;
    bezier3_to_bezier4({0, 0}, {3, 0}, {1.5, 3}, &c1, &c2);
    // Raising the degree puts the new control points two thirds of the way from the ends to the
    // old one: from (0, 0) towards (1.5, 3) gives (1, 2), and from (3, 0) gives (2, 2).
    expect_pt(c1, 1, 2);
    expect_pt(c2, 2, 2);
    EXPECT_EQ(draw_points(1, out, nullptr), 1);
}

// ---------------------------------------------------------------------------
// Directions and polylines.

TEST(Directions, EndTangentAndMidDir) {
    SNODE* line = new_line_xy(nullptr, 0, 0, 0, 2);
    SNODE* arc = new_arc_xy(nullptr, ET_ARC_CW, 0, 1, 1, 0, 0, 0);
    SNODE* b3 = new_bezier3_xy(nullptr, 0, 0, 2, 0, 0, 2);
    SNODE* b4 = new_bezier4_xy(nullptr, 0, 0, 4, 0, 0, 1, 3, -1);
    CNODE* circle = new_circle_xy(nullptr, 5, 5, 2);
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 1, 0);
    CREAT_SET_PLINE_XY(p, 1, 1);
    struct Case {
        const ENODE* e;
        int which;
        DPT dir, pt;
    };
    // which is 1 for the start and 2 for the end. The direction is of length 1 and points the way
    // the entity runs at both ends, not outwards. For a curve it follows the nearest control
    // point: the cubic ends from (3, -1) to (4, 0), so along (1, 1).
    const Case cases[] = {
        {line, 1, {0, 1}, {0, 0}},  {line, 2, {0, 1}, {0, 2}}, {arc, 1, {1, 0}, {0, 1}},
        {arc, 2, {0, -1}, {1, 0}},  {b3, 1, {0, 1}, {0, 0}},   {b3, 2, {std::sqrt(0.5), -std::sqrt(0.5)}, {2, 0}},
        {b4, 1, {0, 1}, {0, 0}},    {b4, 2, {std::sqrt(0.5), std::sqrt(0.5)}, {4, 0}},
        {p, 1, {1, 0}, {0, 0}},     {p, 2, {0, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        DPT dir, pt;
        EXPECT_EQ(end_tangent(c.e, c.which, &dir, &pt), 1);
        expect_pt(dir, c.dir.x, c.dir.y);
        expect_pt(pt, c.pt.x, c.pt.y);
    }
    DPT dir, pt;
    // A circle has no ends and answers -1; a null entity answers -2.
    EXPECT_EQ(end_tangent(circle, 1, &dir, &pt), -1);
    EXPECT_EQ(end_tangent(nullptr, 1, &dir, &pt), -2);

    entity_mid_dir(line, &pt, &dir);
    expect_pt(pt, 0, 1);
    expect_pt(dir, 0, 1);
    entity_mid_dir(circle, &pt, &dir);
    // A circle answers with its leftmost point, 5 - 2 = 3, and the downward direction, which is
    // counter-clockwise travel at that point.
    expect_pt(pt, 3, 5);
    expect_pt(dir, 0, -1);
    entity_mid_dir(b3, &pt, &dir);
    expect_pt(pt, 0.5, 1);  // the quadratic's own midpoint
    entity_mid_dir(arc, &pt, &dir);
    expect_pt(pt, std::sqrt(0.5), std::sqrt(0.5));
    entity_mid_dir(p, &pt, &dir);
    // For a polyline both outputs are zeros. They held the arc's values before the call, so the
    // zeros were written.
    expect_pt(pt, 0, 0);
    expect_pt(dir, 0, 0);
    for (ENODE* e : std::initializer_list<ENODE*>{line, arc, b3, b4, circle, p}) free_enode(e);
}

TEST(Directions, RefVector) {
    set_ref_vector({1, 1}, {4, 5});
    expect_pt(ref_dir, 0.6, 0.8);
    expect_pt(last_end_pt, 4, 5);
    set_ref_vector({1, 1}, {1, 1});
    // Coinciding points have no direction; the x axis is used, which avoids dividing by a zero
    // length.
    expect_pt(ref_dir, 1, 0);
}

TEST(Polylines, FromEhead) {
    EHEAD h{};
    EXPECT_EQ(pline_from_ehead(&h), nullptr);
    new_line_xy(&h, 0, 0, 2, 0);
    new_arc_xy(&h, ET_ARC_CCW, 2, 0, 0, 0, 1, 0);
    PNODE* p = pline_from_ehead(&h);
    ASSERT_NE(p, nullptr);
    // The entities move into the polyline and the list is left empty, so freeing the polyline is
    // enough.
    EXPECT_EQ(h.no, 0);
    EXPECT_EQ(h.first, nullptr);
    EXPECT_EQ(p->segs.no, 2);
    expect_pt(p->sp, 0, 0);
    expect_pt(p->ep, 0, 0);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    // The arc runs counter-clockwise from (2, 0) over the top of the circle about (1, 0), which
    // gives the height 1.
    EXPECT_FLOAT_EQ(p->box[3], 1.0f);
    EXPECT_EQ(p->prev, nullptr);
    free_enode(p);
}

std::vector<std::string> g_diag;
void record_diag(const char* t) { g_diag.emplace_back(t); }

TEST(Polylines, ExplodeLeavesOutZeroLengthLines) {
    g_diag.clear();
    set_diag_text_fn(&record_diag);
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 5, 0);
    CREAT_SET_PLINE_XY(p, 5, 0);  // zero length
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 5, 4, 5, 2);
    CREAT_SET_PBEZ4_XY(p, 0, 4, 3, 4, 2, 4);  // straight: one line
    CREAT_SET_PBEZ3_XY(p, 0, 0, -2, 2);
    EHEAD out{};
    new_point_xy(&out, 9, 9);  // out is emptied, not freed
    // Kept because the conversion drops whatever the list held without freeing it; this pointer is
    // then the way left to release the point.
    SNODE* stray = as_seg(out.first);
    EXPECT_EQ(pnode2ehead_a(&out, p), 0);
    ASSERT_EQ(g_diag.size(), 1u);
    EXPECT_EQ(g_diag[0], "pnode2ehead_a(): zero path 5.000000,0.000000");
    auto v = nodes(out);
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0]->type, ET_LINE);
    EXPECT_EQ(v[1]->type, ET_ARC_CCW);
    EXPECT_EQ(v[2]->type, ET_LINE);
    expect_pt(as_seg(v[2])->ep, 0, 4);
    // The three-point curve became arcs ending at the polyline's end.
    for (size_t k = 3; k < v.size(); ++k) EXPECT_TRUE(v[k]->type == ET_ARC_CW || v[k]->type == ET_ARC_CCW || v[k]->type == ET_LINE);
    expect_pt(as_seg(v.back())->ep, 0, 0, 1e-9);
    ehead_free(&out);
    free_enode(stray);
    free_enode(p);
    set_diag_text_fn(nullptr);
}

// The pieces handed over by pnode_pieces_a: those of pnode2ehead_a, bit
// for bit, with no record open, with the polyline registered or adopted
// and converted before, and after an adopted polyline is turned round in
// place (its first segment changes: made afresh, not replayed).
TEST(Polylines, PiecesHandedOverAreThoseTheConversionMakes) {
    struct Piece {
        int type;
        DPT sp, ep, cp;
    };
    // The callback is a plain function without captures, so the vector travels through its context
    // pointer.
    auto handed = [](const PNODE* p) {
        std::vector<Piece> v;
        EXPECT_EQ(pnode_pieces_a(
                      p, [](int type, DPT sp, DPT ep, DPT cp, void* c) {
                          static_cast<std::vector<Piece>*>(c)->push_back({type, sp, ep, cp});
                      },
                      &v),
                  0);
        return v;
    };
    auto made = [](const PNODE* p) {
        std::vector<Piece> v;
        EHEAD out{};
        EXPECT_EQ(pnode2ehead_a(&out, p), 0);
        for (ENODE* e : nodes(out)) v.push_back({e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp});
        ehead_free(&out);
        return v;
    };
    // Compared by bytes, which is stricter than ==: even 0.0 and -0.0 count as different.
    auto same = [](const std::vector<Piece>& a, const std::vector<Piece>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].type != b[i].type || std::memcmp(&a[i].sp, &b[i].sp, sizeof(DPT)) ||
                std::memcmp(&a[i].ep, &b[i].ep, sizeof(DPT)) || std::memcmp(&a[i].cp, &b[i].cp, sizeof(DPT)))
                return false;
        return true;
    };
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 5, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 5, 4, 5, 2);
    CREAT_SET_PBEZ4_XY(p, 0, 4, 3, 7, 2, 2);
    CREAT_SET_PBEZ3_XY(p, 0, 0, -2, 2);
    p->flags |= EF_CLOSED;
    const std::vector<Piece> want = made(p);
    ASSERT_GT(want.size(), 4u);
    EXPECT_TRUE(same(handed(p), want));
    for (bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "adopted" : "registered");
        // Made anew for either way of recording and gone at the end of the pass, so the second
        // pass cannot draw on the first one's record.
        CurveReuse reuse;
        if (adopted)
            reuse.adopt(true);
        else
            reuse.add(p);
        EXPECT_TRUE(same(handed(p), want));  // first: converted
        EXPECT_TRUE(same(handed(p), want));  // then: from the record
        EXPECT_TRUE(same(made(p), want));
        if (adopted) {
            // Turned round in place: another first segment.
            reverse_pnode(p);
            const std::vector<Piece> back = handed(p);
            // Turned round, the polyline yields other pieces, so a record replayed without looking
            // at the segments would be caught here.
            EXPECT_FALSE(same(back, want));
            {
                // While it exists the pieces must still come out right, and the outer record must
                // go on working once it is gone.
                CurveReuse none_kept;  // an inner record that keeps nothing
                EXPECT_TRUE(same(handed(p), back));
            }
            EXPECT_TRUE(same(handed(p), back));
            EXPECT_TRUE(same(made(p), back));
            reverse_pnode(p);
        }
    }
    free_enode(p);
}

// ---------------------------------------------------------------------------
// Editable tests and attributes.

// The edit-state queries run over the whole drawing at every idle update:
// the walk must stop at the first entity that answers, wherever it lies.
TEST(Editable, WalkStopsAtTheFirstMatch) {
    EHEAD h{};
    for (int i = 0; i < 6; ++i) new_line_xy(&h, i, 0, i + 1, 0);
    struct Case {
        int match;  // index of the entity that answers, -1 for none
        int calls;  // how many entities the walk may look at
    };
    const Case cases[] = {{0, 1}, {2, 3}, {5, 6}, {-1, 6}};
    for (const Case& c : cases) {
        int calls = 0;
        const ENODE* want = nullptr;
        int i = 0;
        for (ENODE* e = h.first; e; e = e->next, ++i)
            if (i == c.match) want = e;
        // With no match wanted, the pointer compared against is null. No entity equals it, so the
        // walk looks at all six and answers null.
        const ENODE* got = transform_internal::find_enode(&h, [&](const ENODE* e) {
            ++calls;
            return e == want;
        });
        EXPECT_EQ(got, want) << "match at " << c.match;
        EXPECT_EQ(calls, c.calls) << "match at " << c.match;
    }
    EXPECT_EQ(transform_internal::find_enode(nullptr, [](const ENODE*) { return true; }), nullptr);
    ehead_free(&h);
}

TEST(Editable, LayerRules) {
    const int sys = layer_table.FindSys();
    EHEAD h{};
    SNODE* on_sys = new_line_xy(&h, 0, 0, 1, 0);
    on_sys->layer = static_cast<uint8_t>(sys);
    // Entities on the system layer count neither as editable nor as unlocked, even when shown.
    EXPECT_EQ(count_editable(&h), 0);
    EXPECT_EQ(has_unlocked(&h), 0);
    CNODE* hidden_circle = new_circle_xy(&h, 0, 0, 1);
    hidden_circle->layer = 6;
    layer_table.SetState(6, LAYER_OFF);
    EXPECT_EQ(has_unlocked(&h), 1);  // shown or not
    EXPECT_EQ(has_editable_closed(&h), 0);
    PNODE* open = new_pline_xy(&h, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(open, 1, 0);
    EXPECT_EQ(has_editable_pline(&h), 1);
    EXPECT_EQ(has_editable_closed(&h), 0);
    open->flags |= EF_CLOSED;
    // The closed flag decides, not the geometry: this polyline is a single straight segment.
    EXPECT_EQ(has_editable_closed(&h), 1);
    EXPECT_EQ(has_editable_insert(&h), 0);
    INSERT* locked = new_insert(&h, 0, 0, 1, 1, 0, 0);
    locked->layer = 7;
    layer_table.SetState(7, LAYER_LOCK);  // locked counts as shown
    EXPECT_EQ(has_editable_insert(&h), 1);
    // The polyline and the locked instance. The line on the system layer and the circle on the
    // hidden one are left out.
    EXPECT_EQ(count_editable(&h), 2);
    EXPECT_EQ(has_editable(&h), 1);
    EXPECT_EQ(has_selected(&h), 0);
    locked->flags |= 2;
    EXPECT_EQ(has_selected(&h), 1);
    EXPECT_EQ(count_editable(nullptr), 0);
    ehead_free(&h);
}

TEST(Attributes, CopyAndDrawClear) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 1, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 0, 1, 0);
    a->layer = 3;
    a->color = 4;
    a->ltype = 5;
    a->width = 0.5f;
    a->flags = 0x1FF;
    copy_attribs(b, a);
    EXPECT_EQ(b->layer, 3);
    EXPECT_EQ(b->color, 4);
    EXPECT_EQ(b->ltype, 5);
    EXPECT_FLOAT_EQ(b->width, 0.5f);
    // copy_attribs takes over layer, colour, line type and width but not the flags;
    // copy_attribs_flags brings those too.
    EXPECT_EQ(b->flags, 0u);
    copy_attribs_flags(b, a);
    EXPECT_EQ(b->flags, 0x1FFu);
    EXPECT_EQ(draw_clear_state_ehead(&draw_list, 0, nullptr), 2);
    // The low six bits are cleared and the rest kept: 0x1FF without 0x3F is 0x1C0.
    EXPECT_EQ(a->flags, 0x1C0u);
}

// ---------------------------------------------------------------------------
// Bezier circles and arcs.

TEST(BezierRecognition, QuarterArc) {
    // 0.552 is close to 4 / 3 * (sqrt 2 - 1), the tangent length with which a cubic follows a
    // quarter of the unit circle.
    SNODE* q = new_bezier4_xy(nullptr, 1, 0, 0, 1, 1, 0.552, 0.552, 1);
    SNODE arc{};
    EXPECT_EQ(bezier4_is_arc(q, &arc), ET_ARC_CCW);
    EXPECT_EQ(arc.type, ET_ARC_CCW);
    expect_pt(arc.cp, 0, 0, 1e-9);
    expect_pt(arc.sp, 1, 0);
    expect_pt(arc.ep, 0, 1);
    // Reversed it runs clockwise.
    std::swap(q->sp, q->ep);
    std::swap(q->cp, q->cp2);
    // The arc output may be null when just the direction is wanted.
    EXPECT_EQ(bezier4_is_arc(q, nullptr), ET_ARC_CW);
    // Control points at half the tangent length: not an arc.
    SNODE* flat = new_bezier4_xy(nullptr, 1, 0, 0, 1, 1, 0.5, 0.5, 1);
    EXPECT_EQ(bezier4_is_arc(flat, nullptr), 0);
    SNODE* line = new_line_xy(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(bezier4_is_arc(line, nullptr), 0);
    for (ENODE* e : std::initializer_list<ENODE*>{q, flat, line}) free_enode(e);
}

TEST(BezierRecognition, UnitCirclePolylineBecomesCircle) {
    PNODE* p = zalloc_rec<PNODE>();
    ASSERT_EQ(make_unit_circle_pline(p), 1);
    EXPECT_EQ(p->segs.no, 4);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    for (ENODE* s : nodes(p->segs)) EXPECT_EQ((s->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 2u);
    expect_pt(as_seg(p->segs.first)->cp, 1, 0.552, 0);
    p->layer = 3;
    p->color = 6;
    p->fill = 2;
    p->id = 40;
    p->flags |= 1u << EF_NODE_KIND_SHIFT;
    ehead_append(&draw_list, p);
    // A neighbour behind the polyline, to see that the circle takes its place in the list and is
    // not appended at the end.
    PNODE* other = new_rect_xy(&draw_list, 0, 0, 1, 1);

    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 1, 1), 1);
    ASSERT_EQ(draw_list.no, 2);
    const CNODE* c = as_circle(draw_list.first);
    ASSERT_EQ(c->type, ET_CIRCLE);
    expect_pt(c->cp, 0, 0, 1e-9);
    EXPECT_NEAR(c->rad, 1.0, 1e-12);
    // Layer, colour, fill, id and kind bits all pass from the polyline to the circle, so anything
    // that finds the entity by its id still does.
    EXPECT_EQ(c->layer, 3);
    EXPECT_EQ(c->color, 6);
    EXPECT_EQ(c->fill, 2);
    EXPECT_EQ(c->id, 40);
    EXPECT_EQ((c->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT, 1u);
    EXPECT_EQ(draw_list.last, other);
}

TEST(BezierRecognition, ScaledCircleAndArcOption) {
    PNODE* p = zalloc_rec<PNODE>();
    XFORM t = identity();
    xform_translate(5, -2, &t);
    ASSERT_EQ(circle_to_pline_xform(p, {1, 1}, 0.005, &t), 1);  // a small circle: base 1
    ehead_append(&draw_list, p);
    // A radius this small is refused with 0, and p, already in the drawing, keeps the circle made
    // before: the next call finds its four quarters.
    EXPECT_EQ(circle_to_pline_xform(p, {0, 0}, 1e-9, &t), 0);
    // Circles not asked for: each quarter becomes an arc in place.
    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 0, 1), 4);
    ASSERT_EQ(draw_list.first, p);
    for (ENODE* s : nodes(p->segs)) {
        EXPECT_EQ(s->type, ET_ARC_CCW);
        // The centre (1, 1) was moved by (5, -2) when the polyline was made.
        expect_pt(as_seg(s)->cp, 6, -1, 1e-6);
        // The kind bits describe the nodes of a curve and have to go once the segment is an arc.
        EXPECT_EQ(s->flags & EF_NODE_KIND_MASK, 0u);
    }
    // A polyline of arcs is no Bezier circle any more.
    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 1, 1), 0);

    PNODE* q = zalloc_rec<PNODE>();
    circle_to_pline_xform(q, {1, 1}, 50, &t);
    ehead_append(&draw_list, q);
    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 1, 0), 1);
    ASSERT_EQ(draw_list.last->type, ET_CIRCLE);
    expect_pt(as_circle(draw_list.last)->cp, 6, -1, 1e-6);
    EXPECT_NEAR(as_circle(draw_list.last)->rad, 50, 1e-9);
}

// A circle of ten quadratic pieces raised to cubics.
PNODE* circle10(DPT c, double r) {
    PNODE* p = new_pline_xy(nullptr, c.x + r, c.y, c.x + r, c.y);
    const double step = 2 * kPi / 10;
    for (int k = 0; k < 10; ++k) {
        double a0 = k * step, a1 = (k + 1) * step, am = (k + 0.5) * step;
        DPT s{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
        DPT e{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
        // The tangents at the two ends of a piece meet on its middle ray, at r / cos 18 degrees,
        // about 1.0515 r. That meeting point is the control point of the quadratic.
        double reach = r / std::cos(step / 2);
        DPT q{c.x + reach * std::cos(am), c.y + reach * std::sin(am)};
        DPT c1, c2;
        bezier3_to_bezier4(s, e, q, &c1, &c2);
        CREAT_SET_PBEZ4(p, e, c1, c2);
    }
    return p;
}

TEST(BezierRecognition, TenPieceCircle) {
    PNODE* p = circle10({3, 4}, 2);
    DPT c;
    double r = 0;
    EXPECT_EQ(pline_circle10(p, &c, &r), 1);
    expect_pt(c, 3, 4, 1e-9);
    EXPECT_NEAR(r, 2, 1e-9);
    // One node pulled off the circle.
    as_seg(p->segs.first)->ep.x += 0.1;
    // Moving one node by 0.1 on a circle of radius 2 is enough to refuse it. The node is put back
    // below, since the same polyline is then converted in the drawing.
    EXPECT_EQ(pline_circle10(p, &c, &r), 0);
    as_seg(p->segs.first)->ep.x -= 0.1;
    ehead_append(&draw_list, p);
    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 1, 0), 1);
    EXPECT_EQ(draw_list.first->type, ET_CIRCLE);
    EXPECT_EQ(pline_circle10(nullptr, &c, &r), 0);
}

TEST(BezierRecognition, SelectionListsDropTheReplacedPolyline) {
    PNODE* p = zalloc_rec<PNODE>();
    make_unit_circle_pline(p);
    ehead_append(&draw_list, p);
    sel_add(&pick_list, p);
    EXPECT_EQ(plines_arcs_from_beziers(&draw_list, 1, 0), 1);
    // The polyline is replaced by a circle, so an entry left in the pick list would point to an
    // entity that is no longer in the drawing.
    EXPECT_EQ(sel_count(&pick_list), 0);
}

// ---------------------------------------------------------------------------
// Point marker.

int g_marks = 0;
void count_mark(double, double, Dc*) { ++g_marks; }
int g_blip = 1;
int blip_setting() { return g_blip; }

TEST(Marker, DrawnWhenSettingPlusCommandSwitchAboveOne) {
    set_draw_mark_fn(&count_mark);
    set_blip_mode_fn(&blip_setting);
    struct Case {
        int setting, cmd;
        int drawn;
    };
    // The sum has to exceed 1: setting 0 with switch 2 draws, while 1 with 0 does not.
    const Case cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 2, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        g_marks = 0;
        g_blip = c.setting;
        cmd_blip = c.cmd;
        draw_mark_if(1, 2, nullptr);
        EXPECT_EQ(g_marks, c.drawn) << c.setting << c.cmd;
    }
    g_marks = 0;
    // This one draws without asking: the last case left both the setting and the switch at 0.
    draw_mark_pt({0, 0}, nullptr);
    EXPECT_EQ(g_marks, 1);
    set_draw_mark_fn(nullptr);
    set_blip_mode_fn(nullptr);
}

}  // namespace
