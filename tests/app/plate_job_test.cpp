// A round fixing plate in the started program, as the operator makes and
// cuts it: a disc r 60 about the origin, four fixing holes r 3 near its rim,
// a square window 20 x 20 at its middle and the job's name typed on it in
// the own font, 8 mm high; the first tool of the table made a 3 mm cutter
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
// tool reaches is cleared.  The pockets say nothing but that the letters'
// counters are too narrow for the tool, and never that a move was taken
// out of the path.
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

struct Cut {
    const char* name;
    int id;
    const char* ratio = nullptr;  // the ring pocket's stepover typed at its prompt
    double step = 0;              // the zigzag pocket's stepover, a share of the tool
    int angle = 0;
};
const Cut kCuts[] = {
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

    static void fill(QDialog& d, const Cut& c) {
        set_text(d, 1227, "1");
        set_text(d, 1232, "5");
        set_text(d, 1234, "0");
        set_text(d, 1251, "-0.5");
        if (c.id == ID_MVCUT_POCKET) {
            char step[32];
            std::snprintf(step, sizeof step, "%.6g", c.step * kTool);
            set_text(d, 1044, step);
            set_text(d, 1262, std::to_string(c.angle));
            set_text(d, 1260, "0");
            set_text(d, 1264, "0");
        }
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
    text_height = 8;
    text_width = text_height * text_xy_ratio;
    command(ID_TEXT_DTEXT);
    ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
    type(point_text(DPT{-24, 25}).c_str());
    QTest::keyClicks(view_, "PLATE 12");
    key(Qt::Key_Escape);
    std::vector<ENODE*> letters;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) letters.push_back(e);
    ASSERT_GE(letters.size(), 6u);
    make_tool(kTool);
    ASSERT_FALSE(HasFailure());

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

    oracle::Boundary walls{{4, {kPlate, 0}, {kPlate, 0}, {0, 0}}};
    for (DPT h : kHoles) walls.push_back({4, {h.x + kHole, h.y}, {h.x + kHole, h.y}, h});
    const DPT w[4] = {{-kWindow, -kWindow}, {kWindow, -kWindow}, {kWindow, kWindow}, {-kWindow, kWindow}};
    for (int k = 0; k < 4; ++k) walls.push_back({1, w[k], w[(k + 1) % 4], {}});
    const oracle::Distance to_walls(walls), to_letters(lettering);
    auto in_part = [&](DPT p) {
        if (std::hypot(p.x, p.y) >= kPlate) return true;
        for (DPT h : kHoles)
            if (std::hypot(p.x - h.x, p.y - h.y) <= kHole) return true;
        return (std::fabs(p.x) <= kWindow && std::fabs(p.y) <= kWindow) || in_letter(p);
    };
    const double r = kTool / 2;
    // The face the tool reaches: points of the disc r + a hair clear of
    // every wall and letter, on a 1 mm grid.
    std::vector<DPT> reach;
    for (double x = -kPlate; x <= kPlate; x += 1)
        for (double y = -kPlate; y <= kPlate; y += 1) {
            const DPT q{x, y};
            if (!in_part(q) && to_walls(q, 2 * r) > r + 1e-3 && to_letters(q, 2 * r) > r + 1e-3) reach.push_back(q);
        }
    ASSERT_GT(reach.size(), 8000u);

    for (const Cut& c : kCuts) {
        SCOPED_TRACE(c.name);
        command(ID_MVCUT_CLEAR);
        ASSERT_EQ(cutting_count(), 0u);
        const std::vector<std::string> said = cut_all(c.id, [&c](QDialog& dlg) { fill(dlg, c); }, c.ratio);
        for (const std::string& s : said)
            if (s.find("個圖形太窄") == std::string::npos) ADD_FAILURE() << "said: " << s;
        if (c.id == ID_MVCUT_POCKET) {
            EXPECT_EQ(zigzag_guard_moves, 0);
        } else {
            EXPECT_EQ(ring_report.guard_moves, 0);
        }
        const std::string nc = folder_ + "/PLATE-" + c.name + ".NC";
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        ASSERT_EQ(trace.cut.size(), trace.cut_z.size());

        oracle::Boundary moves;
        double nearest = 2 * r;
        DPT near_at{}, stray_at{};
        int stray = 0;
        for (size_t k = 0; k < trace.cut.size(); ++k) {
            oracle::Piece p;
            if (trace.cut_z[k] >= z_work_plane - 1e-6 || !oracle_piece(trace.cut[k], &p)) continue;
            moves.push_back(p);
            const double d = std::min(to_walls.to_piece(p, nearest), to_letters.to_piece(p, nearest));
            if (d < nearest) nearest = d, near_at = oracle::piece_point(p, 0.5);
            if (in_part(oracle::piece_point(p, 0.5)) && stray++ == 0) stray_at = oracle::piece_point(p, 0.5);
        }
        ASSERT_GT(moves.size(), 50u) << "nothing cut";
        EXPECT_GE(nearest, r - kPost) << "a cut " << nearest << " from a wall near " << near_at.x << "," << near_at.y;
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
