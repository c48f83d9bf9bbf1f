// Entity lists, polylines, constructors and raw copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/entity.h"
#include "core/linetype.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/core/entity_test_support.h"

namespace {

// Exercises the intrusive entity lists, the entity constructors, polylines and record copying,
// first with fixed cases and then with long random sequences. Constructors either link the new
// record into a given list or, with a null list, leave it to the caller to link or free.
// ListMatches compares a list with the expected nodes in order, open or as a ring. The random
// tests apply each operation both to the real structure and to a std::vector, then compare the two
// after every step. draw_list and block_list are shared globals, so several checks depend on what
// they hold when a test begins.
constexpr DPT P(double x, double y) { return DPT{x, y}; }

// ---------------------------------------------------------------------------
// List operations: edge cases.

TEST(EntityList, UnlinkOnlyNodeAndHeadOfTwo) {
    EHEAD h;
    ehead_init(&h);
    SNODE* a = new_point(&h, P(1, 1));
    // Unlinking returns 0 and clears both links of the node but leaves the record alive, which is
    // why a can be appended again below.
    EXPECT_EQ(ehead_unlink(&h, a), 0);
    EXPECT_TRUE(ListMatches(h, {}));
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);

    // With a back in the list and b behind it, the second unlink takes out a head that has a
    // successor. b must then become the head, with no previous node.
    ehead_append(&h, a);
    SNODE* b = new_point(&h, P(2, 2));
    EXPECT_EQ(ehead_unlink(&h, a), 0);
    EXPECT_TRUE(ListMatches(h, {b}));
    EXPECT_EQ(b->prev, nullptr);
    // a is in no list by now, so ehead_free cannot reach it and it is freed on its own.
    free_enode(a);
    ehead_free(&h);
}

TEST(EntityList, SpliceOfEmptySourceAndIntoEmptyDestination) {
    EHEAD dst, src;
    ehead_init(&dst);
    ehead_init(&src);
    SNODE* a = new_point(&dst, P(0, 0));
    // A successful splice returns its source, even when the source had nothing to give.
    EXPECT_EQ(ehead_splice(&dst, &src), &src);
    EXPECT_TRUE(ListMatches(dst, {a}));
    EXPECT_TRUE(ListMatches(src, {}));

    // An empty destination takes the source's nodes whole.
    EXPECT_EQ(ehead_splice(&src, &dst), &dst);
    // The node now belongs to src, so src is the only list that needs freeing at the end.
    EXPECT_TRUE(ListMatches(src, {a}));
    EXPECT_TRUE(ListMatches(dst, {}));

    EXPECT_EQ(ehead_splice(nullptr, &src), nullptr);
    EXPECT_EQ(ehead_splice(&src, nullptr), nullptr);
    // Splicing a list onto itself changes nothing.
    EXPECT_EQ(ehead_splice(&src, &src), &src);
    EXPECT_TRUE(ListMatches(src, {a}));
    ehead_free(&src);
}

TEST(EntityList, NullArgumentsChangeNothing) {
    EHEAD h;
    ehead_init(&h);
    SNODE* a = new_point(&h, P(0, 0));
    // A null list gives an unlinked record. Each refused call below must leave it that way,
    // because it is freed separately at the end.
    SNODE* loose = new_point(nullptr, P(0, 0));
    // The linking and unlinking calls report a null argument with -1, whichever argument is null.
    EXPECT_EQ(ehead_append(nullptr, loose), -1);
    EXPECT_EQ(ehead_append(&h, nullptr), -1);
    EXPECT_EQ(ehead_prepend(nullptr, loose), -1);
    EXPECT_EQ(ehead_prepend(&h, nullptr), -1);
    EXPECT_EQ(ehead_insert_before(nullptr, a, loose), -1);
    EXPECT_EQ(ehead_insert_before(&h, a, nullptr), -1);
    EXPECT_EQ(ehead_unlink(nullptr, a), -1);
    EXPECT_EQ(ehead_unlink(&h, nullptr), -1);
    // The freeing calls answer 1 for a null list, whereas freeing a real one gives 0.
    EXPECT_EQ(ehead_free(nullptr), 1);
    EXPECT_EQ(block_list_free(nullptr), 1);
    EXPECT_EQ(ehead_close_ring(nullptr), 0);
    EXPECT_TRUE(ListMatches(h, {a}));
    // A stranger handed to a one-node list does not empty it.
    EXPECT_EQ(ehead_unlink(&h, loose), -1);
    EXPECT_TRUE(ListMatches(h, {a}));
    free_enode(loose);
    ehead_free(&h);
}

TEST(EntityList, InsertBeforeNullOrEmptyAppends) {
    EHEAD h;
    ehead_init(&h);
    SNODE* a = new_point(nullptr, P(0, 0));
    SNODE* b = new_point(nullptr, P(0, 0));
    SNODE* c = new_point(nullptr, P(0, 0));
    SNODE* d = new_point(nullptr, P(0, 0));
    // c is not in the list at this point; with an empty list the position does not matter. The
    // order then grows as a, then a b, then c a b, then c a d b.
    EXPECT_EQ(ehead_insert_before(&h, c, a), 1);  // empty list: appended
    EXPECT_EQ(ehead_insert_before(&h, nullptr, b), 1);
    EXPECT_EQ(ehead_insert_before(&h, a, c), 1);  // before the first
    EXPECT_EQ(ehead_insert_before(&h, b, d), 1);  // before the last
    EXPECT_TRUE(ListMatches(h, {c, a, d, b}));
    ehead_free(&h);
}

