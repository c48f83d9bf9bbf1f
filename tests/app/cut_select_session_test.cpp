// The cutting commands in the program a new user starts: a line of twenty
// characters typed with the text command, then engraved and carved with one
// window drag over it, the selection menu's entries offered while the
// command selects, the picked glyphs drawn in the highlight colour, and
// select-all answered with Enter cutting the same path.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/mvapp.h"
#include "core/cutrec.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve_run.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/workarea.h"

namespace {

const char kText[] = "Morvane cuts glyphs!";

struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

class CutSelectSession : public StartedFrame {
protected:
    void SetUp() override {
        xdg_dirs_ = true;
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
    }

    // The text typed with the text command at p; its characters.
    std::vector<INSERT*> typed_text_at(DPT p) {
        command(ID_TEXT_DTEXT);
        EXPECT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type(point_text(p).c_str());
        QTest::keyClicks(view_, kText);
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        std::vector<INSERT*> chars;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_INSERT) chars.push_back(static_cast<INSERT*>(e));
        return chars;
    }
    static bool blank(const INSERT* c) {
        const BLOCK* b = resolve_block(c->block);
        return !b || b == default_block() || b->members.no == 0;
    }
    // Whether the view shows the whole box with room round it.
    static bool in_view(double x0, double y0, double x1, double y1) {
        return x0 > view_left && x1 < view_right && y0 > view_bottom && y1 < view_top;
    }
    // Pixels of a colour inside a world box.
    int coloured_in(const INSERT* c, QRgb colour) {
        const QPoint a = dev(c->box[0], c->box[3]), b = dev(c->box[2], c->box[1]);
        const QImage& img = view_->canvas();
        int n = 0;
        for (int y = std::max(0, a.y()); y <= std::min(img.height() - 1, b.y()); ++y)
            for (int x = std::max(0, a.x()); x <= std::min(img.width() - 1, b.x()); ++x) n += img.pixel(x, y) == colour;
        return n;
    }
    bool enabled(int id) {
        frame_->updateUi();
        QAction* a = frame_->action(id);
        return a && a->isEnabled();
    }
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

// Of the glyphs, those with no cutting record lying over them (both ends
// inside the glyph's box, which is kept in floats, grown by a little).
std::vector<int> glyphs_without_cut(const std::vector<INSERT*>& chars, double grow) {
    const auto moves = cutting_moves();
    std::vector<int> missed;
    for (size_t i = 0; i < chars.size(); ++i) {
        const INSERT* c = chars[i];
        const BLOCK* b = resolve_block(c->block);
        if (!b || b == default_block() || b->members.no == 0) continue;
        auto inside = [&](DPT p) {
            return p.x >= c->box[0] - grow && p.x <= c->box[2] + grow && p.y >= c->box[1] - grow &&
                   p.y <= c->box[3] + grow;
        };
        bool cut = false;
        for (const auto& m : moves) cut = cut || (inside(m.first) && inside(m.second));
        if (!cut) missed.push_back(static_cast<int>(i));
    }
    return missed;
}

}  // namespace

