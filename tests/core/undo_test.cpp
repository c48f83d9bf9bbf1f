/*
 * Checks the undo and redo machinery by running small drawing commands and comparing text
 * snapshots of draw_list taken before and after them. The command helpers stand in for real
 * commands: they stamp new entities, or save or delete old ones inside a step, and then close the
 * step. The tests share global state with the code they check, namely draw_list, redo_list, the
 * steps and the id and serial counters, so the expected ids and serials hold only from a fresh
 * start. The Undo fixture therefore empties the steps first and the drawing second after its
 * tests, because saved instance copies still hold references to definitions.
 */
#include "core/undo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

// --- deep snapshots of the drawing ----------------------------------------

std::string fmt(const char* f, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// Seventeen significant digits are enough to tell any two different doubles apart, so a snapshot
// matches only if undo restored the coordinate exactly, not just nearly.
std::string pt(DPT p) { return fmt("(%.17g,%.17g)", p.x, p.y); }

// Leaves out id and serial because geometry() also uses it for the segments inside a polyline;
// snapshot() puts those two in front for whole entities.
std::string head(const ENODE* e) {
    char buf[128];
    // Selection and pick state (bits 0-3) is not part of the drawing.
    std::snprintf(buf, sizeof buf, "t%d l%d c%d lt%d w%.9g f%x", e->type, e->layer, e->color, e->ltype, e->width,
                  e->flags & ~0xFu);
    return buf;
}

// The type decides which cast is valid and which points mean something, so fields the type does
// not use are not compared. An unlisted type gives an empty string, and its snapshot then covers
// only the attributes.
std::string geometry(const ENODE* e) {
    std::string s;
    switch (e->type) {
    case ET_POINT: s = pt(as_seg(e)->sp); break;
    case ET_LINE: s = pt(as_seg(e)->sp) + pt(as_seg(e)->ep); break;
    case ET_ARC_CW: case ET_ARC_CCW: case ET_BEZIER3:
        s = pt(as_seg(e)->sp) + pt(as_seg(e)->ep) + pt(as_seg(e)->cp);
        break;
    case ET_BEZIER4: s = pt(as_seg(e)->sp) + pt(as_seg(e)->ep) + pt(as_seg(e)->cp) + pt(as_seg(e)->cp2); break;
    case ET_CIRCLE:
        s = pt(as_circle(e)->cp) + fmt(" r%.17g fill%g", as_circle(e)->rad, as_circle(e)->fill);
        break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        s = pt(p->sp) + pt(p->ep) + fmt(" fill%g n%g [", p->fill, p->segs.no);
        const ENODE* g = p->segs.first;
        // Each segment contributes its own attributes as well as its points. The walk stops at the
        // count or at the end of the chain, whichever comes first.
        for (int i = 0; g && i < p->segs.no; ++i, g = g->next) s += head(g) + " " + geometry(g) + ";";
        s += "]";
        break;
    }
    case ET_INSERT: {
        const INSERT* n = as_insert(e);
        char buf[160];
        // The definition is compared by address, so an undone instance must point to the same
        // block object, not to an equal one. Scale and angle are printed with only six significant
        // digits, unlike the position.
        std::snprintf(buf, sizeof buf, " b%p g%u k%u s%g,%g a%g", static_cast<void*>(n->block), n->group, n->code,
                      n->xscale, n->yscale, n->angle);
        s = fmt("(%.17g,%.17g)", n->x, n->y) + buf;
        break;
    }
    default:
        break;
    }
    return s;
}

// Every entity of the list: id, serial, attributes and geometry.
std::vector<std::string> snapshot(const EHEAD& h = draw_list) {
    // The serial is part of each string, so an undo that restores the geometry but leaves the
    // newer serial fails the comparison. The order of the strings also counts, which catches an
    // entity put back in the wrong place.
    std::vector<std::string> v;
    const ENODE* e = h.first;
    for (int i = 0; e && i < h.no; ++i, e = e->next) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "id%d s%d ", e->id, e->serial);
        v.push_back(buf + head(e) + " " + geometry(e));
    }
    return v;
}

std::vector<int> ids(const EHEAD& h) {
    std::vector<int> v;
    const ENODE* e = h.first;
    for (int i = 0; e && i < h.no; ++i, e = e->next) v.push_back(e->id);
    return v;
}

// The list is consistent and in strictly ascending id order.
void expect_sorted(const EHEAD& h) {
    // An empty list passes only with a count of 0 and a null last pointer. A failed ASSERT leaves
    // just this helper, so the calling test goes on.
    int n = 0;
    const ENODE* prev = nullptr;
    for (const ENODE* e = h.first; e; prev = e, e = e->next, ++n) {
        // A broken back link ends the check at once, since the later comparisons rely on prev
        // being the true neighbour.
        ASSERT_EQ(e->prev, prev);
        if (prev) {
            EXPECT_LT(prev->id, e->id);
        }
    }
    EXPECT_EQ(n, h.no);
    EXPECT_EQ(h.last, prev);
}

