// The ring pocket: rings of a circle, the pocket checker on a square with
// islands and on letter outlines from real fonts, shapes too narrow for the
// tool, and the command with its typed stepover, dialog, messages and
// interruptions.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"
#include "platform/strtab.h"
#include "tests/support/case_profile.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "tests/support/own_fonts.h"
#include "tests/support/seeded_pick.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/ttfreader.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/islandattach.h"
#include "toolpath/ringpocket.h"
#include "toolpath/ringpocket_cmd.h"
#include "toolpath/ringpocket_dlg.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "view/cmdids.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";

class RingPocket : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/1/200/80/12000/\n3/0.001/100/50/18000/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        install_toolpath_commands();
        reset_cut_state();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    static void select_all() {
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    }
    tpcheck::PocketReport check(double r, double c, double cell) {
        tpcheck::PocketShape shape{oracle::boundary_of(draw_list), r, c, {}, cell};
        // The innermost rings may come from a smaller last step.
        const double dia = 2 * r;
        double s = dia / 2 >= c ? c - 0.01 * dia : dia / 2;
        for (int k = 0; k < 5; ++k, s -= 0.01 * dia) shape.extra.push_back(s);
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true})) ADD_FAILURE() << b;
        return tpcheck::check_pocket(cut_list, prog_origin, shape);
    }
    // Runs every case of the table of pockets below twice, with *toggle 0
    // and 1, and expects the same moves byte for byte and the same report;
    // the reports of the runs with *toggle 1, summed, go to sum.
    // The table's moves with *toggle off and on, byte for byte; with
    // same_skips, as many rings shown too thin both ways.
    void expect_same_moves(int* toggle, RingPocketReport* sum, bool same_skips = false);
    static void expect_sound(const tpcheck::PocketReport& rep) {
        for (const auto& b : rep.bad) ADD_FAILURE() << b;
        EXPECT_EQ(rep.off_ring, 0);
        EXPECT_EQ(rep.too_close, 0);
        EXPECT_EQ(rep.outside, 0);
        EXPECT_EQ(rep.cut_twice, 0);
        EXPECT_EQ(rep.uncovered, 0);
    }
};

}  // namespace

// A circle of radius 10 with a 2 mm tool at ratio 0.5: rings of radius 9,
// 8 ... 1, each cut once as a full turn with the circle's winding.
TEST_F(RingPocket, CircleGivesRingsOneMillimetreApart) {
    new_circle_xy(&draw_list, 30, 20, 10);
    select_all();
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    std::map<long, int> turns;
    int other = 0;
    int i = 0;
    for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
        if (n->kind() == CT_ARC_CW || n->kind() == CT_ARC_CCW) {
            const double r = std::hypot(n->d.seg.from.x - 30, n->d.seg.from.y - 20);
            EXPECT_EQ(n->d.seg.from.x, n->d.seg.to.x);
            EXPECT_EQ(n->d.seg.from.y, n->d.seg.to.y);
            EXPECT_NEAR(n->d.seg.c1.x, 30, 1e-9);
            EXPECT_NEAR(r, std::round(r), 1e-9);
            // Outer contours end with the winding opposite to their setting.
            EXPECT_EQ(static_cast<int>(n->kind()), 5 - cfg_profile_dir);
            ++turns[std::lround(r)];
        } else if (n->kind() == CT_LINE) {
            // Step-overs between neighbouring rings, one radius long.
            EXPECT_NEAR(std::hypot(n->d.seg.to.x - n->d.seg.from.x, n->d.seg.to.y - n->d.seg.from.y), 1, 1e-9);
        } else if (n->kind() <= CT_MOTION_LIMIT && n->kind() != CT_RAPID && n->kind() != CT_RAPID_Z &&
                   n->kind() != CT_FEED_Z && n->kind() != CT_ORIGIN) {
            ADD_FAILURE() << "record of kind " << n->kind();
            ++other;
        }
    }
    EXPECT_EQ(turns, (std::map<long, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}));
    EXPECT_EQ(other, 0);
    const auto rep = check(1, 1, 0.05);
    expect_sound(rep);
    EXPECT_EQ(rep.lifts, 1);  // the one lift at the end
    EXPECT_EQ(cut_list.last->kind(), CT_RAPID_Z);
}

// The checker on real pockets: a square holding two islands and a ring
// (two circles), letters from DejaVu Sans and a Big5 character from the
// Ming font; 1 mm tool at ratio 0.5.
TEST_F(RingPocket, PocketsKeepClearOfTheWallsAndCoverAllTheToolReaches) {
    struct Case {
        const char* name;
        const char* font;  // null: the square
        unsigned code;
    };
    const Case cases[] = {
        {"square with islands", nullptr, 0}, {"B", kDejaVu, 'B'}, {"8", kDejaVu, '8'},
        {"@", kDejaVu, '@'},                  {"Big5 A6 5E", kMing, 0xA65E},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        cur_tool = 2;
        if (!k.font) {
            new_rect_xy(&draw_list, 0, 0, 30, 20);
            new_circle_xy(&draw_list, 8, 10, 3);
            new_rect_xy(&draw_list, 14, 4, 18, 16);
            new_circle_xy(&draw_list, 24, 10, 4);
            new_circle_xy(&draw_list, 24, 10, 2);
            select_all();
        } else {
            if (!fs::exists(k.font)) GTEST_SKIP() << k.font << " is not installed";
            ASSERT_TRUE(add_glyph(&draw_list, k.font, k.code, 30, 5, 5));
        }
        ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
        const auto rep = check(0.5, 0.5, 0.02);
        expect_sound(rep);
        EXPECT_GT(rep.ring_pieces, 10);
        EXPECT_GT(rep.reachable, 1000);
        RecordProperty(std::string("lifts_") + (k.font ? k.name : "square"), rep.lifts);
        std::printf("%s: %d ring pieces, %d links, %d lifts, %.1f mm cut\n", k.name, rep.ring_pieces, rep.link_pieces,
                    rep.lifts, rep.length);
        TearDown();
    }
}

