// The cutting commands take their shapes as the editing commands do: a
// window or a crossing window over a line of text, a selection made while
// idle before the command, and each command's filter of what it can cut,
// all through the dispatcher.  The path made from a window is the path made
// by picking each glyph in turn.
#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/bytes_check.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/toolpath_check.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "toolpath/contour.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/ringpocket.h"
#include "toolpath/spoon.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_run.h"
#include "toolpath/zigzag_pocket.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

struct CutCommand {
    const char* name;
    int id;
};
constexpr CutCommand kCommands[] = {
    {"engraving", ID_MVCUT_SINGLE}, {"ring pocket", ID_MVCUT_ISLAND}, {"V-carve", ID_MVCUT_3D},
    {"zigzag pocket", ID_MVCUT_POCKET}, {"contour cut", ID_MVCUT_CONTOUR},
};

// The ends of every cutting record of the cut list (lines, arcs, curves,
// full circles and the carving's 3-D lines).
std::vector<std::pair<DPT, DPT>> cutting_moves() {
    std::vector<std::pair<DPT, DPT>> out;
    int i = 0;
    for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
        switch (n->kind()) {
        case CT_LINE:
        case CT_ARC_CW:
        case CT_ARC_CCW:
        case CT_BEZIER3:
        case CT_BEZIER4: out.emplace_back(n->d.seg.from, n->d.seg.to); break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: out.emplace_back(n->d.circle.from, n->d.circle.from); break;
        case CT_LINE3D:
            out.emplace_back(DPT{n->d.line3d.from.x, n->d.line3d.from.y}, DPT{n->d.line3d.to.x, n->d.line3d.to.y});
            break;
        default: break;
        }
    }
    return out;
}

int state_of(const ENODE* e) { return static_cast<int>(e->flags & EF_SEL_MASK); }

// Pixels of a colour on the canvas inside an entity's box.
int pixels_in_box(const QImage& img, const float box[4], COLORREF colour) {
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const int x0 = std::max(0, world_to_dev_x(box[0])), x1 = std::min(img.width() - 1, world_to_dev_x(box[2]));
    const int y0 = std::max(0, world_to_dev_y(box[3])), y1 = std::min(img.height() - 1, world_to_dev_y(box[1]));
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += img.pixel(x, y) == want;
    return n;
}

class CutSelect : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(kDejaVuDir) + "/DejaVuSans.ttf"))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // The profile and the working folder (trace files) of this case.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
        set_folders(work_.path().toStdString(), work_.path().toStdString());
        build_scramble_table(0, font_scramble_table);
        set_ttf_font_source({});
        for (const char* n : {"MVNEW.CHP", "MVNEW.ENP"})
            fs::copy_file(fixture_path(std::string("fonts/") + n), own_.path().toStdString() + "/" + n);
        init_font_catalogs(own_.path().toStdString().c_str());
        FontCatalog::SetTtfFolder(kDejaVuDir);
        const int n =
            en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);

        tool_table.LoadText("[MM]\n1/1/100/50/18000/90/\n");
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -0.3;
        lift_max_depth = 1;
        lift_clear_mode = 0;
        install_toolpath_commands();
        // Clicks while no command runs select, as in the view.
        install_idle_pick();
        // Every dialog confirms the values as they stand.
        ring_dialog_runner = nullptr;
        zigzag_dialog_runner = nullptr;
        contour_dialog_runner = nullptr;
        lift_dialog_runner = nullptr;
        spoon_dialog_runner = nullptr;
        reset_cut_state();
        set_view_window(0, 0, 160, 120);
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        set_folders({}, {});
    }

    // A line of text laid out at (x, y), glyphs h high, appended to the
    // drawing; returns its characters, blanks included.
    static std::vector<INSERT*> text_at(const char* text, double x, double y, double h) {
        EHEAD out;
        ehead_init(&out);
        layout_text_horizontal_str(&out, h, h, 0, 0, 0.1, 0.2, 1, text);
        std::vector<INSERT*> chars;
        while (ENODE* e = out.first) {
            ehead_unlink(&out, e);
            ehead_append(&draw_list, e);
            INSERT* ins = as_insert(e);
            ins->x += x;
            ins->y += y;
            measure_entity(ins);
            chars.push_back(ins);
        }
        return chars;
    }
    static bool blank(const INSERT* ins) {
        const BLOCK* b = resolve_block(ins->block);
        return !b || b == default_block() || b->members.no == 0;
    }
    // A point on the outline of a glyph: the start of its first member.
    static DPT on_glyph(const INSERT* ins) {
        const BLOCK* b = resolve_block(ins->block);
        const PNODE* p = as_pline(b->members.first);
        return DPT{ins->x + ins->xscale * p->sp.x, ins->y + ins->yscale * p->sp.y};
    }
    static void unselect_drawing() {
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags &= ~(EF_SEL_MASK | EF_PICK | EF_PICK2);
    }

    // The path a command makes from a fresh cut list when the selection is
    // made by `select` and answered with Enter; the command is ended after.
    static std::string path_of(int id, const std::function<void(CmdDriver&)>& select) {
        free_cut_list(&cut_list);
        reset_cut_state();
        unselect_drawing();
        CmdDriver drv;
        EXPECT_EQ(drv.start(id), 0);
        select(drv);
        drv.enter();
        if (cur_cmd != 0) drv.esc();
        EXPECT_EQ(cur_cmd, 0);
        return tpcheck::dump(cut_list);
    }

    QTemporaryDir cfg_, work_, own_;
};

}  // namespace

