// The sign maker's raised plate in the started program, as the operator
// makes and cuts it: a frame 50 x 34 about the origin with its corners
// rounded r 2.5 (a rectangle typed, then the fillet command's keyword P on
// it; or a closed polyline typed side by side, each corner an arc leaving
// along its side), a circle r 5 at its middle, the frame offset inward by
// the tool's width (2.5, typed) with the offset command, the side picked
// by a click inside; the drawing saved as 門牌.WRD, cleared and opened
// again.  The tool table's first tool made a 2.5 mm cutter in the tool
// table dialog.  Then, the cut path cleared before each: the ring pocket
// (stepover typed at its prompt), the zigzag pocket at stepovers of 30, 50
// and 98 % of the tool and angles 0 and 45 (typed in its dialog), and the
// contour cut with the tool inside the outlines (reverse, 3 mm deep in one
// pass, no lead, no overcut), each over everything select-all takes and
// written through the real G-code post.  The offset is also typed a hair
// either side of the tool's width.
//
// The groove between the frame and the plate is exactly the tool's width:
// the tool fits only along its middle.  The test reads the G-code back
// (G0/G1/G2/G3 with I and J) and measures every move below the surface
// exactly, piece against piece, against the walls as the test has them
// (the rounded frame, the plate it offsets to by its own reckoning, the
// hole): none comes nearer a wall than the tool radius (to the post's
// rounding; the cut path itself to 1e-6), none lies in the raised plate or
// outside the frame, the hole is cleared wherever the tool reaches (the
// contour cut runs round its wall), and the groove is either cut all along
// its middle or said too narrow with nothing cut in it.  The frame drawn
// as a polyline and offset by exactly the tool's width had the zigzag
// pocket say "1 shape too narrow" and hatch the whole plate.
// MV_GROOVE_KEEP=folder keeps the programs there, with a line on each, to
// be looked at.
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "tests/app/sign_model.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/contour_dlg.h"
#include "view/attrs.h"

namespace fs = std::filesystem;
using namespace signtest;