// Appending, prepending and unlinking have to keep the tail joined to the head while the list is a
// ring. The last argument of ListMatches selects the ring form of the check.
TEST(EntityList, RingCloseOpenAndOperationsOnARing) {
    EHEAD h;
    ehead_init(&h);
    EXPECT_EQ(ehead_close_ring(&h), 0);
    SNODE* a = new_point(&h, P(0, 0));
    // Closing returns 2 once the list is a ring, and 0 when there was no node to close, as on the
    // empty list above.
    EXPECT_EQ(ehead_close_ring(&h), 2);
    EXPECT_TRUE(ListMatches(h, {a}, true));
    SNODE* b = new_point(&h, P(0, 0));  // appended to the ring: it stays a ring
    SNODE* c = new_point(nullptr, P(0, 0));
    ehead_prepend(&h, c);
    EXPECT_TRUE(ListMatches(h, {c, a, b}, true));
    ehead_unlink(&h, c);  // the head of a ring
    EXPECT_TRUE(ListMatches(h, {a, b}, true));
    ehead_unlink(&h, b);  // the tail of a ring
    EXPECT_TRUE(ListMatches(h, {a}, true));
    ehead_open_ring(&h);
    EXPECT_TRUE(ListMatches(h, {a}));
    // b and c were unlinked but not freed while the list was a ring, so they are released here and
    // only a is left for ehead_free.
    free_enode(b);
    free_enode(c);
    ehead_free(&h);
}

TEST(EntityList, EheadFreeWalksByCountOnARing) {
    EHEAD h;
    ehead_init(&h);
    for (int i = 0; i < 5; ++i) new_line(&h, P(i, 0), P(i + 1, 0));
    // In a ring no next link is null, so a walk that waited for null would come round to nodes
    // already freed. The node count has to end it.
    ehead_close_ring(&h);
    EXPECT_EQ(ehead_free_list(&h), 0);
    EXPECT_TRUE(ListMatches(h, {}));
}

// ---------------------------------------------------------------------------
// Constructors.

TEST(EntityConstruct, AttributesAndGeometry) {
    // Each current setting gets a different value, so a constructor that stored one in the wrong
    // field would fail the loop below.
    cur_layer = 7;
    cur_color = 12;
    cur_ltype = 3;
    cur_fill = 5;
    width_table.Select(4);
    const float width = static_cast<float>(width_table.GetCurrent());

    EHEAD h;
    ehead_init(&h);
    // The elements of a braced list are evaluated from left to right, so the entities are linked
    // into h in exactly the order they have in made.
    std::vector<ENODE*> made = {
        new_point_xy(&h, 1, 2),
        new_line_xy(&h, 1, 2, 3, 4),
        new_arc_xy(&h, ET_ARC_CW, 1, 2, 3, 4, 5, 6),
        new_arc_xy(&h, ET_ARC_CCW, 1, 2, 3, 4, 5, 6),
        new_circle_xy(&h, 5, 6, 2.5),
        new_bezier3_xy(&h, 1, 2, 3, 4, 5, 6),
        new_bezier4_xy(&h, 1, 2, 3, 4, 5, 6, 7, 8),
        new_pline_xy(&h, 1, 2, 3, 4),
        new_pline_at(&h, P(9, 9)),
        new_rect_xy(&h, 0, 0, 10, 5),
        new_insert(&h, 1, 2, 1, 1, 0, 0),
    };
    // Plain numbers in the order of made, so renumbering the type constants fails here. The three
    // polyline makers, rectangle included, share 9, and the two arc directions are 2 and 3.
    const uint8_t types[] = {5, 1, 2, 3, 4, 6, 7, 9, 9, 9, 10};
    // This must stop the test on failure, since the loop below dereferences every entry of made.
    ASSERT_TRUE(ListMatches(h, made));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const ENODE* e = made[i];
        EXPECT_EQ(e->type, types[i]);
        EXPECT_EQ(e->layer, 7);
        EXPECT_EQ(e->color, 12);
        EXPECT_EQ(e->ltype, 3);
        EXPECT_EQ(e->width, width);
        // Constructors do not number a record; id and serial start at 0.
        EXPECT_EQ(e->id, 0);
        EXPECT_EQ(e->serial, 0);
    }
    // The coordinates 1 to 8 are all different, so each pair shows where it went. For the
    // four-point curve 5, 6 must arrive in cp and 7, 8 in cp2.
    EXPECT_TRUE(same_pt(as_seg(made[0])->sp, P(1, 2)));
    EXPECT_TRUE(same_pt(as_seg(made[1])->ep, P(3, 4)));
    EXPECT_TRUE(same_pt(as_seg(made[2])->cp, P(5, 6)));
    EXPECT_TRUE(same_pt(as_seg(made[6])->cp, P(5, 6)));
    EXPECT_TRUE(same_pt(as_seg(made[6])->cp2, P(7, 8)));
    EXPECT_EQ(as_circle(made[4])->rad, 2.5);
    EXPECT_EQ(as_circle(made[4])->fill, 5);
    EXPECT_EQ(as_pline(made[7])->fill, 5);
    // A polyline made from two points records them as its start and end but gets no segment
    // between them.
    EXPECT_EQ(as_pline(made[7])->segs.no, 0);
    EXPECT_TRUE(same_pt(as_pline(made[7])->ep, P(3, 4)));
    EXPECT_TRUE(same_pt(as_pline(made[8])->sp, P(9, 9)));
    // Made from a single point, a polyline starts and ends there, so the first segment added
    // begins at that point.
    EXPECT_TRUE(same_pt(as_pline(made[8])->ep, P(9, 9)));
    EXPECT_EQ(as_insert(made[10])->fill, 5);
    EXPECT_EQ(as_insert(made[10])->block, nullptr);
    ehead_free(&h);

    // Without a list the record is made unlinked.
    SNODE* loose = new_line(nullptr, P(0, 0), P(1, 1));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->prev, nullptr);
    EXPECT_EQ(loose->next, nullptr);
    free_enode(loose);
}

