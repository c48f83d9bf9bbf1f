// The horizontal and vertical text commands driven through the real event
// road, on the own fonts the build generated, with the lines of the
// text-list dialog given by the test.
#include "text/textcmds.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "tests/support/cmd_driver.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textlines.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/inputstate.h"
#include "view/install.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"

namespace fs = std::filesystem;

namespace {

// The lines the text-list dialog hands over (UTF-8, one per entry).
std::vector<std::string> g_lines;

int write_lines(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    for (const std::string& l : g_lines) {
        const std::string b = utf8_to_big5(l) + "\r\n";
        std::fwrite(b.data(), 1, b.size(), f);
    }
    std::fclose(f);
    return static_cast<int>(g_lines.size());
}

// The INSERTs of the drawing by string id, in order.
std::map<uint32_t, std::vector<INSERT*>> strings() { return strings_of(&draw_list); }

// The right end of a string's ink (the INSERTs measured as they stand).
double ink_right(const std::vector<INSERT*>& s) {
    measure_entity(s.back());
    return s.back()->box[2];
}
// Where a line is measured: an English last character to its ink, a
// Chinese one to its cell.
double line_end(const std::vector<INSERT*>& s) {
    return s.back()->code >= 0x100 ? s.back()->x + s.back()->xscale : ink_right(s);
}

class TextCmd : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(en_font_catalog.GetTtfKind(-1), 0);
        set_text_list_dialog(&write_lines);
        g_lines.clear();
    }
    void TearDown() override {
        set_text_list_dialog(nullptr);
        autosnap_hooks() = AutoSnapHooks{};
        StagedFontsView::TearDown();
    }
    // Runs a text command in a mode with the lines and the typed inputs.
    void run(int mode, std::vector<std::string> lines, const std::vector<std::string>& typed) {
        g_lines = std::move(lines);
        const ModeRow* row = mode_row(mode);
        ASSERT_NE(row, nullptr);
        *row->var = mode;
        ASSERT_EQ(d_.start(row->parent), 0);
        for (const std::string& t : typed) d_.enter(t);
    }
    static double lh() { return (line_spacing + 1) * text_height; }
    static double kPi() { return std::acos(-1.0); }
};

}  // namespace

// The alignments: two strings with their own ids a line step apart, each
// placed by its mode; the base point ends on the third line.
TEST_F(TextCmd, AlignmentsPlaceEachLineByItsMode) {
    const struct {
        int mode;
        const char* what;
    } cases[] = {{ID_TEXT_HTEXT_LEFT, "left"}, {ID_TEXT_HTEXT_CENTER, "centre"}, {ID_TEXT_HTEXT_RIGHT, "right"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        text_insert_pt = DPT{5, 5};
        run(c.mode, {"AB", "中文"}, {"0,0", "0"});
        EXPECT_EQ(cur_cmd, 0);
        const auto s = strings();
        ASSERT_EQ(s.size(), 2u);
        const std::vector<INSERT*>& ab = s.begin()->second;
        const std::vector<INSERT*>& zh = s.rbegin()->second;
        ASSERT_EQ(ab.size(), 2u);
        ASSERT_EQ(zh.size(), 2u);
        EXPECT_NEAR(ab[0]->y, 0, 1e-9);
        EXPECT_NEAR(zh[0]->y, -lh(), 1e-9);
        // Each line is its laid-out self moved by the mode's offset: none,
        // half its length or its whole length.
        for (const auto* line : {&ab, &zh}) {
            EHEAD laid;
            ehead_init(&laid);
            std::vector<uint16_t> codes;
            for (const INSERT* i : *line) codes.push_back(i->code);
            layout_text_horizontal(&laid, text_width, text_height, 0, 0, char_spacing, eng_char_spacing,
                                   text_kerning, codes.data(), static_cast<int>(codes.size()));
            std::vector<INSERT*> l;
            for (ENODE* e = laid.first; e; e = e->next) l.push_back(static_cast<INSERT*>(e));
            const double w = line_end(l), off = (*line)[0]->x - l[0]->x;
            const double want = c.mode == ID_TEXT_HTEXT_LEFT ? 0 : c.mode == ID_TEXT_HTEXT_CENTER ? -w / 2 : -w;
            EXPECT_NEAR(off, want, 1e-6);
            EXPECT_NEAR(line_end(*line), w + want, 1e-3);
            ehead_free(&laid);
        }
        // "AB" is measured to the ink of B, not to its cell.
        if (c.mode == ID_TEXT_HTEXT_CENTER) {
            EXPECT_LT(ink_right(ab) - ab[1]->x, text_width * 0.99);
        }
        EXPECT_NEAR(text_insert_pt.x, 0, 1e-9);
        EXPECT_NEAR(text_insert_pt.y, -2 * lh(), 1e-9);
    }
}

// The middle mode centres the block of lines on the base point; an empty
// line moves only the base point, in the other modes by a whole step.
TEST_F(TextCmd, MiddleCentresTheBlockAndEmptyLinesOnlyMoveTheBase) {
    run(ID_TEXT_HTEXT_MIDDLE, {"A", "B", "C"}, {"0,0", "0"});
    auto s = strings();
    ASSERT_EQ(s.size(), 3u);
    std::vector<double> base;
    for (auto& [id, line] : s) base.push_back(line[0]->y);
    EXPECT_NEAR(base[0], lh() - text_height / 2, 1e-9);
    EXPECT_NEAR(base[1], -text_height / 2, 1e-9);
    EXPECT_NEAR(base[2], -lh() - text_height / 2, 1e-9);
    // The cells of the block span equally above and below the base point.
    EXPECT_NEAR(base[0] + text_height, -base[2], 1e-9);

    ehead_free(&draw_list);
    text_insert_pt = DPT{0, 0};
    run(ID_TEXT_HTEXT_LEFT, {"A", "", "B"}, {"", "0"});
    s = strings();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s.rbegin()->second[0]->y, -2 * lh(), 1e-9);
    EXPECT_NEAR(text_insert_pt.y, -3 * lh(), 1e-9);
}

