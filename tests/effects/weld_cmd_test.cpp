#include "effects/weld_cmd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "core/weld.h"
#include "effects/effect_modes.h"
#include "tests/effects/effect_cmd_fixture.h"
#include "tests/effects/effects_support.h"
#include "tests/support/glyph_outline.h"
#include "view/dispatch.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using WeldCmd = EffectCmd;

struct ModeGuard {
    int saved = weld_mode;
    ~ModeGuard() { weld_mode = saved; }
};

// The even-odd pixels of a list on a grid.
oracle::Region region_of(const EHEAD& list, const oracle::Grid& g) { return oracle::even_odd(oracle::boundary_of(list), g); }

// A letter of the font as shapes of the drawing, unselected and stamped;
// the letter's own shapes go to out too.
void add_letter(unsigned code, double x, double y, std::vector<ENODE*>* out) {
    EHEAD tmp;
    ehead_init(&tmp);
    ASSERT_TRUE(add_glyph(&tmp, kDejaVu, code, 10, x, y));
    while (ENODE* e = tmp.first) {
        ehead_unlink(&tmp, e);
        e->flags &= ~EF_SEL_MASK;
        out->push_back(e);
        ehead_append(&draw_list, e);
        stamp_new(e);
    }
    undo_next_serial();
}

// "CUT" with the circle picked first and the rectangle second: the circle
// stays as it was, the rectangle becomes the rectangle less the circle
// (raster area within 0.5 %), one undo step brings the rectangle back.  The
// curve records of the weld stay in memory: no file appears in the work
// folder.
TEST_F(WeldCmd, CutKeepsTheFirstShape) {
    ModeGuard mg;
    weld_mode = WELD_CUT;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    char saved_work[sizeof work_dir];
    std::memcpy(saved_work, work_dir, sizeof work_dir);
    std::snprintf(work_dir, sizeof work_dir, "%s", work.path().toUtf8().constData());
    struct Restore {
        char* saved;
        ~Restore() { std::memcpy(work_dir, saved, sizeof work_dir); }
    } restore{saved_work};
    CmdDriver d;
    CNODE* circle = add(new_circle_xy(nullptr, 10, 5, 4));
    PNODE* rect = add(new_rect_xy(nullptr, 0, 0, 10, 10));
    rect->flags |= EF_CLOSED;
    const int rect_id = rect->id;
    d.start(ID_EFFECT_WELD);
    EXPECT_NE(d.prompt().find(b5("焊接(CUT) 選取第一個元素")), std::string::npos) << d.prompt();
    d.click(14, 5);
    EXPECT_NE(d.prompt().find(b5("選取第二個元素")), std::string::npos);
    d.click(0, 5);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.first, circle);
    EXPECT_EQ(circle->flags & EF_SEL_MASK, 0u);
    ENODE* cut = draw_list.last;
    ASSERT_EQ(cut->type, ET_PLINE);
    EHEAD only{1, cut, cut};
    const double want = 100 - fx::kPi * 16 / 2;
    EXPECT_NEAR(raster_area(only), want, want * 0.005);
    EXPECT_EQ(cur_cmd, ID_EFFECT_WELD);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    d.esc();
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.last->id, rect_id);
    EXPECT_FALSE(can_undo());
}