ENODE* find_id(int id) {
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// --- commands that follow the recording convention ------------------------

void move_pt(DPT& p, double dx, double dy) {
    p.x += dx;
    p.y += dy;
}

// Changes the record in place and records nothing itself, so the caller has to save the old state
// first. A polyline needs its own end points and those of each segment moved, hence the recursion.
void move_entity(ENODE* e, double dx, double dy) {
    switch (e->type) {
    case ET_LINE: case ET_ARC_CW: case ET_ARC_CCW: case ET_POINT: case ET_BEZIER3: case ET_BEZIER4: {
        SNODE* n = as_seg(e);
        // All four points are shifted whatever the segment type, including those that snapshot()
        // does not print for it. The loop runs over pointers so that it changes the node and not
        // copies of its points.
        for (DPT* p : {&n->sp, &n->ep, &n->cp, &n->cp2}) move_pt(*p, dx, dy);
        break;
    }
    case ET_CIRCLE: move_pt(as_circle(e)->cp, dx, dy); break;
    case ET_PLINE: {
        PNODE* p = as_pline(e);
        move_pt(p->sp, dx, dy);
        move_pt(p->ep, dx, dy);
        for (ENODE* g = p->segs.first; g; g = g->next) move_entity(g, dx, dy);
        break;
    }
    case ET_INSERT: as_insert(e)->x += dx; as_insert(e)->y += dy; break;
    default: break;
    }
}

// Makes one undo step per call. The entity gets its id and serial before it joins the list; as new
// ids are higher than those handed out before, appending keeps draw_list in id order.
ENODE* draw_new(ENODE* e) {
    stamp_record(e);
    ehead_append(&draw_list, e);
    return e;
}

ENODE* cmd_line(double x1, double y1, double x2, double y2) {
    return draw_new(new_line_xy(nullptr, x1, y1, x2, y2));
}

// Mixes a line, an arc and a four-point curve so that saving, moving and comparing a polyline goes
// through different segment types.
ENODE* cmd_pline() {
    PNODE* p = new_pline_at(nullptr, DPT{0, 0});
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 10, 10, 5);
    CREAT_SET_PBEZ4_XY(p, 0, 10, 7, 14, 3, 14);
    return draw_new(p);
}

ENODE* cmd_circle(double x, double y, double r) { return draw_new(new_circle_xy(nullptr, x, y, r)); }

// Move the selection: save each selected entity, change it, unselect.
void cmd_move_selected(double dx, double dy) {
    undo_begin();
    // Must come before the loop: the saved copies have to hold the old coordinates, and the
    // selection bits that pick the entities are cleared as the loop goes.
    undo_save_selected(&draw_list);
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->flags & EF_SEL_MASK) {
            move_entity(e, dx, dy);
            e->flags &= ~EF_SEL_MASK;
        }
    }
    undo_next_serial();
}

// Sets only the flag in the entity. The lists sel_set and pick_list are not touched; the last test
// fills those separately.
void select(ENODE* e) { e->flags |= EF_SELECTED; }

void cmd_recolour(ENODE* e, int colour, int layer) {
    undo_begin();
    // The save precedes the two assignments, so the step holds the old colour and layer. The new
    // values are cut to eight bits.
    undo_save_enode(e);
    e->color = static_cast<uint8_t>(colour);
    e->layer = static_cast<uint8_t>(layer);
    undo_next_serial();
}

void cmd_erase_selected() { undo_delete_selected_step(&draw_list); }

// Join: a new polyline in place of the line, as the replacement commands do.
void cmd_join_line(ENODE* line) {
    // Points into the line itself, so every read through l has to be done before the line is
    // handed to undo_delete_enode below.
    const SNODE* l = as_seg(line);
    PNODE* p = new_pline_at(nullptr, l->sp);
    CREAT_SET_PLINE(p, l->ep);
    CREAT_SET_PLINE_XY(p, l->ep.x, l->ep.y + 5);
    stamp_new(p);
    ehead_append(&draw_list, p);
    // Records the new polyline's step first; the deletion that follows goes into the same step, so
    // a single undo removes the polyline and brings the line back. The flag set last marks the
    // step as a replacement.
    undo_record();
    undo_delete_enode(&draw_list, line);
    undo_step_set_flag();
}

// A list of new points recorded as one step.
void cmd_points(int n) {
    EHEAD made;
    // The points are collected in a local list and stamped together, so they share one step
    // however many there are. The splice then hands the nodes to draw_list, which is why the local
    // list is not freed.
    ehead_init(&made);
    for (int i = 0; i < n; ++i) new_point_xy(&made, 100 + i, 50);
    stamp_ehead_record(&made);
    ehead_splice(&draw_list, &made);
}