// A shape narrower than the tool is left uncut and counted once; the old
// retries below the tool radius, behind their switch, cut into its walls.
TEST_F(RingPocket, ShapesTooNarrowForTheToolAreLeftUncut) {
    new_rect_xy(&draw_list, 0, 0, 30, 1.9);   // narrower than the 2 mm tool
    new_rect_xy(&draw_list, 0, 10, 30, 11.5);
    new_rect_xy(&draw_list, 0, 20, 30, 30);  // wide enough
    select_all();
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    EXPECT_EQ(ring_report.narrow_uncut, 2);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(big5_to_utf8(msg_capture().boxes[0].text).find("2"), std::string::npos);
    expect_sound(check(1, 1, 0));
    // Nor does the tool travel to them: every move that goes anywhere ends
    // in the wide one.
    int i = 0;
    for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
        if (n->kind() != CT_RAPID && n->kind() != CT_LINE) continue;
        const CutSeg& g = n->d.seg;
        if (g.from.x == g.to.x && g.from.y == g.to.y) continue;
        EXPECT_GE(g.to.y, 20) << "move " << i << " to (" << g.to.x << ", " << g.to.y << ")";
    }

    SetUp();
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    ring_retry_narrow = 1;
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    EXPECT_EQ(ring_report.narrow_uncut, 1);  // 1.5 mm wide: too narrow even for the retries
    EXPECT_EQ(ring_report.narrow_retried, 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(big5_to_utf8(msg_capture().boxes[0].text).find("1"), std::string::npos);
    const auto rep = check(1, 1, 0);
    EXPECT_GT(rep.too_close, 0);
    EXPECT_LT(rep.min_wall, 0.96);
}

// Over 1000 nested levels: message 4028 and the path as it was.
TEST_F(RingPocket, TooManyLevelsLeaveThePathAsItWas) {
    new_circle_xy(&draw_list, 0, 0, 10);
    select_all();
    add_rapid_z(z_rapid);
    add_rapid_xy(3, 3, nullptr);
    const std::string before = tpcheck::dump(cut_list);
    cur_tool = 3;  // 0.001 mm: some 20000 rings
    ring_stepover_ratio = 0.5;
    EXPECT_EQ(ring_pocket_run(&draw_list, nullptr), RING_TOO_DEEP);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("刀具進刀量太小,請加大再試 !"));
}

// ESC is asked once per level; when pressed the path is restored and 2008
// is shown.
TEST_F(RingPocket, EscDuringTheLevelsRestoresThePath) {
    new_circle_xy(&draw_list, 0, 0, 10);
    select_all();
    add_rapid_z(z_rapid);
    const std::string before = tpcheck::dump(cut_list);
    static int polls;
    polls = 0;
    ring_esc_poll = [] { return ++polls == 4 ? 1 : 0; };
    EXPECT_EQ(ring_pocket_run(&draw_list, nullptr), RING_INTERRUPTED);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("使用者中斷"));
}

namespace {

struct DialogScript {
    std::vector<RingDialogValues> seen;
    std::vector<std::function<int(RingDialogValues&)>> steps;
};
DialogScript* g_script = nullptr;
int scripted_dialog(RingDialogValues& v) {
    g_script->seen.push_back(v);
    const size_t k = g_script->seen.size() - 1;
    return k < g_script->steps.size() ? g_script->steps[k](v) : -1;
}

}  // namespace

// The command: a typed stepover out of range keeps the ratio (4065), one in
// range becomes it; the dialog's stepover in millimetres becomes the ratio;
// a tool beyond the table is refused (4018); Cancel leaves the path alone.
TEST_F(RingPocket, CommandTakesTheStepoverTypedAndConfirmed) {
    const CaseProfile profile;
    new_circle_xy(&draw_list, 40, 30, 10);
    DialogScript script;
    g_script = &script;
    ring_dialog_runner = &scripted_dialog;
    CmdDriver drv;
    ring_retry_narrow = 1;
    ASSERT_EQ(drv.start(ID_MVCUT_ISLAND), 0);
    EXPECT_EQ(ring_retry_narrow, 0);  // off unless the profile says so
    EXPECT_NE(big5_to_utf8(drv.prompt()).find("<0.5>"), std::string::npos) << big5_to_utf8(drv.prompt());
    EXPECT_EQ(cur_value_kind, 16);
    char pane[64];
    cur_value_text(pane, sizeof pane);
    EXPECT_STREQ(pane, "SP=0.5");

    for (const char* bad : {"0.05", "1.5"}) {
        msg_capture().clear();
        drv.enter(bad);
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << bad;
        EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("每次進刀量應為\"0.1-1.0\"刀徑,建議0.5刀徑"));
        EXPECT_EQ(ring_stepover_ratio, 0.5);
    }
    drv.enter("0.25");
    EXPECT_EQ(ring_stepover_ratio, 0.25);
    EXPECT_NE(big5_to_utf8(drv.prompt()).find("<0.25>"), std::string::npos) << big5_to_utf8(drv.prompt());

    // Cancel: nothing happens to the path.
    drv.click(50, 30);
    const std::string before = tpcheck::dump(cut_list);
    script.steps = {[](RingDialogValues&) { return -1; }};
    drv.right_button();
    EXPECT_EQ(tpcheck::dump(cut_list), before);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_DOUBLE_EQ(script.seen[0].stepover, 0.5);  // 0.25 of the 2 mm tool

    // Tool 0 is refused with 4018 and the dialog asked again; then a 3 mm
    // stepover with the 2 mm tool becomes ratio 1.0 and the pocket is cut.
    script.seen.clear();
    msg_capture().clear();
    script.steps = {[](RingDialogValues& v) {
                        v.tool = 0;
                        return 1;
                    },
                    [](RingDialogValues& v) {
                        v.tool = 1;
                        v.stepover = 3;
                        v.feed = 150;
                        return 1;
                    }};
    profile_write_int("Settings", "RingPocketRetryNarrow", 1);
    ASSERT_EQ(drv.start(ID_MVCUT_ISLAND), 0);
    EXPECT_EQ(ring_retry_narrow, 1);
    drv.click(50, 30);
    drv.right_button();
    ASSERT_EQ(script.seen.size(), 2u);
    ASSERT_GE(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("刀具號碼超出刀具表"));
    EXPECT_EQ(ring_stepover_ratio, 1.0);
    EXPECT_EQ(cut_feed, 150);
    EXPECT_NE(tpcheck::dump(cut_list), before);
    // The command starts over with the same ratio and nothing selected.
    EXPECT_EQ(cur_cmd, ID_MVCUT_ISLAND);
    EXPECT_NE(big5_to_utf8(drv.prompt()).find("<1>"), std::string::npos) << big5_to_utf8(drv.prompt());
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    expect_sound(check(1, 2, 0));
    drv.esc();
    EXPECT_EQ(cur_cmd, 0);
    g_script = nullptr;
}

