// The inner and outer lines of a plate in the started program, as the
// operator makes them and cuts them: the drawing of a plate whose round hole
// touches the rim and holds a square island a hair from its wall, copied
// under a Chinese name and opened with the Open command; the inner and
// outer lines command over everything select-all takes, its dialog
// answered with the inner line by 0.05 or the outer line by 6.4288 (the
// distances where the offsets meet), weld on, no group, round corners.
//
// What it made is measured against the walls by the geometry oracle:
// every point of the lines the distance from the walls, and the region
// they bound the plate shrunk or grown by it, so the island's own line
// (lost once the island was taken for a hole of the plate) must be there.
// The drawing is saved under its Chinese name, the program started again
// and the file opened: the same shapes, the lines to the last bit, and the
// oracle finds them as sound as before.  The lines are then engraved with
// a tool made in the tool table and written through the real G-code post
// to a file of a Chinese name; the program read back runs clean, cuts along
// every line made and nowhere off the drawing, and nothing is said on the
// way but the post's question about moves past the material and the table
// and where the program went.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "core/layer.h"
#include "tests/app/sign_model.h"
#include "tests/core/plate_oracle.h"
#include "tests/support/inout_dialog.h"

using namespace signtest;

namespace {

class PlateOffsetJob : public SignFrame {
protected:
    void SetUp() override {
        SignFrame::SetUp();
        ASSERT_TRUE(files_.isValid());
        folder_ = files_.path().toStdString();
    }
    static oracle::Boundary boundary(const std::vector<ENODE*>& of, size_t from, size_t to) {
        oracle::Boundary b;
        for (size_t k = from; k < to && k < of.size(); ++k) oracle::append(b, oracle::boundary_of(of[k]));
        return b;
    }

    // The inner and outer lines command on everything select-all takes, its
    // dialog answered with one line by the distance typed, weld on, no
    // group, the shapes kept, round corners.  What was said on the way.
    std::vector<std::string> inout_all(bool grown, const char* typed) {
        msg_capture().clear();
        int asked = 0;
        {
            ModalGuard hook([&](QDialog& dlg) {
                if (dlg.objectName() != "207") return dlg.result();
                ++asked;
                return answer_inout(dlg, InoutAnswer{grown, grown ? typed : "0", !grown, grown ? "0" : typed});
            });
            command(ID_EFFECT_INOUT_LINE);
            EXPECT_EQ(cur_cmd, ID_EFFECT_INOUT_LINE);
            command(ID_SELECT_ALL);
            key(Qt::Key_Return);
            if (cur_cmd) key(Qt::Key_Escape);
        }
        EXPECT_EQ(asked, 1) << "the command's dialog";
        EXPECT_EQ(cur_cmd, 0);
        std::vector<std::string> said;
        for (const MsgBoxRequest& b : msg_capture().boxes) said.push_back(big5_to_utf8(b.text));
        return said;
    }

    QTemporaryDir files_;
    std::string folder_;
};

}  // namespace