// A window round the line, and a crossing window through its middle from
// right to left, give each command the path that picking every glyph gives;
// the path is not empty.
TEST_F(CutSelect, WindowOverATextLineCutsWhatPickingEachGlyphCuts) {
    const std::vector<INSERT*> chars = text_at("Mo ve", 20, 40, 16);
    std::vector<DPT> picks;
    double top = 0, right = 0;
    for (INSERT* c : chars) {
        if (blank(c)) continue;
        picks.push_back(on_glyph(c));
        top = std::max(top, static_cast<double>(c->box[3]));
        right = std::max(right, static_cast<double>(c->box[2]));
    }
    ASSERT_EQ(picks.size(), 4u);
    for (const CutCommand& c : kCommands) {
        SCOPED_TRACE(c.name);
        const std::string by_picks = path_of(c.id, [&](CmdDriver& d) {
            for (DPT p : picks) d.click(p.x, p.y);
        });
        ASSERT_FALSE(cutting_moves().empty());
        const std::string by_window = path_of(c.id, [&](CmdDriver& d) {
            d.click(10, 20);
            d.move(right + 10, top + 10);
            d.click(right + 10, top + 10);
        });
        EXPECT_EQ(by_window, by_picks);
        // Right to left and downwards: every glyph the band touches.
        const std::string by_crossing = path_of(c.id, [&](CmdDriver& d) {
            d.click(right + 10, 47);
            d.click(10, 45);
        });
        EXPECT_EQ(by_crossing, by_picks);
    }
}