// Outlines whose offsets touch exactly (an island 4 mm from the wall meets
// the outer ring 2 mm in; a circle meets a wall at one point): the pocket
// still never cuts into a wall or an island, and covers what the tool
// reaches.  Where the offsets cannot split exactly at the touch the rings
// run a hair (1e-4 mm) farther from the walls.
TEST_F(RingPocket, TouchingOffsetsNeverCutIntoTheWalls) {
    cur_tool = 2;  // 1 mm
    new_rect_xy(&draw_list, 0, 0, 30, 20);
    new_rect_xy(&draw_list, 14, 4, 18, 16);
    new_circle_xy(&draw_list, 24, 10, 4);
    select_all();
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    tpcheck::PocketShape shape{oracle::boundary_of(draw_list), 0.5, 0.5, {0.5001, 0.0001}, 0.02};
    const auto rep = tpcheck::check_pocket(cut_list, prog_origin, shape);
    for (const auto& b : rep.bad) ADD_FAILURE() << b;
    EXPECT_EQ(rep.too_close, 0);
    EXPECT_EQ(rep.outside, 0);
    EXPECT_EQ(rep.cut_twice, 0);
    EXPECT_EQ(rep.uncovered, 0);
    EXPECT_EQ(ring_report.unsound, 0);
    EXPECT_GT(rep.reachable, 100000);
}

// Dialog 339 as a window: a row of the tool list fills the tool, feeds,
// spindle and half its diameter as the stepover; a tool beyond the table
// keeps the dialog open with 4018; OK hands the fields back.
TEST_F(RingPocket, DialogFillsFromTheToolListAndRefusesToolsBeyondIt) {
    // The profile of this case alone.
    const CaseProfile profile;
    profile_write_string("Settings", "ToolListWidth5", "40,50,60,70,80");
    static int shown;
    shown = 0;
    ring_dialog_show_hook = [](RingPocketDialog& dlg) {
        ++shown;
        auto* tools = dlg.findChild<QTreeWidget*>("1032");
        EXPECT_EQ(tools->topLevelItemCount(), 3);
        EXPECT_EQ(tools->columnWidth(2), 60);
        tools->setColumnWidth(2, 66);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("環狀挖模"));
        auto* tool = dlg.findChild<QLineEdit*>("1227");
        EXPECT_EQ(tool->text(), "1");
        EXPECT_EQ(dlg.findChild<QLineEdit*>("1044")->text(), "1.0");  // 0.5 of the 2 mm tool
        tools->setCurrentItem(tools->topLevelItem(1));
        EXPECT_EQ(tool->text(), "2");
        EXPECT_EQ(dlg.findChild<QLineEdit*>("1044")->text(), "0.5");
        EXPECT_EQ(dlg.findChild<QLineEdit*>("1242")->text(), "200.");  // the row's text
        EXPECT_EQ(dlg.findChild<QLineEdit*>("1244")->text(), "12000");
        tool->setText("4");
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(msg_capture().boxes.size(), 1u);
        tool->setText("2");
        dlg.findChild<QLineEdit*>("1251")->setText("-1.25");
        dlg.accept();
        return dlg.result();
    };
    RingDialogValues v = ring_dialog_values();
    ASSERT_EQ(ring_dialog_qt(v), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(profile_get_string("Settings", "ToolListWidth5"), "40,50,66,70,80");
    EXPECT_EQ(v.tool, 2);
    EXPECT_DOUBLE_EQ(v.stepover, 0.5);
    EXPECT_DOUBLE_EQ(v.feed, 200);
    EXPECT_DOUBLE_EQ(v.z_cut_depth, -1.25);
    ring_dialog_apply(v);
    EXPECT_EQ(cur_tool, 2);
    EXPECT_DOUBLE_EQ(ring_stepover_ratio, 0.5);
    EXPECT_DOUBLE_EQ(z_cut_depth, -1.25);
}

// The tool list of dialog 339: five titled columns at 12 and 22 % of the
// list, one row per metric tool with the tool table's own texts (the inch
// list stays out), and a picked row copied as it reads into the tool and
// feed fields with half its diameter, rounded to 2 decimals, as the
// step-over.  An empty table leaves the columns and no row.
TEST_F(RingPocket, DialogToolListShowsTheMetricToolsAndCopiesAPickedRow) {
    const CaseProfile profile;
    const struct {
        const char* text;
        int rows;
    } tables[] = {
        {"[MM]\n1/6/1500.5/300/24000/\n2/3.175/800/120.25/18000/\n3/0.8/600/90/30000/\n[INCH]\n1/0.25/40/10/9000/\n", 3},
        {"[INCH]\n1/0.25/40/10/9000/\n", 0},
    };
    for (const auto& table : tables) {
        CToolTable t;
        ASSERT_TRUE(t.LoadText(table.text));
        ASSERT_EQ(t.GetCount(CToolTable::LIST_MM), table.rows);
        tool_table = t;
        RingPocketDialog dlg(ring_dialog_values());
        auto* list = dlg.findChild<QTreeWidget*>("1032");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->columnCount(), 5);
        const int w0 = list->columnWidth(0);
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(list->headerItem()->text(c), QString::fromUtf8(str_utf8(4081 + c)));
            EXPECT_EQ(list->columnWidth(c) * 12, (c ? 22 : 12) * w0) << c;
        }
        const int n = tool_table.GetCount(CToolTable::LIST_MM);
        ASSERT_EQ(list->topLevelItemCount(), n);
        int picked = -1;
        for (int r = 0; r < n; ++r) {
            const auto want = CToolTable::Format(tool_table.GetAt(CToolTable::LIST_MM, r), r + 1);
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(list->topLevelItem(r)->text(c).toStdString(), want[static_cast<size_t>(c)]) << r << "," << c;
            if (want[1] == "3.175") picked = r;
        }
        if (n == 0) continue;
        ASSERT_EQ(picked, 1);
        list->setCurrentItem(list->topLevelItem(picked));
        const std::map<int, QString> fields = {
            {1227, "2"}, {1044, "1.59"}, {1242, "800."}, {1243, "120.25"}, {1244, "18000"}};
        for (const auto& [id, want] : fields) EXPECT_EQ(dlg.findChild<QLineEdit*>(QString::number(id))->text(), want) << id;
    }
}