TEST(EntityConstruct, RectangleRunsThroughTheCornersAsGiven) {
    PNODE* r = new_rect(&draw_list, P(10, 5), P(0, 0));
    ASSERT_NE(r, nullptr);
    // A count of 1 holds only if draw_list was empty when the test began.
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_TRUE(r->flags & EF_CLOSED);
    // From (10,5) x changes first, giving (0,5), then y, giving (0,0), then x back to 10 and y
    // back to 5. The outline begins at the first corner given, not at the lowest one.
    const DPT ends[] = {{0, 5}, {0, 0}, {10, 0}, {10, 5}};
    ASSERT_EQ(r->segs.no, 4);
    DPT start = r->sp;
    int i = 0;
    for (ENODE* s = r->segs.first; s; s = s->next, ++i) {
        EXPECT_EQ(s->type, ET_LINE);
        EXPECT_TRUE(same_pt(as_seg(s)->sp, start));
        EXPECT_TRUE(same_pt(as_seg(s)->ep, ends[i])) << i;
        // Each side must begin where the previous one ended; the first begins at the polyline's
        // own start point.
        start = as_seg(s)->ep;
    }
    EXPECT_TRUE(same_pt(r->sp, P(10, 5)));
    EXPECT_TRUE(same_pt(r->ep, P(10, 5)));
    // The box holds the lower x and y first and the upper ones after, although the larger corner
    // was passed first here.
    EXPECT_EQ(r->box[0], 0.0f);
    EXPECT_EQ(r->box[1], 0.0f);
    EXPECT_EQ(r->box[2], 10.0f);
    EXPECT_EQ(r->box[3], 5.0f);
}

TEST(EntityConstruct, InsertDistortedBit) {
    struct Case {
        double xs, ys, slant;
        bool distorted;
    };
    // The scales are compared by size with a small tolerance: a difference of 0.000002 counts as
    // distortion and 0.0000005 does not. A slant of 1e-7 counts and one of 1e-9 does not.
    const Case cases[] = {
        {1, 1, 0, false},       {-2, 2, 0, false},  // a mirror is not a distortion
        {1, 1.000002, 0, true}, {1, 1.0000005, 0, false},
        {1, 1, 1e-7, true},     {1, 1, 1e-9, false},
    };
    for (const Case& c : cases) {
        INSERT* ins = new_insert(nullptr, 3, 4, c.xs, c.ys, c.slant, 0.5);
        ASSERT_NE(ins, nullptr);
        EXPECT_EQ((ins->flags & EF_DISTORTED) != 0, c.distorted) << c.xs << " " << c.ys << " " << c.slant;
        // The geometry is stored also when the record is not linked.
        EXPECT_EQ(ins->x, 3);
        EXPECT_EQ(ins->y, 4);
        // The scale is kept as a float, so the expected double is narrowed in the same way before
        // the exact comparison.
        EXPECT_EQ(ins->xscale, static_cast<float>(c.xs));
        EXPECT_EQ(ins->angle, 0.5f);
        free_enode(ins);
    }
    INSERT* blank = alloc_insert();
    // The bare allocator sets the type and a fill of -1, but leaves the scales at zero. Unlike
    // new_insert it does not take the current fill, so its caller has to fill in the rest.
    EXPECT_EQ(blank->type, ET_INSERT);
    EXPECT_EQ(blank->fill, -1);
    EXPECT_EQ(blank->xscale, 0.0f);
    free_enode(blank);
}