// A window takes only what the command can cut: the engraving every shape
// but blank characters, the ring pocket circles, polylines and glyphs, the
// carving, the other pockets and the contour cut closed shapes and glyphs
// only.  A window that takes nothing beeps.
TEST_F(CutSelect, WindowTakesWhatTheCommandCanCut) {
    const std::vector<INSERT*> chars = text_at("a b", 20, 40, 16);
    ASSERT_EQ(chars.size(), 3u);
    ASSERT_TRUE(blank(chars[1]));
    PNODE* closed = new_rect_xy(&draw_list, 20, 10, 30, 20);
    PNODE* open = new_pline_xy(&draw_list, 40, 10, 50, 10);
    CREAT_SET_PLINE_XY(open, 50, 20);
    measure_entity(closed);
    measure_entity(open);
    ENODE* line = new_line_xy(&draw_list, 60, 10, 70, 20);
    ENODE* circle = new_circle_xy(&draw_list, 85, 15, 5);
    struct Row {
        const char* name;
        int id;
        bool line, open;  // closed shapes and glyphs are always taken, blanks never
    };
    const Row rows[] = {
        {"engraving", ID_MVCUT_SINGLE, true, true},       {"ring pocket", ID_MVCUT_ISLAND, false, true},
        {"V-carve", ID_MVCUT_3D, false, false},           {"zigzag pocket", ID_MVCUT_POCKET, false, false},
        {"contour cut", ID_MVCUT_CONTOUR, false, false}, {"spoon pocket", ID_MVCUT_SPAN, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        unselect_drawing();
        CmdDriver drv;
        ASSERT_EQ(drv.start(r.id), 0);
        drv.click(5, 5);
        drv.click(150, 100);
        EXPECT_EQ(state_of(chars[0]), 1);
        EXPECT_EQ(state_of(chars[2]), 1);
        EXPECT_EQ(state_of(chars[1]), 0) << "a blank character";
        EXPECT_EQ(state_of(closed), 1);
        EXPECT_EQ(state_of(circle), 1);
        EXPECT_EQ(state_of(line), r.line ? 1 : 0);
        EXPECT_EQ(state_of(open), r.open ? 1 : 0);
        // A window over empty space takes nothing and says so.
        msg_capture().clear();
        drv.click(100, 100);
        drv.click(110, 110);
        EXPECT_EQ(msg_capture().beeps.size(), 1u);
        EXPECT_EQ(input_state, 6);
        drv.esc();
        EXPECT_EQ(cur_cmd, 0);
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(state_of(e), 0);
    }
}

// Glyphs picked while idle are the command's selection: Enter alone cuts
// them as picking them in the command does.  What the command cannot cut
// (a line for the pockets) is dropped from the selection and unselected.
TEST_F(CutSelect, SelectionMadeBeforeTheCommandIsTaken) {
    const std::vector<INSERT*> chars = text_at("Mo ve", 20, 40, 16);
    ENODE* line = new_line_xy(&draw_list, 20, 10, 60, 12);
    std::vector<DPT> picks;
    for (INSERT* c : chars)
        if (!blank(c)) picks.push_back(on_glyph(c));
    for (const CutCommand& c : kCommands) {
        SCOPED_TRACE(c.name);
        const std::string by_picks = path_of(c.id, [&](CmdDriver& d) {
            for (DPT p : picks) d.click(p.x, p.y);
        });
        ASSERT_FALSE(cutting_moves().empty());

        free_cut_list(&cut_list);
        reset_cut_state();
        unselect_drawing();
        CmdDriver drv;
        for (DPT p : picks) drv.click(p.x, p.y);
        if (c.id != ID_MVCUT_SINGLE) drv.click(40, 11);
        ASSERT_EQ(cur_cmd, 0);
        ASSERT_EQ(state_of(chars[0]), 1) << "picked while idle";
        ASSERT_EQ(drv.start(c.id), 0);
        EXPECT_EQ(state_of(chars[0]), 1) << "taken by the command";
        EXPECT_EQ(state_of(line), 0);
        drv.enter();
        if (cur_cmd != 0) drv.esc();
        EXPECT_EQ(tpcheck::dump(cut_list), by_picks);
    }
}

// What a cutting command picks is drawn dotted in the view's highlight
// colour while it selects, a single pick and a window alike; ESC draws it
// in its own look again.
TEST_F(CutSelect, PickedShapesAreDrawnInTheHighlightColour) {
    const std::vector<INSERT*> chars = text_at("Mo", 20, 40, 16);
    ASSERT_EQ(chars.size(), 2u);
    hl_color = rgb_color(0, 170, 80);
    const CutCommand spoon{"spoon pocket", ID_MVCUT_SPAN};
    std::vector<CutCommand> commands(std::begin(kCommands), std::end(kCommands));
    commands.push_back(spoon);
    for (const CutCommand& c : commands) {
        SCOPED_TRACE(c.name);
        unselect_drawing();
        CmdDriver drv;
        drv.canvas().fill(Qt::white);
        ASSERT_EQ(drv.start(c.id), 0);
        EXPECT_EQ(pixels_in_box(drv.canvas(), chars[0]->box, hl_color), 0);
        const DPT p = on_glyph(chars[0]);
        drv.click(p.x, p.y);
        ASSERT_EQ(state_of(chars[0]), 1);
        EXPECT_GT(pixels_in_box(drv.canvas(), chars[0]->box, hl_color), 20) << "a single pick";
        EXPECT_EQ(pixels_in_box(drv.canvas(), chars[1]->box, hl_color), 0);
        drv.click(10, 20);
        drv.click(150, 100);
        ASSERT_EQ(state_of(chars[1]), 1);
        EXPECT_GT(pixels_in_box(drv.canvas(), chars[1]->box, hl_color), 20) << "a window";
        drv.esc();
        EXPECT_EQ(cur_cmd, 0);
        for (const INSERT* ch : chars) EXPECT_EQ(pixels_in_box(drv.canvas(), ch->box, hl_color), 0);
    }
}