// A polyline built segment by segment has no measured box yet: it is
// pocketed like any other, not taken for a shape too narrow for the tool.
TEST_F(RingPocket, PolylinesWithoutAMeasuredBoxArePocketed) {
    PNODE* p = new_pline_at(&draw_list, {0, 0});
    for (DPT q : {DPT{0, 8}, DPT{6, 8}, DPT{6, 0}, DPT{0, 0}}) CREAT_SET_PLINE(p, q);
    p->flags |= EF_CLOSED;
    ASSERT_EQ(p->box[2], 0.0f);
    select_all();
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    EXPECT_EQ(ring_report.narrow_uncut, 0);
    const auto rep = check(1, 1, 0.05);
    expect_sound(rep);
    EXPECT_EQ(rep.ring_pieces, 8);  // rectangles 4 x 6 and 2 x 4
}

namespace {

// Characters of a TrueType font as selected closed polylines keeping the
// font's curves (the pocket makes them arcs itself), height h from (x, y).
void add_curved_text(EHEAD* list, const char* font, const char* text, double h, double x, double y) {
    TtfReader r;
    PNODE* cur = nullptr;
    double ox = x;
    auto close = [&] {
        if (cur && cur->segs.no > 0) {
            if (cur->ep.x != cur->sp.x || cur->ep.y != cur->sp.y) CREAT_SET_PLINE(cur, cur->sp);
            cur->flags |= EF_CLOSED | EF_SELECTED;
        }
        cur = nullptr;
    };
    ASSERT_EQ(r.OpenWithCallbacks(
                  font,
                  [&](double px, double py) {
                      close();
                      cur = new_pline_at(list, {ox + px, y + py});
                  },
                  [&](double px, double py) { CREAT_SET_PLINE(cur, {ox + px, y + py}); },
                  [&](double x1, double y1, double x2, double y2, double x3, double y3) {
                      CREAT_SET_PBEZ4(cur, {ox + x3, y + y3}, {ox + x1, y + y1}, {ox + x2, y + y2});
                  }),
              0);
    r.SetSize(h, h);
    for (const char* c = text; *c; ++c) {
        r.DrawGlyph(static_cast<unsigned char>(*c));
        close();
        ox += h * 0.8;
    }
}

// A text of the own fonts the build staged, as selected character inserts.
void add_own_font_text(EHEAD* list, const std::vector<uint16_t>& codes, double h) {
    use_own_fonts(MV_STAGED_DATA_DIR);
    EHEAD laid;
    ehead_init(&laid);
    layout_text_horizontal(&laid, h, h, 0.0, 0.0, 0.1, 0.1, 1, codes.data(), static_cast<int>(codes.size()));
    for (ENODE* e = laid.first; e; e = e->next) {
        e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        measure_entity(e);
    }
    ehead_splice(list, &laid);
}


struct SameMovesCase {
    const char* name;
    std::function<void()> draw;
    int tool;
    double ratio;
    int retry_narrow;
};

// A closed polygon drawn and selected.
void add_polygon(std::initializer_list<DPT> pts) {
    PNODE* p = new_pline_at(&draw_list, *pts.begin());
    for (auto it = pts.begin() + 1; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    CREAT_SET_PLINE(p, *pts.begin());
    p->flags |= EF_CLOSED | EF_SELECTED;
    measure_entity(p);
}

// Text of the own fonts, curved letters with holes, a larger stepover that
// retries deeper levels, a plate whose islands touch a wall and each other
// (levels taken from the whole pocket), narrow shapes retried below the
// tool radius, and strokes just wider and just narrower than a further
// ring needs.
std::vector<SameMovesCase> same_moves_cases() {
    auto curved = [](const char* text, double h) {
        return [=] {
            if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
            add_curved_text(&draw_list, kDejaVu, text, h, 0, 0);
        };
    };
    return {
        {"own fonts: a Chinese character and B",
         [] { add_own_font_text(&draw_list, {0xA4E5, 'B'}, 30); }, 2, 0.5, 0},
        {"DejaVu &e", curved("&e", 30), 2, 0.5, 0},
        {"DejaVu g at ratio 0.8", curved("g", 30), 2, 0.8, 0},
        {"plate with islands touching a wall and each other",
         [] {
             // Gaps of 2, 4 and 3 mm between the islands: the rings pinch
             // at different levels and go on from the whole pocket.
             new_rect_xy(&draw_list, 0, 0, 50, 20);
             new_rect_xy(&draw_list, 14, 4, 18, 16);
             new_circle_xy(&draw_list, 24, 10, 4);
             new_circle_xy(&draw_list, 36, 10, 4);
             new_rect_xy(&draw_list, 43, 4, 46, 16);
             PNODE* blob = new_pline_at(&draw_list, {4, 4});
             CREAT_SET_PBEZ4(blob, {10, 10}, {9, 2}, {12, 6});
             CREAT_SET_PBEZ4(blob, {4, 4}, {8, 16}, {0, 8});
             blob->flags |= EF_CLOSED;
             for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
         },
         2, 0.5, 0},
        {"narrow curved shapes retried",
         [] {
             // Lenses 1.9 and 1.7 mm across: the first takes a retried
             // ring, the second none; and a letter wide enough.
             for (double bulge : {0.95, 0.85}) {
                 const double y = bulge * 20, h = bulge / 0.75;
                 PNODE* lens = new_pline_at(&draw_list, {0, y});
                 CREAT_SET_PBEZ4(lens, {20, y}, {5, y + h}, {15, y + h});
                 CREAT_SET_PBEZ4(lens, {0, y}, {15, y - h}, {5, y - h});
                 lens->flags |= EF_CLOSED | EF_SELECTED;
             }
             if (fs::exists(kDejaVu)) add_curved_text(&draw_list, kDejaVu, "D", 30, 30, 0);
         },
         1, 0.5, 1},
        {"strokes where a further ring barely fits or barely does not",
         [] {
             // With a 1 mm tool at ratio 0.5 a ring fits a bar wider than
             // 1, 2, 3 ... mm: bars a hundredth either side, one slanting,
             // a bent stroke of curves, and a plate holding an island with
             // bars of both kinds between them.
             double y = 0;
             for (double w : {0.98, 1.02, 1.98, 2.02, 2.98, 3.02}) {
                 add_polygon({{0, y}, {12, y}, {12, y + w}, {0, y + w}});
                 y += w + 2;
             }
             add_polygon({{20, 0}, {21.8, 0}, {31.8, 12}, {30, 12}});
             PNODE* bent = new_pline_at(&draw_list, {40, 0});
             CREAT_SET_PBEZ4(bent, {50, 0}, {40, 9}, {50, 9});
             CREAT_SET_PLINE(bent, {47.5, 0});
             CREAT_SET_PBEZ4(bent, {42.5, 0}, {47.5, 5.6}, {42.5, 5.6});
             CREAT_SET_PLINE(bent, {40, 0});
             bent->flags |= EF_CLOSED | EF_SELECTED;
             add_polygon({{60, 0}, {70.02, 0}, {70.02, 12}, {60, 12}});
             add_polygon({{62.02, 2.98}, {68, 2.98}, {68, 10}, {62.02, 10}});
         },
         2, 0.5, 0},
    };
}

}  // namespace

void RingPocket::expect_same_moves(int* toggle, RingPocketReport* sum, bool same_skips) {
    *sum = RingPocketReport{};
    for (const SameMovesCase& k : same_moves_cases()) {
        SCOPED_TRACE(k.name);
        SetUp();
        k.draw();
        if (IsSkipped()) return;
        std::string bytes[2];
        RingPocketReport reports[2];
        for (int on = 0; on < 2; ++on) {
            cur_tool = k.tool;
            free_cut_list(&cut_list);
            reset_cut_state();
            ring_stepover_ratio = k.ratio;
            ring_retry_narrow = k.retry_narrow;
            *toggle = on;
            ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
            bytes[on] = tpcheck::record_bytes(cut_list);
            reports[on] = ring_report;
        }
        *toggle = 1;
        EXPECT_GT(cut_list.no, 30);
        EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes with it off against " << bytes[1].size();
        EXPECT_EQ(reports[0].max_level, reports[1].max_level);
        EXPECT_EQ(reports[0].from_pocket, reports[1].from_pocket);
        EXPECT_EQ(reports[0].unsound, reports[1].unsound);
        EXPECT_EQ(reports[0].narrow_retried, reports[1].narrow_retried);
        if (same_skips) {
            EXPECT_EQ(reports[0].thin_skipped, reports[1].thin_skipped);
        }
        std::printf("%s: %d records, %d levels, %d from the pocket, %d too thin to look, %d retried\n", k.name,
                    cut_list.no, reports[1].max_level, reports[1].from_pocket, reports[1].thin_skipped,
                    reports[1].narrow_retried);
        sum->from_pocket += reports[1].from_pocket;
        sum->thin_skipped += reports[1].thin_skipped;
        TearDown();
    }
}

// Reusing the work on the drawn outlines over the levels (their curves made
// arcs once, the whole pocket's offsets once per distance, each new
// shape's outline read once for the point tests) gives the same moves byte
// for byte as working everything out afresh at every level.
TEST_F(RingPocket, ReusingTheOutlinesCutsTheSameMoves) {
    RingPocketReport sum;
    expect_same_moves(&ring_reuse_outlines, &sum);
}

// Not offsetting the whole pocket again where a ring's region is shown too
// thin for the next level gives the same moves byte for byte as always
// looking there; the table has rings skipped.  (The plate whose islands
// touch a wall and each other took levels from the pocket only while the
// regions its touching outlines left were read the wrong way round.)
TEST_F(RingPocket, RingsTooThinForTheNextLevelCutTheSameMoves) {
    RingPocketReport sum;
    expect_same_moves(&ring_skip_thin, &sum);
    if (IsSkipped()) return;
    EXPECT_GT(sum.thin_skipped, 0);
}

// Pockets of many islands where rings end between them: signs in a frame
// (the frame's background cleared round every character) and a long plate
// whose islands touch one another, where rings pinch and go on from the
// whole pocket.  Looking first at the pocket's outline offset with only the
// islands near the ring, and offsetting the whole pocket only where that
// reaches into the ring, cuts the same moves byte for byte as always
// offsetting the whole pocket; it spares some of those offsets, and the
// levels the whole pocket gives are still taken.
TEST_F(RingPocket, LookingNearTheRingFirstCutsTheSameMoves) {
    // Groups of islands 2, 4 and 3 mm apart along a plate; with blobs, the
    // first group's blob touches the wall.
    auto long_plate = [](bool blobs) {
        new_rect_xy(&draw_list, 0, 0, 300, 20);
        for (int k = 0; k < 6; ++k) {
            const double x = 50.0 * k;
            new_rect_xy(&draw_list, x + 14, 4, x + 18, 16);
            new_circle_xy(&draw_list, x + 24, 10, 4);
            new_circle_xy(&draw_list, x + 36, 10, 4);
            new_rect_xy(&draw_list, x + 43, 4, x + 46, 16);
            if (!blobs) continue;
            PNODE* blob = new_pline_at(&draw_list, {x + 4, 4});
            CREAT_SET_PBEZ4(blob, {x + 10, 10}, {x + 9, 2}, {x + 12, 6});
            CREAT_SET_PBEZ4(blob, {x + 4, 4}, {x + 8, 16}, {x, 8});
            blob->flags |= EF_CLOSED;
        }
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    };
    auto frame_all = [] {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            measure_entity(e);
            const float* b = e->type == ET_INSERT ? as_insert(e)->box : as_pline(e)->box;
            x0 = std::min(x0, static_cast<double>(b[0]));
            y0 = std::min(y0, static_cast<double>(b[1]));
            x1 = std::max(x1, static_cast<double>(b[2]));
            y1 = std::max(y1, static_cast<double>(b[3]));
        }
        PNODE* frame = new_rect_xy(&draw_list, x0 - 4, y0 - 4, x1 + 4, y1 + 4);
        frame->flags = (frame->flags & ~EF_SEL_MASK) | EF_SELECTED | EF_CLOSED;
        measure_entity(frame);
    };
    const std::vector<SameMovesCase> cases = {
        {"own fonts in a frame",
         [&] {
             std::vector<uint16_t> codes;
             for (uint16_t c : {0xA4E5, 0xA440, 0xA448, 0xA454, 0xA4A4, 0xA4BB}) {
                 codes.push_back(c);
                 codes.push_back(static_cast<uint16_t>('A' + codes.size() % 26));
             }
             add_own_font_text(&draw_list, codes, 12);
             frame_all();
         },
         2, 0.5, 0},
        {"DejaVu in a frame at ratio 0.7",
         [&] {
             if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
             add_curved_text(&draw_list, kDejaVu, "SIGN of 2026", 14, 0, 0);
             add_curved_text(&draw_list, kDejaVu, "WORKS & Co", 14, 0, -20);
             frame_all();
         },
         2, 0.7, 0},
        {"long plate with islands near one another", [&] { long_plate(false); }, 2, 0.5, 0},
        {"long plate with islands touching a wall and one another", [&] { long_plate(true); }, 2, 0.5, 0},
    };
    RingPocketReport sum{};
    for (const SameMovesCase& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        k.draw();
        if (IsSkipped()) return;
        std::string bytes[2];
        RingPocketReport reports[2];
        for (int on = 0; on < 2; ++on) {
            cur_tool = k.tool;
            free_cut_list(&cut_list);
            reset_cut_state();
            ring_stepover_ratio = k.ratio;
            ring_retry_narrow = k.retry_narrow;
            ring_pocket_near = on;
            ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
            bytes[on] = tpcheck::record_bytes(cut_list);
            reports[on] = ring_report;
        }
        ring_pocket_near = 1;
        EXPECT_GT(cut_list.no, 30);
        EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes with it off against " << bytes[1].size();
        EXPECT_EQ(reports[0].max_level, reports[1].max_level);
        EXPECT_EQ(reports[0].from_pocket, reports[1].from_pocket);
        EXPECT_EQ(reports[0].unsound, reports[1].unsound);
        EXPECT_EQ(reports[0].narrow_uncut, reports[1].narrow_uncut);
        EXPECT_EQ(reports[0].pocket_spared, 0);
        std::printf("%s: %d records, %d from the pocket, %d looks into the whole pocket spared\n", k.name, cut_list.no,
                    reports[1].from_pocket, reports[1].pocket_spared);
        sum.from_pocket += reports[1].from_pocket;
        sum.pocket_spared += reports[1].pocket_spared;
        TearDown();
    }
    EXPECT_GT(sum.pocket_spared, 0);
}