// Adds a segment to a polyline.
void cmd_extend_pline(ENODE* p) {
    // Saves the whole polyline in a step of its own before the segment is added; undo puts back
    // the shorter polyline rather than removing one segment.
    undo_save_enode_step(p);
    CREAT_SET_PLINE_XY(as_pline(p), -5, 5);
}

// Replaces a circle by a polyline that takes its id and place.
void cmd_circle_to_pline(ENODE* c) {
    undo_begin();
    PNODE* p = new_rect_xy(nullptr, 0, 0, 4, 4);
    stamp_as_copy(p, c);
    // The circle must still be in the list here, as it marks the place. For a moment two
    // neighbours carry the same id; deleting the circle makes the ids strictly ascending again.
    ehead_insert_before(&draw_list, c, p);
    undo_delete_enode(&draw_list, c);
    undo_next_serial();
}

ENODE* cmd_instance() {
    INSERT* i = new_insert(nullptr, 30, 40, 2, 2, 0, 0.5);
    // The instance owns the reference taken here and gives it up when it is freed. The scripted
    // session counts these references to find copies that were never released.
    i->block = ref_default_block();
    i->code = 65;
    return draw_new(i);
}

// --- fixture ---------------------------------------------------------------

struct DrawCall {
    // The id is kept instead of a pointer, so a log entry stays readable after the entity has been
    // moved to another list or freed.
    int id;
    uint32_t mode;
};
// Points to a vector local to the drawing test, so it is set back to null once that test has
// finished. While it is null, record_draw logs nothing.
std::vector<DrawCall>* draw_log = nullptr;

int record_draw(ENODE* e, uint32_t mode, Dc*, int) {
    if (draw_log) draw_log->push_back({e->id, mode});
    return 1;
}

class Undo : public ::testing::Test {
protected:
    void TearDown() override {
        // Free the steps before the drawing model's reset frees the
        // definitions their instance copies refer to.
        undo_clear();
        ehead_free(&draw_list);
        set_entity_draw_fn(nullptr);
        draw_log = nullptr;
        main_window_exists = false;
    }

    std::string last_box_text() {
        // Message boxes are captured as Big5 and converted here, so they can be compared with the
        // UTF-8 literals in the tests. With no box the result is an empty string.
        return msg_capture().boxes.empty() ? std::string() : big5_to_utf8(msg_capture().boxes.back().text);
    }
};

// Leaves instances and their saved copies in the steps and in redo_list:
// the reset before the next case must free them although the drawing
// model's reset frees the definitions first (run under the sanitizers).
TEST(UndoReset, StepsWithInstancesAreLeftForTheReset) {
    // Uses plain TEST, not the fixture, so that no TearDown clears the steps. Each pass records
    // two steps, one for the new instance and one for its saved copy; the final undo puts a state
    // into redo_list too.
    for (int i = 0; i < 3; ++i) {
        INSERT* ins = new_insert(nullptr, i, 0, 1, 1, 0, 0);
        ins->block = ref_default_block();
        stamp_record(ins);
        ehead_append(&draw_list, ins);
        ins->flags |= EF_SELECTED;
        undo_save_selected_step(&draw_list);
        ins->flags &= ~EF_SEL_MASK;
    }
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(can_redo(), 1);
    EXPECT_EQ(can_undo(), 1);
}

TEST_F(Undo, StartsEmptyWithStartingStamps) {
    EXPECT_EQ(undo_serial, 1);
    EXPECT_EQ(next_entity_id, 10);
    EXPECT_EQ(get_undo_depth(), 4);
    EXPECT_EQ(can_undo(), 0);
    EXPECT_EQ(can_redo(), 0);
    // Ids go up by ten and serials by one per step: the two lines get 10 and 20 with serials 1 and
    // 2, leaving undo_serial at 3.
    ENODE* a = cmd_line(0, 0, 1, 1);
    ENODE* b = cmd_line(0, 0, 2, 2);
    EXPECT_EQ(a->id, 10);
    EXPECT_EQ(a->serial, 1);
    EXPECT_EQ(b->id, 20);
    EXPECT_EQ(b->serial, 2);
    EXPECT_EQ(undo_serial, 3);
    EXPECT_EQ(can_undo(), 1);
}

