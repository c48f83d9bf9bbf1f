// A slotted mounting plate in the started program, as the operator draws
// and cuts it: a plate 200 x 120 (a rectangle typed), two rows of three
// upright slots 12 wide with round ends (closed polylines typed side by
// side, each end an arc leaving along its side) and two holes r 10 beside
// each row, everything the tool's width (6) from the rim, from the other
// row and from its neighbours; the first tool of the table made a 6 mm
// cutter in the tool table dialog.  Then, the cut path cleared before
// each, the ring pocket (stepover typed at its prompt) and the zigzag
// pocket (stepover and angle typed in its dialog) over everything
// select-all takes, each written through the real G-code post.
//
// Every band between two slots, a slot and a hole, a slot or a hole and
// the rim, and between the rows is exactly the tool's width: the tool fits
// only along its middle.  The program read back (G0-G3 with I and J) is
// measured exactly against the walls as the test has them: no move below
// the surface comes nearer a wall than the tool radius (to the post's
// rounding), none lies in a slot, a hole or outside the plate, and the
// area the tool's discs reach inside the walls (a raster that sees bands
// exactly the tool's width, tests/support/reach_left.h) is cut, or what is
// left is said with its area.  Nothing is taken out of the path.
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "tests/app/sign_model.h"
#include "tests/support/reach_left.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/ringpocket.h"
#include "toolpath/zigzag_pocket.h"

using namespace signtest;

namespace {

constexpr double kTool = 6, kW = 200, kH = 120, kSlotHalf = 6, kHole = 10;
// The post writes ends and centres to 0.001 mm.
constexpr double kPost = 0.003;

// A slot's round ends' centres (upright, x the same).
struct Slot {
    double x, y0, y1;
};
// Each row: three slots the tool's width apart from the left rim on, then
// two holes the tool's width apart; the lower row the tool's width from
// the bottom, the upper from the top, the rows the tool's width apart.
const Slot kSlots[] = {
    {12, 12, 48}, {30, 12, 48}, {48, 12, 48},     // lower row: y 6 to 54
    {12, 66, 108}, {30, 66, 108}, {48, 66, 108},  // upper row: y 60 to 114
};
const DPT kHoles[] = {{70, 30}, {96, 30}, {70, 90}, {96, 90}};

const PocketCut kCuts[] = {
    {"RING40", ID_MVCUT_ISLAND, "0.4"},
    {"ZIG40-90", ID_MVCUT_POCKET, nullptr, 0.4, 90},
    {"ZIG50-0", ID_MVCUT_POCKET, nullptr, 0.5, 0},
};

class SlottedPlateJob : public SignFrame {
protected:
    void SetUp() override {
        SignFrame::SetUp();
        ASSERT_TRUE(files_.isValid());
        folder_ = files_.path().toStdString();
    }

    // A slot as a closed polyline: up its right side, over its top end,
    // down its left side, under its bottom end, back where it began.
    void draw_slot(const Slot& s) {
        command(ID_DRAW_PLINE);
        ASSERT_EQ(cur_cmd, ID_DRAW_PLINE);
        pline_seg_mode = ID_DRAW_PLINE_LINE;
        type(point_text(DPT{s.x + kSlotHalf, s.y0}).c_str());
        type(point_text(DPT{s.x + kSlotHalf, s.y1}).c_str());
        pline_seg_mode = ID_DRAW_PLINE_ARC_CONT;
        type(point_text(DPT{s.x - kSlotHalf, s.y1}).c_str());
        pline_seg_mode = ID_DRAW_PLINE_LINE;
        type(point_text(DPT{s.x - kSlotHalf, s.y0}).c_str());
        pline_seg_mode = ID_DRAW_PLINE_ARC_CONT;
        type(point_text(DPT{s.x + kSlotHalf, s.y0}).c_str());
        pline_seg_mode = ID_DRAW_PLINE_LINE;
        key(Qt::Key_Return);
        if (cur_cmd) key(Qt::Key_Escape);
    }