// Looking first for a point far from every outline along a few rows,
// marking the cells beside the outlines' crossings covered at once, and
// measuring the cells likeliest to lie far from the outlines first,
// answering no at the first that does, shows as many rings too thin as
// measuring every element against every cell inside, and the moves stay
// the same: the table has rings that hold the next level and rings that
// do not.
TEST_F(RingPocket, TheThinRegionShortcutsShowTheSameRingsTooThin) {
    RingPocketReport sum;
    expect_same_moves(&ring_thin_fast, &sum, true);
    if (IsSkipped()) return;
    EXPECT_GT(sum.thin_skipped, 0);
}

// The moves of the table's pockets drawn from the build's own fonts and
// from lines and circles, with the table's tool and stepover and with the
// 1 mm tool at a third of its width, are those recorded here byte for byte
// (as a 64-bit FNV-1a digest of the records): work on the speed of the
// link guard, the point tests or the offsets may not move a single
// record.  A change meant to alter the moves records the new digests.  The
// records hold the feeds and spindle speed a start without settings has
// (1200 and 300 mm/min at 18,000 rpm), so new defaults record new digests
// too; with the former ones (60 and 20 at 4800) the moves gave the former
// digests.  The curves of a contour turned for the cutting direction are
// made arcs as the drawing's own outline makes them, from where they start
// in the drawing (the plate's blob and the strokes' curves moved with it).
TEST_F(RingPocket, MovesMatchTheirRecordedDigests) {
    const std::map<std::string, std::array<uint64_t, 2>> recorded = {
        {"own fonts: a Chinese character and B", {0x18a860213be0b73cull, 0x0a74f4698c0da43cull}},
        {"plate with islands touching a wall and each other", {0xfdc349f4fa329609ull, 0x3558cd279cd93ccfull}},
        {"strokes where a further ring barely fits or barely does not", {0x71d628db5ce46e80ull, 0x82f6a0b1e84fa02bull}},
    };
    auto digest = [](const std::string& bytes) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
        return h;
    };
    int compared = 0;
    for (const SameMovesCase& k : same_moves_cases()) {
        const auto want = recorded.find(k.name);
        if (want == recorded.end()) continue;  // cases that read a system font
        SCOPED_TRACE(k.name);
        SetUp();
        k.draw();
        const struct {
            int tool;
            double ratio;
        } runs[2] = {{k.tool, k.ratio}, {2, 1.0 / 3}};
        for (int r = 0; r < 2; ++r) {
            cur_tool = runs[r].tool;
            free_cut_list(&cut_list);
            reset_cut_state();
            ring_stepover_ratio = runs[r].ratio;
            ring_retry_narrow = k.retry_narrow;
            ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
            EXPECT_GT(cut_list.no, 30);
            const uint64_t got = digest(tpcheck::record_bytes(cut_list));
            std::printf("%s, run %d: %d records, digest 0x%016llx\n", k.name, r, cut_list.no,
                        static_cast<unsigned long long>(got));
            EXPECT_EQ(got, want->second[static_cast<size_t>(r)]) << "run " << r;
            ++compared;
        }
        TearDown();
    }
    EXPECT_EQ(compared, 6);
}