// A scripted session: after each undo the drawing equals the state before
// that command, a redo gives the state after it, and undoing the redo
// returns to the state before again.
TEST_F(Undo, ScriptedSessionUndoesAndRedoesEveryCommand) {
    // Twelve commands follow, so a depth of 20 keeps every step and the session can be undone back
    // to an empty drawing.
    set_undo_depth(20);
    const int refs0 = default_block()->refs;

    std::vector<std::function<void()>> script;
    // The lambdas capture these by reference, because the pointers are filled only when the
    // earlier commands run. Each command runs once; the redo later replays recorded states and
    // does not call it again.
    ENODE* line = nullptr;
    ENODE* pline = nullptr;
    ENODE* circle = nullptr;
    ENODE* circle2 = nullptr;
    ENODE* ins = nullptr;
    script.push_back([&] { line = cmd_line(0, 0, 10, 0); });
    script.push_back([&] { pline = cmd_pline(); });
    script.push_back([&] { circle = cmd_circle(5, 5, 2); });
    script.push_back([&] { ins = cmd_instance(); });
    script.push_back([&] {
        select(line);
        select(pline);
        select(ins);
        cmd_move_selected(3, -2);
    });
    script.push_back([&] { cmd_recolour(circle, 12, 3); });
    script.push_back([&] {
        select(circle);
        cmd_erase_selected();
    });
    script.push_back([&] { cmd_join_line(line); });
    script.push_back([&] { cmd_points(3); });
    script.push_back([&] { cmd_extend_pline(pline); });
    script.push_back([&] { circle2 = cmd_circle(-5, -5, 1); });
    script.push_back([&] { cmd_circle_to_pline(circle2); });

    std::vector<std::vector<std::string>> before, after;
    for (auto& cmd : script) {
        before.push_back(snapshot());
        cmd();
        after.push_back(snapshot());
        expect_sorted(draw_list);
    }
    EXPECT_EQ(default_block()->refs, refs0 + 2u);  // the instance and its saved copy

    // Runs from the newest command to the oldest. Each round ends with the command undone, so the
    // drawing is then in the state the preceding command left, ready for the next round.
    for (int k = static_cast<int>(script.size()) - 1; k >= 0; --k) {
        SCOPED_TRACE("command " + std::to_string(k));
        ASSERT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), before[k]);
        expect_sorted(draw_list);
        if (!can_redo()) {
            // A step that only deleted entities leaves nothing to redo.
            EXPECT_EQ(k, 6);
            continue;
        }
        ASSERT_EQ(redo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), after[k]);
        expect_sorted(draw_list);
        ASSERT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), before[k]);
        expect_sorted(draw_list);
    }
    EXPECT_TRUE(draw_list.no == 0);
    EXPECT_EQ(can_undo(), 0);
    EXPECT_EQ(undo_last(nullptr), -1);
    EXPECT_TRUE(msg_capture().boxes.empty() == false);
    for (const ENODE* e = redo_list.first; e; e = e->next) EXPECT_EQ(e->flags & 0xC00u, 0u);
    // Every saved copy of the instance released its definition reference.
    undo_clear();
    EXPECT_EQ(default_block()->refs, refs0);
}

TEST_F(Undo, UndoMoveRestoresPlacesAndSerialsRedoMovesAgain) {
    ENODE* a = cmd_line(0, 0, 10, 0);
    ENODE* b = cmd_circle(5, 5, 1);
    auto before = snapshot();
    select(a);
    select(b);
    cmd_move_selected(1, 1);
    // The lines above used serials 1 and 2, so the move stamps 3 on both entities. Undo has to
    // bring back 1 and 2, not just the old places.
    EXPECT_EQ(a->serial, 3);
    auto moved = snapshot();
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(find_id(10)->serial, 1);
    EXPECT_EQ(find_id(20)->serial, 2);
    // The entities stay the same records: pointers held elsewhere survive.
    EXPECT_EQ(find_id(10), a);
    ASSERT_EQ(redo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), moved);
}

TEST_F(Undo, NewCommandEndsTheRedoChain) {
    main_window_exists = true;  // boxes carry their title and beep
    cmd_line(0, 0, 1, 0);
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(draw_list.no, 0);
    // The undone line is not freed but moved to redo_list, which is what makes the redo possible.
    EXPECT_EQ(redo_list.no, 1);
    EXPECT_EQ(can_redo(), 1);
    cmd_line(0, 0, 2, 0);
    EXPECT_EQ(can_redo(), 0);
    EXPECT_EQ(redo_last(nullptr), -1);
    // Just one box is expected: the undo succeeded silently, and only the redo with an empty chain
    // reports something.
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(last_box_text(), "無任何圖形資料須回復");
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].title), "錯誤");
}

TEST_F(Undo, UndoEraseReturnsEntitiesInIdOrder) {
    std::vector<ENODE*> es;
    for (int i = 0; i < 5; ++i) es.push_back(cmd_line(i, 0, i, 1));
    auto before = snapshot();
    select(es[1]);
    select(es[3]);
    select(es[4]);
    // Ids 20, 40 and 50 go, leaving 10 and 30. Undo must therefore put 20 back between the two and
    // the others at the end, not append all three.
    EXPECT_EQ(undo_delete_selected_step(&draw_list), 3);
    EXPECT_EQ(ids(draw_list), (std::vector<int>{10, 30}));
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), before);
    expect_sorted(draw_list);
}