TEST(EntityConstruct, SegmentsStartAtTheCurrentEnd) {
    PNODE* p = new_pline_at(nullptr, P(1, 1));
    // These makers take the new end point first and then any control points. The start comes from
    // the polyline's current end, which moves on with each call: (1,1), (5,1), (5,5), (1,5) and
    // back to (1,1).
    SNODE* s1 = CREAT_SET_PLINE_XY(p, 5, 1);
    SNODE* s2 = CREAT_SET_PARC_XY(p, ET_ARC_CCW, 5, 5, 5, 3);
    SNODE* s3 = CREAT_SET_PBEZ3_XY(p, 1, 5, 3, 6);
    SNODE* s4 = CREAT_SET_PBEZ4_XY(p, 1, 1, 0, 4, 0, 2);
    ASSERT_TRUE(s1 && s2 && s3 && s4);
    EXPECT_TRUE(ListMatches(p->segs, {s1, s2, s3, s4}));
    const uint8_t types[] = {ET_LINE, ET_ARC_CCW, ET_BEZIER3, ET_BEZIER4};
    const DPT starts[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    SNODE* segs[] = {s1, s2, s3, s4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(segs[i]->type, types[i]);
        EXPECT_TRUE(same_pt(segs[i]->sp, starts[i])) << i;
    }
    EXPECT_TRUE(same_pt(s2->cp, P(5, 3)));
    EXPECT_TRUE(same_pt(s4->cp2, P(0, 2)));
    EXPECT_TRUE(same_pt(p->ep, P(1, 1)));
    EXPECT_EQ(pline_has_curves(p), 1);
    // The last segment returned to (1,1), so the ends meet and the call both returns 1 and sets
    // EF_CLOSED.
    EXPECT_EQ(pline_update_closed(p), 1);
    EXPECT_TRUE(p->flags & EF_CLOSED);
    free_enode(p);

    // Null polyline: only the line maker reports it.
    EXPECT_EQ(CREAT_SET_PARC_XY(nullptr, 2, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(CREAT_SET_PBEZ3_XY(nullptr, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(CREAT_SET_PBEZ4_XY(nullptr, 0, 0, 0, 0, 0, 0), nullptr);
    // Checked before the line maker is called, so that the single box expected afterwards can only
    // come from that call.
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(CREAT_SET_PLINE_XY(nullptr, 0, 0), nullptr);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    // The message is held in Big5, so it is converted before being compared with the UTF-8
    // literal.
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "程式內部錯誤:建立多重線時沒有頂點");
}

// ---------------------------------------------------------------------------
// Polylines.

TEST(Polyline, RemoveSegmentPointRules) {
    // The four segments run along the x axis from 0 to 4, one unit each, so every point below
    // shows which segment end it came from.
    PNODE* p = new_pline_at(nullptr, P(0, 0));
    SNODE* a = CREAT_SET_PLINE_XY(p, 1, 0);
    SNODE* b = CREAT_SET_PLINE_XY(p, 2, 0);
    SNODE* c = CREAT_SET_PLINE_XY(p, 3, 0);
    SNODE* d = CREAT_SET_PLINE_XY(p, 4, 0);

    // Removing hands the segment back to the caller, who frees b below. The delete calls further
    // down free the segment themselves.
    EXPECT_EQ(pline_remove_seg(p, b), 0);  // middle: a gap, no point moves
    EXPECT_TRUE(ListMatches(p->segs, {a, c, d}));
    EXPECT_TRUE(same_pt(p->sp, P(0, 0)));
    EXPECT_TRUE(same_pt(p->ep, P(4, 0)));
    free_enode(b);

    EXPECT_EQ(pline_delete_seg(p, a), 0);  // first: start moves to its end
    // The new start is the end of the deleted segment, (1,0), and not the start of the next one,
    // which lies at (2,0) because of the gap.
    EXPECT_TRUE(same_pt(p->sp, P(1, 0)));
    EXPECT_EQ(pline_delete_seg(p, d), 0);  // last: end moves to its start
    EXPECT_TRUE(same_pt(p->ep, P(3, 0)));
    EXPECT_EQ(pline_delete_seg(p, c), 0);  // only: end becomes the start
    // With no segment left the two end points must coincide; the start at (1,0) stays and the end
    // moves to it.
    EXPECT_TRUE(same_pt(p->ep, p->sp));
    EXPECT_TRUE(ListMatches(p->segs, {}));
    EXPECT_EQ(pline_update_closed(p), 0);  // no segment: bit untouched
    EXPECT_EQ(pline_remove_seg(nullptr, a), -1);
    free_enode(p);
}

TEST(Polyline, InsertSegmentMovesTheFollowingStart) {
    PNODE* p = new_pline_at(nullptr, P(0, 0));
    SNODE* a = CREAT_SET_PLINE_XY(p, 4, 0);
    SNODE* b = CREAT_SET_PLINE_XY(p, 4, 4);
    SNODE* s = new_line_xy(nullptr, 4, 0, 6, 2);
    EXPECT_EQ(pline_insert_seg(p, b, s), 1);
    EXPECT_TRUE(ListMatches(p->segs, {a, s, b}));
    // b started at (4,0); its start is moved to the end of the inserted segment, (6,2), so the
    // chain stays joined.
    EXPECT_TRUE(same_pt(b->sp, P(6, 2)));
    // t ends at (0,0), where a already starts, so only the polyline's start has to change.
    SNODE* t = new_line_xy(nullptr, -2, 0, 0, 0);
    pline_insert_seg(p, a, t);  // before the first: the start moves too
    EXPECT_TRUE(same_pt(p->sp, P(-2, 0)));
    SNODE* u = new_line_xy(nullptr, -3, 0, -2, 0);
    pline_insert_seg(p, nullptr, u);  // null: put first
    EXPECT_TRUE(ListMatches(p->segs, {u, t, a, s, b}));
    EXPECT_TRUE(same_pt(p->sp, P(-3, 0)));
    // None of the three insertions was behind the last segment, so the end point has not moved.
    EXPECT_TRUE(same_pt(p->ep, P(4, 4)));
    // The refused call returns 0, and u still belongs to p, which releases it.
    EXPECT_EQ(pline_insert_seg(nullptr, a, u), 0);
    free_enode(p);
}

TEST(Polyline, NavigationAndRingState) {
    PNODE* p = new_pline_at(nullptr, P(0, 0));
    SNODE* a = CREAT_SET_PLINE_XY(p, 1, 0);
    SNODE* b = CREAT_SET_PLINE_XY(p, 1, 1);
    EXPECT_EQ(pline_nth_seg(p, 0), a);
    EXPECT_EQ(pline_nth_seg(p, 1), b);
    EXPECT_EQ(pline_nth_seg(p, 2), nullptr);
    EXPECT_EQ(pline_nth_seg(p, -1), nullptr);
    EXPECT_EQ(pline_prev_seg(p, b), a);
    EXPECT_EQ(pline_prev_seg(p, a), nullptr);
    DPT st;
    seg_start_pt(p, a, &st);
    EXPECT_TRUE(same_pt(st, P(0, 0)));
    seg_start_pt(p, b, &st);
    EXPECT_TRUE(same_pt(st, P(1, 0)));
    EXPECT_EQ(pline_has_curves(p), 0);

    // pline_set_ring returns the state from before the call: 0 here because the chain was open,
    // then 1 when it is opened again. A null polyline gives -1.
    EXPECT_EQ(pline_set_ring(p, 1), 0);
    EXPECT_EQ(pline_is_ring(p), 1);
    // The first segment has no predecessor even when its prev link leads to the tail, so the
    // lookup cannot simply return that link.
    EXPECT_EQ(pline_prev_seg(p, a), nullptr);  // also while closed into a ring
    EXPECT_EQ(pline_set_ring(p, -1), 1);       // only asks
    EXPECT_EQ(pline_set_ring(p, 0), 1);
    EXPECT_EQ(pline_is_ring(p), 0);
    EXPECT_EQ(pline_set_ring(nullptr, 1), -1);

    // Not a polyline.
    SNODE* line = new_line_xy(nullptr, 0, 0, 1, 1);
    PNODE* fake = reinterpret_cast<PNODE*>(line);
    EXPECT_EQ(pline_nth_seg(fake, 0), nullptr);
    EXPECT_EQ(pline_prev_seg(fake, a), nullptr);
    EXPECT_EQ(pline_free_segs(fake), 1);
    EXPECT_EQ(pline_free_segs(nullptr), 1);
    free_enode(line);

    // Freeing the segments returns 0 and leaves p as an empty but valid polyline; a refusal, as in
    // the two calls above, returns 1.
    EXPECT_EQ(pline_free_segs(p), 0);
    EXPECT_TRUE(ListMatches(p->segs, {}));
    EXPECT_EQ(pline_close_ring(p), 0);
    free_enode(p);
}

TEST(Polyline, UpdateClosedThreshold) {
    struct Case {
        double dx;
        int closed;
    };
    // The second segment ends at (dx,0) and the polyline starts at (0,0), so dx is the gap between
    // the ends. The limit lies between 0.99e-4 and 1.01e-4.
    const Case cases[] = {{0, 1}, {0.99e-4, 1}, {1.01e-4, 0}, {1, 0}};
    for (const Case& c : cases) {
        PNODE* p = new_pline_at(nullptr, P(0, 0));
        CREAT_SET_PLINE_XY(p, 5, 5);
        CREAT_SET_PLINE_XY(p, c.dx, 0);
        // Starting from the wrong state proves that the call clears the bit as well as setting it.
        p->flags = c.closed ? 0u : static_cast<uint32_t>(EF_CLOSED);  // the opposite state beforehand
        EXPECT_EQ(pline_update_closed(p), c.closed) << c.dx;
        EXPECT_EQ((p->flags & EF_CLOSED) != 0, c.closed == 1);
        free_enode(p);
    }
}

TEST(Polyline, JoinOntoAnEmptyFirstKeepsItsIdentity) {
    PNODE* a = new_pline_at(&draw_list, P(100, 100));
    SNODE* keep_before = new_point(&draw_list, P(0, 0));
    // Moving the point to the front gives a a neighbour before it, so the join can be seen to keep
    // a's place in the list. It has to be unlinked before it can be linked again.
    ehead_unlink(&draw_list, keep_before);
    ehead_prepend(&draw_list, keep_before);
    a->id = 41;
    a->serial = 7;
    PNODE* b = new_pline_at(nullptr, P(0, 0));
    SNODE* s1 = CREAT_SET_PLINE_XY(b, 2, 0);
    SNODE* s2 = CREAT_SET_PLINE_XY(b, 0, 0);
    // Box, flags and colour are set by hand to values a does not have, so finding them in a
    // afterwards shows that they were taken over from b.
    b->box[2] = 2;
    b->flags = EF_CLOSED;
    b->color = 9;
    b->id = 99;

    // When the first polyline has no segments it takes over the second one's points, segments and
    // attributes, and keeps only its own id, serial and list links.
    EXPECT_EQ(pline_join(a, b), 1);
    EXPECT_TRUE(ListMatches(a->segs, {s1, s2}));
    EXPECT_TRUE(same_pt(a->sp, P(0, 0)));
    EXPECT_TRUE(same_pt(a->ep, P(0, 0)));
    EXPECT_EQ(a->box[2], 2.0f);
    EXPECT_EQ(a->flags, EF_CLOSED);
    EXPECT_EQ(a->color, 9);
    EXPECT_EQ(a->id, 41);
    EXPECT_EQ(a->serial, 7);
    EXPECT_TRUE(ListMatches(draw_list, {keep_before, a}));

    // b stays a valid polyline, emptied and reset to no flags and a fill of -1. The join does not
    // free it, so the caller still must.
    EXPECT_EQ(b->type, ET_PLINE);
    EXPECT_TRUE(ListMatches(b->segs, {}));
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->fill, -1);
    free_enode(b);
}

TEST(Polyline, JoinAppendsAndRecomputesClosed) {
    PNODE* a = new_pline_at(nullptr, P(0, 0));
    SNODE* s1 = CREAT_SET_PLINE_XY(a, 3, 0);
    a->flags |= EF_CLOSED;  // stale
    PNODE* b = new_pline_at(nullptr, P(3, 0));
    SNODE* s2 = CREAT_SET_PLINE_XY(b, 3, 3);
    EXPECT_EQ(pline_join(a, b), 1);
    EXPECT_TRUE(ListMatches(a->segs, {s1, s2}));
    EXPECT_TRUE(same_pt(a->ep, P(3, 3)));
    // After the join the ends are (0,0) and (3,3), so the bit set by hand has to be cleared.
    // Joining c brings the end back to (0,0) and sets it again.
    EXPECT_FALSE(a->flags & EF_CLOSED);

    PNODE* c = new_pline_at(nullptr, P(3, 3));
    SNODE* s3 = CREAT_SET_PLINE_XY(c, 0, 0);
    pline_join(a, c);
    EXPECT_TRUE(a->flags & EF_CLOSED);
    EXPECT_TRUE(ListMatches(a->segs, {s1, s2, s3}));

    // An empty second one leaves the first as it is.
    PNODE* empty = new_pline_at(nullptr, P(50, 50));
    pline_join(a, empty);
    // The end must stay at (0,0); taking over the empty polyline's (50,50) would break the link
    // between the end point and the last segment.
    EXPECT_TRUE(same_pt(a->ep, P(0, 0)));
    EXPECT_EQ(a->segs.no, 3);
    for (PNODE* p : {a, b, c, empty}) free_enode(p);
}

// ---------------------------------------------------------------------------
// Raw copies.

TEST(EntityCopy, SizeTableAndAssignKeepsIdentity) {
    EXPECT_EQ(entity_size_table[ET_LINE], static_cast<int>(sizeof(SNODE)));
    EXPECT_EQ(entity_size_table[ET_CIRCLE], static_cast<int>(sizeof(CNODE)));
    EXPECT_EQ(entity_size_table[ET_PLINE], static_cast<int>(sizeof(PNODE)));
    EXPECT_EQ(entity_size_table[ET_INSERT], static_cast<int>(sizeof(INSERT)));
    EXPECT_EQ(entity_size_table[ET_DIMENSION], static_cast<int>(sizeof(DIMENSION)));
    EXPECT_EQ(entity_size_table[ET_BLOCK], static_cast<int>(sizeof(BLOCK)));
    // For these type numbers the table holds only the offset of the type field, so a size taken
    // from it ends before type.
    for (int t : {0, 8, 12, 15, 17, 21}) EXPECT_EQ(entity_size_table[t], static_cast<int>(offsetof(ENODE, type)));

    EHEAD h;
    ehead_init(&h);
    CNODE* dst = new_circle_xy(&h, 0, 0, 1);
    // A second node behind dst gives it a next link that is not null, so a copy that overwrote the
    // link would be noticed.
    new_point(&h, P(0, 0));
    dst->id = 5;
    dst->serial = 6;
    CNODE* src = new_circle_xy(nullptr, 7, 8, 9);
    src->id = 50;
    src->serial = 60;
    src->color = 33;
    src->fill = 4;
    ENODE* next = dst->next;
    // Assignment copies geometry and attributes but keeps the target's links, id and serial, so a
    // linked record can be overwritten without disturbing its list.
    EXPECT_EQ(ent_assign(dst, src), 1);
    EXPECT_EQ(dst->next, next);
    EXPECT_EQ(dst->id, 5);
    EXPECT_EQ(dst->serial, 6);
    EXPECT_EQ(dst->rad, 9);
    EXPECT_EQ(dst->color, 33);
    EXPECT_EQ(dst->fill, 4);

    // ent_copy_raw copies the links too.
    CNODE raw{};
    ent_copy_raw(&raw, dst);
    EXPECT_EQ(raw.next, next);
    EXPECT_EQ(raw.id, 5);

    // A type above the table copies nothing.
    src->type = 22;
    src->rad = 1234;
    EXPECT_EQ(ent_assign(dst, src), 0);
    ent_copy_raw(dst, src);
    EXPECT_EQ(dst->rad, 9);
    EXPECT_EQ(ent_assign(nullptr, dst), 0);
    EXPECT_EQ(ent_assign(dst, nullptr), 0);
    // The real type is put back so that free_enode again sees a circle.
    src->type = ET_CIRCLE;
    free_enode(src);
    ehead_free(&h);
}

TEST(EntityCopy, BlockAssignKeepsLinks) {
    BLOCK* a = new_block(&block_list);
    BLOCK* b = new_block(nullptr);
    b->code = 'Q';
    std::strcpy(b->font, "ROMAN");
    b->refs = 3;
    // Saved beforehand, because block_list may already hold a block in front of a.
    ENODE* prev = a->prev;
    block_assign(a, b);
    EXPECT_EQ(a->prev, prev);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(block_list.last, a);
    EXPECT_EQ(a->code, 'Q');
    EXPECT_STREQ(a->font, "ROMAN");
    // The reference count is copied with the contents, so a now carries b's 3 whatever it had
    // before.
    EXPECT_EQ(a->refs, 3u);
    free_enode(b);
}

TEST(EntityFree, HookSeesEveryFreedRecord) {
    // Being static, the vector can be used in the lambda without a capture, which lets the lambda
    // convert to a plain function pointer.
    static std::vector<ENODE*> seen;
    seen.clear();
    set_enode_free_hook([](ENODE* e) { seen.push_back(e); });
    PNODE* p = new_rect_xy(&draw_list, 0, 0, 1, 1);
    SNODE* pt = new_point(&draw_list, P(0, 0));
    ENODE* first_seg = p->segs.first;
    ehead_free(&draw_list);
    // The hook is taken out before the checks, so later frees no longer reach this vector.
    set_enode_free_hook(nullptr);
    // The polyline, its four sides and the point make six, so the hook also runs for segments
    // freed along with their polyline.
    EXPECT_EQ(seen.size(), 6u);
    // The records are gone by now; their addresses are only compared and never followed.
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<ENODE*>(p)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<ENODE*>(pt)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), first_seg), seen.end());
}