// Rings a hair wider than the next level needs are still offset, and those
// a hair narrower are shown too thin and left: each pair, with the 1 mm
// tool at half and at a third of its width, reaches one level more on the
// wider side, and the moves with the thin-region proof and without it are
// the same byte for byte.  A proof that fired on a region just holding a
// point the next distance from its outlines would lose that level.
TEST_F(RingPocket, RingsAHairWiderThanTheNextLevelNeedsAreStillOffset) {
    struct Case {
        const char* name;
        std::function<void(double)> draw;  // the shape, widened by the argument
        double width;                      // where the next level begins, for the ratio
        double ratio;
    };
    auto bar = [](double w) { add_polygon({{0, 0}, {12, 0}, {12, w}, {0, w}}); };
    auto slanted = [](double w) {
        // A bar rising 12 over 10, w across.
        const double k = w * std::hypot(10.0, 12.0) / 12;
        add_polygon({{0, 0}, {k, 0}, {k + 10, 12}, {10, 12}});
    };
    auto rounded = [](double w) {
        // A bar with half circles for ends, each from its circle's bottom
        // to its top.
        PNODE* p = new_pline_at(&draw_list, {0, 0});
        CREAT_SET_PLINE(p, {10, 0});
        CREAT_SET_PARC(p, ET_ARC_CCW, {10, w}, {10, w / 2});
        CREAT_SET_PLINE(p, {0, w});
        CREAT_SET_PARC(p, ET_ARC_CCW, {0, 0}, {0, w / 2});
        p->flags |= EF_CLOSED | EF_SELECTED;
        measure_entity(p);
    };
    auto annulus = [](double w) {
        new_circle_xy(&draw_list, 0, 0, 4 + w);
        new_circle_xy(&draw_list, 0, 0, 4);
    };
    auto disc = [](double w) { new_circle_xy(&draw_list, 0, 0, w / 2); };
    const std::vector<Case> cases = {
        {"bar, third level", bar, 2, 0.5},
        {"bar, fourth level", bar, 3, 0.5},
        {"bar at a third", bar, 1 + 2.0 / 3, 1.0 / 3},
        {"slanted bar", slanted, 3, 0.5},
        {"bar with round ends", rounded, 3, 0.5},
        {"ring round a round island", annulus, 3, 0.5},
        {"disc", disc, 3, 0.5},
        {"disc at a third", disc, 1 + 4.0 / 3, 1.0 / 3},
    };
    int skipped = 0;
    for (const Case& k : cases) {
        int levels[2] = {0, 0};
        for (int wider = 0; wider < 2; ++wider) {
            SCOPED_TRACE(std::string(k.name) + (wider ? ", a hair wider" : ", a hair narrower"));
            SetUp();
            k.draw(k.width + (wider ? 0.002 : -0.002));
            select_all();
            std::string bytes[2];
            RingPocketReport reports[2];
            for (int on = 0; on < 2; ++on) {
                cur_tool = 2;
                free_cut_list(&cut_list);
                reset_cut_state();
                ring_stepover_ratio = k.ratio;
                ring_skip_thin = on;
                ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
                bytes[on] = tpcheck::record_bytes(cut_list);
                reports[on] = ring_report;
            }
            ring_skip_thin = 1;
            EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes without the proof against " << bytes[1].size();
            EXPECT_EQ(reports[0].max_level, reports[1].max_level);
            levels[wider] = reports[1].max_level;
            skipped += reports[1].thin_skipped;
            TearDown();
        }
        EXPECT_EQ(levels[1], levels[0] + 1) << k.name;
    }
    EXPECT_GT(skipped, 0);
}