// Engraving and V-carving: one window drag from below left of the line to
// above right of it takes every glyph (drawn highlighted meanwhile) and
// Enter cuts a path over each of them.  Select-all from the selection menu
// and Enter give each command the same path.
TEST_F(CutSelectSession, OneWindowDragEngravesAndCarvesATwentyCharacterLine) {
    NoBlips no_blips;
    const std::vector<INSERT*> chars = typed_text_at(at(0.1, 0.45));
    ASSERT_EQ(chars.size(), 20u);
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    int glyphs = 0;
    for (const INSERT* c : chars) {
        if (blank(c)) continue;
        ++glyphs;
        x0 = std::min<double>(x0, c->box[0]);
        y0 = std::min<double>(y0, c->box[1]);
        x1 = std::max<double>(x1, c->box[2]);
        y1 = std::max<double>(y1, c->box[3]);
    }
    ASSERT_EQ(glyphs, 18);
    if (!in_view(x0, y0, x1, y1)) command(ID_DISPLAY_ZOOMEXTENT);
    ASSERT_TRUE(in_view(x0, y0, x1, y1));
    const double margin = (y1 - y0) / 2;
    const DPT lo{x0 - margin, y0 - margin}, hi{x1 + margin, y1 + margin};
    const QRgb hl = to_qcolor(hl_color).rgb();

    const int engraving_tool = cur_tool;
    const struct {
        const char* name;
        int id;
    } commands[] = {{"engraving", ID_MVCUT_SINGLE}, {"V-carve", ID_MVCUT_3D}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        // Starts the command on a fresh cut list; the carving with the
        // shipped V cutter of 60 degrees (tool 5), 1.5 mm deep at most.  The
        // tool is chosen before the cut list starts, which records it first.
        auto start = [&] {
            cur_tool = c.id == ID_MVCUT_3D ? 5 : engraving_tool;
            free_cut_list(&cut_list);
            reset_cut_state();
            settle();
            set_modal_hook([](QDialog& d) {
                if (auto* depth = dlg_ctl<QLineEdit>(&d, 1008)) depth->setText("1.5");
                auto* ok = dlg_ctl<QPushButton>(&d, 1);
                if (ok) ok->click();
                return d.result();
            });
            command(c.id);
            ASSERT_EQ(cur_cmd, c.id);
        };
        auto finish = [&] {
            key(Qt::Key_Return);
            set_modal_hook(nullptr);
            if (cur_cmd != 0) key(Qt::Key_Escape);
            EXPECT_EQ(cur_cmd, 0);
            return tpcheck::dump(cut_list);
        };

        start();
        EXPECT_TRUE(enabled(ID_SELECT_WINDOW));
        EXPECT_TRUE(enabled(ID_SELECT_ALL));
        const int hl_before = coloured_in(chars[0], hl);
        click(lo);
        move(hi);
        click(hi);
        for (size_t i = 0; i < chars.size(); ++i) {
            if (!blank(chars[i])) {
                EXPECT_EQ(chars[i]->flags & EF_SEL_MASK, 1u) << "character " << i;
            }
        }
        EXPECT_GT(coloured_in(chars[0], hl), hl_before) << "the picked glyphs are drawn highlighted";
        const std::string by_window = finish();
        const std::vector<int> missed = glyphs_without_cut(chars, 1e-3);
        EXPECT_TRUE(missed.empty()) << missed.size() << " glyphs without a path, the first character " << missed[0];

        // Select-all from the menu, then Enter: the same path (the work
        // frame, on the system layer, is not taken).
        start();
        command(ID_SELECT_ALL);
        EXPECT_EQ(finish(), by_window);

        // Select-last (a command of its own, not on the menu) takes the last
        // character typed, and only it.
        start();
        command(ID_SELECT_LAST);
        for (size_t i = 0; i < chars.size(); ++i) {
            EXPECT_EQ(chars[i]->flags & EF_SEL_MASK, i + 1 == chars.size() ? 1u : 0u) << "character " << i;
        }
        key(Qt::Key_Escape);
        set_modal_hook(nullptr);
        EXPECT_EQ(cur_cmd, 0);
    }
}

// The first command of a freshly started program, with the view on the
// drawing: starting it leaves the view where the operator put it (every
// resize of the view shows the whole work area again, so the prompt line's
// first text must not change the view's size), and a window from an empty
// corner near a circle takes the circle, so that Enter runs the command.
// Each command starts in a program of its own.
TEST_F(CutSelectSession, TheFirstCommandOfAFreshProgramKeepsTheView) {
    NoBlips no_blips;
    struct Case {
        const char* name;
        int command;
    } cases[]{{"engraving", ID_MVCUT_SINGLE}, {"mirror", ID_EDIT_MIRROR}, {"line", 33102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        start();
        if (!startup_done) app_idle(0);
        settle();
        free_cut_list(&cut_list);
        reset_cut_state();
        CNODE* circle = new_circle(&draw_list, DPT{100, 80}, 10);
        ASSERT_NE(circle, nullptr);
        measure_entity(circle);
        set_view_window(60, 40, 140, 120);
        view_->invalidate();
        settle();
        const double left = view_left, right = view_right, bottom = view_bottom, top = view_top;
        const QSize size = view_->size();
        command(c.command);
        EXPECT_EQ(cur_cmd, c.command);
        EXPECT_EQ(view_->size(), size);
        EXPECT_EQ(view_left, left);
        EXPECT_EQ(view_right, right);
        EXPECT_EQ(view_bottom, bottom);
        EXPECT_EQ(view_top, top);
        if (c.command == ID_MVCUT_SINGLE) {
            // 11 mm from the circle: many pixels away at this scale.
            click(DPT{85, 65});
            EXPECT_EQ(circle->flags & EF_SEL_MASK, 0u) << "the corner picked the circle";
            move(DPT{115, 95});
            click(DPT{115, 95});
            key(Qt::Key_Return);
            EXPECT_EQ(has_cut_moves(), 1) << "Enter engraved nothing";
        }
        for (int i = 0; i < 3 && cur_cmd; ++i) key(Qt::Key_Escape);
        ehead_free(&draw_list);
    }
}