// ---------------------------------------------------------------------------
// Randomized operation sequences against a vector model.

class RandomModel {
public:
    explicit RandomModel(unsigned seed) : rng_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1. Callers with a possibly empty vector either leave
    // first or pass its size plus one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Whole numbers from -20 to 20, which doubles hold exactly, so copied points compare equal
    // without rounding.
    double coord() { return pick(41) - 20; }
    DPT pt() { return DPT{coord(), coord()}; }

    // One entity from any constructor, unlinked.
    ENODE* make_entity() {
        switch (pick(14)) {
        case 0: return new_point(nullptr, pt());
        case 1: return new_line(nullptr, pt(), pt());
        // Adding 0 or 1 picks the direction, which relies on the two arc types being consecutive
        // numbers.
        case 2: return new_arc(nullptr, ET_ARC_CW + pick(2), pt(), pt(), pt());
        case 3: return new_circle(nullptr, pt(), 1 + pick(5));
        case 4: return new_bezier3(nullptr, pt(), pt(), pt());
        case 5: return new_bezier4(nullptr, pt(), pt(), pt(), pt());
        case 6: {
            PNODE* p = new_pline_at(nullptr, pt());
            // Between 0 and 3 segments, so empty polylines turn up too.
            int n = pick(4);
            for (int i = 0; i < n; ++i) {
                switch (pick(4)) {
                case 0: CREAT_SET_PLINE(p, pt()); break;
                case 1: CREAT_SET_PARC(p, ET_ARC_CW + pick(2), pt(), pt()); break;
                case 2: CREAT_SET_PBEZ3(p, pt(), pt()); break;
                default: CREAT_SET_PBEZ4(p, pt(), pt(), pt()); break;
                }
            }
            return p;
        }
        case 7: return new_rect(nullptr, pt(), pt());
        case 8: return new_pline(nullptr, pt(), pt());
        case 9: {
            INSERT* ins = new_insert(nullptr, coord(), coord(), 1, 1, 0, 0);
            ins->block = glyph_ref();
            return ins;
        }
        case 10: {
            INSERT* ins = alloc_insert();
            // The default block's reference is counted by hand here and its handle stored
            // directly. The next case lets resolve_addref_block turn the handle into a block and
            // count it in one call.
            ref_default_block();
            ins->block = block_handle_default();
            return ins;
        }
        case 11: {
            INSERT* ins = new_insert(nullptr, 0, 0, 2, 1, 0, 0);
            ins->block = resolve_addref_block(block_handle_default());
            return ins;
        }
        case 12: return make_dimension();
        default: return new_point_xy(nullptr, coord(), coord());
        }
    }

