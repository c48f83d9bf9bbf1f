// The operator's opening sign carved with a V cutter in the started
// program: the ellipse command's oval by its box (10,10)-(170,80) and the
// text 「開幕誌慶」 typed in it at (35,38), 14 x 14 mm in the program's own
// Chinese font, handed over by the input method; the first tool of the
// table made a V cutter of 6 mm, 90 degrees, in the tool table dialog, then
// one of 3.175 mm, 60 degrees.  Each time the cut path is cleared and the V-carve runs over
// everything select-all takes, its dialog filled in as the operator does
// (1.5 deep, inward, the angle as the tool has it, one pass, no overcut,
// the flat bottoms cleared by rings or by rows 1.5 apart), and the job is
// written through the real G-code post.
//
// The program read back (G0-G3 with I and J, the carving's slopes as lines
// in X, Y and Z) is judged exactly against the walls the test reads from
// the oval and the glyphs as drawn, each glyph's members placed by the
// character's own position, scales and angle, curves evaluated from their
// control points (tests/support/vcarve_check.h): every move below the
// surface lies in the oval outside the letters (in their counters where
// they have them) and its cone at its depth comes no nearer a wall than
// its reach, less the carving's chord tolerance and the post's rounding.
// Nothing is said of moves taken out of the path.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <string>
#include <vector>

#include "core/fontcat.h"
#include "tests/app/sign_model.h"
#include "tests/support/msg_said.h"
#include "tests/support/vcarve_check.h"
#include "text/textcfg.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_dlg.h"
#include "toolpath/vcarve_run.h"

using namespace signtest;

namespace {

constexpr double kDepth = 1.5;
// The post writes ends, centres and heights to 0.001 mm.
constexpr double kPost = 0.003;
// The message that tells of moves a last look took out of the path.
constexpr int kMovesTakenOut = 4094;

const struct Carving {
    const char* name;
    double tool;  // the V cutter's diameter
    int angle;
    int clear_mode;  // 1 rows, 2 rings
} kCarvings[] = {{"V90-RINGS", 6, 90, 2}, {"V60-ROWS", 3.175, 60, 1}, {"V60-RINGS", 3.175, 60, 2}};

// Shapes where they stand as the walls' pieces: lines, arcs and circles as
// they are, curves as chords within vcheck::kCurveStray of them.
oracle::Boundary walls_of(const DrawnShapes& shapes) {
    return read_drawn(shapes, [](const DPT* q, int n, oracle::Boundary* out) {
        vcheck::curve_chords(q, n - 1, vcheck::kCurveStray, out);
    });
}

// The cutting moves of a program read back as the carving's pieces: lines
// from their start height to their end height, arcs at theirs.
std::vector<LiftPiece> carved_moves(const nctrace::NcRetrace& trace) {
    std::vector<LiftPiece> out;
    for (size_t k = 0; k < trace.cut.size(); ++k) {
        oracle::Piece p;
        if (!oracle_piece(trace.cut[k], &p)) continue;
        const double z0 = trace.cut_z_from[k], z1 = trace.cut_z_to[k];
        out.push_back(LiftPiece{p.kind, DPT3{p.a.x, p.a.y, z0}, DPT3{p.b.x, p.b.y, z1}, p.c, false});
    }
    return out;
}

class VCarveSignJob : public SignFrame {
protected:
    void SetUp() override {
        SignFrame::SetUp();
        ASSERT_TRUE(files_.isValid());
        folder_ = files_.path().toStdString();
    }

    QTemporaryDir files_;
    std::string folder_;
};

}  // namespace