namespace {

// The plate's drawing, by the test's own reckoning.
constexpr double kHalfW = 25, kHalfH = 17, kCorner = 2.5, kHole = 5, kTool = 2.5;
// The post writes ends and centres to 0.001 mm.
constexpr double kPost = 0.003;

// A rectangle about the origin, half sides hw and hh, its corners rounded
// rc (square when rc is 0): lines and counter-clockwise arcs.
oracle::Boundary rounded_rect(double hw, double hh, double rc) {
    const double x = hw - rc, y = hh - rc;
    oracle::Boundary b;
    b.push_back({1, {-x, -hh}, {x, -hh}, {}});
    if (rc > 0) b.push_back({3, {x, -hh}, {hw, -y}, {x, -y}});
    b.push_back({1, {hw, -y}, {hw, y}, {}});
    if (rc > 0) b.push_back({3, {hw, y}, {x, hh}, {x, y}});
    b.push_back({1, {x, hh}, {-x, hh}, {}});
    if (rc > 0) b.push_back({3, {-x, hh}, {-hw, y}, {-x, y}});
    b.push_back({1, {-hw, y}, {-hw, -y}, {}});
    if (rc > 0) b.push_back({3, {-hw, -y}, {-x, -hh}, {-x, -y}});
    return b;
}
bool inside_rounded(DPT p, double hw, double hh, double rc) {
    const double ax = std::fabs(p.x), ay = std::fabs(p.y);
    if (ax >= hw || ay >= hh) return false;
    const double dx = ax - (hw - rc), dy = ay - (hh - rc);
    return dx <= 0 || dy <= 0 || std::hypot(dx, dy) < rc;
}

// The farthest a point of one set of pieces lies from the other, both ways.
double apart(const oracle::Boundary& a, const oracle::Boundary& b) {
    const oracle::Distance to_a(a), to_b(b);
    double worst = 0;
    for (const DPT& q : oracle::densify(a, 0.01)) worst = std::max(worst, to_b(q, 1.0));
    for (const DPT& q : oracle::densify(b, 0.01)) worst = std::max(worst, to_a(q, 1.0));
    return worst;
}

// How the rounded frame is drawn, and the offset typed: the tool's width,
// and a hair either side of it.
enum class Frame { Filleted, Polyline };
struct Plate {
    Frame frame;
    const char* typed;
    const char* name;
};
const Plate kPlates[] = {
    {Frame::Filleted, "2.5", "filleted_tool_width"},      {Frame::Filleted, "2.4999999", "filleted_a_hair_narrower"},
    {Frame::Filleted, "2.5000001", "filleted_a_hair_wider"}, {Frame::Polyline, "2.5", "polyline_tool_width"},
    {Frame::Polyline, "2.4999999", "polyline_a_hair_narrower"}, {Frame::Polyline, "2.5000001", "polyline_a_hair_wider"},
};

// A cut as the operator sets it.
struct Cut {
    const char* name;  // also the program's file name
    int id;
    const char* ratio = nullptr;  // the ring pocket's stepover typed at its prompt
    double step = 0;              // the zigzag pocket's stepover, a share of the tool
    int angle = 0;                // and its angle in degrees
};
const Cut kCuts[] = {
    {"RING50", ID_MVCUT_ISLAND, "0.5"},         {"RING90", ID_MVCUT_ISLAND, "0.9"},
    {"ZIG30-0", ID_MVCUT_POCKET, nullptr, 0.3, 0}, {"ZIG30-45", ID_MVCUT_POCKET, nullptr, 0.3, 45},
    {"ZIG50-0", ID_MVCUT_POCKET, nullptr, 0.5, 0}, {"ZIG50-45", ID_MVCUT_POCKET, nullptr, 0.5, 45},
    {"ZIG98-0", ID_MVCUT_POCKET, nullptr, 0.98, 0}, {"ZIG98-45", ID_MVCUT_POCKET, nullptr, 0.98, 45},
    {"INSIDE", ID_MVCUT_CONTOUR},
};

void set_check(QDialog& d, int id, bool on) {
    QCheckBox* c = dlg_ctl<QCheckBox>(&d, id);
    ASSERT_NE(c, nullptr) << id;
    c->setChecked(on);
}

void PrintTo(const Plate& p, std::ostream* os) { *os << p.name; }

std::string g_path;

class GrooveJob : public SignFrame, public ::testing::WithParamInterface<Plate> {
protected:
    void SetUp() override {
        SignFrame::SetUp();
        ASSERT_TRUE(files_.isValid());
        folder_ = files_.path().toStdString();
    }
    void TearDown() override {
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        view_cmd_dialogs().clear_dialog = nullptr;
        SignFrame::TearDown();
    }

    // The polylines and circles of the drawing (not the work area's frame).
    static std::vector<ENODE*> shapes() {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if ((e->type == ET_PLINE || e->type == ET_CIRCLE) && e->layer != sys_layer_index()) v.push_back(e);
        return v;
    }
    static oracle::Boundary drawn() {
        oracle::Boundary b;
        for (const ENODE* e : shapes()) oracle::append(b, oracle::boundary_of(e));
        return b;
    }