    // A reference to the glyph "A" of font ROMAN, made when it is missing.
    BLOCK* glyph_ref() {
        // The glyph goes away when its last reference is dropped, so within one sequence it may be
        // missing and made again several times.
        BLOCK* g = find_glyph_block("ROMAN", 'A');
        if (!g) {
            g = new_block(&block_list);
            g->code = 'A';
            std::strcpy(g->font, "ROMAN");
            new_line(&g->members, pt(), pt());
            ++glyphs_made;
        }
        // Each call adds one reference, owned by the insert that stores the result.
        return resolve_addref_block(g);
    }

    ENODE* make_dimension() {
        DIMENSION* d = zalloc_rec<DIMENSION>();
        d->type = ET_DIMENSION;
        // The value 3 is shifted into its own bits of the flags, beside EF_CLOSED.
        d->flags = EF_CLOSED | (3u << EF_DIM_KIND_SHIFT);
        // Only about half of the dimensions get a text, so freeing is exercised with and without
        // one. "12.5" and its terminator take 5 of the 8 bytes.
        if (pick(2)) {
            d->text = static_cast<char*>(zalloc(8));
            std::strcpy(d->text, "12.5");
        }
        new_line(&d->parts, pt(), pt());
        // A nested insert means that freeing the dimension must also release a glyph reference
        // held one level down.
        INSERT* ins = new_insert(&d->parts, 0, 0, 1, 1, 0, 0);
        ins->block = glyph_ref();
        return d;
    }