TEST_F(VCarveSignJob, BothToolsCarveTheLetteringInsideTheOvalAndOffEveryWall) {
    set_view_window(-10, -20, 200, 120);
    view_->invalidate();
    settle();
    ASSERT_NO_FATAL_FAILURE(draw_oval("10,10", "170,80"));
    DrawnShapes sign;
    add_drawn(sign, draw_list.last, Map{});

    ASSERT_NO_FATAL_FAILURE(type_lettering("開幕誌慶"));
    const std::vector<INSERT*> chars = characters();
    ASSERT_EQ(chars.size(), 4u);
    for (const INSERT* c : chars) {
        const DrawnShapes one = drawn_of(c);
        sign.insert(sign.end(), one.begin(), one.end());
    }
    const oracle::Boundary walls = walls_of(sign);
    ASSERT_GT(walls.size(), 200u);

    for (const Carving& c : kCarvings) {
        SCOPED_TRACE(c.name);
        // The last carving's path cleared, asked and answered OK, then the
        // cutter made.
        msg_capture().clear();
        msg_capture().answers.assign(1, ID_OK);
        command(ID_MVCUT_CLEAR);
        ASSERT_EQ(cutting_count(), 0u);
        make_tool(c.tool, c.angle);
        ASSERT_FALSE(HasFailure());
        static const Carving* now;
        static double angle_shown;
        now = &c;
        angle_shown = -1;
        cut_all(ID_MVCUT_3D, [](QDialog& d) {
            if (!dynamic_cast<LiftDialog*>(&d)) return;
            angle_shown = dlg_ctl<QLineEdit>(&d, 1245)->text().toDouble();
            set_text(d, 1008, "1.5");
            dlg_ctl<QRadioButton>(&d, 1001)->setChecked(true);
            dlg_ctl<QRadioButton>(&d, 1003)->setChecked(true);
            dlg_ctl<QCheckBox>(&d, 1010)->setChecked(false);
            dlg_ctl<QCheckBox>(&d, 1005)->setChecked(false);
            dlg_ctl<QCheckBox>(&d, 1177)->setChecked(false);
            dlg_ctl<QComboBox>(&d, 1006)->setCurrentIndex(now->clear_mode);
            set_text(d, 1247, "1.5");
        });
        EXPECT_EQ(angle_shown, c.angle) << "the dialog opens on the tool's angle";
        EXPECT_EQ(lift_tip_angle, c.angle);
        EXPECT_EQ(lift_max_depth, kDepth);
        EXPECT_EQ(said::times_said(kMovesTakenOut), 0) << "moves taken out of the path";
        ASSERT_GT(cutting_count(), 0u) << "nothing carved";

        const std::string nc = folder_ + "/SIGN-" + c.name + ".NC";
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        nctrace::NcRetrace trace(z_rapid, z_work_plane - kDepth, prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        ASSERT_EQ(trace.cut.size(), trace.cut_z_from.size());
        EXPECT_LT(trace.lowest_z, z_work_plane - kDepth + 1e-3) << "the flat bottoms at the full depth";

        const vcheck::ConeJudgement j =
            vcheck::judge_cone_moves(carved_moves(trace), walls, lift_chord_tol() + kPost);
        EXPECT_GT(j.moves, 500);
        EXPECT_EQ(j.outside, 0) << j.what;
        EXPECT_EQ(j.near, 0) << j.what << " (worst " << j.worst << ")";
    }
}

// The operator's whole job on the plate whose round hole touches the rim
// (a disc r 25, a hole r 5 at (20, 0) meeting it at (25, 0); the drawing
// the carving once cut 1.5 mm into the hole at): the drawing opened under
// its Chinese name, saved under another, the program started anew and the
// saved drawing opened; a 6 mm 90 degree V cutter made, the V-carve run
// over everything select-all takes (1.5 deep, inward, one pass, no
// overcut, the flat bottoms cleared by rings 1.5 apart), and the job posted
// through the G-code post to 銘牌 刻.NC.  The drawing reads back to the bit;
// every move of the program read back lies inside the disc outside the hole
// and no nearer a wall than its cone's reach less the chord tolerance and
// the post's rounding; and nothing is said but the post's question about
// moves past the material and where the program went.
TEST_F(VCarveSignJob, TheCarvingOfAPlateWhoseHoleTouchesTheRimKeepsOffItsWallsFromOpeningToPost) {
    const std::string fixture = std::string(MV_FIXTURES_DIR) + "/vcarve/disc-r25-hole-r5-touching-the-rim.WRD";
    const std::string drawing = folder_ + "/原稿 圓盤.WRD", saved = folder_ + "/銘牌 圓盤.WRD", nc = folder_ + "/銘牌 刻.NC";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture), QString::fromStdString(drawing)));
    auto walls_now = [] {
        oracle::Boundary b;
        for (const ENODE* e : shapes()) oracle::append(b, oracle::boundary_of(e));
        return b;
    };

    ASSERT_TRUE(shapes().empty());
    open(drawing);
    EXPECT_TRUE(msg_capture().boxes.empty());
    ASSERT_EQ(shapes().size(), 2u) << "the disc and its hole";
    const oracle::Boundary walls = walls_now();
    msg_capture().clear();
    save_as(saved);
    EXPECT_TRUE(msg_capture().boxes.empty());
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
    restart();
    open(saved);
    EXPECT_TRUE(msg_capture().boxes.empty());
    const oracle::Boundary back = walls_now();
    ASSERT_EQ(back.size(), walls.size());
    for (size_t i = 0; i < walls.size(); ++i) {
        const oracle::Piece &p = walls[i], &q = back[i];
        EXPECT_TRUE(p.kind == q.kind && p.a.x == q.a.x && p.a.y == q.a.y && p.b.x == q.b.x && p.b.y == q.b.y &&
                    p.c.x == q.c.x && p.c.y == q.c.y)
            << "piece " << i << " read back otherwise";
    }

    make_tool(6, 90);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> said = cut_all(ID_MVCUT_3D, [](QDialog& d) {
        if (!dynamic_cast<LiftDialog*>(&d)) return;
        set_text(d, 1008, "1.5");
        dlg_ctl<QRadioButton>(&d, 1001)->setChecked(true);
        dlg_ctl<QRadioButton>(&d, 1003)->setChecked(true);
        dlg_ctl<QCheckBox>(&d, 1010)->setChecked(false);
        dlg_ctl<QCheckBox>(&d, 1005)->setChecked(false);
        dlg_ctl<QCheckBox>(&d, 1177)->setChecked(false);
        dlg_ctl<QComboBox>(&d, 1006)->setCurrentIndex(2);
        set_text(d, 1247, "1.5");
    });
    EXPECT_EQ(lift_tip_angle, 90);
    EXPECT_EQ(lift_max_depth, kDepth);
    ASSERT_GT(cutting_count(), 0u) << "nothing carved";
    std::string program;
    ASSERT_TRUE(post_to_file(nc, &program));
    for (const MsgBoxRequest& b : msg_capture().boxes) said.push_back(big5_to_utf8(b.text));
    EXPECT_EQ(said, (std::vector<std::string>{past_material_asked(shapes()), nc_written(nc, program)}));

    nctrace::NcRetrace trace(z_rapid, z_work_plane - kDepth, prog_origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    EXPECT_LT(trace.lowest_z, z_work_plane - kDepth + 1e-3) << "the flat bottoms at the full depth";
    const vcheck::ConeJudgement j = vcheck::judge_cone_moves(carved_moves(trace), back, lift_chord_tol() + kPost);
    EXPECT_GT(j.moves, 100);
    EXPECT_EQ(j.outside, 0) << j.what;
    EXPECT_EQ(j.near, 0) << j.what << " (worst " << j.worst << ")";
}