// Gaps spread: a short line keeps its glyphs and ends at the second point
// with even gaps; a long one is compressed in x only.
TEST_F(TextCmd, SpreadModeFitsLinesBetweenTheTwoPoints) {
    EHEAD laid;
    ehead_init(&laid);
    const std::vector<uint16_t> abc = {'A', 'B', 'C'};
    layout_text_horizontal(&laid, text_width, text_height, 0, 0, char_spacing, eng_char_spacing, text_kerning,
                           abc.data(), 3);
    std::vector<double> laid_x;
    for (ENODE* e = laid.first; e; e = e->next) laid_x.push_back(static_cast<INSERT*>(e)->x);
    ehead_free(&laid);

    run(ID_TEXT_HTEXT_SPACE, {"ABC", "ABCDEFGHIJ"}, {"0,0", "100,0"});
    const auto s = strings();
    ASSERT_EQ(s.size(), 2u);
    const std::vector<INSERT*>& short_line = s.begin()->second;
    const std::vector<INSERT*>& long_line = s.rbegin()->second;
    ASSERT_EQ(short_line.size(), 3u);
    EXPECT_NEAR(ink_right(short_line), 100, 1e-3);
    const double g1 = short_line[1]->x - laid_x[1], g2 = short_line[2]->x - laid_x[2];
    EXPECT_GT(g1, 0);
    EXPECT_NEAR(g2, 2 * g1, 1e-9);
    for (INSERT* i : short_line) EXPECT_FLOAT_EQ(i->xscale, static_cast<float>(text_width));

    EXPECT_NEAR(ink_right(long_line), 100, 1e-2);
    for (INSERT* i : long_line) {
        EXPECT_LT(i->xscale, text_width);
        EXPECT_FLOAT_EQ(i->yscale, static_cast<float>(text_height));
    }
    EXPECT_NEAR(long_line[0]->y, -lh(), 1e-9);
}

// Width and height by the ratio: the step between lines grows with the
// ratio, downwards and upwards alike.
TEST_F(TextCmd, BothByRatioGrowsTheLineStep) {
    for (double dir : {1.0, -1.0}) {
        SCOPED_TRACE(dir);
        ehead_free(&draw_list);
        next_hline_dir = dir;
        run(ID_TEXT_HTEXT_ALIGN, {"AB", "AB"}, {"0,0", "200,0"});
        const auto s = strings();
        ASSERT_EQ(s.size(), 2u);
        const INSERT* first = s.begin()->second[0];
        const double r = first->yscale / text_height;
        EXPECT_GT(r, 1.5);
        EXPECT_NEAR(ink_right(s.begin()->second), 200, 1e-2);
        EXPECT_NEAR(s.rbegin()->second[0]->y, -dir * lh() * r, 1e-4);
    }
}