    QTemporaryDir files_;
    std::string folder_;
};

// The walls by the test's own reckoning.
oracle::Boundary plate_walls() {
    oracle::Boundary walls;
    const DPT rim[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    for (int k = 0; k < 4; ++k) walls.push_back({1, rim[k], rim[(k + 1) % 4], {}});
    for (const Slot& s : kSlots) {
        const DPT a{s.x + kSlotHalf, s.y0}, b{s.x + kSlotHalf, s.y1}, c{s.x - kSlotHalf, s.y1}, d{s.x - kSlotHalf, s.y0};
        walls.push_back({1, a, b, {}});
        walls.push_back({3, b, c, {s.x, s.y1}});
        walls.push_back({1, c, d, {}});
        walls.push_back({3, d, a, {s.x, s.y0}});
    }
    for (DPT h : kHoles) walls.push_back({4, {h.x + kHole, h.y}, {h.x + kHole, h.y}, h});
    return walls;
}

bool in_part(DPT p) {
    if (p.x <= 0 || p.y <= 0 || p.x >= kW || p.y >= kH) return true;
    for (const Slot& s : kSlots) {
        const double y = std::clamp(p.y, s.y0, s.y1);
        if (std::hypot(p.x - s.x, p.y - y) <= kSlotHalf) return true;
    }
    for (DPT h : kHoles)
        if (std::hypot(p.x - h.x, p.y - h.y) <= kHole) return true;
    return false;
}

}  // namespace

TEST_F(SlottedPlateJob, BothPocketsCutTheBandsTheToolsWidthOrSayWhatTheyLeave) {
    set_view_window(-10, -10, 210, 130);
    view_->invalidate();
    settle();
    const ENODE* const before = draw_list.last;
    draw_rect(DPT{0, 0}, DPT{kW, kH});
    for (const Slot& s : kSlots) {
        draw_slot(s);
        ASSERT_FALSE(HasFailure());
    }
    for (DPT h : kHoles) draw_circle(h, kHole);
    // The shapes drawn, after what a fresh start holds (the material's
    // outline, which select-all does not take).
    std::vector<const ENODE*> shapes;
    for (const ENODE* e = before ? before->next : draw_list.first; e; e = e->next) shapes.push_back(e);
    ASSERT_EQ(shapes.size(), 1 + std::size(kSlots) + std::size(kHoles));
    const oracle::Boundary walls = plate_walls();
    std::vector<oracle::Boundary> loops;
    for (const ENODE* e : shapes) {
        loops.push_back(oracle::boundary_of(e));
        if (e->type == ET_PLINE) EXPECT_NE(e->flags & EF_CLOSED, 0u);
    }
    {
        // The shapes as drawn are the walls as reckoned.
        oracle::Boundary drawn;
        for (const oracle::Boundary& l : loops) oracle::append(drawn, l);
        const oracle::Distance to_walls(walls);
        for (const oracle::Piece& p : drawn)
            for (double t : {0.0, 0.25, 0.5, 0.75}) EXPECT_LT(to_walls(oracle::piece_point(p, t), 1), 1e-9);
    }
    make_tool(kTool);
    ASSERT_FALSE(HasFailure());
    msg_capture().clear();
    const double r = kTool / 2;
    const oracle::Distance to_walls(walls);

    for (const PocketCut& c : kCuts) {
        SCOPED_TRACE(c.name);
        // The last pocket's path cleared, asked and answered OK.
        msg_capture().clear();
        msg_capture().answers.assign(1, ID_OK);
        command(ID_MVCUT_CLEAR);
        ASSERT_EQ(cutting_count(), 0u);
        cut_all(
            c.id, [&c](QDialog& d) { fill_pocket(d, c.id == ID_MVCUT_POCKET, c.step * kTool, c.angle); }, c.ratio);
        // What the pocket said of what it left (regions too narrow, given
        // up, moves taken out, reach left uncut).
        const int narrow = tpcheck::narrow_count();
        const tpcheck::SaidLeft guard = tpcheck::path_guard_said(), given_up = tpcheck::given_up_said(),
                                reach = tpcheck::reach_left_said();
        EXPECT_EQ(guard.count, -1) << "moves taken out of the path";
        EXPECT_EQ(c.id == ID_MVCUT_POCKET ? zigzag_guard_moves : ring_report.guard_moves, 0);
        const double said = (given_up.count > 0 ? given_up.area : 0) + (reach.count > 0 ? reach.area : 0);

        const std::string nc = folder_ + "/SLOTS-" + c.name + ".NC";
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        ASSERT_EQ(trace.cut.size(), trace.cut_z.size());
        const oracle::Boundary moves = moves_below(trace, z_work_plane);
        DPT near_at{}, stray_at{};
        const double closest = nearest(to_walls, moves, 2 * r, &near_at);
        const int stray = moves_within(moves, in_part, &stray_at);
        ASSERT_GT(moves.size(), 50u) << "nothing cut";
        EXPECT_GE(closest, r - kPost) << "a cut " << closest << " from a wall near " << near_at.x << "," << near_at.y;
        EXPECT_EQ(stray, 0) << "moves in a slot, a hole or outside the plate, the first near " << stray_at.x << ","
                            << stray_at.y;
        // The reach read on a raster a twentieth of the tool: cut to the
        // post's rounding, or what is left said within a fifth.
        const tpcheck::ReachLeft left = tpcheck::reach_left(loops, moves, r, kTool / 20);
        ASSERT_GT(left.reachable, 0);
        if (left.share() > 0.01) {
            EXPECT_GT(said, 0) << left.left_area() << " mm2 left near " << left.first_left.x << ","
                               << left.first_left.y << " unsaid";
            EXPECT_NEAR(said, left.left_area(), 0.2 * left.left_area());
        } else {
            EXPECT_LE(left.share(), 1e-3) << left.left_area() << " mm2 left near " << left.first_left.x << ","
                                          << left.first_left.y;
            EXPECT_EQ(narrow, -1) << "said too narrow where the tool fits";
            EXPECT_EQ(given_up.count + reach.count, -2) << "said " << said << " mm2 left where nothing is";
        }
    }
}
