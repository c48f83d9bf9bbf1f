// A round fixing plate in the started program, as the operator makes and
// cuts it: a disc r 60 about the origin, four fixing holes r 3 near its rim,
// a square window 20 x 20 at its middle and the job's name, two Chinese
// characters handed over by the input method, typed on it in the own
// Chinese font, 8 mm high; the first tool of the table made a 3 mm cutter
// in the tool table dialog.  Then, the cut path cleared before each, the
// ring pocket (stepover typed at its prompt) and the zigzag pocket (its
// stepover and angle typed in its dialog) over everything select-all
// takes, each written through the real G-code post.
//
// The program read back (G0-G3 with I and J) is measured exactly against
// the walls as the test has them (the disc, the holes and the window by
// the test's own reckoning, the letters' outlines as the pocket reads
// them): no move below the surface and no plunge comes nearer a wall than
// the tool radius (to the post's rounding), none lies in a hole, the
// window, a letter or outside the disc, and the face of the plate the
// tool reaches is cleared.  Everything the program says on the way is
// checked to the letter: the beep of a text cursor outside the work area,
// each pocket's warning that the letters' counters the tool cannot enter
// (counted by the test) are left uncut, the post's question about moves
// past the material and the table with the shapes it names, and where the
// program went; nothing else, and never that a move was taken out of the
// path.
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fontcat.h"
#include "core/island.h"
#include "core/offsets.h"
#include "tests/app/sign_model.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "text/textcfg.h"
#include "toolpath/zigzag_pocket.h"

using namespace signtest;

namespace {

constexpr double kPlate = 60, kHole = 3, kHoleAt = 52, kWindow = 10, kTool = 3;
// The post writes ends and centres to 0.001 mm.
constexpr double kPost = 0.003;
const DPT kHoles[] = {{kHoleAt, 0}, {0, kHoleAt}, {-kHoleAt, 0}, {0, -kHoleAt}};
// The job's name, engraved on the plate.
const char* const kName = "銘牌";

const PocketCut kCuts[] = {
    {"RING50", ID_MVCUT_ISLAND, "0.5"},
    {"ZIG50-0", ID_MVCUT_POCKET, nullptr, 0.5, 0},
    {"ZIG70-30", ID_MVCUT_POCKET, nullptr, 0.7, 30},
};

class PlateJob : public SignFrame {
protected:
    void SetUp() override {
        SignFrame::SetUp();
        ASSERT_TRUE(files_.isValid());
        folder_ = files_.path().toStdString();
    }

    // A box the program showed.
    struct Box {
        std::string title, text;  // UTF-8
        int icon, buttons;
    };
    // Everything the program said since the capture was last emptied:
    // exactly these boxes and this many beeps.
    static void expect_said(const std::vector<Box>& boxes, size_t beeps) {
        const MsgCapture& m = msg_capture();
        std::vector<std::string> shown, expected;
        for (const MsgBoxRequest& b : m.boxes) shown.push_back(big5_to_utf8(b.text));
        for (const Box& b : boxes) expected.push_back(b.text);
        EXPECT_EQ(shown, expected);
        for (size_t k = 0; k < std::min(boxes.size(), m.boxes.size()); ++k) {
            EXPECT_EQ(big5_to_utf8(m.boxes[k].title), boxes[k].title) << boxes[k].text;
            EXPECT_EQ(m.boxes[k].icon, boxes[k].icon) << boxes[k].text;
            EXPECT_EQ(m.boxes[k].buttons, boxes[k].buttons) << boxes[k].text;
        }
        EXPECT_EQ(m.beeps.size(), beeps);
    }

    QTemporaryDir files_;
    std::string folder_;
};

}  // namespace