// A zero-length second point is refused and the command waits for another.
TEST_F(TextCmd, ZeroVectorKeepsWaiting) {
    run(ID_TEXT_HTEXT_FIT, {"AB"}, {"10,10", "10,10"});
    EXPECT_EQ(cur_cmd, ID_TEXT_HTEXT);
    EXPECT_EQ(cmd_step, TEXT_STEP_SECOND);
    ASSERT_FALSE(d_.messages().boxes.empty());
    EXPECT_EQ(d_.messages().boxes.back().text, utf8_to_big5("零向量"));
    d_.enter("50,10");
    EXPECT_EQ(cur_cmd, 0);
    const auto s = strings();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(ink_right(s.begin()->second), 50, 1e-2);
    EXPECT_FLOAT_EQ(s.begin()->second[0]->yscale, static_cast<float>(text_height));
}

// Columns: the default angle repeats the stored column direction; columns
// step along the line angle; the bottom mode ends a Chinese column on the
// base point.
TEST_F(TextCmd, ColumnsGoDownAndStepAcross) {
    run(ID_TEXT_VTEXT_TOP, {"中文", "AB"}, {"0,0", ""});
    auto s = strings();
    ASSERT_EQ(s.size(), 2u);
    const std::vector<INSERT*>& c1 = s.begin()->second;
    EXPECT_NEAR(c1[0]->x, 0, 1e-9);
    EXPECT_NEAR(c1[0]->y, -text_height, 1e-9);
    EXPECT_LT(c1[1]->y, c1[0]->y);
    EXPECT_NEAR(s.rbegin()->second[0]->x, line_spacing * text_height + text_width, 1e-9);

    ehead_free(&draw_list);
    run(ID_TEXT_VTEXT_BOTTOM, {"中文"}, {"0,0", ""});
    s = strings();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s.begin()->second.back()->y, 0, 1e-9);
}

// F1 pops the mode menu of the running command up.
TEST_F(TextCmd, HelpPopsTheModeMenu) {
    static int shown;
    shown = 0;
    autosnap_hooks().popup_menu = [](int id) { shown = id; };
    run(ID_TEXT_VTEXT_CENTER, {}, {});
    d_.send(CMD_HELP);
    EXPECT_EQ(shown, MENU_VTEXT_MODES);
    d_.esc();
    run(ID_TEXT_HTEXT_RIGHT, {}, {});
    d_.send(CMD_HELP);
    EXPECT_EQ(shown, MENU_HTEXT_MODES);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
}

namespace {

double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }
DPT base_of(const INSERT* i) { return DPT{i->x, i->y}; }
// The string reads forward: each character's writing direction points on
// to the next character's base point.
bool reads_forward(const std::vector<INSERT*>& s) {
    for (size_t k = 0; k + 1 < s.size(); ++k) {
        const double dx = s[k + 1]->x - s[k]->x, dy = s[k + 1]->y - s[k]->y;
        if (dx * std::cos(s[k]->angle) + dy * std::sin(s[k]->angle) <= 0) return false;
    }
    return true;
}

}  // namespace

// Bent round a circle: centre (0,0), start (0,50), clockwise; base points
// on the radius, tangent rotations, the string centred on the start, the
// next line one line step further in.
TEST_F(TextCmd, ArcTextBendsLinesRoundTheCircle) {
    text_height = text_width = 10;
    run(ID_TEXT_ATEXT_CENTER, {"中文", "中文"}, {"0,0", "0,50", "50,0"});
    EXPECT_EQ(cur_cmd, 0);
    const auto s = strings();
    ASSERT_EQ(s.size(), 2u);
    const std::vector<INSERT*>& l1 = s.begin()->second;
    const std::vector<INSERT*>& l2 = s.rbegin()->second;
    // Two cells of 10 on radius 50: 0.2 rad either side of the start.
    const double half = kPi() / 2;
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(dist(base_of(l1[k]), {0, 0}), 50, 1e-9);
        EXPECT_NEAR(std::atan2(l1[k]->y, l1[k]->x), half + 0.2 - 0.2 * k, 1e-9);
        // The rotation: the tangent at the middle of the character's slot.
        const double want = std::fmod(0.1 - 0.2 * k + 2 * kPi(), 2 * kPi());
        EXPECT_NEAR(l1[k]->angle, want, 1e-5);
        EXPECT_NEAR(dist(base_of(l2[k]), {0, 0}), 50 - 1.5 * text_height, 1e-9);
    }
    EXPECT_TRUE(reads_forward(l1));
}