TEST_F(Undo, RingKeepsOnlyTheNewestSteps) {
    main_window_exists = true;
    for (int i = 0; i < 5; ++i) cmd_line(i, 0, i, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(undo_last(nullptr), 1) << i;
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(undo_last(nullptr), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(last_box_text(), "無任何圖形資料須復原");
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(ids(draw_list), std::vector<int>{10});
}

TEST_F(Undo, LongSessionOverflowsTheRingManyTimes) {
    set_undo_depth(3);
    ENODE* p = cmd_pline();
    // Holds the state after the polyline plus one per pass, 41 in all. The three undos that a
    // depth of 3 allows must give entries 39, 38 and 37.
    std::vector<std::vector<std::string>> states{snapshot()};
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0) {
            cmd_line(i, 0, i, 1);
        } else {
            select(p);
            cmd_move_selected(1, 0);
        }
        states.push_back(snapshot());
    }
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), states[states.size() - 2 - k]);
    }
    EXPECT_EQ(undo_last(nullptr), -1);
}

TEST_F(Undo, DepthIsClampedWhenSet) {
    const struct {
        int in;
        // Values above 99 become 99 and negative ones become 0; everything between is taken as it
        // is.
        int out;
    } cases[] = {{150, 99}, {100, 99}, {99, 99}, {7, 7}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_undo_depth(c.in), c.out) << c.in;
        EXPECT_EQ(set_undo_depth(c.in), 0);
        EXPECT_EQ(get_undo_depth(), c.out) << c.in;
    }
}

TEST_F(Undo, DepthZeroDisablesUndo) {
    set_undo_depth(-3);
    EXPECT_EQ(undo_cur_list(), nullptr);
    ENODE* a = cmd_line(0, 0, 1, 0);
    ENODE* b = cmd_line(0, 0, 2, 0);
    EXPECT_EQ(can_undo(), 0);
    // With undo switched off the result is 0 and no box appears, unlike the -1 and message given
    // when the steps have merely run out.
    EXPECT_EQ(undo_last(nullptr), 0);
    EXPECT_EQ(redo_last(nullptr), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());

    undo_begin();
    // No copy is made, yet the entity still gets the current serial, so commands stamp the same
    // way at any depth.
    EXPECT_EQ(undo_save_enode(a), nullptr);
    EXPECT_EQ(a->serial, undo_serial);
    undo_next_serial();

    undo_begin();
    // The entity is freed instead of being kept in a step, so b must not be used after this.
    EXPECT_EQ(undo_delete_enode(&draw_list, b), 0);  // freed at once
    undo_next_serial();
    EXPECT_EQ(draw_list.no, 1);
}

TEST_F(Undo, LoweringDepthKeepsTheNewestSteps) {
    set_undo_depth(10);
    std::vector<std::vector<std::string>> states{snapshot()};
    ENODE* c = cmd_circle(0, 0, 1);
    states.push_back(snapshot());
    for (int i = 0; i < 4; ++i) {
        select(c);
        cmd_move_selected(1, 0);
        states.push_back(snapshot());
    }
    // Six states are stored: empty, the drawn circle and four moves. Only the last two moves
    // survive, so undo reaches states 4 and 3, and the failing third call leaves the drawing at 3.
    set_undo_depth(2);
    EXPECT_EQ(get_undo_depth(), 2);
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), states[4]);
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), states[3]);
    EXPECT_EQ(undo_last(nullptr), -1);
    EXPECT_EQ(snapshot(), states[3]);
}

