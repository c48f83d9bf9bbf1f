// Editing the toolpath: clearing it and stepping back, picking records as
// drawn, deleting paths between two picks and moving the entry of a closed
// path, all driven through the dispatcher on toolpaths made by the
// builders; the rotation of closed contour-cut paths measured with the
// toolpath checker, and its failure exits leaving a whole list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutedit.h"
#include "toolpath/cutedit_cmd.h"
#include "toolpath/cutpath.h"
#include "toolpath/cutpick.h"
#include "toolpath/cutrotate.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"

namespace {

std::vector<CUTNODE*> records() {
    std::vector<CUTNODE*> v;
    for (CUTNODE* n = cut_list.first; n; n = n->next) v.push_back(n);
    return v;
}

// The i-th (0-based) record of a kind.
CUTNODE* nth(uint32_t kind, int i) {
    for (CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == kind && i-- == 0) return n;
    return nullptr;
}

int index_of(const CUTNODE* r) {
    int i = 0;
    for (CUTNODE* n = cut_list.first; n; n = n->next, ++i)
        if (n == r) return i;
    return -1;
}

// The list is one chain: as many records forwards as backwards as counted,
// ends open, every link answered.
void expect_whole_list() {
    int fwd = 0;
    const CUTNODE* prev = nullptr;
    for (const CUTNODE* n = cut_list.first; n && fwd <= cut_list.no; n = n->next, ++fwd) {
        ASSERT_EQ(n->prev, prev) << "record " << fwd;
        prev = n;
    }
    EXPECT_EQ(fwd, cut_list.no);
    EXPECT_EQ(prev, cut_list.last);
    if (cut_list.first) { EXPECT_EQ(cut_list.first->prev, nullptr); }
    if (cut_list.last) { EXPECT_EQ(cut_list.last->next, nullptr); }
}

std::string big5(const char* utf8) { return utf8_to_big5(utf8); }

class CutEdit : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n");
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -1;
        cut_z = -1;
        cfg_draw_clf_flag = 1;  // rapids shown
        install_toolpath_commands();
        reset_cut_state();
        msg_capture().clear();
        // 0.25 mm a pixel: the pick aperture is about 1.4 mm.
        set_view_window(-10, 0, 150, 120);
    }
    void TearDown() override {
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
    }

    // Square k (1-based) of side 10 at (5 + 20 (k - 1), 50 - 8 (k - 1)),
    // engraved: rapid, plunge, four lines counter-clockwise, lift.  Each
    // rapid runs down and away from the square it leaves.
    static DPT corner(int k) { return DPT{5 + 20.0 * (k - 1), 50 - 8.0 * (k - 1)}; }
    static DPT at(int k, double dx, double dy) { return DPT{corner(k).x + dx, corner(k).y + dy}; }
    static DPT mid(DPT a, DPT b) { return DPT{(a.x + b.x) / 2, (a.y + b.y) / 2}; }
    static void square(int k) {
        const DPT c = corner(k);
        approach_point(c, nullptr);
        add_cut_line(c.x + 10, c.y, nullptr);
        add_cut_line(c.x + 10, c.y + 10, nullptr);
        add_cut_line(c.x, c.y + 10, nullptr);
        add_cut_line(c.x, c.y, nullptr);
        add_rapid_z(z_rapid);
    }
    CmdDriver d_;
};

}  // namespace

// --- clear and step back ---------------------------------------------------------------------

// Clearing: without moves no question and the records of a fresh program;
// with moves Cancel keeps the toolpath and OK resets it.  The drawing
// counts as unchanged afterwards only when none of its entities lies on an
// unlocked layer.
TEST_F(CutEdit, ClearAsksOnlyForMovesAndResets) {
    reset_cut_state();
    const std::string fresh = tpcheck::dump(cut_list);
    const struct {
        bool moves;
        int answer;  // 1 OK, 2 Cancel
        bool entity;
        bool cleared;
        int modified_after;
    } cases[] = {
        {false, 0, false, true, 0},
        {true, 2, false, false, 1},
        {true, 1, false, true, 0},
        {true, 1, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.moves) + " " + std::to_string(c.answer));
        free_cut_list(&cut_list);
        ehead_free(&draw_list);
        reset_cut_state();
        if (c.moves) square(1);
        if (c.entity) new_line_xy(&draw_list, 0, 0, 5, 5);
        drawing_modified = 1;
        const std::string before = tpcheck::dump(cut_list);
        msg_capture().clear();
        if (c.answer) msg_capture().answers.push_back(c.answer);
        d_.start(ID_MVCUT_CLEAR);
        EXPECT_EQ(msg_capture().boxes.size(), c.moves ? 1u : 0u);
        if (c.moves) { EXPECT_EQ(msg_capture().boxes[0].text, big5("清除全部的切割路徑嗎 ?")); }
        EXPECT_EQ(tpcheck::dump(cut_list), c.cleared ? fresh : before);
        EXPECT_EQ(drawing_modified, c.modified_after);
        EXPECT_EQ(cur_cmd, 0);
    }
}