// Fitted between the ends of an arc: a positive radius takes the smaller
// arc, a negative one the larger; a short line spreads, a long one is
// compressed; counter-clockwise arcs read forward as clockwise ones do.
TEST_F(TextCmd, ArcTextFitsLinesBetweenTheEnds) {
    text_height = text_width = 10;
    const struct {
        int mode;
        std::vector<std::string> typed;
        DPT centre;
        double radius;
        const char* line;
        bool compressed;
    } cases[] = {
        {ID_TEXT_ATEXT_SER_CCW, {"50,0", "0,50", "50"}, {0, 0}, 50, "中文", false},
        {ID_TEXT_ATEXT_SER_CCW, {"50,0", "0,50", "-50"}, {50, 50}, 50, "中文中文中文中文中文中文中文中文中文中文", false},
        {ID_TEXT_ATEXT_SER_CW, {"0,50", "50,0", "50"}, {0, 0}, 50, "中文", false},
        {ID_TEXT_ATEXT_3P, {"50,0", "-50,0", "0,50"}, {0, 0}, 50, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", true},
        {ID_TEXT_ATEXT_3P, {"-50,0", "50,0", "0,50"}, {0, 0}, 50, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed[2]);
        ehead_free(&draw_list);
        run(c.mode, {c.line}, c.typed);
        EXPECT_EQ(cur_cmd, 0);
        const auto s = strings();
        ASSERT_EQ(s.size(), 1u);
        const std::vector<INSERT*>& l = s.begin()->second;
        for (const INSERT* i : l) EXPECT_NEAR(dist(base_of(i), c.centre), c.radius, 1e-6);
        for (const INSERT* i : l) EXPECT_EQ(i->xscale < text_width * 0.999, c.compressed);
        EXPECT_TRUE(reads_forward(l));
    }
    // A radius too short for the ends is refused and asked again.
    ehead_free(&draw_list);
    run(ID_TEXT_ATEXT_SER_CW, {"AB"}, {"0,0", "100,0", "10"});
    EXPECT_EQ(cur_cmd, ID_TEXT_ATEXT);
    ASSERT_FALSE(d_.messages().boxes.empty());
    EXPECT_EQ(d_.messages().boxes.back().text, utf8_to_big5("無法構成弧"));
    d_.esc();
    EXPECT_EQ(draw_list.first, nullptr);
}

// While the arc text command picks its points, the circle or arc the text
// will follow shows under the cursor in exclusive-or; the readout shows
// distance and angle from the centre while the start point of the circle
// modes is picked.  ESC takes every pixel off and restores the readout.
TEST_F(TextCmd, ArcTextShowsItsCircleWhilePicking) {
    const struct {
        const char* what;
        int mode;
        std::vector<std::string> typed;
        DPT cursor;
        double x0, y0, x1, y1;  // the world box of the shape shown
        int polar;              // the readout (the radius is asked as a distance)
    } cases[] = {
        {"circle, start point", ID_TEXT_ATEXT_CENTER, {"0,0"}, {30, 40}, -50, -50, 50, 50, 1},
        {"circle, direction", ID_TEXT_ATEXT_LEFT, {"0,0", "0,50"}, {80, 0}, 0, 0, 50, 50, 0},
        {"three points", ID_TEXT_ATEXT_3P, {"50,0", "-50,0"}, {0, 50}, -50, 0, 50, 50, 0},
        {"radius, clockwise", ID_TEXT_ATEXT_SER_CW, {"0,50", "50,0"}, {50, 50}, 0, 0, 50, 50, 1},
    };
    auto differ_box = [](const QImage& a, const QImage& b, int* n) {
        int l = a.width(), t = a.height(), r = -1, bt = -1;
        *n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    ++*n;
                    l = std::min(l, x);
                    r = std::max(r, x);
                    t = std::min(t, y);
                    bt = std::max(bt, y);
                }
        return QRect(QPoint(l, t), QPoint(r, bt));
    };
    set_draw_mark_fn(nullptr);  // the cross marks of the given points
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        polar_readout = 0;
        run(c.mode, {"AB"}, {});
        for (const std::string& t : c.typed) d_.enter(t);
        EXPECT_EQ(polar_readout, c.polar);
        const QImage before = d_.canvas().copy();
        d_.move(c.cursor.x + 3, c.cursor.y - 2);
        d_.move(c.cursor.x, c.cursor.y);
        int n = 0;
        const QRect box = differ_box(d_.canvas(), before, &n);
        EXPECT_GT(n, 20);
        EXPECT_NEAR(box.left(), world_to_dev_x(c.x0), 2);
        EXPECT_NEAR(box.right(), world_to_dev_x(c.x1), 2);
        EXPECT_NEAR(box.top(), world_to_dev_y(c.y1), 2);
        EXPECT_NEAR(box.bottom(), world_to_dev_y(c.y0), 2);
        // A view command takes it off; it comes back at the next move.
        cmd_dispatch(CMD_SUSPEND, d_.dc());
        differ_box(d_.canvas(), before, &n);
        EXPECT_EQ(n, 0);
        d_.repaint();
        d_.move(c.cursor.x, c.cursor.y);
        differ_box(d_.canvas(), before, &n);
        EXPECT_GT(n, 20);
        d_.esc();
        EXPECT_EQ(cur_cmd, 0);
        differ_box(d_.canvas(), before, &n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(polar_readout, 0);
        EXPECT_EQ(draw_list.first, nullptr);
    }
    // The readout is back as it was once the start point is given.
    polar_readout = 0;
    run(ID_TEXT_ATEXT_CENTER, {"AB"}, {"0,0"});
    EXPECT_EQ(polar_readout, 1);
    d_.enter("0,50");
    EXPECT_EQ(polar_readout, 0);
    d_.esc();
}