// "OR" with a window over five overlapping letters and one apart, then
// Enter: the five become outlines of their union (no two crossing), the
// letter apart stays as it was and is unselected; one undo restores all.
TEST_F(WeldCmd, OrWindowMergesOverlappingLetters) {
    ModeGuard mg;
    weld_mode = WELD_OR;
    CmdDriver d;
    std::vector<std::vector<ENODE*>> letters(6);
    const unsigned codes[6] = {'M', 'O', 'V', 'A', 'N', 'I'};
    for (int i = 0; i < 5; ++i) add_letter(codes[i], i * 5.5, 0, &letters[static_cast<size_t>(i)]);
    add_letter('I', 45, 0, &letters[5]);
    for (const auto& l : letters) ASSERT_FALSE(l.empty());
    const int shapes_before = draw_list.no;
    std::vector<int> ids_before;
    for (ENODE* e : entities()) ids_before.push_back(e->id);

    oracle::Boundary all = oracle::boundary_of(draw_list);
    double box[4];
    oracle::bounds(all, box);
    const oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 1, 400000);
    std::vector<uint8_t> want(static_cast<size_t>(g.w) * g.h, 0);
    for (const auto& l : letters) {
        EHEAD h;
        ehead_init(&h);
        h.first = l.front();
        h.last = l.back();
        h.no = static_cast<int>(l.size());
        oracle::Region r = region_of(h, g);
        for (size_t k = 0; k < want.size(); ++k) want[k] |= r.in[k];
    }

    d.start(ID_EFFECT_WELD);
    d.click(-5, -5);
    d.click(55, 18);
    d.enter();
    EXPECT_EQ(cur_cmd, ID_EFFECT_WELD);
    std::vector<ENODE*> now = entities();
    for (ENODE* e : letters[5]) {
        EXPECT_NE(std::find(now.begin(), now.end(), e), now.end());
        EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    }
    for (int i = 0; i < 5; ++i)
        for (ENODE* e : letters[static_cast<size_t>(i)]) EXPECT_EQ(std::find(now.begin(), now.end(), e), now.end());
    EXPECT_LT(draw_list.no, shapes_before);
    EXPECT_TRUE(fx::outlines_sound(draw_list));
    int diff = 0, in = 0;
    oracle::Region got = region_of(draw_list, g);
    for (size_t k = 0; k < want.size(); ++k) {
        in += want[k];
        diff += (want[k] != 0) != (got.in[k] != 0);
    }
    EXPECT_GT(in, 0);
    EXPECT_LE(diff, in * 0.005) << diff << " of " << in;
    for (ENODE* e : now) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);

    d.esc();
    EXPECT_EQ(undo_last(d.dc()), 1);
    std::vector<int> ids_after;
    for (ENODE* e : entities()) ids_after.push_back(e->id);
    EXPECT_EQ(ids_after, ids_before);
    EXPECT_FALSE(can_undo());
}