TEST_F(Undo, RaisingDepthKeepsStepsAndAddsRoom) {
    set_undo_depth(2);
    for (int i = 0; i < 2; ++i) cmd_line(i, 0, i, 1);
    set_undo_depth(5);
    // Two older steps and three new ones fill the depth of 5 exactly. All five undos work only if
    // enlarging kept the old steps in order.
    for (int i = 2; i < 5; ++i) cmd_line(i, 0, i, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(undo_last(nullptr), 1) << i;
    EXPECT_EQ(draw_list.no, 0);
    EXPECT_EQ(undo_last(nullptr), -1);
}

TEST_F(Undo, EmptyRingOnlyChangesDepth) {
    set_undo_depth(10);
    cmd_line(0, 0, 1, 0);
    // Leaves the ring empty after it has been used. Changing the depth then puts both indexes back
    // to 0, and the five lines below check that it still wraps properly at the new size.
    undo_last(nullptr);
    ASSERT_EQ(can_undo(), 0);
    set_undo_depth(3);
    EXPECT_EQ(get_undo_depth(), 3);
    EXPECT_EQ(undo_newest, 0);
    EXPECT_EQ(undo_oldest, 0);
    for (int i = 0; i < 5; ++i) cmd_line(i, 0, i, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(undo_last(nullptr), -1);
}

TEST_F(Undo, ShiftEntityIdsMovesIdsEverywhere) {
    cmd_line(0, 0, 1, 0);                 // 10
    for (int i = 0; i < 9; ++i) cmd_line(i, 1, i, 2);  // 20..100
    ENODE* a = cmd_line(0, 0, 5, 0);      // 110
    ENODE* b = cmd_line(0, 0, 6, 0);      // 120
    select(a);
    cmd_move_selected(1, 1);              // a's old state saved with id 110
    cmd_line(0, 0, 7, 0);                 // 130
    undo_last(nullptr);                   // 130 goes to redo_list
    // Ids above 100 move up by 3 times 10: 110 becomes 140, 120 becomes 150, 130 in redo_list
    // becomes 160, and the next free id goes from 140 to 170. Id 100 itself stays.
    EXPECT_EQ(shift_entity_ids(&draw_list, 100, 3), 170);
    EXPECT_EQ(next_entity_id, 170);
    EXPECT_EQ(a->id, 140);
    EXPECT_EQ(b->id, 150);
    EXPECT_EQ(find_id(100) != nullptr, true);
    EXPECT_EQ(ids(redo_list), std::vector<int>{160});
    // The saved copy of the move step follows too: undoing it restores a.
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(as_seg(a)->ep.x, 5.0);
    expect_sorted(draw_list);
}

TEST_F(Undo, RenumberGivesAscendingIdsAndCurrentSerial) {
    EHEAD h;
    ehead_init(&h);
    for (int i = 0; i < 3; ++i) new_point_xy(&h, i, i);
    // Numbering starts one step of ten after the given base, so 500 leads to 510, 520 and 530.
    EXPECT_EQ(renumber_ehead(&h, 500), 3);
    EXPECT_EQ(ids(h), (std::vector<int>{510, 520, 530}));
    EXPECT_EQ(h.first->serial, undo_serial);
    ehead_free(&h);
    EXPECT_EQ(next_id_after(40), 50);
    EXPECT_EQ(get_entity_id(nullptr), 0);
    EXPECT_EQ(get_serial(nullptr), 0);
}

TEST_F(Undo, KeepInsertsInIdOrderEqualIdsAfter) {
    undo_begin();
    const int order[] = {30, 10, 50, 30, 20};
    std::vector<ENODE*> kept;
    for (int id : order) {
        ENODE* e = new_point_xy(nullptr, id, 0);
        e->id = id;
        // Each node is handed over to the open step, which sorts it in by id as it arrives. The
        // unsorted input covers insertion at the front, in the middle and at the end.
        ASSERT_EQ(undo_keep_enode(e), 1);
        kept.push_back(e);
    }
    EXPECT_EQ(ids(*undo_cur_list()), (std::vector<int>{10, 20, 30, 30, 50}));
    // The second 30 went after the first.
    ENODE* first30 = undo_cur_list()->first->next->next;
    EXPECT_EQ(first30, kept[0]);
    undo_next_serial();
}

TEST_F(Undo, SaveCopiesKeepOldStampsWithoutSelection) {
    ENODE* a = cmd_line(0, 0, 1, 0);
    a->flags |= EF_SELECTED | EF_PICK | EF_CLOSED;
    undo_begin();
    ENODE* c = undo_save_enode(a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, a->id);
    // The copy keeps the old serial 1 while the live entity moves on to 2. Of the three flags set,
    // only EF_CLOSED belongs to the drawing and survives in the copy.
    EXPECT_EQ(c->serial, 1);
    EXPECT_EQ(a->serial, 2);
    EXPECT_EQ(c->flags, uint32_t{EF_CLOSED});
    undo_next_serial();
    EXPECT_EQ(undo_step_list(undo_newest)->first, c);
    EXPECT_EQ(undo_step_list(-1), nullptr);
    EXPECT_EQ(undo_step_list(5), nullptr);
}

TEST_F(Undo, MergeExchangesReplacesAndInserts) {
    // d: 10 line, 20 circle, 40 line;  s: 5 point, 20 line, 30 point, 40 line, 50 point
    EHEAD d, s, r;
    ehead_init(&d);
    ehead_init(&s);
    ehead_init(&r);
    // Sets id and serial by hand, bypassing the stamping functions, so the test can build lists
    // with chosen overlaps and no step is recorded.
    auto mk = [](EHEAD* h, ENODE* e, int id, int serial) {
        e->id = id;
        e->serial = serial;
        ehead_append(h, e);
        return e;
    };
    mk(&d, new_line_xy(nullptr, 0, 0, 1, 0), 10, 7);
    ENODE* d20 = mk(&d, new_circle_xy(nullptr, 0, 0, 1), 20, 7);
    ENODE* d40 = mk(&d, new_line_xy(nullptr, 0, 0, 4, 0), 40, 7);
    mk(&s, new_point_xy(nullptr, 5, 5), 5, 1);
    ENODE* s20 = mk(&s, new_line_xy(nullptr, 2, 2, 3, 3), 20, 1);
    mk(&s, new_point_xy(nullptr, 3, 3), 30, 1);
    mk(&s, new_line_xy(nullptr, 9, 9, 9, 9), 40, 2);
    mk(&s, new_point_xy(nullptr, 5, 0), 50, 1);
    d40->flags |= EF_UNDO_MARK;

    // The two lists are merged by id. Ids 5, 30 and 50 exist only in s and are inserted, 20 and 40
    // exist in both and are exchanged, and 10 exists only in d and stays untouched.
    undo_merge(&d, &s, &r, 0, nullptr);
    EXPECT_EQ(s.no, 0);
    EXPECT_EQ(ids(d), (std::vector<int>{5, 10, 20, 30, 40, 50}));
    // Different types: the saved record itself takes the place.
    ENODE* e20 = d.first->next->next;
    EXPECT_EQ(e20, s20);
    // Same type: the live record stays and takes the saved contents.
    ENODE* e40 = e20->next->next;
    EXPECT_EQ(e40, d40);
    EXPECT_EQ(as_seg(e40)->ep.x, 9.0);
    EXPECT_EQ(e40->serial, 2);
    EXPECT_EQ(e40->flags & EF_UNDO_MARK, 0u);
    // The displaced states are in r, in id order.
    EXPECT_EQ(ids(r), (std::vector<int>{20, 40}));
    EXPECT_EQ(r.first, d20);
    EXPECT_EQ(as_seg(r.last)->ep.x, 4.0);
    EXPECT_EQ(r.last->serial, 7);
    expect_sorted(d);
    ehead_free(&d);
    ehead_free(&r);
}

TEST_F(Undo, ReplacementRedoRemovesTheReplacedEntities) {
    // The replaced lines were drawn long before the join, and an unrelated
    // line by the step just before it: redo must take out exactly the
    // replaced ones, whatever their serials.
    ENODE* a = cmd_line(0, 0, 1, 0);
    ENODE* b = cmd_line(1, 0, 2, 0);
    cmd_line(5, 5, 6, 6);
    auto before = snapshot();
    PNODE* p = new_pline_at(nullptr, DPT{0, 0});
    CREAT_SET_PLINE_XY(p, 1, 0);
    CREAT_SET_PLINE_XY(p, 2, 0);
    stamp_new(p);
    ehead_append(&draw_list, p);
    undo_record();
    undo_delete_enode(&draw_list, a);
    undo_delete_enode(&draw_list, b);
    undo_step_set_flag();
    auto after = snapshot();
    ASSERT_EQ(ids(draw_list), (std::vector<int>{30, 40}));

    ASSERT_EQ(undo_last(nullptr), 1);
    // Undoing the step publishes its replacement flag here.
    EXPECT_EQ(undo_step_flag, 1);
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(redo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), after);
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), before);
}