    // The plate drawn by typing and clicking, as the operator does.
    void draw_plate(double d) {
        set_view_window(-32, -24, 32, 24);
        view_->invalidate();
        settle();
        if (GetParam().frame == Frame::Filleted) {
            // A rectangle, its corners rounded by the fillet command's
            // keyword P on the whole polyline.
            draw_rect(DPT{-kHalfW, -kHalfH}, DPT{kHalfW, kHalfH});
            ASSERT_EQ(shapes().size(), 1u);
            command(ID_EDIT_FILLET);
            ASSERT_EQ(cur_cmd, ID_EDIT_FILLET);
            type("R");
            type("2.5");
            type("P");
            click(DPT{0, kHalfH});
        } else {
            // A polyline from the middle of the lower side's start, each
            // side a line and each corner an arc leaving along it, ended
            // where it began.
            command(ID_DRAW_PLINE);
            ASSERT_EQ(cur_cmd, ID_DRAW_PLINE);
            pline_seg_mode = ID_DRAW_PLINE_LINE;
            type("-22.5,-17");
            const char* corners[][2] = {{"22.5,-17", "25,-14.5"}, {"25,14.5", "22.5,17"}, {"-22.5,17", "-25,14.5"},
                                        {"-25,-14.5", "-22.5,-17"}};
            for (const auto& c : corners) {
                pline_seg_mode = ID_DRAW_PLINE_LINE;
                type(c[0]);
                pline_seg_mode = ID_DRAW_PLINE_ARC_CONT;
                type(c[1]);
            }
            pline_seg_mode = ID_DRAW_PLINE_LINE;
            key(Qt::Key_Return);
        }
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(shapes().size(), 1u);
        ASSERT_EQ(shapes()[0]->type, ET_PLINE);
        EXPECT_NE(shapes()[0]->flags & EF_CLOSED, 0u);
        EXPECT_LT(apart(oracle::boundary_of(shapes()[0]), rounded_rect(kHalfW, kHalfH, kCorner)), 1e-9)
            << "the frame's corners rounded r 2.5";

        draw_circle(DPT{0, 0}, kHole);
        ASSERT_EQ(shapes().size(), 2u);

        command(ID_EDIT_OFFSET);
        ASSERT_EQ(cur_cmd, ID_EDIT_OFFSET);
        type(GetParam().typed);
        click(DPT{kHalfW, 0});
        click(DPT{kHalfW - 8, 3});
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(shapes().size(), 3u);
        ENODE* plate = shapes()[2];
        ASSERT_EQ(plate->type, ET_PLINE);
        EXPECT_LT(apart(oracle::boundary_of(plate), rounded_rect(kHalfW - d, kHalfH - d, std::max(0.0, kCorner - d))),
                  1e-6)
            << "the frame offset inward by " << d;
    }

    // Saved as a drawing file, the drawing cleared and the file opened:
    // every line and arc comes back to the last bit.
    void save_clear_open() {
        g_path = folder_ + "/門牌.WRD";
        view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
            *type = 1;
            *path = g_path;
            return 1;
        };
        view_cmd_dialogs().ask_open_path = view_cmd_dialogs().ask_save_path;
        view_cmd_dialogs().clear_dialog = [](int, int* drawing, int* cuts) {
            *drawing = 1, *cuts = 0;
            return 1;
        };
        const oracle::Boundary before = drawn();
        command(ID_FILE_SAVE_AS);
        ASSERT_TRUE(fs::exists(g_path));
        command(ID_EDIT_CLEAR);
        ASSERT_TRUE(shapes().empty()) << "the drawing cleared";
        command(ID_FILE_OPEN);
        ASSERT_EQ(shapes().size(), 3u);
        const oracle::Boundary after = drawn();
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < after.size(); ++k) {
            const oracle::Piece &a = after[k], &b = before[k];
            EXPECT_TRUE(a.kind == b.kind && a.a.x == b.a.x && a.a.y == b.a.y && a.b.x == b.b.x && a.b.y == b.b.y &&
                        a.c.x == b.c.x && a.c.y == b.c.y)
                << "piece " << k << " came back changed";
        }
    }

    // The dialog of a cut filled in as the operator sets it.
    static void fill(QDialog& d, const Cut& c) {
        if (auto* contour = dynamic_cast<ContourCutDialog*>(&d)) {
            set_text(*contour, 1260, "-3");
            set_check(*contour, 1127, true);
            dlg_ctl<QComboBox>(contour, 1164)->setCurrentIndex(0);
            set_text(*contour, 1248, "0");
            for (int off : {1252, 1262, 1264, 1266}) set_check(*contour, off, false);
            return;
        }
        fill_pocket(d, c.id == ID_MVCUT_POCKET, c.step * kTool, c.angle);
    }

    QTemporaryDir files_;
    std::string folder_;
};