// Cases that change nothing: the same shape picked twice; Enter in "XOR"
// beeps and keeps asking (the prompt names the mode); Enter in "OR" after
// one pick beeps.
TEST_F(WeldCmd, NothingToWeld) {
    ModeGuard mg;
    struct Case {
        const char* name;
        int mode;
        std::vector<DPT> clicks;
        bool enter;
        bool beep;
    } cases[] = {
        {"same shape twice", WELD_OR, {{14, 5}, {14, 5}}, false, false},
        {"enter in XOR", WELD_XOR, {{14, 5}}, true, true},
        {"enter after one pick", WELD_OR, {{14, 5}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        weld_mode = c.mode;
        CmdDriver d;
        add(new_circle_xy(nullptr, 10, 5, 4));
        PNODE* rect = add(new_rect_xy(nullptr, 0, 0, 10, 10));
        rect->flags |= EF_CLOSED;
        d.start(ID_EFFECT_WELD);
        for (DPT p : c.clicks) d.click(p.x, p.y);
        const size_t beeps = d.messages().beeps.size();
        if (c.enter) d.enter();
        EXPECT_EQ(d.messages().beeps.size() > beeps, c.beep);
        EXPECT_EQ(draw_list.no, 2);
        EXPECT_FALSE(can_undo());
        EXPECT_EQ(cur_cmd, ID_EFFECT_WELD);
        const std::string title = std::string("焊接(") + weld_mode_name(c.mode) + ")";
        EXPECT_NE(d.prompt().find(b5(title.c_str())), std::string::npos) << d.prompt();
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// Two squares side by side share an edge but no area: their AND is
// nothing, and the pair weld leaves both as they are; their OR is the one
// rectangle round both, in one undo step.
TEST_F(WeldCmd, SquaresSideBySideShareNoAreaButUnite) {
    ModeGuard mg;
    for (int mode : {WELD_AND, WELD_OR}) {
        SCOPED_TRACE(mode);
        weld_mode = mode;
        CmdDriver d;
        PNODE* left = add(new_rect_xy(nullptr, 0, 0, 10, 10));
        PNODE* right = add(new_rect_xy(nullptr, 10, 0, 20, 10));
        left->flags |= EF_CLOSED;
        right->flags |= EF_CLOSED;
        d.start(ID_EFFECT_WELD);
        d.click(5, 0);
        d.click(15, 10);
        if (mode == WELD_AND) {
            ASSERT_EQ(draw_list.no, 2);
            EXPECT_EQ(draw_list.first, static_cast<ENODE*>(left));
            EXPECT_EQ(draw_list.last, static_cast<ENODE*>(right));
            EXPECT_FALSE(can_undo());
        } else {
            ASSERT_EQ(draw_list.no, 1);
            ASSERT_EQ(draw_list.first->type, ET_PLINE);
            const PNODE* u = as_pline(draw_list.first);
            EXPECT_NEAR(u->box[0], 0, 1e-9);
            EXPECT_NEAR(u->box[2], 20, 1e-9);
            EXPECT_NEAR(std::fabs(oracle::signed_area(oracle::boundary_of(draw_list.first))), 200, 1e-9);
            EXPECT_TRUE(can_undo());
        }
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A weld that cannot be made is said and changes nothing.  A square and a
// circle apart are welded first (one undo step); then the square with a
// slit and the bar along the slit, which the weld cannot unite, are picked
// as a pair (in either order, in "OR" and "OR2") or taken by a window in
// "OR" and Enter: the operator is told once that they could not be welded
// and nothing was changed, the drawing is the same to the last bit, the
// command asks for the first shape again, and one undo takes back the
// earlier weld and nothing else.
TEST_F(WeldCmd, WeldThatCannotBeMadeIsSaidAndChangesNothing) {
    ModeGuard mg;
    struct Case {
        const char* name;
        int mode;
        std::vector<DPT> good;  // the clicks that weld the square and circle
        std::vector<DPT> bad;   // then the clicks on the pair
        bool enter;
        const char* said;
    } cases[] = {
        {"square, then bar", WELD_OR, {{20, 5}, {34, 5}}, {{10, 5}, {4, 12}}, false,
         "這兩個圖形在相接或交叉太近的地方無法焊接,圖形未改變"},
        {"bar, then square", WELD_OR, {{34, 5}, {20, 5}}, {{4, 12}, {10, 5}}, false,
         "這兩個圖形在相接或交叉太近的地方無法焊接,圖形未改變"},
        {"pair in OR2", WELD_OR2, {{20, 5}, {34, 5}}, {{10, 5}, {4, 12}}, false,
         "這兩個圖形在相接或交叉太近的地方無法焊接,圖形未改變"},
        {"window", WELD_OR, {{18, -6}, {36, 12}}, {{-2, -2}, {12, 14}}, true,
         "選取的圖形在相接或交叉太近的地方無法焊接,圖形未改變"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        weld_mode = c.mode;
        CmdDriver d;
        const auto [slit, bar] = add_unweldable_pair();
        {
            EHEAD res;
            ehead_init(&res);
            ASSERT_EQ(weld_two_outlines(&res, slit, bar, c.mode), -1) << "the pair welds: the fixture shows nothing";
            ASSERT_EQ(weld_two_outlines(&res, bar, slit, c.mode), -1) << "the pair welds: the fixture shows nothing";
        }
        add(new_rect_xy(nullptr, 20, 0, 30, 10))->flags |= EF_CLOSED;
        add(new_circle_xy(nullptr, 30, 5, 4));
        const std::string drawn = drawing_text();
        d.start(ID_EFFECT_WELD);
        for (DPT p : c.good) d.click(p.x, p.y);
        if (c.enter) d.enter();
        // "OR2" makes the union and the part they share.
        ASSERT_EQ(draw_list.no, c.mode == WELD_OR2 ? 4 : 3);
        ASSERT_TRUE(can_undo());
        const std::string welded = drawing_text();
        const size_t boxes = d.messages().boxes.size();
        for (DPT p : c.bad) d.click(p.x, p.y);
        if (c.enter) d.enter();
        ASSERT_EQ(d.messages().boxes.size(), boxes + 1);
        EXPECT_EQ(d.messages().boxes.back().text, b5(c.said));
        EXPECT_EQ(drawing_text(), welded);
        EXPECT_EQ(cur_cmd, ID_EFFECT_WELD);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_NE(d.prompt().find(b5("選取第一個元素")), std::string::npos) << d.prompt();
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(drawing_text(), drawn);
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// F1 opens the mode picker: its choice becomes the mode and the title.
TEST_F(WeldCmd, HelpKeyPicksTheMode) {
    ModeGuard mg;
    weld_mode = WELD_OR;
    CmdDriver d;
    set_modal_hook([](QDialog& dlg) {
        dlg_ctl<QPushButton>(&dlg, 1097)->click();
        dlg_ctl<QPushButton>(&dlg, 1)->click();
        return dlg.result();
    });
    d.start(ID_EFFECT_WELD);
    d.send(CMD_HELP);
    EXPECT_EQ(weld_mode, WELD_XOR);
    EXPECT_NE(d.prompt().find(b5("焊接(XOR)")), std::string::npos) << d.prompt();
    d.esc();
}

}  // namespace