// A step that changes one entity and deletes another (a trim), recorded
// without the replacement flag: redo gives the state after it.
TEST_F(Undo, RedoOfChangeAndDeleteStep) {
    ENODE* a = cmd_line(0, 0, 10, 0);
    ENODE* b = cmd_line(5, -5, 5, 5);
    auto before = snapshot();
    undo_begin();
    // One step holds a changed entity and a deleted one. Undo must shorten nothing and lose
    // nothing: a gets its end point 10 back and b returns; redo must then remove b as well as
    // change a.
    undo_save_enode(a);
    as_seg(a)->ep.x = 5;
    undo_delete_enode(&draw_list, b);
    undo_next_serial();
    auto after = snapshot();
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(redo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), after);
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(snapshot(), before);
}

// Steps that only deleted entities (an erase, a trim or break that took
// whole entities): undo brings them back with nothing in redo_list, and
// redo takes them out again rather than saying there is nothing to redo;
// undo and redo then alternate as for any step.
TEST_F(Undo, RedoOfAStepThatOnlyDeleted) {
    struct Case {
        const char* name;
        int deleted;  // how many of the three lines the step deletes, from the first
        bool flagged;  // recorded as a replacement
    } cases[] = {{"one entity", 1, false}, {"two entities", 2, false}, {"flagged", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh; clearing the steps also sets the id and serial counters back,
        // so every case sees the same ids.
        undo_clear();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<ENODE*> l = {cmd_line(0, 0, 1, 0), cmd_line(0, 1, 1, 1), cmd_line(0, 2, 1, 2)};
        auto before = snapshot();
        undo_begin();
        for (int i = 0; i < c.deleted; ++i) undo_delete_enode(&draw_list, l[static_cast<size_t>(i)]);
        if (c.flagged) undo_step_set_flag();
        undo_next_serial();
        auto after = snapshot();
        ASSERT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(redo_list.no, 0);
        // Since redo_list is empty at this point, whether a redo is possible cannot be judged from
        // that list alone.
        EXPECT_EQ(can_redo(), 1);
        // Drops boxes left by an earlier case, which ends with a failing redo, so the check below
        // sees only this redo.
        msg_capture().clear();
        ASSERT_EQ(redo_last(nullptr), 1);
        EXPECT_TRUE(msg_capture().boxes.empty());
        EXPECT_EQ(snapshot(), after);
        ASSERT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(redo_last(nullptr), 1);
        EXPECT_EQ(snapshot(), after);
        // A new step ends the redo chain.
        ASSERT_EQ(undo_last(nullptr), 1);
        cmd_line(5, 5, 6, 6);
        EXPECT_EQ(can_redo(), 0);
        EXPECT_EQ(redo_last(nullptr), -1);
    }
}

TEST_F(Undo, DrawsThroughTheRendererAndInvalidatesWithFills) {
    std::vector<DrawCall> log;
    draw_log = &log;
    set_entity_draw_fn(&record_draw);
    // Static, so the lambdas below can use the counters without capturing them. They are set to 0
    // separately because a static keeps its value if the test runs again.
    static int invalidated;
    invalidated = 0;
    static int fills;
    fills = 0;
    UndoViewHooks hooks;
    hooks.erase_mode = [] { return uint32_t{0x08000000 | 0x123456}; };
    hooks.fill_display = [] { return fills; };
    hooks.invalidate = [] { ++invalidated; };
    set_undo_view_hooks(hooks);
    int fake_dc = 0;
    // record_draw ignores its Dc argument, so the address of any object will do as a non-null
    // handle.
    Dc* dc = reinterpret_cast<Dc*>(&fake_dc);

    ENODE* a = cmd_line(0, 0, 1, 0);
    select(a);
    cmd_move_selected(2, 0);
    log.clear();
    ASSERT_EQ(undo_last(dc), 1);
    // The moved line is erased, its saved state drawn normally.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].id, 10);
    EXPECT_EQ(log[0].mode, 0x08123456u);
    EXPECT_EQ(log[1].mode, DRAW_MODE_NORMAL);
    EXPECT_EQ(invalidated, 0);

    // With fills shown, nothing is drawn entity by entity; the view is invalidated once instead.
    fills = 1;
    log.clear();
    ASSERT_EQ(redo_last(dc), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(invalidated, 1);

    fills = 0;
    log.clear();
    stamp_record_draw(new_line_xy(&draw_list, 0, 0, 3, 3), 0x28000000u, dc);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, 20);
}

TEST_F(Undo, StampHelpers) {
    EHEAD h;
    ehead_init(&h);
    EXPECT_EQ(stamp_ehead(nullptr), -1);
    // A null list gives -1 and an empty one 0, while a filled list gives the number of entities
    // stamped. All three points share one step, so undo_serial advances only from 1 to 2.
    EXPECT_EQ(stamp_ehead_record(&h), 0);
    EXPECT_EQ(can_undo(), 0);  // an empty list records nothing
    for (int i = 0; i < 3; ++i) new_point_xy(&h, i, 0);
    EXPECT_EQ(stamp_ehead_record(&h), 3);
    EXPECT_EQ(ids(h), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(undo_serial, 2);
    EXPECT_EQ(can_undo(), 1);
    ENODE* c = new_point_xy(nullptr, 9, 9);
    // Takes the id of the source, 20, but the current serial, 2. The copy is in no list, so the
    // test frees it itself.
    stamp_as_copy(c, h.first->next);
    EXPECT_EQ(c->id, 20);
    EXPECT_EQ(c->serial, 2);
    free_enode(c);
    // Hands the points to draw_list, so that TearDown frees them.
    ehead_splice(&draw_list, &h);
}

TEST_F(Undo, ClearKeepIdsKeepsStamps) {
    cmd_line(0, 0, 1, 0);
    cmd_line(0, 0, 2, 0);
    // Drops the steps but leaves the counters at 3 and 30, so ids already in the drawing are not
    // handed out again. The full clear further down returns them to 1 and 10.
    undo_clear_keep_ids();
    EXPECT_EQ(can_undo(), 0);
    EXPECT_EQ(undo_serial, 3);
    EXPECT_EQ(next_entity_id, 30);
    undo_clear();
    EXPECT_EQ(undo_serial, 1);
    EXPECT_EQ(next_entity_id, 10);
}

TEST_F(Undo, UndoMovesEntitiesOutOfTheSelectionLists) {
    ENODE* a = cmd_line(0, 0, 1, 0);
    // Puts the line into both selection lists. Undoing its creation moves it out of the drawing,
    // and neither list may go on pointing to it.
    sel_set_one(a);
    sel_add(&pick_list, a);
    ASSERT_EQ(sel_count(&sel_set), 1);
    ASSERT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(sel_count(&sel_set), 0);
    EXPECT_EQ(sel_count(&pick_list), 0);
}

}  // namespace