// A ring is shown too thin only where its region holds no point the next
// level's distance from its outlines: bars at several slants and a disc
// whose last ring's region holds points at that distance or a hair past it
// (1.0005 and 1.002 of it away) reach a level more, with the proof and
// without it alike, with the shortcuts and without; those whose last ring
// has half that room, or 0.975 of it (too little for the next level, yet
// more than the margin the proof once kept), are shown too thin.
TEST_F(RingPocket, OnlyRegionsWithoutRoomAreShownTooThin) {
    // The 1 mm tool at half its width: a bar or disc 3 wide is where a
    // fourth level begins (its last ring then has room of one step, 0.5,
    // from its outlines); one wider by (room - 1) has room * 0.5.
    auto bar = [](double w, double degrees) {
        const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
        auto at = [&](double u, double v) { return DPT{3 + u * c - v * s, 2 + u * s + v * c}; };
        add_polygon({at(0, 0), at(10, 0), at(10, w), at(0, w)});
    };
    std::vector<std::pair<std::string, std::function<void(double)>>> shapes;
    for (double degrees : {0.0, 17.0, 45.0, 90.0, 123.0})
        shapes.emplace_back("bar at " + std::to_string(degrees), [=](double w) { bar(w, degrees); });
    shapes.emplace_back("disc", [](double w) { new_circle_xy(&draw_list, 1, 2, w / 2); });
    const double rooms[] = {0.48, 0.975, 1.0005, 1.002};
    for (const auto& [name, draw] : shapes) {
        int levels[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const double room = rooms[k];
            for (int fast = 0; fast < 2; ++fast) {
                SCOPED_TRACE(name + " with room " + std::to_string(room) + (fast ? ", shortcuts" : ""));
                SetUp();
                draw(3 + (room - 1));
                select_all();
                std::string bytes[2];
                int most[2] = {0, 0};
                for (int on = 0; on < 2; ++on) {
                    cur_tool = 2;
                    free_cut_list(&cut_list);
                    reset_cut_state();
                    ring_stepover_ratio = 0.5;
                    ring_skip_thin = on;
                    ring_thin_fast = fast;
                    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
                    bytes[on] = tpcheck::record_bytes(cut_list);
                    most[on] = ring_report.max_level;
                    if (on && room < 1) {
                        EXPECT_GT(ring_report.thin_skipped, 0);
                    }
                }
                ring_skip_thin = 1;
                ring_thin_fast = 1;
                EXPECT_EQ(most[1], most[0]);
                EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes without the proof against " << bytes[1].size();
                levels[k] = most[1];
                TearDown();
            }
        }
        EXPECT_EQ(levels[1], levels[0]) << name;
        EXPECT_EQ(levels[2], levels[0] + 1) << name;
        EXPECT_EQ(levels[3], levels[0] + 1) << name;
    }
}

// Reading the elements of each ring and of its children once and looking
// up an island's neighbours by a grid of their boxes hangs the islands
// where holding each island against each contour element by element does:
// the moves of the table's pockets are the same byte for byte.
TEST_F(RingPocket, HangingIslandsByTheElementGridCutsTheSameMoves) {
    RingPocketReport sum;
    expect_same_moves(&island_attach_indexed, &sum);
}

// Passing over the parent's starts too far from the box of a child's
// starts, when linking a ring to a child ring, picks the links reading the
// child's starts from every parent start picks: the same moves byte for
// byte.
TEST_F(RingPocket, PassingOverFarParentStartsCutsTheSameMoves) {
    RingPocketReport sum;
    expect_same_moves(&ring_entry_bounded, &sum);
}