    std::mt19937 rng_;
    int glyphs_made = 0;
};

TEST(EntityRandom, ListOperationsAgainstAModel) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        RandomModel r(seed);
        EHEAD other;
        ehead_init(&other);
        // lists[i] and model[i] belong together; an operation that touches one must be repeated on
        // the other.
        EHEAD* lists[2] = {&draw_list, &other};
        std::vector<ENODE*> model[2];

        for (int step = 0; step < 400; ++step) {
            int li = r.pick(2);
            EHEAD* h = lists[li];
            std::vector<ENODE*>& m = model[li];
            int op = r.pick(10);
            switch (op) {
            case 0:
            case 1: {
                ENODE* e = r.make_entity();
                ASSERT_EQ(ehead_append(h, e), 1);
                m.push_back(e);
                break;
            }
            case 2: {
                ENODE* e = r.make_entity();
                ASSERT_EQ(ehead_prepend(h, e), 1);
                m.insert(m.begin(), e);
                break;
            }
            case 3: {
                ENODE* e = r.make_entity();
                int at = r.pick(static_cast<int>(m.size()) + 1);
                // An index equal to the size stands for a null position, which appends, and the
                // model insertion then lands at its end as well.
                ENODE* before = at < static_cast<int>(m.size()) ? m[at] : nullptr;
                ASSERT_EQ(ehead_insert_before(h, before, e), 1);
                m.insert(m.begin() + at, e);
                break;
            }
            case 4: {
                if (m.empty()) break;
                int at = r.pick(static_cast<int>(m.size()));
                ENODE* e = m[at];
                ASSERT_EQ(ehead_unlink(h, e), 0);
                m.erase(m.begin() + at);
                EXPECT_EQ(e->prev, nullptr);
                EXPECT_EQ(e->next, nullptr);
                free_enode(e);
                break;
            }
            case 5: {
                if (m.empty()) break;
                int at = r.pick(static_cast<int>(m.size()));
                ENODE* e = m[at];
                // Records up to ET_BEZIER4 go through ehead_delete, which unlinks and frees in one
                // call. Polylines, inserts and dimensions are unlinked and freed in two steps.
                if (e->type <= ET_BEZIER4) {
                    ehead_delete(h, e);
                } else {
                    ehead_unlink(h, e);
                    free_enode(e);
                }
                m.erase(m.begin() + at);
                break;
            }
            case 6: {
                int oi = 1 - li;
                // The whole other list is appended to this one, so the model moves its entries
                // across in the same order and leaves the other side empty.
                ASSERT_EQ(ehead_splice(h, lists[oi]), lists[oi]);
                m.insert(m.end(), model[oi].begin(), model[oi].end());
                model[oi].clear();
                break;
            }
            case 7: {
                // Move a node to the other list.
                if (m.empty()) break;
                int at = r.pick(static_cast<int>(m.size()));
                ENODE* e = m[at];
                ehead_unlink(h, e);
                m.erase(m.begin() + at);
                ehead_append(lists[1 - li], e);
                model[1 - li].push_back(e);
                break;
            }
            case 8: {
                // Close into a ring, change it while closed, open again.
                if (m.empty()) {
                    EXPECT_EQ(ehead_close_ring(h), 0);
                    break;
                }
                ASSERT_EQ(ehead_close_ring(h), 2);
                ASSERT_TRUE(ListMatches(*h, m, true));
                // A ring of one node always grows and never shrinks here, so the ring check that
                // follows has at least one node.
                if (m.size() > 1 && r.pick(2)) {
                    int at = r.pick(static_cast<int>(m.size()));
                    ENODE* e = m[at];
                    ehead_unlink(h, e);
                    m.erase(m.begin() + at);
                    free_enode(e);
                } else {
                    ENODE* e = r.make_entity();
                    ehead_append(h, e);
                    m.push_back(e);
                }
                ASSERT_TRUE(ListMatches(*h, m, true));
                // The list has to be open again before the common check after the switch, which
                // expects open lists.
                ehead_open_ring(h);
                break;
            }
            default: {
                // Move a polyline's segments out into the list as entities
                // of their own; the polyline is left empty.
                if (m.empty()) break;
                int at = r.pick(static_cast<int>(m.size()));
                ENODE* e = m[at];
                if (e->type == ET_PLINE) {
                    PNODE* p = as_pline(e);
                    std::vector<ENODE*> segs;
                    for (ENODE* s = p->segs.first; s; s = s->next) segs.push_back(s);
                    EHEAD tmp = p->segs;
                    // The nodes stay reachable through tmp while the polyline's own head is reset.
                    // Without the reset the segments would belong to both p and the list and be
                    // freed twice.
                    ehead_init(&p->segs);
                    // A polyline without segments must have equal end points.
                    p->ep = p->sp;
                    ehead_splice(h, &tmp);
                    m.insert(m.end(), segs.begin(), segs.end());
                }
                break;
            }
            }
            // Both lists are checked whichever was chosen, since splicing and moving change the
            // two together.
            ASSERT_TRUE(ListMatches(draw_list, model[0])) << "step " << step << " op " << op;
            ASSERT_TRUE(ListMatches(other, model[1])) << "step " << step << " op " << op;
        }
        EXPECT_EQ(ehead_free(&draw_list), 0);
        EXPECT_EQ(ehead_free(&other), 0);
        EXPECT_TRUE(ListMatches(draw_list, {}));
        // Every reference went back: only the default definition is left,
        // with its starting count.
        ASSERT_EQ(block_list.no, 1);
        EXPECT_EQ(default_block()->refs, 11u);
        EXPECT_EQ(find_glyph_block("ROMAN", 'A'), nullptr);
        // Makes sure the sequence created at least one glyph; otherwise finding none left over
        // would prove nothing.
        EXPECT_GT(r.glyphs_made, 0);
    }
}