TEST_F(PlateJob, BothPocketsOfARoundPlateKeepOutOfItsHolesWindowAndLettering) {
    set_view_window(-70, -70, 70, 70);
    view_->invalidate();
    settle();
    draw_circle(DPT{0, 0}, kPlate);
    for (DPT h : kHoles) draw_circle(h, kHole);
    draw_rect(DPT{-kWindow, -kWindow}, DPT{kWindow, kWindow});
    expect_said({}, 0);
    // The job's name typed in the program's own Chinese font, as the
    // operator's input method hands it over.
    ASSERT_EQ(std::string(ch_font_catalog.GetDisplayName(ch_font_catalog.GetCurrent())), "MV Ming");
    text_height = 8;
    text_width = text_height * text_xy_ratio;
    command(ID_TEXT_DTEXT);
    ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
    type(point_text(DPT{-8, 25}).c_str());
    // The text cursor starts left of the origin, outside the work area: the
    // beep, and only that.
    expect_said({}, 1);
    type_on_view(view_, kName);
    key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);
    expect_said({}, 1);
    msg_capture().clear();
    const std::vector<INSERT*> chars = characters();
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0]->code, 0xBBCA);  // the name's characters in Big5
    EXPECT_EQ(chars[1]->code, 0xB550);
    std::vector<ENODE*> letters;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) letters.push_back(e);
    ASSERT_EQ(letters.size(), 2u);
    make_tool(kTool);
    ASSERT_FALSE(HasFailure());
    expect_said({}, 0);

    // The letters' outlines as the pocket reads them, and their nesting.
    for (ENODE* e : letters) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    CHEAD read{0, nullptr, nullptr};
    ASSERT_EQ(collect_contours(&draw_list, &read, 1, 1), 1);
    oracle::Boundary lettering;
    std::vector<const ENODE*> letter_shapes;
    for (CONTOUR* c = read.first; c; c = c->next) {
        oracle::append(lettering, oracle::boundary_of(c->source));
        letter_shapes.push_back(c->source);
    }
    ASSERT_FALSE(lettering.empty());
    double box[4];
    oracle::bounds(lettering, box);
    const oracle::Grid grid = oracle::Grid::covering(box[0], box[1], box[2], box[3], 1, 250000);
    const oracle::Region in_letters = oracle::even_odd(lettering, grid);
    auto in_letter = [&](DPT p) {
        const int i = static_cast<int>(std::floor((p.x - grid.x0) / grid.cell)),
                  j = static_cast<int>(std::floor((p.y - grid.y0) / grid.cell));
        return i >= 0 && j >= 0 && i < grid.w && j < grid.h && in_letters.at(i, j);
    };

    // The letters' counters by the test's own reckoning: the pixels of the
    // letters' box outside the letters that no path through such pixels
    // joins to the edge of the box.  Those where no point lies a tool
    // radius clear of the letters are too narrow for the tool, and what the
    // pockets say they left uncut.  None may be within a pixel of the
    // tool's reach, where the answer would hang on a hair.
    const oracle::Distance to_letters(lettering);
    const double r = kTool / 2;
    int counters = 0, narrow = 0;
    {
        std::vector<int> seen(static_cast<size_t>(grid.w) * grid.h, 0);
        std::vector<std::pair<int, int>> todo;
        for (int j0 = 0; j0 < grid.h; ++j0)
            for (int i0 = 0; i0 < grid.w; ++i0) {
                if (in_letters.at(i0, j0) || seen[static_cast<size_t>(j0) * grid.w + i0]) continue;
                bool edge = false;
                double room = 0;
                todo.assign(1, {i0, j0});
                seen[static_cast<size_t>(j0) * grid.w + i0] = 1;
                while (!todo.empty()) {
                    const auto [i, j] = todo.back();
                    todo.pop_back();
                    if (i == 0 || j == 0 || i == grid.w - 1 || j == grid.h - 1) edge = true;
                    if (!edge) room = std::max(room, to_letters(grid.centre(i, j), 2 * r));
                    const int next[4][2] = {{i + 1, j}, {i - 1, j}, {i, j + 1}, {i, j - 1}};
                    for (const auto& n : next) {
                        if (n[0] < 0 || n[1] < 0 || n[0] >= grid.w || n[1] >= grid.h) continue;
                        const size_t k = static_cast<size_t>(n[1]) * grid.w + n[0];
                        if (seen[k] || in_letters.at(n[0], n[1])) continue;
                        seen[k] = 1;
                        todo.push_back({n[0], n[1]});
                    }
                }
                if (edge) continue;
                ++counters;
                EXPECT_GT(std::fabs(room - r), grid.cell) << "a counter as wide as the tool to a pixel near "
                                                          << grid.centre(i0, j0).x << "," << grid.centre(i0, j0).y;
                narrow += room < r;
            }
    }
    ASSERT_GT(counters, 0);
    // Each pocket warns of them once, with the beep.
    std::vector<Box> pocket_said;
    if (narrow > 0)
        pocket_said.push_back(
            {"警告", "有 " + std::to_string(narrow) + " 個圖形太窄,刀具無法進入,未切割", MB_ICON_ERROR, MB_OK_});

    // The post asks whether to write moves past the material and the table
    // (a fresh start's (0,0)-(2400,1200) and (0,0)-(300,200): the plate lies
    // about the origin), naming the shapes past them in the order drawn
    // with their boxes, then tells where the program went.
    std::string past;
    {
        auto name = [&past](const char* what, const double b[4]) {
            if (b[0] >= 0 && b[1] >= 0 && b[2] <= 300 && b[3] <= 200) return;
            char line[160];
            std::snprintf(line, sizeof line, "  %s (%.2f,%.2f)-(%.2f,%.2f)\n", what, b[0], b[1], b[2], b[3]);
            past += line;
        };
        const double disc[4] = {-kPlate, -kPlate, kPlate, kPlate};
        name("圓", disc);
        for (DPT h : kHoles) {
            const double hole[4] = {h.x - kHole, h.y - kHole, h.x + kHole, h.y + kHole};
            name("圓", hole);
        }
        const double window[4] = {-kWindow, -kWindow, kWindow, kWindow};
        name("多重線", window);
        for (const INSERT* c : chars) {
            double b[4];
            oracle::bounds(outlines_of(c), b);
            const std::string what = "文字 " + big5_to_utf8(std::string{static_cast<char>(c->code >> 8),
                                                                          static_cast<char>(c->code & 0xFF)});
            name(what.c_str(), b);
        }
    }
    const std::string asked = "下列圖形的切割路徑超出材料範圍 (0.00,0.00)-(2400.00,1200.00)、工作平台 "
                              "(0.00,0.00)-(300.00,200.00),程式會照樣寫出這些移動,刀具會走到範圍之外:\n" +
                              past + "仍要輸出嗎?";

    oracle::Boundary walls{{4, {kPlate, 0}, {kPlate, 0}, {0, 0}}};
    for (DPT h : kHoles) walls.push_back({4, {h.x + kHole, h.y}, {h.x + kHole, h.y}, h});
    const DPT w[4] = {{-kWindow, -kWindow}, {kWindow, -kWindow}, {kWindow, kWindow}, {-kWindow, kWindow}};
    for (int k = 0; k < 4; ++k) walls.push_back({1, w[k], w[(k + 1) % 4], {}});
    const oracle::Distance to_walls(walls);
    auto in_part = [&](DPT p) {
        if (std::hypot(p.x, p.y) >= kPlate) return true;
        for (DPT h : kHoles)
            if (std::hypot(p.x - h.x, p.y - h.y) <= kHole) return true;
        return (std::fabs(p.x) <= kWindow && std::fabs(p.y) <= kWindow) || in_letter(p);
    };
    // The face the tool reaches: points of the disc r + a hair clear of
    // every wall and letter, on a 1 mm grid.
    std::vector<DPT> reach;
    for (double x = -kPlate; x <= kPlate; x += 1)
        for (double y = -kPlate; y <= kPlate; y += 1) {
            const DPT q{x, y};
            if (!in_part(q) && to_walls(q, 2 * r) > r + 1e-3 && to_letters(q, 2 * r) > r + 1e-3) reach.push_back(q);
        }
    ASSERT_GT(reach.size(), 8000u);

    for (const PocketCut& c : kCuts) {
        SCOPED_TRACE(c.name);
        command(ID_MVCUT_CLEAR);
        ASSERT_EQ(cutting_count(), 0u);
        cut_all(
            c.id, [&c](QDialog& dlg) { fill_pocket(dlg, c.id == ID_MVCUT_POCKET, c.step * kTool, c.angle); }, c.ratio);
        expect_said(pocket_said, pocket_said.size());
        if (c.id == ID_MVCUT_POCKET) {
            EXPECT_EQ(zigzag_guard_moves, 0);
        } else {
            EXPECT_EQ(ring_report.guard_moves, 0);
        }
        const std::string nc = folder_ + "/PLATE-" + c.name + ".NC";
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        expect_said({{"Morvane", asked, MB_ICON_WARNING, MB_YESNO_},
                     {"", "NC 程式已寫入檔案:\n" + nc + "\n大小: " + std::to_string(program.size()) + " 位元組",
                      MB_ICON_INFO, MB_OK_}},
                    0);
        nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        ASSERT_EQ(trace.cut.size(), trace.cut_z.size());

        const oracle::Boundary moves = moves_below(trace, z_work_plane);
        DPT near_at{}, near_letter{}, stray_at{};
        double closest = nearest(to_walls, moves, 2 * r, &near_at);
        const double to_letter = nearest(to_letters, moves, 2 * r, &near_letter);
        if (to_letter < closest) closest = to_letter, near_at = near_letter;
        const int stray = moves_within(moves, in_part, &stray_at);
        ASSERT_GT(moves.size(), 50u) << "nothing cut";
        EXPECT_GE(closest, r - kPost) << "a cut " << closest << " from a wall near " << near_at.x << "," << near_at.y;
        EXPECT_EQ(stray, 0) << "moves in a hole, the window, a letter or outside the plate, the first near "
                            << stray_at.x << "," << stray_at.y;
        for (const DPT3& p : trace.plunges) {
            if (p.z >= z_work_plane - 1e-6) continue;
            const DPT at{p.x, p.y};
            EXPECT_GE(std::min(to_walls(at, r), to_letters(at, r)), r - kPost) << "a plunge at " << at.x << "," << at.y;
            EXPECT_FALSE(in_part(at)) << "a plunge at " << at.x << "," << at.y;
        }
        const oracle::Distance to_moves(moves);
        int missed = 0;
        for (const DPT& q : reach) missed += to_moves(q, 2 * r) > r + kPost;
        EXPECT_EQ(missed, 0) << "of " << reach.size() << " points of the face the tool reaches left";
    }
    free_contour_tree(&read);
}