TEST_F(PlateOffsetJob, LinesInAndOutOfAnIslandInAHoleTouchingTheRimAreMadeSavedOpenedAndCut) {
    const struct {
        const char* name;  // the row's folder
        bool grown;
        const char* typed;
        double dist;
    } rows[] = {
        {"內框", false, "0.05", 0.05},
        {"外框", true, "6.428760566217544", 6.428760566217544},
    };
    const std::string fixture = std::string(MV_FIXTURES_DIR) + "/offsets/plate-island-in-a-hole-that-touches-the-rim.WRD";
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.grown ? "outer line by " : "inner line by ") << row.typed);
        if (!first) restart();
        first = false;
        const std::string dir = folder_ + "/" + row.name;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
        const std::string drawing = dir + "/原稿 孔.WRD", saved = dir + "/銘牌 孔.WRD", nc = dir + "/銘牌.NC";
        ASSERT_TRUE(QFile::copy(QString::fromStdString(fixture), QString::fromStdString(drawing)));

        // 1. The drawing opened.
        ASSERT_TRUE(shapes().empty());
        open(drawing);
        EXPECT_TRUE(msg_capture().boxes.empty());
        const std::vector<ENODE*> walls = shapes();
        ASSERT_GE(walls.size(), 3u) << "the rim, the hole and the island";
        const size_t drawn = walls.size();
        const oracle::Boundary wb = boundary(walls, 0, drawn);

        // 2. Its inner or outer lines, with nothing said.
        for (const std::string& s : inout_all(row.grown, row.typed)) ADD_FAILURE() << "said: " << s;
        const std::vector<ENODE*> now = shapes();
        ASSERT_GT(now.size(), drawn) << "nothing made";
        EXPECT_TRUE(std::equal(walls.begin(), walls.end(), now.begin())) << "the shapes are kept, in their order";

        // 3. What was made against the walls.
        const oracle::Boundary made = boundary(now, drawn, now.size());
        {
            const std::string t = oracle::offset_region_faults(wb, made, row.dist, row.grown, 1.05e-5);
            EXPECT_TRUE(t.empty()) << t.substr(t.empty() ? 0 : 2);
        }

        // 4. Saved under its Chinese name, the program started again, the
        // file opened: the same shapes, the lines to the last bit.
        msg_capture().clear();
        save_as(saved);
        EXPECT_TRUE(msg_capture().boxes.empty());
        ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
        std::vector<int> types;
        for (const ENODE* e : now) types.push_back(e->type);
        restart();
        ASSERT_TRUE(shapes().empty());
        open(saved);
        EXPECT_TRUE(msg_capture().boxes.empty());
        const std::vector<ENODE*> back = shapes();
        ASSERT_EQ(back.size(), now.size());
        std::vector<int> types_back;
        for (const ENODE* e : back) types_back.push_back(e->type);
        EXPECT_EQ(types_back, types);
        const oracle::Boundary wb_back = boundary(back, 0, drawn), made_back = boundary(back, drawn, back.size());
        // Every piece of the walls and of the lines read back to the bit.
        const struct {
            const char* what;
            const oracle::Boundary &was, &read;
        } kept[] = {{"walls", wb, wb_back}, {"lines", made, made_back}};
        for (const auto& k : kept) {
            ASSERT_EQ(k.read.size(), k.was.size()) << k.what;
            int differ = 0;
            for (size_t i = 0; i < k.was.size(); ++i) {
                const oracle::Piece &p = k.was[i], &q = k.read[i];
                const bool same = p.kind == q.kind && p.a.x == q.a.x && p.a.y == q.a.y && p.b.x == q.b.x &&
                                  p.b.y == q.b.y && (p.kind == 1 || (p.c.x == q.c.x && p.c.y == q.c.y));
                if (!same && differ++ < 3)
                    ADD_FAILURE() << "piece " << i << " of the " << k.what << " read back as kind " << q.kind << " ("
                                  << q.a.x << "," << q.a.y << ")-(" << q.b.x << "," << q.b.y << "), was kind " << p.kind
                                  << " (" << p.a.x << "," << p.a.y << ")-(" << p.b.x << "," << p.b.y << ")";
            }
            EXPECT_EQ(differ, 0) << k.what;
        }
        {
            const std::string t = oracle::offset_region_faults(wb_back, made_back, row.dist, row.grown, 1.05e-5);
            EXPECT_TRUE(t.empty()) << "read back" << t;
        }

        // 5. Engraved with a 0.5 mm tool, written through the G-code post
        // to 銘牌.NC and read back: it runs clean and cuts along every
        // line made.
        make_tool(0.5);
        ASSERT_EQ(cur_tool, 1);
        ASSERT_EQ(tool_diameter(1), 0.5);
        std::vector<std::string> said = cut_all(ID_MVCUT_SINGLE);
        std::string program;
        ASSERT_TRUE(post_to_file(nc, &program));
        for (const MsgBoxRequest& b : msg_capture().boxes) said.push_back(big5_to_utf8(b.text));
        std::string all_said;
        for (const std::string& s : said) all_said += "\n  " + s;
        SCOPED_TRACE("said:" + all_said);
        // The post asks whether to write moves past the material and the
        // table (a fresh start's (0,0)-(2400,1200) and (0,0)-(300,200)): the
        // plate lies about the origin, and it names the shapes past them,
        // in the order drawn, with their boxes.  Then it tells where the
        // program went.  The engraving says nothing.
        EXPECT_EQ(said, (std::vector<std::string>{past_material_asked(back), nc_written(nc, program)}));

        nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
        trace.run(program);
        for (const std::string& f : trace.faults) ADD_FAILURE() << f;
        const oracle::Boundary moves = moves_below(trace, z_work_plane);
        ASSERT_GT(moves.size(), 0u) << "nothing cut";
        // Every line made is engraved, and nothing off the walls and the
        // lines: the post writes ends and centres to 0.001 mm.
        const double post = 0.003;
        // How many points along `of` lie farther than that from `to`, and
        // the first of them.
        auto farther = [&](const oracle::Boundary& of, const oracle::Boundary& to, DPT* first) {
            const oracle::Distance d(to);
            int n = 0;
            for (DPT p : oracle::densify(of, 0.05))
                if (d(p, 1) > post && n++ == 0) *first = p;
            return n;
        };
        DPT miss_at{};
        const int missed = farther(made_back, moves, &miss_at);
        EXPECT_EQ(missed, 0) << "points of the lines not engraved, the first at " << miss_at.x << "," << miss_at.y;
        oracle::Boundary all = wb_back;
        oracle::append(all, made_back);
        DPT stray_at{};
        const int stray = farther(moves, all, &stray_at);
        EXPECT_EQ(stray, 0) << "points engraved off the drawing, the first at " << stray_at.x << "," << stray_at.y;
    }
}