namespace {

// A shop drawing in a frame: a grid of cells, each holding a rectangle, a
// circle, a star-like polygon, a blob of curves, a rectangle holding a
// circle (an island with its own island), or a pair of the own font's
// characters; sizes, places and gaps drawn from rng, some gaps narrower
// than a ring.  The frame runs a random margin round everything.
void draw_framed_shop_drawing(seeded::Rng& rng, int cells_x, int cells_y) {
    const double cell = seeded::pick_on_grid(rng, 8, 16, 2);
    for (int j = 0; j < cells_y; ++j)
        for (int i = 0; i < cells_x; ++i) {
            const double x = i * cell, y = j * cell;
            const double m = seeded::pick_on_grid(rng, 0.3, 2.0, 2);  // margin inside the cell
            const double w = cell - 2 * m;
            switch (seeded::pick_int(rng, 0, 6)) {
            case 0:
                new_rect_xy(&draw_list, x + m, y + m, x + m + seeded::pick_on_grid(rng, 1.5, w, 2),
                            y + m + seeded::pick_on_grid(rng, 1.5, w, 2));
                break;
            case 1:
                new_circle_xy(&draw_list, x + cell / 2, y + cell / 2, seeded::pick_on_grid(rng, 0.8, w / 2, 3));
                break;
            case 2: {
                const int n = seeded::pick_int(rng, 3, 9);
                const double r = w / 2;
                PNODE* p = nullptr;
                DPT first{0, 0};
                for (int k = 0; k < n; ++k) {
                    const double a = 2 * 3.14159265358979 * k / n;
                    const double rr = r * seeded::pick_on_grid(rng, 0.35, 1.0, 3);
                    const DPT q{x + cell / 2 + rr * std::cos(a), y + cell / 2 + rr * std::sin(a)};
                    if (!p) {
                        p = new_pline_at(&draw_list, q);
                        first = q;
                    } else {
                        CREAT_SET_PLINE(p, q);
                    }
                }
                CREAT_SET_PLINE(p, first);
                p->flags |= EF_CLOSED;
                measure_entity(p);
                break;
            }
            case 3: {
                const double s = w / 12;
                PNODE* blob = new_pline_at(&draw_list, {x + m + 4 * s, y + m + 4 * s});
                CREAT_SET_PBEZ4(blob, {x + m + 10 * s, y + m + 10 * s}, {x + m + 9 * s, y + m + 2 * s},
                                {x + m + 12 * s, y + m + 6 * s});
                CREAT_SET_PBEZ4(blob, {x + m + 4 * s, y + m + 4 * s}, {x + m + 8 * s, y + m + 12 * s},
                                {x + m, y + m + 8 * s});
                blob->flags |= EF_CLOSED;
                measure_entity(blob);
                break;
            }
            case 4: {
                new_rect_xy(&draw_list, x + m, y + m, x + cell - m, y + cell - m);
                const double r = seeded::pick_on_grid(rng, 0.5, std::max(0.6, w / 2 - 0.5), 3);
                new_circle_xy(&draw_list, x + cell / 2, y + cell / 2, r);
                break;
            }
            case 5: {
                const double h = seeded::pick_on_grid(rng, 0.5 * w, 0.9 * w, 2);
                EHEAD text;
                ehead_init(&text);
                add_own_font_text(&text, {static_cast<uint16_t>('A' + seeded::pick_int(rng, 0, 25)), 0xA4E5}, h);
                for (ENODE* e = text.first; e; e = e->next) {
                    if (e->type != ET_INSERT) continue;
                    as_insert(e)->x += x + m;
                    as_insert(e)->y += y + m;
                    measure_entity(e);
                }
                ehead_splice(&draw_list, &text);
                break;
            }
            default:
                break;  // an empty cell
            }
        }
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        measure_entity(e);
        const EBOX b = entity_box(e, 16);
        x0 = std::min(x0, b.min_x);
        y0 = std::min(y0, b.min_y);
        x1 = std::max(x1, b.max_x);
        y1 = std::max(y1, b.max_y);
    }
    if (!(x0 < x1)) return;
    const double pad = seeded::pick_on_grid(rng, 1.5, 6, 2);
    PNODE* frame = new_rect_xy(&draw_list, x0 - pad, y0 - pad, x1 + pad, y1 + pad);
    frame->flags |= EF_CLOSED;
    measure_entity(frame);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

}  // namespace

// Seeded shop drawings in a frame, pocketed by rings (with the 2 mm and the
// 1 mm tool, at ratios from a third to 0.8) and cleared by bottom rings:
// hanging the islands by the element grid and passing over far parent
// starts in the links, each alone and both, cut the same moves byte for
// byte as holding each island against every contour element and reading
// every parent start.  Runs from
// MV_ISLAND_GRID_RUNS (default 4).
TEST_F(RingPocket, FramedShopDrawingsCutTheSameMovesWithTheElementGrid) {
    const int runs = seeded::env_count("MV_ISLAND_GRID_RUNS", 4);
    int compared = 0, records = 0;
    for (int run = 0; run < runs; ++run) {
        const unsigned seed = 7100u + static_cast<unsigned>(run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        SetUp();
        seeded::Rng rng(seed);
        draw_framed_shop_drawing(rng, seeded::pick_int(rng, 2, 7), seeded::pick_int(rng, 1, 4));
        const int tool = seeded::pick_int(rng, 1, 2);
        const double ratio = seeded::pick_on_grid(rng, 0.34, 0.8, 2);
        for (int caller = 0; caller < 2; ++caller) {
            // Both off (the plain reckoning), the grid alone, the bound
            // alone, both on.
            std::string bytes[4];
            int res[4] = {0, 0, 0, 0};
            for (int on = 0; on < 4; ++on) {
                cur_tool = tool;
                free_cut_list(&cut_list);
                reset_cut_state();
                island_attach_indexed = on & 1;
                ring_entry_bounded = on >> 1;
                if (caller == 0) {
                    ring_stepover_ratio = ratio;
                    ring_retry_narrow = 0;
                    res[on] = ring_pocket_run(&draw_list, nullptr);
                } else {
                    z_work_plane = 0;
                    lift_max_depth = 2;
                    lift_clear_step = ratio * tool_diameter(cur_tool);
                    lift_list_file = nullptr;
                    res[on] = clear_bottom_rings(&draw_list, nullptr);
                }
                bytes[on] = tpcheck::record_bytes(cut_list);
            }
            island_attach_indexed = 1;
            ring_entry_bounded = 1;
            for (int on = 1; on < 4; ++on) {
                EXPECT_EQ(res[0], res[on]) << "caller " << caller << ", switches " << on;
                EXPECT_TRUE(bytes[0] == bytes[on]) << "caller " << caller << ", switches " << on << ": "
                                                   << bytes[0].size() << " bytes in the plain reckoning against "
                                                   << bytes[on].size();
            }
            records += cut_list.no;
            ++compared;
        }
        TearDown();
    }
    std::printf("%d pockets compared, %d records\n", compared, records);
    EXPECT_EQ(compared, 2 * runs);
}