TEST_P(GrooveJob, GrooveOfTheToolsWidthIsCutAlongItsMiddleAndThePlateKeptWhole) {
    const double d = std::strtod(GetParam().typed, nullptr), r = kTool / 2;
    draw_plate(d);
    ASSERT_FALSE(HasFailure());
    save_clear_open();
    ASSERT_FALSE(HasFailure());
    make_tool(kTool);
    ASSERT_FALSE(HasFailure());

    // The walls by the test's own reckoning.
    const double plate_w = kHalfW - d, plate_h = kHalfH - d, plate_r = std::max(0.0, kCorner - d);
    oracle::Boundary walls = rounded_rect(kHalfW, kHalfH, kCorner);
    oracle::append(walls, rounded_rect(plate_w, plate_h, plate_r));
    walls.push_back({4, {kHole, 0}, {kHole, 0}, {0, 0}});
    const oracle::Distance to_walls(walls);
    enum Where { kGroove, kHoleArea, kPlate, kOutside };
    auto where = [&](DPT p) {
        if (!inside_rounded(p, kHalfW, kHalfH, kCorner)) return kOutside;
        if (!inside_rounded(p, plate_w, plate_h, plate_r)) return kGroove;
        return std::hypot(p.x, p.y) < kHole ? kHoleArea : kPlate;
    };
    // The groove's middle, and the points of the hole the tool can reach.
    const std::vector<DPT> middle = oracle::densify(rounded_rect(kHalfW - d / 2, kHalfH - d / 2, kCorner - d / 2), 0.05);
    std::vector<DPT> reach;
    for (double x = -kHole; x <= kHole; x += 0.05)
        for (double y = -kHole; y <= kHole; y += 0.05)
            if (std::hypot(x, y) < kHole - r - 1e-6) reach.push_back(DPT{x, y});
    const std::vector<DPT> hole_wall = oracle::densify(oracle::Boundary{walls.back()}, 0.05);

    const char* keep = std::getenv("MV_GROOVE_KEEP");
    std::ostringstream summary;
    for (const Cut& c : kCuts) {
        SCOPED_TRACE(c.name);
        command(ID_MVCUT_CLEAR);
        ASSERT_EQ(cutting_count(), 0u);
        const std::vector<std::string> said = cut_all(c.id, [&c](QDialog& dlg) { fill(dlg, c); }, c.ratio);
        const int narrow = tpcheck::narrow_count();
        for (const std::string& s : said)
            if (s.find("個圖形太窄") == std::string::npos) ADD_FAILURE() << "said: " << s;
        if (c.ratio) {
            EXPECT_EQ(ring_stepover_ratio, std::strtod(c.ratio, nullptr));
        }
        if (c.id == ID_MVCUT_POCKET) {
            EXPECT_NEAR(pocket_stepover, c.step * kTool, 1e-9);
            EXPECT_NEAR(pocket_angle * 180 / nctrace::kPi, c.angle, 1e-9);
        }
        // The cut path as the program keeps it comes no nearer a wall than
        // a groove within a hair of the tool's width allows.
        double computed = 2 * r;
        for (const tpcheck::CutPiece& p : tpcheck::cut_pieces(cut_list, prog_origin))
            if (p.z < z_work_plane && p.piece.kind != 0)  // no curves here
                computed = std::min(computed, to_walls.to_piece(p.piece, computed));
        EXPECT_GE(computed, r - 1e-6) << "the cut path comes " << computed << " from a wall";

        // The program through the real post, read back.
        const std::string nc = folder_ + "/門牌-" + c.name + ".NC";
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        if (keep) fs::copy_file(nc, fs::path(keep) / (std::string(GetParam().name) + "-" + c.name + ".NC"),
                                fs::copy_options::overwrite_existing);
        nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        ASSERT_EQ(trace.cut.size(), trace.cut_z.size());

        // Every move below the surface, by where it runs.
        oracle::Boundary moves, in_groove;
        int count[4] = {0, 0, 0, 0}, arcs[4] = {0, 0, 0, 0};
        double nearest = 2 * r;
        DPT near_at{}, stray_at{};
        for (size_t k = 0; k < trace.cut.size(); ++k) {
            oracle::Piece p;
            if (trace.cut_z[k] >= z_work_plane - 1e-6 || !oracle_piece(trace.cut[k], &p)) continue;
            moves.push_back(p);
            const double w = to_walls.to_piece(p, nearest);
            if (w < nearest) nearest = w, near_at = oracle::piece_point(p, 0.5);
            const Where at = where(oracle::piece_point(p, 0.5));
            ++count[at];
            arcs[at] += p.kind != 1;
            if (at == kGroove) in_groove.push_back(p);
            if ((at == kPlate || at == kOutside) && count[kPlate] + count[kOutside] == 1)
                stray_at = oracle::piece_point(p, 0.5);
        }
        ASSERT_FALSE(moves.empty()) << "nothing cut";
        // Where the tool goes down into the work.
        for (const DPT3& p : trace.plunges) {
            if (p.z >= z_work_plane - 1e-6) continue;
            const DPT at{p.x, p.y};
            EXPECT_GE(to_walls(at, r), r - kPost) << "a plunge near a wall at " << at.x << "," << at.y;
            EXPECT_TRUE(where(at) == kGroove || where(at) == kHoleArea) << "a plunge at " << at.x << "," << at.y;
        }
        EXPECT_GE(nearest, r - kPost) << "a cut " << nearest << " from a wall near " << near_at.x << "," << near_at.y;
        EXPECT_EQ(count[kPlate], 0) << "moves in the raised plate, the first near " << stray_at.x << "," << stray_at.y;
        EXPECT_EQ(count[kOutside], 0) << "moves outside the frame, the first near " << stray_at.x << "," << stray_at.y;

        const oracle::Distance to_moves(moves);
        int missed = 0;
        if (c.id == ID_MVCUT_CONTOUR) {
            for (const DPT& q : hole_wall) missed += to_moves(q, 2 * r) > r + kPost;
            EXPECT_EQ(missed, 0) << "of " << hole_wall.size() << " points of the hole's wall left";
        } else {
            for (const DPT& q : reach) missed += to_moves(q, 2 * r) > r + kPost;
            EXPECT_EQ(missed, 0) << "of " << reach.size() << " points of the hole the tool reaches left";
        }
        int off_middle = 0;
        if (narrow > 0) {
            EXPECT_EQ(narrow, 1);
            EXPECT_EQ(count[kGroove], 0) << "the groove said too narrow and cut";
        } else {
            const oracle::Distance to_groove(in_groove.empty() ? oracle::Boundary{{1, {1e9, 1e9}, {1e9, 1e9}, {}}}
                                                               : in_groove);
            for (const DPT& q : middle) off_middle += to_groove(q, 1.0) > kPost;
            EXPECT_EQ(off_middle, 0) << "of " << middle.size() << " points of the groove's middle not cut along";
        }
        summary << GetParam().name << " " << c.name << ": " << trace.cuts << " feed moves, " << moves.size()
                << " below the surface (" << trace.arcs << " arcs); groove " << count[kGroove] << " moves ("
                << arcs[kGroove] << " arcs)" << (narrow > 0 ? ", said too narrow" : ", along its middle")
                << "; hole " << count[kHoleArea] << " moves (" << arcs[kHoleArea] << " arcs); nearest a wall "
                << nearest << "\n";
    }
    if (keep) std::ofstream(fs::path(keep) / (std::string(GetParam().name) + ".txt")) << summary.str();
}

INSTANTIATE_TEST_SUITE_P(Plates, GrooveJob, ::testing::ValuesIn(kPlates),
                         [](const ::testing::TestParamInfo<Plate>& i) { return std::string(i.param.name); });

}  // namespace