TEST(EntityRandom, PolylineOperationsAgainstAModel) {
    for (unsigned seed = 100; seed < 125; ++seed) {
        SCOPED_TRACE(seed);
        RandomModel r(seed);
        PNODE* p = new_pline_at(nullptr, r.pt());
        std::vector<ENODE*> m;
        // The expected end points are tracked separately from p. Random segments need not join up,
        // so the points follow from the operation applied and not from a continuous chain.
        DPT sp = p->sp, ep = p->ep;

        auto new_seg = [&]() -> SNODE* {
            switch (r.pick(4)) {
            case 0: return new_line(nullptr, r.pt(), r.pt());
            case 1: return new_arc(nullptr, ET_ARC_CW + r.pick(2), r.pt(), r.pt(), r.pt());
            case 2: return new_bezier3(nullptr, r.pt(), r.pt(), r.pt());
            default: return new_bezier4(nullptr, r.pt(), r.pt(), r.pt(), r.pt());
            }
        };

        for (int step = 0; step < 300; ++step) {
            int op = r.pick(9);
            switch (op) {
            case 0: {
                SNODE* s = new_seg();
                if (m.empty()) sp = s->sp;
                ep = s->ep;
                ASSERT_EQ(pline_add_seg(p, s), 1);
                m.push_back(s);
                break;
            }
            case 1: {
                SNODE* s = new_seg();
                sp = s->sp;
                if (m.empty()) ep = s->ep;
                pline_prepend_seg(p, s);
                m.insert(m.begin(), s);
                break;
            }
            case 2: {
                SNODE* s = new_seg();
                int at = r.pick(static_cast<int>(m.size()) + 1);
                ENODE* before = at < static_cast<int>(m.size()) ? m[at] : nullptr;
                if (!before) {
                    // This differs from ehead_insert_before, where a null position appends.
                    at = 0;  // a null position puts it first
                    sp = s->sp;
                    if (m.empty()) ep = s->ep;
                } else {
                    if (at == 0) sp = s->sp;
                }
                pline_insert_seg(p, before, s);
                if (before) {
                    // The insertion changes the start of the following segment itself. The model
                    // stores pointers, so later steps see the moved start too.
                    EXPECT_TRUE(same_pt(as_seg(before)->sp, s->ep));
                }
                m.insert(m.begin() + at, s);
                break;
            }
            case 3:
            case 4: {
                if (m.empty()) break;
                int at = r.pick(static_cast<int>(m.size()));
                SNODE* s = as_seg(m[at]);
                // A lone segment is both first and last, so it has to be handled before the two
                // other cases. The points are read before the call, because deleting frees s.
                if (m.size() == 1)
                    ep = sp;
                else if (at == 0)
                    sp = s->ep;
                else if (at + 1 == static_cast<int>(m.size()))
                    ep = s->sp;
                m.erase(m.begin() + at);
                if (op == 3) {
                    ASSERT_EQ(pline_remove_seg(p, s), 0);
                    free_enode(s);
                } else {
                    ASSERT_EQ(pline_delete_seg(p, s), 0);
                }
                break;
            }
            case 5: {
                PNODE* q = new_pline_at(nullptr, r.pt());
                int n = r.pick(3);
                for (int i = 0; i < n; ++i) CREAT_SET_PLINE(q, r.pt());
                std::vector<ENODE*> qs;
                // The segments are noted before the join, which leaves q empty.
                for (ENODE* s = q->segs.first; s; s = s->next) qs.push_back(s);
                // An empty q changes nothing in p, so the expected points are left alone. If p is
                // empty it also takes q's start.
                if (!qs.empty()) {
                    if (m.empty()) sp = q->sp;
                    ep = q->ep;
                    m.insert(m.end(), qs.begin(), qs.end());
                }
                ASSERT_EQ(pline_join(p, q), 1);
                EXPECT_TRUE(ListMatches(q->segs, {}));
                free_enode(q);
                break;
            }
            case 6: {
                if (m.empty()) break;
                ASSERT_EQ(pline_set_ring(p, 1), 0);
                ASSERT_TRUE(ListMatches(p->segs, m, true));
                EXPECT_EQ(pline_is_ring(p), 1);
                // Returns 1, the state before the call, and opens the chain again for the
                // comparison after the switch.
                ASSERT_EQ(pline_set_ring(p, 0), 1);
                break;
            }
            default: {
                int n = static_cast<int>(m.size());
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(pline_nth_seg(p, i), m[i]);
                    ASSERT_EQ(pline_prev_seg(p, m[i]), i ? m[i - 1] : nullptr);
                    DPT st;
                    seg_start_pt(p, m[i], &st);
                    // A segment's start is reported as the end of the one before it, or the
                    // polyline's start for the first. Its own sp may differ, as the random
                    // segments do not meet.
                    ASSERT_TRUE(same_pt(st, i ? as_seg(m[i - 1])->ep : p->sp));
                }
                ASSERT_EQ(pline_nth_seg(p, n), nullptr);
                // Only the two Bezier types count as curves; a polyline of lines and arcs must
                // give 0.
                bool curves = std::any_of(m.begin(), m.end(),
                                          [](ENODE* s) { return s->type == ET_BEZIER3 || s->type == ET_BEZIER4; });
                ASSERT_EQ(pline_has_curves(p), curves ? 1 : 0);
                break;
            }
            }
            ASSERT_TRUE(ListMatches(p->segs, m)) << "step " << step << " op " << op;
            ASSERT_TRUE(same_pt(p->sp, sp)) << "step " << step << " op " << op;
            ASSERT_TRUE(same_pt(p->ep, ep)) << "step " << step << " op " << op;
            // Holds from the beginning, since new_pline_at gives both ends the same point, and
            // again whenever the last segment is taken out.
            if (m.empty()) {
                ASSERT_TRUE(same_pt(p->ep, p->sp));
            }
        }
        free_enode(p);
    }
}

}  // namespace