// Step back removes the last path from its opening rapid, drill or circle
// to the end, the modal records after it included; the rest stays as it
// was.  A list of modal records only is left alone.
TEST_F(CutEdit, StepBackRemovesTheLastPath) {
    const struct {
        const char* name;
        int last;  // 1 square, 2 drill, 3 circle
    } cases[] = {{"square", 1}, {"drill", 2}, {"circle", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        square(1);
        square(2);
        const std::string kept = tpcheck::dump(cut_list);
        const int count = cut_list.no;
        if (c.last == 1) square(3);
        if (c.last == 2) add_drill_point(50, 50, -2, nullptr);
        if (c.last == 3) {
            approach_point(DPT{60, 50}, nullptr);
            add_cut_circle(CT_CIRCLE_CCW, DPT{55, 50}, 5, nullptr);
            add_rapid_z(z_rapid);
        }
        add_modal_real(CT_FEED, 300);
        d_.start(ID_MVCUT_BACK);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(last_cmd, 0);
        // A circle's path opens at the circle itself: its rapid stays.
        if (c.last == 3) {
            EXPECT_EQ(cut_list.last->kind(), CT_FEED_Z);
        } else {
            EXPECT_EQ(cut_list.no, count);
            EXPECT_EQ(tpcheck::dump(cut_list), kept);
        }
        expect_whole_list();
    }
    free_cut_list(&cut_list);
    reset_cut_state();
    const std::string modal = tpcheck::dump(cut_list);
    d_.start(ID_MVCUT_BACK);
    EXPECT_EQ(tpcheck::dump(cut_list), modal);
}

// --- picking ----------------------------------------------------------------------------------

// The pick as the table of the picking lays it out, on a small list: two
// squares, a line with a hand-made attachment and a drill.
TEST_F(CutEdit, PickingTable) {
    square(1);
    square(2);
    // A compensated line showing a corner piece (two lines through (80,
    // 90)) and its offset segment.
    add_rapid_xy(75, 100, nullptr);
    add_feed_z(-1);
    CUTNODE* att = make_cut_line(&cut_list, DPT{75, 100}, DPT{95, 100});
    att->type |= 1u << CUT_MODE_SHIFT;
    auto* a = static_cast<CutAttachment*>(zalloc(sizeof(CutAttachment)));
    a->corner_kind = 12;
    a->corner_from = DPT{75, 100};
    a->corner[0] = DPT{80, 90};
    a->seg_kind = 1;
    a->seg_from = DPT{85, 100};
    a->seg_to = DPT{95, 100};
    att->attach = a;
    add_rapid_z(z_rapid);
    // An open cut, and the rapid from its end.
    approach_point(DPT{100, 60}, nullptr);
    add_cut_line(130, 60, nullptr);
    add_rapid_z(z_rapid);
    add_rapid_xy(140, 40, nullptr);
    // A drill last: no move starts at its point.
    add_rapid_xy(60, 80, nullptr);
    add_drill_point(70, 80, -2, nullptr);
    cut_draw_state().pos = DPT3{prog_origin.x, prog_origin.y, prog_origin.z};

    CUTNODE* s1_bottom = nth(CT_LINE, 0);
    CUTNODE* s1_right = nth(CT_LINE, 1);
    CUTNODE* rapid2 = nth(CT_RAPID, 1);  // square 1's corner -> square 2's
    CUTNODE* drill = nth(CT_DRILL, 0);
    CUTNODE* after_cut = nth(CT_RAPID, 4);  // (130, 60) -> (140, 40)
    const DPT on_rapid2 = mid(corner(1), corner(2));
    const struct {
        const char* name;
        int mask;
        int snap;
        DPT click;
        CUTNODE* want;
        int geom;      // geometry kind of the pick
        DPT accepted;  // (not checked for the attachment)
    } cases[] = {
        // Beside the bottom right corner of square 1, as far from the bottom
        // line as from the right one: the earlier record wins.
        {"tie", 0, 0, at(1, 10.5, 0.5), s1_bottom, 1, at(1, 10, 0)},
        {"rapids only, on a line", 1, 0, at(1, 5, 10), nullptr, 0, DPT{}},
        // The rapid into square 2 is tested from square 1's end, which the
        // passed-over lines left as the drawn position.
        {"rapids only, on the rapid", 1, 0, on_rapid2, rapid2, 1, on_rapid2},
        {"rapids only, after an open cut", 1, 0, DPT{135, 50}, after_cut, 1, DPT{135, 50}},
        {"drill point", 0, 0, DPT{70, 80.3}, drill, 5, DPT{70, 80.3}},
        {"move to the drill", 0, 0, DPT{65, 80.3}, drill, 1, DPT{65, 80}},
        {"end snap", 0, CUT_SNAP_END, at(1, 4.9, 0.5), s1_bottom, 1, corner(1)},
        {"nearest snap", 0, CUT_SNAP_NEAREST, at(1, 4.9, 0.5), s1_bottom, 1, at(1, 4.9, 0)},
        {"middle snap", 0, CUT_SNAP_MIDDLE, at(1, 10.4, 3), s1_right, 1, at(1, 10, 5)},
        {"attachment corner", 0, 0, DPT{77.5, 95.2}, att, 1, DPT{}},
        {"attachment's own line is not shown", 0, 0, DPT{80, 100.2}, nullptr, 0, DPT{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pick_type_mask = c.mask;
        cut_snap_mode = c.snap;
        const int got = pick_cut_node(&cut_list, c.click);
        EXPECT_EQ(got, c.want ? 1 : 0);
        EXPECT_EQ(cut_pick_hit.node, c.want);
        if (!c.want) continue;
        EXPECT_EQ(cut_pick_hit.prim.type, c.geom);
        EXPECT_EQ(c.want->type & CUT_PICK_MASK, 0x400u);
        c.want->type &= ~CUT_PICK_MASK;
        if (c.want != att) {
            EXPECT_NEAR(cut_pick_hit.pt.x, c.accepted.x, 1e-9);
            EXPECT_NEAR(cut_pick_hit.pt.y, c.accepted.y, 1e-9);
        }
        if (c.snap) { EXPECT_EQ(cut_pick_hit.kind, c.snap); }
        if (c.want == rapid2) {
            EXPECT_EQ(cut_pick_hit.prim.sp.x, corner(1).x);
            EXPECT_EQ(cut_pick_hit.prim.sp.y, corner(1).y);
        }
        if (c.want == after_cut) {
            EXPECT_EQ(cut_pick_hit.prim.sp.x, 130);
            EXPECT_EQ(cut_pick_hit.prim.sp.y, 60);
        }
    }
    // A record of a marked range is never picked.
    pick_type_mask = 0;
    cut_snap_mode = 0;
    s1_bottom->type |= 0x100;
    EXPECT_EQ(pick_cut_node(&cut_list, at(1, 5, 0)), 0);
    s1_bottom->type &= ~CUT_RANGE_MEMBER_MASK;
}

// --- delete path ------------------------------------------------------------------------------

// Five engraved squares.  The picks and what they remove, by index into
// the list before (from, to inclusive; -1: nothing).
TEST_F(CutEdit, DeletePathsBetweenTwoPicks) {
    enum Second { CLICK, END, RIGHT };
    const struct {
        const char* name;
        DPT first;
        Second how;
        DPT second;
        int from_rapid, to_rapid;  // removed: from rapid k to the record before rapid m (0: the end)
    } cases[] = {
        {"line of path 3, rapid into path 5", at(3, 5, 0), CLICK, mid(corner(4), corner(5)), 3, 5},
        {"rapid into path 5, rapid into path 3", mid(corner(4), corner(5)), CLICK, mid(corner(2), corner(3)), 3, 5},
        {"line of path 3, E", at(3, 5, 0), END, DPT{}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        for (int k = 1; k <= 5; ++k) square(k);
        const std::vector<CUTNODE*> before = records();
        const int from = index_of(nth(CT_RAPID, c.from_rapid - 1));
        const int to = c.to_rapid ? index_of(nth(CT_RAPID, c.to_rapid - 1)) - 1 : static_cast<int>(before.size()) - 1;
        d_.start(ID_MVCUT_DELETE_PATH);
        d_.click(c.first.x, c.first.y);
        ASSERT_EQ(cmd_step, 1);
        EXPECT_EQ(pick_type_mask, 1);
        if (c.how == CLICK) d_.click(c.second.x, c.second.y);
        if (c.how == END) d_.enter("E");
        EXPECT_EQ(cur_cmd, 0);
        std::vector<CUTNODE*> want = before;
        want.erase(want.begin() + from, want.begin() + to + 1);
        EXPECT_EQ(records(), want);
        expect_whole_list();
        // The kept rapid now starts where the path before the gap ends.
        if (c.to_rapid) {
            const CUTNODE* r = nth(CT_RAPID, 2);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->d.seg.to.x, corner(5).x);
            EXPECT_EQ(r->d.seg.from.x, corner(2).x);
            EXPECT_EQ(r->d.seg.from.y, corner(2).y);
        }
        for (CUTNODE* n = cut_list.first; n; n = n->next) EXPECT_EQ(n->type & (CUT_RANGE_MEMBER_MASK | CUT_PICK_MASK), 0u);
        EXPECT_TRUE(msg_capture().boxes.empty());
    }
}

// A single record confirmed with the right button: a rapid between rapids
// goes alone; a rapid between cuts gives 4201, a line right after the
// origin 4202, the list stays, and the next first pick takes rapids only.
TEST_F(CutEdit, DeleteOneRecordWithTheRightButton) {
    const struct {
        const char* name;
        int list;  // 1 three rapids in a row, 2 a rapid between cuts, 3 a line after the origin
        DPT click;
        int message;
    } cases[] = {
        {"rapid between rapids", 1, DPT{65, 70}, 0},
        {"rapid between cuts", 2, DPT{35, 0}, 4201},
        {"line after the origin", 3, DPT{5, 0}, 4202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        if (c.list == 1) {
            square(1);
            add_rapid_xy(60, 70, nullptr);
            add_rapid_xy(70, 70, nullptr);
            square(4);
        } else if (c.list == 2) {
            approach_point(DPT{20, 0}, nullptr);
            add_cut_line(30, 0, nullptr);
            add_rapid_xy(40, 0, nullptr);
            add_cut_line(50, 0, nullptr);
            add_rapid_z(z_rapid);
        } else {
            add_cut_line(10, 0, nullptr);
            add_cut_line(10, 10, nullptr);
            add_rapid_z(z_rapid);
            add_rapid_xy(40, 40, nullptr);
        }
        std::vector<CUTNODE*> want = records();
        CUTNODE* target = c.list == 1 ? nth(CT_RAPID, 2) : c.list == 2 ? nth(CT_RAPID, 1) : nth(CT_LINE, 0);
        if (c.message == 0) want.erase(std::find(want.begin(), want.end(), target));
        d_.start(ID_MVCUT_DELETE_PATH);
        d_.click(c.click.x, c.click.y);
        ASSERT_EQ(cmd_step, 1);
        d_.right_button();
        EXPECT_EQ(records(), want);
        expect_whole_list();
        if (c.message == 0) {
            EXPECT_EQ(cur_cmd, 0);
            EXPECT_TRUE(msg_capture().boxes.empty());
            continue;
        }
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, load_str(c.message));
        EXPECT_EQ(cur_cmd, ID_MVCUT_DELETE_PATH);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_EQ(pick_type_mask, 1);
        EXPECT_EQ(target->type & CUT_RANGE_MEMBER_MASK, 0u);
        // A line is no longer picked; a rapid is.
        const size_t beeps = msg_capture().beeps.size();
        const DPT line = c.list == 2 ? DPT{25, 0} : DPT{5, 0};
        d_.click(line.x, line.y);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_GT(msg_capture().beeps.size(), beeps);
        const DPT r = c.list == 2 ? DPT{35, 0} : DPT{25, 25};
        d_.click(r.x, r.y);
        EXPECT_EQ(cmd_step, 1);
        d_.esc();
        EXPECT_EQ(cur_cmd, 0);
        for (CUTNODE* n = cut_list.first; n; n = n->next) EXPECT_EQ(n->type & CUT_RANGE_MEMBER_MASK, 0u);
    }
}

// --- change start ----------------------------------------------------------------------------

namespace {

// The cutting records of the list as (kind, from, to), in order.
struct Rec {
    uint32_t kind;
    DPT from, to;
};
std::vector<Rec> cuts() {
    std::vector<Rec> v;
    for (CUTNODE* n = cut_list.first; n; n = n->next)
        if (is_cut_motion(n)) v.push_back(Rec{n->kind(), cut_rec_from(n), cut_rec_to(n)});
    return v;
}
bool same(DPT a, DPT b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; }
std::string show(const std::vector<Rec>& v) {
    std::string s;
    char buf[96];
    for (const Rec& r : v) {
        std::snprintf(buf, sizeof buf, "[%u %g,%g-%g,%g] ", r.kind, r.from.x, r.from.y, r.to.x, r.to.y);
        s += buf;
    }
    return s;
}
bool same_cuts(const std::vector<Rec>& a, const std::vector<Rec>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || !same(a[i].from, b[i].from) || !same(a[i].to, b[i].to)) return false;
    return true;
}

}  // namespace

// A square of four lines from (10, 10), counter-clockwise, with plunge and
// lift: the entry picks of 34533 and the path they leave.
TEST_F(CutEdit, ChangeStartOfASquare) {
    const DPT A{10, 10}, B{30, 10}, C{30, 30}, D{10, 30};
    const Rec L1{CT_LINE, A, B}, L2{CT_LINE, B, C}, L3{CT_LINE, C, D}, L4{CT_LINE, D, A};
    const DPT M3{20, 30};
    const struct {
        const char* name;
        const char* choice;  // typed before the entry click ("" keeps E)
        DPT entry;           // the entry click
        std::vector<Rec> want;
        DPT lead;            // where the lead rapid ends
    } cases[] = {
        {"M on line 3", "M", DPT{16, 30.2}, {{CT_LINE, M3, D}, L4, L1, L2, {CT_LINE, C, M3}}, M3},
        {"E near the end of line 1", "", DPT{27, 10.2}, {L2, L3, L4, L1}, B},
        {"E near the end of the last line", "", DPT{10.2, 13}, {L1, L2, L3, L4}, A},
        {"E on line 1 near its start", "", DPT{12, 10.2}, {L1, L2, L3, L4}, A},
        {"N past the end of line 2", "N", DPT{30.2, 30.8}, {L2, L3, L4, L1}, B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        entry_choice = 0;
        approach_point(A, nullptr);
        for (DPT p : {B, C, D, A}) add_cut_line(p, nullptr);
        add_rapid_z(z_rapid);
        const int count = cut_list.no;
        d_.start(ID_MVCUT_CHANGE_START);
        EXPECT_EQ(d_.prompt().find(big5("選取切割路徑")) != std::string::npos, true) << d_.prompt();
        d_.click(20, 10.2);  // the path, on line 1
        ASSERT_EQ(cmd_step, 1);
        EXPECT_EQ(cut_snap_mode, CUT_SNAP_END);
        if (c.choice[0]) d_.enter(c.choice);
        d_.click(c.entry.x, c.entry.y);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(cut_snap_mode, 0);
        EXPECT_TRUE(msg_capture().boxes.empty());
        EXPECT_TRUE(same_cuts(cuts(), c.want)) << show(cuts());
        const CUTNODE* lead = nth(CT_RAPID, 0);
        EXPECT_TRUE(same(lead->d.seg.to, c.lead));
        EXPECT_EQ(lead->next->kind(), CT_FEED_Z);
        EXPECT_EQ(cut_list.no, count + (c.want.size() == 5 ? 1 : 0));
        expect_whole_list();
    }
}

// Paths the command refuses, and the circle and curve entries.
TEST_F(CutEdit, ChangeStartRefusalsCirclesAndCurves) {
    const char* problem = "選取的切割路徑有問題或有錯誤,請重新選取";
    const char* open = "選取之切割段需為封閉路徑,請重新選取";
    const char* curve = "所選切入路徑為曲線,僅可由端點切入,不可由終點或中間點切入\n請重新選擇切入點";
    const struct {
        const char* name;
        int path;            // 1 square open by 0.0002, 2 by 0.0001, 3 without plunge, 4 circle, 5 with a curve
        const char* choice;
        DPT entry;
        const char* message;  // null: none
        int step;             // the command's step afterwards (-1 ended)
    } cases[] = {
        {"open by 0.0002", 1, "", DPT{}, open, 0},
        {"closed within 0.0001", 2, "", DPT{30.2, 25}, nullptr, -1},
        {"no plunge", 3, "", DPT{}, problem, 0},
        {"circle, E", 4, "", DPT{12.9, 27.1}, nullptr, -1},
        {"circle, N", 4, "N", DPT{27.1, 12.9}, nullptr, -1},
        {"curve with M", 5, "M", DPT{20, 34.9}, curve, 1},
        {"curve with N", 5, "N", DPT{20, 34.9}, curve, 1},
        {"curve with E", 5, "", DPT{28, 31.8}, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        entry_choice = 0;
        if (c.path == 4) {
            approach_point(DPT{30, 20}, nullptr);
            add_cut_circle(CT_CIRCLE_CCW, DPT{20, 20}, 10, nullptr);
        } else {
            if (c.path == 3)
                add_rapid_xy(10, 10, nullptr);
            else
                approach_point(DPT{10, 10}, nullptr);
            add_cut_line(30, 10, nullptr);
            add_cut_line(30, 30, nullptr);
            if (c.path == 5)
                add_cut_bezier3(DPT{30, 30}, DPT{10, 30}, DPT{20, 40}, nullptr);
            else
                add_cut_line(10, 30, nullptr);
            add_cut_line(10, c.path == 1 ? 10.0002 : c.path == 2 ? 10.0001 : 10, nullptr);
        }
        add_rapid_z(z_rapid);
        const std::string before = tpcheck::dump(cut_list);
        d_.start(ID_MVCUT_CHANGE_START);
        if (c.path == 4)
            d_.click(20, 29.8);
        else
            d_.click(30.2, 20);  // line 2
        if (c.step != 0) {
            ASSERT_EQ(cmd_step, 1);
            if (c.choice[0]) d_.enter(c.choice);
            d_.click(c.entry.x, c.entry.y);
        }
        if (c.message) {
            ASSERT_EQ(msg_capture().boxes.size(), 1u);
            EXPECT_EQ(msg_capture().boxes[0].text, big5(c.message));
            EXPECT_EQ(tpcheck::dump(cut_list), before);
        } else {
            EXPECT_TRUE(msg_capture().boxes.empty());
        }
        if (c.step < 0) {
            EXPECT_EQ(cur_cmd, 0);
        } else {
            EXPECT_EQ(cur_cmd, ID_MVCUT_CHANGE_START);
            EXPECT_EQ(cmd_step, c.step);
        }
        if (c.path == 4) {
            // The circle now starts at the point towards the click.
            const CUTNODE* circle = nth(CT_CIRCLE_CCW, 0);
            const DPT cur = cut_pick_hit.cursor;
            const double r = std::hypot(cur.x - 20, cur.y - 20);
            EXPECT_NEAR(circle->d.circle.from.x, 20 + (cur.x - 20) * 10 / r, 1e-9);
            EXPECT_NEAR(circle->d.circle.from.y, 20 + (cur.y - 20) * 10 / r, 1e-9);
            EXPECT_EQ(circle->d.circle.radius, 10);
            EXPECT_TRUE(same(nth(CT_RAPID, 0)->d.seg.to, circle->d.circle.from));
        }
        if (c.path == 5 && !c.message) { EXPECT_EQ(cuts().front().kind, CT_BEZIER3); }
        if (c.path == 2) { EXPECT_TRUE(same(cuts().front().from, DPT{30, 30})); }
        if (cur_cmd) d_.esc();
        EXPECT_EQ(cur_cmd, 0);
        expect_whole_list();
    }
}

// --- rotation ---------------------------------------------------------------------------------

namespace {

double cut_length() {
    double len = 0;
    for (CUTNODE* n = cut_list.first; n; n = n->next) {
        if (n->kind() == CT_LINE) len += pt_dist(n->d.seg.from, n->d.seg.to);
        if (n->kind() == CT_ARC_CW || n->kind() == CT_ARC_CCW)
            len += arc_len(static_cast<int>(n->kind()), n->d.seg.from, n->d.seg.to, n->d.seg.c1);
    }
    return len;
}

// The length cut after a record to the path's lift.
double length_after(const CUTNODE* r) {
    double len = 0;
    for (const CUTNODE* n = r->next; n && n->kind() != CT_RAPID_Z; n = n->next) {
        if (n->kind() == CT_LINE) len += pt_dist(n->d.seg.from, n->d.seg.to);
        if (n->kind() == CT_ARC_CW || n->kind() == CT_ARC_CCW)
            len += arc_len(static_cast<int>(n->kind()), n->d.seg.from, n->d.seg.to, n->d.seg.c1);
    }
    return len;
}

// The broken invariants of the list but those of the lifts inside a path.
std::vector<std::string> broken() {
    std::vector<std::string> bad = tpcheck::general(cut_list, tpcheck::Levels{z_rapid, -1, prog_origin});
    bad.erase(std::remove_if(bad.begin(), bad.end(),
                             [](const std::string& s) { return s.find("plunge not to the pass depth") != std::string::npos; }),
              bad.end());
    return bad;
}

}  // namespace

// The square of 20 from (10, 10) with end records before the end, made to
// start at the start of line 2 (E) or the middle of line 3 (M).
TEST_F(CutEdit, RotationKeepsEndRecordsAtTheirDistance) {
    const DPT A{10, 10}, B{30, 10}, C{30, 30}, D{10, 30};
    const struct {
        const char* name;
        double feed_at, lift_at;  // distance before the end (-1: none)
        bool curve;               // line 3 a quadratic curve
        bool split_first;         // the path starts in the middle of line 1
        int choice;
        DPT pt;
        int result;
        int lines;  // line records afterwards
    } cases[] = {
        {"feed 2 before the end", 2, -1, false, false, ENTRY_END, B, 1, 5},
        {"feed and lift at one distance", 2, 2, false, false, ENTRY_END, B, 1, 5},
        {"lift 3, feed 2", 2, 3, false, false, ENTRY_MIDDLE, DPT{20, 30}, 1, 7},
        {"slow-down and a curve", 2, -1, true, false, ENTRY_END, B, 0, 3},
        {"slow-down at the very end", 5e-7, -1, false, false, ENTRY_END, B, 1, 4},
        {"collinear seam pieces join", -1, -1, false, true, ENTRY_END, B, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        const DPT start = c.split_first ? DPT{20, 10} : A;
        approach_point(start, nullptr);
        if (c.split_first) add_cut_line(B, nullptr);
        add_cut_line(B, nullptr);
        add_cut_line(C, nullptr);
        if (c.curve)
            add_cut_bezier3(C, D, DPT{20, 40}, nullptr);
        else
            add_cut_line(D, nullptr);
        // Line 4 and the end records, the nearer one to the end last.
        std::vector<std::pair<double, uint32_t>> ends;
        if (c.feed_at >= 0) ends.push_back({c.feed_at, CT_FEED});
        if (c.lift_at >= 0) ends.push_back({c.lift_at, CT_FEED_Z});
        std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first > b.first;
            return a.second == CT_FEED && b.second != CT_FEED;
        });
        for (const auto& e : ends) {
            add_cut_line(DPT{10, 10 + e.first}, nullptr);
            if (e.second == CT_FEED)
                add_modal_real(CT_FEED, 40);
            else
                cut_append(&cut_list, make_modal_real(nullptr, CT_FEED_Z, -0.5));
        }
        // The last line as it is, however short.
        make_cut_line(&cut_list, DPT{cut_pos.x, cut_pos.y}, c.split_first ? DPT{20, 10} : A);
        add_rapid_z(z_rapid);
        const std::string before = tpcheck::dump(cut_list);
        const double length = cut_length();
        CUTNODE* first = nth(CT_FEED_Z, 0)->next;
        CUTNODE* last = nth(CT_RAPID_Z, 0)->prev;
        ASSERT_EQ(check_closed_cut_path(&cut_list, first), 1);
        CUTNODE* n = nth(CT_LINE, c.choice == ENTRY_END ? 1 : 2);
        const int r = rotate_closed_cut_path(&cut_list, n, c.choice, c.pt, first, last, nullptr);
        EXPECT_EQ(r, c.result);
        expect_whole_list();
        if (r == 0) {
            EXPECT_EQ(tpcheck::dump(cut_list), before);
            ASSERT_EQ(msg_capture().boxes.size(), 1u);
            continue;
        }
        EXPECT_TRUE(msg_capture().boxes.empty());
        EXPECT_NEAR(cut_length(), length, 1e-9);
        EXPECT_EQ(broken(), std::vector<std::string>{});
        int lines = 0;
        for (CUTNODE* m = cut_list.first; m; m = m->next) lines += m->kind() == CT_LINE;
        EXPECT_EQ(lines, c.lines);
        const std::vector<Rec> v = cuts();
        EXPECT_TRUE(same(v.front().from, c.pt));
        EXPECT_TRUE(same(v.back().to, c.pt));
        // Every piece lies on the square.
        for (const Rec& x : v)
            for (DPT p : {x.from, x.to}) EXPECT_TRUE(same(p, DPT{p.x, 10}) || same(p, DPT{p.x, 30}) || same(p, DPT{10, p.y}) || same(p, DPT{30, p.y})) << show(v);
        const CUTNODE* feed = nullptr;
        const CUTNODE* lift = nullptr;
        for (CUTNODE* m = nth(CT_FEED_Z, 0)->next; m && m->kind() != CT_RAPID_Z; m = m->next) {
            if (m->kind() == CT_FEED) feed = m;
            if (m->kind() == CT_FEED_Z) lift = m;
        }
        EXPECT_EQ(feed != nullptr, c.feed_at >= 1e-6);
        EXPECT_EQ(lift != nullptr, c.lift_at >= 1e-6);
        if (feed) { EXPECT_NEAR(length_after(feed), c.feed_at, 1e-9); }
        if (lift) { EXPECT_NEAR(length_after(lift), c.lift_at, 1e-9); }
        if (feed && lift && c.feed_at == c.lift_at) { EXPECT_EQ(feed->next, lift); }
    }
}

// Contour-cut paths (corner arcs, an overcut-free loop, slow-down and lift
// at the end) made to start at the middle of their third record: length
// and continuity kept, the end records where they were from the end.
TEST_F(CutEdit, ContourCutPathsRotateCleanly) {
    new_rect_xy(&draw_list, 10, 10, 40, 30);
    new_circle_xy(&draw_list, 70, 20, 10);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    cfg_cut_in_method = 0;
    cfg_over_cut_len = 0;
    cfg_cut_end_len = 5;
    cfg_cut_end_speed_down = 1;
    cfg_cut_end_speed_down_rate = 40;
    contour_end_lift_on = 1;
    contour_end_lift_z = -0.5;
    contour_multi_on = 0;
    z_cut_depth = -1;
    ASSERT_EQ(contour_cut_build(&draw_list, nullptr), 0);
    const double length = cut_length();
    std::vector<CUTNODE*> plunges;
    for (CUTNODE* m = cut_list.first; m; m = m->next)
        if (m->kind() == CT_FEED_Z && prev_cut_geom(m) && prev_cut_geom(m)->kind() == CT_RAPID) plunges.push_back(m);
    int rotated = 0;
    for (CUTNODE* plunge : plunges) {
        CUTNODE* first = plunge->next;
        while (first && !is_cut_motion(first)) first = first->next;
        ASSERT_NE(first, nullptr);
        CUTNODE* last = cut_path_last(first);
        ASSERT_EQ(check_closed_cut_path(&cut_list, first), 1);
        double feed_before = -1, lift_before = -1;
        find_end_feed_record(first, last, nullptr, &feed_before, nullptr);
        find_end_lift_record(first, last, nullptr, &lift_before, nullptr);
        EXPECT_NEAR(feed_before, 5, 1e-6);
        EXPECT_NEAR(lift_before, 5, 1e-6);
        CUTNODE* n = first;
        for (int k = 0; k < 2 && n != last; ++k) {
            n = n->next;
            while (!is_cut_motion(n)) n = n->next;
        }
        DPT pt;
        ASSERT_NE(cut_entry_point(first, last, n, DPT{}, ENTRY_MIDDLE, &pt), nullptr);
        EXPECT_EQ(rotate_closed_cut_path(&cut_list, n, ENTRY_MIDDLE, pt, first, last, nullptr), 1);
        ++rotated;
        expect_whole_list();
        first = plunge->next;
        while (!is_cut_motion(first)) first = first->next;
        last = cut_path_last(first);
        EXPECT_TRUE(same(cut_rec_from(first), pt));
        double feed_after = -1, lift_after = -1;
        find_end_feed_record(first, last, nullptr, &feed_after, nullptr);
        find_end_lift_record(first, last, nullptr, &lift_after, nullptr);
        EXPECT_NEAR(feed_after, feed_before, 1e-6);
        EXPECT_NEAR(lift_after, lift_before, 1e-6);
    }
    EXPECT_EQ(rotated, 2);
    EXPECT_NEAR(cut_length(), length, 1e-6);
    EXPECT_EQ(broken(), std::vector<std::string>{});
}

// The exits of the rotation that give up after it began: a split piece
// that cannot be made, and an end record whose new place has no cutting
// record before the entry ("serious error").  The list is whole and
// counted, opened at the entry, and its rapids meet the path's ends.
TEST_F(CutEdit, RotationFailuresLeaveAWholeList) {
    const DPT A{10, 10}, B{30, 10}, C{30, 30}, D{10, 30};
    for (int failure = 0; failure < 2; ++failure) {
        SCOPED_TRACE(failure == 0 ? "split piece" : "serious error");
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        approach_point(A, nullptr);
        add_cut_line(B, nullptr);
        add_cut_line(C, nullptr);
        // A modal record between lines 2 and 3: line 3 then follows no cut.
        if (failure == 1) add_modal_real(CT_PLUNGE_FEED, 30);
        add_cut_line(D, nullptr);
        add_cut_line(DPT{10, 12}, nullptr);
        add_modal_real(CT_FEED, 40);
        add_cut_line(A, nullptr);
        add_rapid_z(z_rapid);
        add_rapid_xy(50, 50, nullptr);
        CUTNODE* first = nth(CT_LINE, 0);
        CUTNODE* last = nth(CT_RAPID_Z, 0)->prev;
        CUTNODE* n = nth(CT_LINE, 2);
        struct Guard {
            ~Guard() { cut_piece_maker = &make_cut_piece; }
        } guard;
        if (failure == 0) cut_piece_maker = [](const CUTNODE*, DPT, DPT) -> CUTNODE* { return nullptr; };
        const int choice = failure == 0 ? ENTRY_MIDDLE : ENTRY_END;
        const DPT pt = failure == 0 ? DPT{20, 30} : C;
        EXPECT_EQ(rotate_closed_cut_path(&cut_list, n, choice, pt, first, last, nullptr), 0);
        expect_whole_list();
        // Opened at the entry record, right after the plunge.
        EXPECT_EQ(nth(CT_FEED_Z, 0)->next, n);
        EXPECT_TRUE(same(nth(CT_RAPID, 0)->d.seg.to, cut_rec_from(n)));
        EXPECT_TRUE(same(nth(CT_RAPID, 1)->d.seg.from, cut_rec_from(n)));
        EXPECT_EQ(broken(), std::vector<std::string>{});
        ASSERT_EQ(msg_capture().boxes.size(), failure == 0 ? 0u : 1u);
        if (failure == 1) { EXPECT_EQ(msg_capture().boxes[0].text, big5("發生重大錯誤,請即存檔離開系統")); }
    }
}