// The click that chooses the direction of the circle modes leaves one cross
// mark at the click whatever the marker setting (with the setting on, the
// mark the click leaves anyway is not drawn twice, which would take it off).
TEST_F(TextCmd, ArcTextMarksTheDirectionClick) {
    static int blips;
    struct BlipSetting {
        BlipSetting() { set_blip_mode_fn(+[] { return blips; }); }
        ~BlipSetting() { set_blip_mode_fn(nullptr); }
    } guard;
    text_height = text_width = 10;
    for (const int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        blips = setting;
        ehead_free(&draw_list);
        d_.canvas().fill(Qt::white);
        run(ID_TEXT_ATEXT_CENTER, {"中文"}, {"0,0", "0,50"});
        d_.click(80, 0);
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_NE(draw_list.first, nullptr);
        // The canvas against the drawing drawn anew: the text is the same,
        // the marks differ.
        QImage full(d_.canvas().size(), QImage::Format_RGB32);
        full.fill(Qt::white);
        Dc fdc(&full, Dc::Canvas);
        draw_ehead(&draw_list, DRAW_NORMAL_EXT, &fdc);
        const int cx = world_to_dev_x(80), cy = world_to_dev_y(0);
        int near = 0, elsewhere = 0, l = 1 << 20, r = -1, t = 1 << 20, b = -1;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                if (full.pixel(x, y) == d_.canvas().pixel(x, y)) continue;
                if (std::abs(x - cx) > 10 || std::abs(y - cy) > 10) {
                    ++elsewhere;
                    continue;
                }
                ++near;
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        EXPECT_GE(near, 8);
        // A cross centred on the click (its arms end one pixel short on the
        // right and at the bottom).
        EXPECT_EQ(cx - l, r - cx + 1);
        EXPECT_EQ(cy - t, b - cy + 1);
        EXPECT_EQ(r - l, b - t);
        if (setting == 0) {
            EXPECT_EQ(elsewhere, 0);  // no other point left a mark
        }
    }
}
