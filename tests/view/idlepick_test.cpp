/*
 * Drives the view's dispatcher with simulated clicks, moves and commands, and checks what the idle
 * state makes of them: selecting, opening a selection window, or dragging a grip. The route
 * through it shows in globals: a first click puts an entity in pick_list, a later click on one of
 * its grips fills grip_list and sets cmd_step to 2, and the drop brings cmd_step back to 0. An
 * open window is cmd_step 1. The IdlePick fixture connects the hooks and command handlers these
 * paths need and takes hooks and handlers out again. The GripTest cases call the grip functions
 * directly, on entities they build and free themselves.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "tests/support/cmd_driver.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/zoom.h"

// The view maps 1 mm to one device unit (640 x 480 units from the origin);
// the pick tolerance (marker_size) is about 5.7 mm.

namespace {

// Counts calls of the invalidate_view hook. SetUp zeroes it, and the tests ask only whether it is
// above 0, so several calls for one repaint are fine.
int g_invalidated;
void count_invalidate() { ++g_invalidated; }
// Stands in for the Ctrl key: a test sets it to 1 before a click to have the key held down. SetUp
// releases it for the next test.
int g_ctrl;
int ctrl_state() { return g_ctrl; }

// Looks an entity up again after an undo, where the tests go by id instead of a pointer taken
// earlier. The walk ends at the list's count as well as at a null link, and an unknown id gives
// nullptr.
ENODE* by_id(int id) {
    ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Compares each coordinate by itself with an absolute tolerance, so a failure names the axis that
// is off.
void expect_pt(DPT p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

// The dispatcher, the hooks and the selection are global, so each test gets them connected in
// SetUp and disconnected in TearDown. Tests that share them cannot run side by side in one
// process.
class IdlePick : public ::testing::Test {
protected:
    void SetUp() override {
        install_point_input();
        install_idle_pick();
        install_zoom_commands();
        set_entity_draw_fn(&draw_entity);
        // Tests that expect a repaint see it through this counter, then call d.repaint()
        // themselves to let the suspended state resume.
        cmd_hooks().invalidate_view = &count_invalidate;
        set_ctrl_state_fn(&ctrl_state);
        g_invalidated = 0;
        g_ctrl = 0;
        idle_pick_on = 1;
    }
    void TearDown() override {
        cmd_hooks().invalidate_view = nullptr;
        set_ctrl_state_fn(nullptr);
        // Wiring survives the global reset: leave none behind for other tests.
        cmd_hooks().idle_pick = nullptr;
        cmd_hooks().idle_pick_end = nullptr;
        // A null handler takes the command out of the table. The ids are listed by hand, so a
        // command newly installed in SetUp needs its id added here.
        for (int id : {33501, 33502, 33503, 33508, 33509, 33510}) register_cmd_handler(id, nullptr);
    }

    template <class T>
    T* stamped(T* e) {
        // Returns the same pointer so that it can be wrapped round a creating call; tests that
        // keep an id read it after this.
        stamp_new(e);
        return e;
    }
    // Builds straight segments through the points: n points give n - 1 segments, and a last point
    // equal to the first gives a closed polyline. The list must hold at least one point, since the
    // first is read unchecked. Measuring comes last so that the box covers all the segments.
    PNODE* pline(std::initializer_list<DPT> pts) {
        auto it = pts.begin();
        PNODE* p = stamped(new_pline_at(&draw_list, *it));
        for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
        measure_entity(p);
        return p;
    }

    // Made anew with the fixture object for each test, before SetUp runs, so canvas and driver
    // state do not carry over from one test to the next.
    CmdDriver d;
};

// --- dragging grips ----------------------------------------------------------------------

TEST_F(IdlePick, SharedEndOfTwoLinesMovesBothAndOneUndoRestoresBoth) {
    SNODE* a = stamped(new_line_xy(&draw_list, 100, 100, 200, 100));
    SNODE* b = stamped(new_line_xy(&draw_list, 200, 100, 200, 200));
    // The ids are kept because the lines are looked up by id after the undo.
    const int ida = a->id, idb = b->id;
    // Both clicks fall on a line but well away from the other line's grips: (200,170) is 70 mm
    // from the shared end, so the second click adds to the selection instead of starting a drag.
    d.click(130, 100);
    d.click(200, 170);
    ASSERT_EQ(sel_count(&pick_list), 2);
    // Comparing the whole mask with 1 also proves that no other selection mark is left beside the
    // selected bit.
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);

    d.click(201, 101);  // on the shared end
    ASSERT_EQ(cmd_step, 2);
    EXPECT_EQ(grip_list.count, 2);
    // The drag starts from the exact grip, not from the click at (201,101), which lies about 1.4
    // mm off. Otherwise the offset would go into each move.
    expect_pt(ref_pt, 200, 100);
    d.move(230, 140);
    d.click(230, 140);

    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(grip_list.count, 0);
    expect_pt(a->ep, 230, 140);
    expect_pt(b->sp, 230, 140);
    expect_pt(a->sp, 100, 100);
    expect_pt(b->ep, 200, 200);
    EXPECT_EQ(sel_count(&pick_list), 2);  // the preselection stays

    ASSERT_EQ(undo_last(d.dc()), 1);
    expect_pt(as_seg(by_id(ida))->ep, 200, 100);
    expect_pt(as_seg(by_id(idb))->sp, 200, 100);
    EXPECT_FALSE(can_undo());  // both were saved in one step
}

// Every type with grips draws a drag image of the dragged grip (curves with
// their handle line), and drawing it again takes it away; only lines and
// circles move whole.
TEST_F(IdlePick, GripDragImagesByTypeDrawAndEraseThemselves) {
    // With a null list the entities belong to no drawing, so this test has to free them at the
    // end.
    SNODE* line = new_line_xy(nullptr, 100, 100, 200, 100);
    SNODE* arc = new_arc_xy(nullptr, ET_ARC_CCW, 250, 100, 150, 100, 200, 100);
    CNODE* circle = new_circle_xy(nullptr, 300, 200, 40);
    SNODE* b3 = new_bezier3_xy(nullptr, 100, 250, 200, 250, 150, 300);
    SNODE* b4 = new_bezier4_xy(nullptr, 100, 300, 200, 300, 120, 350, 180, 350);
    // The field drawn tells whether the first call should change the canvas at all; for a false
    // case both calls must leave it as it was.
    struct Case {
        const char* name;
        ENODE* e;
        int kind;
        DPT grip, drop;
        bool drawn;
    };
    const Case cases[] = {
        {"line end", line, GRIP_END, {200, 100}, {220, 130}, true},
        {"line moved", line, GRIP_MOVE, {150, 100}, {160, 140}, true},
        {"arc end", arc, GRIP_END, {150, 100}, {140, 90}, true},
        {"arc never moves whole", arc, GRIP_MOVE, {200, 150}, {210, 160}, false},
        {"circle radius", circle, GRIP_QUADRANT, {340, 200}, {360, 200}, true},
        {"circle moved", circle, GRIP_MOVE, {300, 200}, {320, 210}, true},
        {"three-point control", b3, GRIP_CTRL1, {150, 300}, {150, 330}, true},
        {"four-point control", b4, GRIP_CTRL2, {180, 350}, {190, 370}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A deep copy is needed, because the canvas goes on being painted while this one serves as
        // the reference.
        const QImage before = d.canvas().copy();
        // A whole move is measured from ref_pt: the line gripped at (150,100) and dropped at
        // (160,140) shifts by (10,40).
        ref_pt = c.grip;
        // The last value is the arc's midpoint before the drag: centre (200,100), radius 50, upper
        // half, hence (200,150). It is there for the arc cases, whose refit goes through it.
        GRIP_REC g{nullptr, c.kind, c.e, nullptr, DPT{200, 150}};
        grip_draw_drag(&g, c.drop, d.dc());
        EXPECT_EQ(d.canvas() != before, c.drawn);
        // The same record and the same point must be passed again, since erasing is just drawing
        // the image a second time.
        grip_draw_drag(&g, c.drop, d.dc());
        EXPECT_EQ(d.canvas(), before);
    }
    for (ENODE* e : {static_cast<ENODE*>(line), static_cast<ENODE*>(arc), static_cast<ENODE*>(circle),
                     static_cast<ENODE*>(b3), static_cast<ENODE*>(b4)})
        free_enode(e);
}

// Covers two ways of giving up a drag, Esc and the middle button. Both must remove the drag image
// as well as the grip mark, pixel for pixel.
TEST_F(IdlePick, DragImageAndGripMarkLeaveNoTraceWhenTheDragIsGivenUp) {
    new_line_xy(&draw_list, 100, 100, 200, 100);
    new_circle_xy(&draw_list, 300, 200, 40);
    d.click(130, 100);
    d.click(340, 200);
    ASSERT_EQ(sel_count(&pick_list), 2);
    set_blip_mode_fn([] { return 0; });  // no point marks at the clicks
    // Taken after both selecting clicks, so the look of selected entities is part of the reference
    // and only traces of the drag can differ.
    const QImage before = d.canvas().copy();

    d.click(200, 100);  // a grip: the grip mark appears
    ASSERT_EQ(cmd_step, 2);
    EXPECT_NE(d.canvas(), before);
    d.move(220, 130);
    // A second move makes sure that the image from the first one was erased at its own place
    // before the next was drawn.
    d.move(260, 90);
    d.esc();
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(d.canvas(), before);

    d.click(340, 200);  // the quadrant grip, the same way
    ASSERT_EQ(cmd_step, 2);
    d.move(360, 200);
    d.move(380, 210);
    d.send(WM_MBUTTONDOWN);
    EXPECT_EQ(d.canvas(), before);
    set_blip_mode_fn(nullptr);
}

// A node between two segments is stored twice, as the end of one and the start of the next, so
// dragging it takes two grip records. In a closed polyline the same holds for the first start and
// the last end.
TEST_F(IdlePick, PolylineNodeMovesBothSegmentsAndClosedStartMovesBothEnds) {
    PNODE* open = pline({{100, 100}, {200, 100}, {200, 200}});
    d.click(150, 100);
    ASSERT_EQ(sel_count(&pick_list), 1);
    d.click(200, 100);
    ASSERT_EQ(grip_list.count, 2);
    d.click(210, 90);
    SNODE* s1 = as_seg(open->segs.first);
    SNODE* s2 = as_seg(open->segs.last);
    expect_pt(s1->ep, 210, 90);
    expect_pt(s2->sp, 210, 90);
    expect_pt(open->sp, 100, 100);
    // Element 2 is the largest x: 200 before the drop, 210 after it. A box left at the old size
    // would no longer cover the moved node.
    EXPECT_NEAR(open->box[2], 210.0f, 1e-4);  // the stored box follows

    // Empties the selection, so that the next click begins with a fresh pick and only the ring's
    // grips count.
    d.send(CMD_CANCEL);
    ASSERT_EQ(sel_count(&pick_list), 0);
    // Five points make four sides; the last point repeats the first, which sets EF_CLOSED.
    PNODE* ring = pline({{300, 300}, {400, 300}, {400, 400}, {300, 400}, {300, 300}});
    ASSERT_NE(ring->flags & EF_CLOSED, 0u);
    d.click(350, 300);
    d.click(300, 300);  // the start node
    ASSERT_EQ(grip_list.count, 2);
    d.click(290, 280);
    // The polyline keeps its own start and end besides those of its segments. All four must land
    // on the drop point, or the ring would come open.
    expect_pt(ring->sp, 290, 280);
    expect_pt(ring->ep, 290, 280);
    expect_pt(as_seg(ring->segs.first)->sp, 290, 280);
    expect_pt(as_seg(ring->segs.last)->ep, 290, 280);
    EXPECT_NE(ring->flags & EF_CLOSED, 0u);
}

// The circle stays selected after a drop, so the later drags need no new pick. The first click at
// (340,200) is itself on a quadrant, but nothing is selected yet, so it only selects.
TEST_F(IdlePick, CircleQuadrantSetsRadiusAndCentreMovesIt) {
    CNODE* c = stamped(new_circle_xy(&draw_list, 300, 200, 40));
    d.click(340, 200);
    ASSERT_EQ(sel_count(&pick_list), 1);
    d.click(300, 240);  // top quadrant
    // The new radius is the distance from the centre to the drop: from (300,200) to (300,260) is
    // 60.
    d.click(300, 260);
    EXPECT_NEAR(c->rad, 60.0, 1e-9);
    d.click(300, 200);  // centre
    // The centre grip shifts the circle by (10,-10) and must leave the radius from the previous
    // drag alone.
    d.click(310, 190);
    expect_pt(c->cp, 310, 190);
    EXPECT_NEAR(c->rad, 60.0, 1e-9);
}

// Moving the control before a node may carry the control after it along, depending on the node's
// flag bits. For the symmetric node the drop at (170,130) is (-30,30) from the node, so the other
// control goes to (30,-30) from it, (230,70). For the smooth one only the direction is taken over:
// (0,-30) turns into (0,40), the old distance kept, giving (200,140).
TEST_F(IdlePick, NodeKindOfFourPointCurvesKeepsTheOtherControlInLine) {
    struct Case {
        uint32_t node;  // flag bits of the first segment's end node
        DPT drop;       // where its second control is dropped
        DPT next_cp;    // the next segment's first control afterwards
    };
    // Node at (200,100); the next segment's first control starts at (240,100)
    // (distance 40 from the node).
    const Case cases[] = {
        {0x80, {170, 130}, {230, 70}},  // symmetric: mirrored about the node
        {0x40, {200, 70}, {200, 140}},  // smooth: on the ray, at its old distance
        {0x00, {170, 130}, {240, 100}}, // cusp: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Gives each case empty lists and an idle state; what the drag needs is then set up again
        // before the polyline is built.
        reset_all_globals();
        install_point_input();
        set_entity_draw_fn(&draw_entity);
        idle_pick_on = 1;
        PNODE* p = new_pline_at(&draw_list, DPT{100, 100});
        // The arguments after the polyline are the segment's end, its first control and its second
        // control; the start is the end of what was there before.
        SNODE* s1 = CREAT_SET_PBEZ4(p, DPT{200, 100}, DPT{120, 160}, DPT{160, 100});
        SNODE* s2 = CREAT_SET_PBEZ4(p, DPT{300, 100}, DPT{240, 100}, DPT{280, 160});
        s1->flags |= c.node;
        measure_entity(p);
        stamp_new(p);
        // Selects the polyline without a click. The list entry and the flag are set together, as a
        // selecting click would leave them.
        sel_add(&pick_list, p);
        p->flags |= EF_SELECTED;

        d.click(160, 100);  // the second control of the first segment
        ASSERT_EQ(cmd_step, 2);
        d.move(c.drop.x, c.drop.y);
        d.click(c.drop.x, c.drop.y);
        expect_pt(s1->cp2, c.drop.x, c.drop.y);
        expect_pt(s2->cp, c.next_cp.x, c.next_cp.y);
        expect_pt(s1->ep, 200, 100);  // the node stays
    }
}

// The controls next to a node move by the same amount as the node, here (10,20), so the curve
// keeps its direction there. The far control of the first segment, at (120,160), must not move.
TEST_F(IdlePick, FourPointNodeDragsItsAdjacentControls) {
    PNODE* p = new_pline_at(&draw_list, DPT{100, 100});
    SNODE* s1 = CREAT_SET_PBEZ4(p, DPT{200, 100}, DPT{120, 160}, DPT{160, 100});
    SNODE* s2 = CREAT_SET_PBEZ4(p, DPT{300, 100}, DPT{240, 100}, DPT{280, 160});
    measure_entity(p);
    stamp_new(p);
    // The middle of the second curve: at half its parameter x is (200 + 3*240 + 3*280 + 300)/8 =
    // 257.5 and y is (100 + 3*100 + 3*160 + 100)/8 = 122.5.
    d.click(258, 122);  // on the second curve
    ASSERT_EQ(sel_count(&pick_list), 1);
    d.click(200, 100);
    d.click(210, 120);
    expect_pt(s1->ep, 210, 120);
    expect_pt(s2->sp, 210, 120);
    expect_pt(s1->cp2, 170, 120);
    expect_pt(s2->cp, 250, 120);
    expect_pt(s1->cp, 120, 160);
}

// --- grip kinds -----------------------------------------------------------------------------

TEST(GripTest, KindOfEachCharacteristicPoint) {
    SNODE* line = new_line_xy(nullptr, 0, 0, 100, 0);
    SNODE* arc = new_arc_xy(nullptr, ET_ARC_CCW, 100, 0, -100, 0, 0, 0);  // upper half, midpoint (0,100)
    CNODE* circle = new_circle_xy(nullptr, 0, 0, 50);
    SNODE* point = new_point_xy(nullptr, 10, 10);
    SNODE* b3 = new_bezier3_xy(nullptr, 0, 0, 100, 0, 50, 80);
    SNODE* b4 = new_bezier4_xy(nullptr, 0, 0, 100, 0, 20, 60, 80, 60);
    INSERT* ins = new_insert(nullptr, 30, 40, 1, 1, 0, 0);
    // The field is_seg says that the entity is to be treated as part of a polyline. Kind 0 means
    // no grip, and then the field grip is not looked at.
    struct Case {
        const ENODE* e;
        int is_seg;
        DPT p;
        int kind;
        DPT grip;
    };
    const Case cases[] = {
        {line, 0, {1, 1}, GRIP_START, {0, 0}},
        {line, 0, {99, 0}, GRIP_END, {100, 0}},
        {line, 0, {50, 2}, GRIP_MOVE, {50, 0}},
        {line, 1, {50, 2}, 0, {}},  // a segment has no midpoint grip
        {arc, 0, {99, 1}, GRIP_START, {100, 0}},
        {arc, 0, {-99, 1}, GRIP_END, {-100, 0}},
        {arc, 0, {1, 99}, GRIP_ARC_MID, {0, 100}},
        {circle, 0, {1, 1}, GRIP_MOVE, {0, 0}},
        {circle, 0, {-49, 0}, GRIP_QUADRANT, {-50, 0}},
        {circle, 0, {0, -51}, GRIP_QUADRANT, {0, -50}},
        {circle, 0, {35, 35}, 0, {}},
        {point, 0, {11, 10}, GRIP_MOVE, {10, 10}},
        {ins, 0, {31, 41}, GRIP_MOVE, {30, 40}},
        {b3, 0, {50, 79}, GRIP_CTRL1, {50, 80}},
        {b4, 0, {21, 60}, GRIP_CTRL1, {20, 60}},
        {b4, 0, {80, 61}, GRIP_CTRL2, {80, 60}},
        {b4, 0, {50, 30}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.e->type) << " at " << c.p.x << "," << c.p.y);
        // Impossible starting values, so that a grip reported without its point or distance being
        // filled in fails the checks.
        DPT g{-1, -1};
        double dist = -1;
        EXPECT_EQ(grip_test(c.e, c.p, 5.0, c.is_seg, &g, &dist), c.kind);
        if (c.kind) {
            expect_pt(g, c.grip.x, c.grip.y);
            // The distance runs from the asked point to the grip itself; for (1,1) and a start at
            // (0,0) it is the square root of 2.
            EXPECT_NEAR(dist, pt_dist(c.p, c.grip), 1e-12);
        }
    }
    for (ENODE* e : {static_cast<ENODE*>(line), static_cast<ENODE*>(arc), static_cast<ENODE*>(circle),
                     static_cast<ENODE*>(point), static_cast<ENODE*>(b3), static_cast<ENODE*>(b4),
                     static_cast<ENODE*>(ins)})
        free_enode(e);
}

TEST(GripTest, EndGripOfAShortSegmentIsTheNearerEnd) {
    DPT g;
    double d;
    // Both ends within the tolerance: the start unless the end is nearer.
    EXPECT_EQ(end_grip_test({0, 0}, {4, 0}, {1, 0}, 5.0, &g, &d), GRIP_START);
    // The point is 3 from the start and 1 from the end, so the end wins although the start is
    // within reach too.
    EXPECT_EQ(end_grip_test({0, 0}, {4, 0}, {3, 0}, 5.0, &g, &d), GRIP_END);
    EXPECT_EQ(end_grip_test({0, 0}, {4, 0}, {2, 0}, 5.0, &g, &d), GRIP_START);  // a tie keeps the start
    // Each end is 20 away, beyond the tolerance of 5, so there is no grip.
    EXPECT_EQ(end_grip_test({0, 0}, {40, 0}, {20, 0}, 5.0, &g, &d), 0);
}

// find_grip on a polyline of two four-point curves whose middle node has
// the given kind: the kind words of the records for each grip.
TEST(GripTest, FindGripRecordsForFourPointNodes) {
    struct Case {
        uint32_t node;
        DPT p;
        std::vector<std::pair<int, int>> recs;  // kind word, segment (1 or 2)
    };
    const Case cases[] = {
        {0x00, {200, 100}, {{int{GRIP_END} | GRIP_WITH_CTRL2, 1}, {int{GRIP_START} | GRIP_WITH_CTRL1, 2}}},
        {0x40, {160, 100}, {{GRIP_CTRL2, 1}, {GRIP_NEXT_ALIGN, 2}}},
        {0x80, {160, 100}, {{GRIP_CTRL2, 1}, {GRIP_NEXT_MIRROR, 2}}},
        {0x40, {240, 100}, {{GRIP_CTRL1, 2}, {GRIP_PREV_ALIGN, 1}}},
        {0x80, {240, 100}, {{GRIP_CTRL1, 2}, {GRIP_PREV_MIRROR, 1}}},
        {0xC0, {240, 100}, {{GRIP_CTRL1, 2}}},  // kind 3 changes nothing: no record
        {0x80, {100, 100}, {{int{GRIP_START} | GRIP_WITH_CTRL1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " at " << c.p.x);
        // A list of its own keeps this test clear of draw_list and pick_list.
        EHEAD list;
        ehead_init(&list);
        PNODE* p = new_pline_at(&list, DPT{100, 100});
        SNODE* s1 = CREAT_SET_PBEZ4(p, DPT{200, 100}, DPT{120, 160}, DPT{160, 100});
        SNODE* s2 = CREAT_SET_PBEZ4(p, DPT{300, 100}, DPT{240, 100}, DPT{280, 160});
        s1->flags |= c.node;
        p->flags |= EF_SELECTED;
        SELLIST picks{};
        sel_add(&picks, p);
        SLIST grips;
        slist_init(&grips);
        DPT at;
        // The return value is the number of records. It is asserted, because the loop below walks
        // exactly as many as the case lists.
        ASSERT_EQ(find_grip(&grips, &picks, c.p, 5.0, &at), static_cast<int>(c.recs.size()));
        expect_pt(at, c.p.x, c.p.y);
        // The list is kept in generic nodes. The cast relies on GRIP_REC beginning with its link.
        const GRIP_REC* g = reinterpret_cast<const GRIP_REC*>(grips.head);
        for (const auto& [kind, seg] : c.recs) {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->kind, kind);
            EXPECT_EQ(g->ent, seg == 1 ? static_cast<ENODE*>(s1) : static_cast<ENODE*>(s2));
            // Records for segments also carry the polyline that holds them, unlike those for
            // single entities.
            EXPECT_EQ(g->pline, p);
            g = g->next;
        }
        // The records and the pick list point at the polyline, so the list that owns it is freed
        // last.
        slist_free(&grips);
        sel_free(&picks);
        ehead_free(&list);
    }
}

// Applies one hand-made record per case. The two neighbour kinds show the rules in numbers:
// aligning keeps the distance of (3,4) from the start, 5, and turns it opposite to the drop
// (-10,0), giving (5,0); mirroring (12,3) about the end (10,0) gives (8,-3).
TEST(GripTest, DropOfEachKind) {
    // With the reference point at the origin, the shift of a whole move equals the drop point.
    ref_pt = DPT{0, 0};
    struct Case {
        int kind;
        // Plain function pointers, so the lambdas must not capture. Each case makes its own
        // entity, because the drop changes it.
        ENODE* (*make)();
        DPT p;
        void (*check)(const ENODE*);
    };
    const Case cases[] = {
        {GRIP_START, [] { return static_cast<ENODE*>(new_line_xy(nullptr, 0, 0, 10, 0)); }, {5, 5},
         [](const ENODE* e) { expect_pt(as_seg(e)->sp, 5, 5); }},
        {GRIP_END, [] { return static_cast<ENODE*>(new_arc_xy(nullptr, ET_ARC_CCW, 10, 0, -10, 0, 0, 0)); }, {0, -10},
         [](const ENODE* e) {
             // Refitted through the start, the old midpoint (0,10) and (0,-10).
             expect_pt(as_seg(e)->ep, 0, -10);
             expect_pt(as_seg(e)->cp, 0, 0);
             // From (10,0) over (0,10) to (0,-10) the arc still runs counterclockwise, now through
             // three quarters of the circle.
             EXPECT_EQ(e->type, ET_ARC_CCW);
         }},
        {GRIP_ARC_MID, [] { return static_cast<ENODE*>(new_arc_xy(nullptr, ET_ARC_CCW, 10, 0, -10, 0, 0, 0)); },
         {0, -10},
         [](const ENODE* e) {
             EXPECT_EQ(e->type, ET_ARC_CW);  // now through the lower half
             expect_pt(as_seg(e)->cp, 0, 0);
         }},
        {GRIP_ARC_MID, [] { return static_cast<ENODE*>(new_arc_xy(nullptr, ET_ARC_CCW, 10, 0, -10, 0, 0, 0)); },
         {0, 0},
         [](const ENODE* e) {  // collinear: the arc keeps its geometry
             EXPECT_EQ(e->type, ET_ARC_CCW);
             expect_pt(as_seg(e)->cp, 0, 0);
             expect_pt(as_seg(e)->sp, 10, 0);
         }},
        {GRIP_QUADRANT, [] { return static_cast<ENODE*>(new_circle_xy(nullptr, 0, 0, 5)); }, {3, 4},
         [](const ENODE* e) { EXPECT_NEAR(as_circle(e)->rad, 5.0, 1e-12); }},
        {GRIP_MOVE, [] { return static_cast<ENODE*>(new_line_xy(nullptr, 0, 0, 10, 0)); }, {1, 2},
         [](const ENODE* e) {
             expect_pt(as_seg(e)->sp, 1, 2);
             expect_pt(as_seg(e)->ep, 11, 2);
         }},
        {GRIP_CTRL1, [] { return static_cast<ENODE*>(new_bezier3_xy(nullptr, 0, 0, 10, 0, 5, 5)); }, {5, 9},
         [](const ENODE* e) { expect_pt(as_seg(e)->cp, 5, 9); }},
        {GRIP_CTRL2, [] { return static_cast<ENODE*>(new_bezier4_xy(nullptr, 0, 0, 10, 0, 2, 5, 8, 5)); }, {8, 9},
         [](const ENODE* e) { expect_pt(as_seg(e)->cp2, 8, 9); }},
        {GRIP_NEXT_ALIGN, [] { return static_cast<ENODE*>(new_bezier4_xy(nullptr, 0, 0, 10, 0, 3, 4, 8, 5)); },
         {-10, 0},
         [](const ENODE* e) { expect_pt(as_seg(e)->cp, 5, 0); }},
        {GRIP_PREV_MIRROR, [] { return static_cast<ENODE*>(new_bezier4_xy(nullptr, 0, 0, 10, 0, 3, 4, 8, 5)); },
         {12, 3},
         [](const ENODE* e) { expect_pt(as_seg(e)->cp2, 8, -3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ENODE* e = c.make();
        SLIST grips;
        slist_init(&grips);
        // The record comes zero-filled, so its link and polyline are null, as fits an entity
        // outside a polyline.
        GRIP_REC* g = zalloc_rec<GRIP_REC>();
        g->kind = c.kind;
        g->ent = e;
        const SNODE* s = as_seg(e);
        // Has to be noted before the drop: moving an arc's end refits it through the old midpoint,
        // which can no longer be derived once the end has changed.
        if (e->type == ET_ARC_CCW) arc_mid_pt(e->type, s->sp, s->ep, s->cp, &g->arc_mid, nullptr);
        slist_append(&grips, reinterpret_cast<SLNODE*>(g));
        grips_apply(&grips, c.p);
        c.check(e);
        // Frees the record only; the entity it points at is checked before and freed separately.
        slist_free(&grips);
        free_enode(e);
    }
}

// --- selection ---------------------------------------------------------------------------

TEST_F(IdlePick, ClickOnAPointEntityNeverStartsAGripDrag) {
    new_point_xy(&draw_list, 100, 100);
    d.click(100, 100);
    ASSERT_EQ(sel_count(&pick_list), 1);
    d.click(100, 100);
    EXPECT_NE(cmd_step, 2);
    EXPECT_EQ(grip_list.count, 0);
}

TEST_F(IdlePick, WindowSelectsAndAZeroWindowBeepsAndStaysOpen) {
    new_line_xy(&draw_list, 100, 100, 150, 120);
    new_line_xy(&draw_list, 300, 300, 350, 320);
    d.click(50, 50);  // empty space
    ASSERT_EQ(cmd_step, 1);
    // A second corner on top of the first spans no window, so the click is refused and the first
    // corner stays valid for the next try.
    d.click(50, 50);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    d.move(200, 200);
    // The window from (50,50) to (200,200) takes in the first line only; the second begins at
    // (300,300).
    d.click(200, 200);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(sel_count(&pick_list), 1);
    EXPECT_EQ(draw_list.first->flags & 0xFu, 1u);  // selected, pick marks gone
    // The suspension must end together with the window, or ortho would stay off for later input.
    EXPECT_EQ(ortho_suspended, 0);
}

// The characters of a text are separate inserts with a common group number. The click lands on the
// second one, which spans x from 120 to 130; the first, also in group 7, must come along, and the
// third, in group 8, must not.
TEST_F(IdlePick, CtrlClickOnACharacterSelectsItsWholeText) {
    BLOCK* def = new_block(&block_list);
    new_line_xy(&def->members, 0, 0, 10, 0);
    INSERT* chars[3];
    for (int i = 0; i < 3; ++i) {
        chars[i] = new_insert(&draw_list, 100 + 20 * i, 100, 1, 1, 0, 0);
        chars[i]->block = resolve_addref_block(def);
        chars[i]->group = i < 2 ? 7 : 8;
        // Measured only after the block is set, since an insert's extent comes from the members of
        // its block.
        measure_entity(chars[i]);
    }
    g_ctrl = 1;
    d.click(125, 100);
    EXPECT_EQ(sel_count(&pick_list), 2);
    EXPECT_EQ(chars[0]->flags & EF_SEL_MASK, 1u);
    EXPECT_EQ(chars[2]->flags & EF_SEL_MASK, 0u);
}

TEST_F(IdlePick, CancelDiscardsAndKeepSetCommandTakesTheSelection) {
    SNODE* a = new_line_xy(&draw_list, 100, 100, 200, 100);
    d.click(130, 100);
    d.send(CMD_CANCEL);
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);

    // Static, because the handler is a plain function pointer and its lambda cannot capture; hence
    // also the explicit reset before use.
    static int started;
    started = 0;
    register_cmd_handler(33206, [](int ev, Dc*) {
        // At CMD_START the entities must still be in pick_list, even though their selection flags
        // are already cleared.
        if (ev == CMD_START) started = sel_count(&pick_list);
        return 0;
    });
    d.click(130, 100);
    d.start(33206);  // erase keeps the idle selection
    EXPECT_EQ(started, 1);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);  // handed over unselected
    // The handler table outlives the test, so the temporary handler is removed here.
    register_cmd_handler(33206, nullptr);
}

// --- view commands over the idle state ------------------------------------------------------

TEST_F(IdlePick, ZoomDuringAGripDragKeepsTheDragTheSelectionAndLastCommand) {
    SNODE* a = new_line_xy(&draw_list, 100, 100, 200, 100);
    // Any command id serves; it has to disappear while the view command is pending and return
    // after the repaint.
    last_cmd = 33102;
    d.click(130, 100);
    d.click(200, 100);
    d.move(220, 120);
    ASSERT_EQ(rb_drawn, 1);

    // Even with nothing to go back to, the command suspends the drag and asks for a repaint, and
    // the drag resumes only in that repaint. Until then last_cmd reads 0.
    d.view_command(33502);  // zoom previous: nothing in the history
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 0);
    EXPECT_EQ(cmd_suspended, SUSPEND_ENDED);
    EXPECT_EQ(rb_drawn, 0);  // the drag image went
    EXPECT_GT(g_invalidated, 0);
    d.repaint();
    EXPECT_EQ(last_cmd, 33102);
    EXPECT_EQ(cmd_step, 2);
    EXPECT_EQ(sel_count(&pick_list), 1);
    d.move(230, 130);
    EXPECT_EQ(rb_drawn, 1);  // back with the next movement
    d.click(230, 130);
    expect_pt(a->ep, 230, 130);
}

// The inquiry takes points of its own while a selection window waits for its second corner.
// Afterwards the window must continue from (250,250), so that the click at (350,350) encloses the
// second line.
TEST_F(IdlePick, WindowCornerSurvivesADistanceInquiryOnTop) {
    new_line_xy(&draw_list, 100, 100, 150, 100);
    SNODE* b = new_line_xy(&draw_list, 300, 300, 320, 320);
    d.click(120, 100);
    d.click(250, 250);  // empty space: a window starts
    ASSERT_EQ(cmd_step, 1);
    ASSERT_EQ(d.view_command(33509), 1);  // the preselection suspends itself
    d.enter("0,0");
    d.move(5, 5);
    d.enter("@1,1");
    // The single message box is the inquiry's answer; it also shows that the command ran to its
    // end before the window goes on.
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(cmd_step, 1);
    d.click(350, 350);
    EXPECT_EQ(b->flags & EF_SEL_MASK, 1u);
    EXPECT_EQ(sel_count(&pick_list), 2);
}

// With fills displayed, a drop goes through a full repaint. As with a zoom, last_cmd is held back
// until the repaint is done, but the suspension is marked SUSPEND_DONE and the drag is already
// finished.
TEST_F(IdlePick, WithFillsShownTheDropRepaintsTheView) {
    SNODE* a = new_line_xy(&draw_list, 100, 100, 200, 100);
    fill_display = 1;
    last_cmd = 33102;
    d.click(130, 100);
    d.click(100, 100);
    d.click(90, 90);
    expect_pt(a->sp, 90, 90);
    EXPECT_EQ(cmd_suspended, SUSPEND_DONE);
    EXPECT_EQ(last_cmd, 0);
    EXPECT_GT(g_invalidated, 0);
    d.repaint();
    EXPECT_EQ(last_cmd, 33102);
    EXPECT_EQ(sel_count(&pick_list), 1);
}

}  // namespace
