// The operator's everyday sign in the started program: the ellipse command's
// oval by its box (10,10)-(170,80) and the text 「開幕誌慶 2026」 typed at
// (35,38), 14 x 14 mm, Chinese in MV Ming.  The sign is changed by one of
// the edits an operator makes (moved a hair, copied, turned, mirrored,
// scaled, a move undone, a move undone and redone, saved, opened again and
// moved), each through its command and the real dispatcher, then pocketed
// in rings, pocketed by zigzag, cut along its contours and engraved, each
// by select-all and Enter with the tool the dialog opens on.
//
// The letters and the oval the cuts are measured against are the test's
// own: read once before the edit from the glyphs' members placed by the
// characters' own position, scale and angle, and then carried through the
// edit's map as the test works it out from the points it typed.  Every
// cutting move of a pocket or a contour cut keeps at least the tool radius
// from every letter's outline and from the oval (measured exactly, piece
// against piece); an engraving runs on the outlines.  The whole job is then
// written through the real G-code post and read back.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/viewcmds.h"
#include "core/fontcat.h"
#include "tests/app/sign_model.h"
#include "text/textcfg.h"
#include "toolpath/tooltable.h"

namespace fs = std::filesystem;
using namespace signtest;

namespace {

int g_file_type = 1;
std::string g_file_path;

struct Edit {
    const char* name;
};
const Edit kEdits[] = {{"move"},   {"copy"},        {"rotate"}, {"mirror"},
                       {"scale"},  {"undo a move"}, {"redo"},   {"open then move"}};

class SignAfterEdits : public SignFrame, public ::testing::WithParamInterface<Edit> {
protected:
    void TearDown() override {
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        SignFrame::TearDown();
    }

    // The sign: the oval, then the text.  Its outlines as drawn.
    void draw_sign() {
        command(ID_DRAW_ELLIPSE);
        ASSERT_EQ(cur_cmd, ID_DRAW_ELLIPSE);
        type("10,10");
        type("170,80");
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(draw_list.last->type, ET_PLINE);
        oval_ = oracle::boundary_of(draw_list.last);
        ASSERT_GT(oval_.size(), 3u);

        ASSERT_EQ(std::string(ch_font_catalog.GetDisplayName(ch_font_catalog.GetCurrent())), "MV Ming");
        text_height = 14;
        text_width = 14;
        command(ID_TEXT_DTEXT);
        ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type("35,38");
        type_on_view(view_, "開幕誌慶 2026");
        key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
        const std::vector<INSERT*> chars = characters();
        ASSERT_EQ(chars.size(), 8u);
        letters_.clear();
        for (const INSERT* c : chars) oracle::append(letters_, outlines_of(c));
        ASSERT_GT(letters_.size(), 100u);
    }

    // An edit command over everything: the selection by select-all and
    // Enter, then the points and answers typed.
    void edit_all(int id, std::initializer_list<const char*> typed) {
        command(id);
        ASSERT_NE(cur_cmd, 0);
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        for (const char* t : typed) type(t);
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
    }

    // The edit; the map it puts the sign through, and whether the sign as
    // drawn stays beside it (a copy).
    void apply(const std::string& name, Map* m, bool* copy) {
        *copy = false;
        const Map hair = Map::shift(0, 0.001);
        if (name == "move") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            *m = hair;
        } else if (name == "copy") {
            edit_all(ID_EDIT_COPY_SINGLE, {"0,0", "180,0"});
            *m = Map::shift(180, 0);
            *copy = true;
        } else if (name == "rotate") {
            edit_all(ID_EDIT_ROTATE, {"90,45", "30", ""});
            *m = Map::turn(DPT{90, 45}, 30);
        } else if (name == "mirror") {
            edit_all(ID_EDIT_MIRROR, {"90,0", "90,100", ""});
            *m = Map::reflect(DPT{90, 0}, DPT{90, 100});
        } else if (name == "scale") {
            edit_all(ID_EDIT_SCALE_SAME, {"10,10", "1.5"});
            *m = Map::scale(DPT{10, 10}, 1.5);
        } else if (name == "undo a move") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            command(ID_EDIT_UNDO);
            *m = Map{};
        } else if (name == "redo") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            command(ID_EDIT_UNDO);
            command(ID_EDIT_REDO);
            *m = hair;
        } else if (name == "open then move") {
            g_file_type = 1;
            g_file_path = home_path_ + "/開幕 sign.WRD";
            view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
                *type = g_file_type;
                *path = g_file_path;
                return 1;
            };
            view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
                *type = g_file_type;
                *path = g_file_path;
                return 1;
            };
            command(ID_FILE_SAVE_AS);
            ASSERT_TRUE(fs::exists(g_file_path));
            // Opened in the program started again: a drawing opened is
            // added to the one on the screen.
            stop();
            start();
            if (!startup_done) app_idle(0);
            settle();
            view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
                *type = g_file_type;
                *path = g_file_path;
                return 1;
            };
            command(ID_FILE_OPEN);
            ASSERT_EQ(characters().size(), 8u);
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            *m = hair;
        } else {
            FAIL() << name;
        }
        ASSERT_EQ(characters().size(), *copy ? 16u : 8u);
    }

    oracle::Boundary oval_, letters_;
};

}  // namespace

TEST_P(SignAfterEdits, PocketsContourAndEngravingKeepTheLetters) {
    draw_sign();
    ASSERT_FALSE(HasFailure());
    Map m;
    bool copy = false;
    apply(GetParam().name, &m, &copy);
    ASSERT_FALSE(HasFailure());

    // Where the sign stands now, by the test's own reckoning.
    oracle::Boundary letters = mapped(letters_, m), all = mapped(oval_, m);
    if (copy) {
        oracle::append(letters, letters_);
        oracle::append(all, oval_);
    }
    oracle::append(all, letters);
    const oracle::Distance to_all(all);
    // The letters' curves are read as arcs within the fit tolerance (0.015
    // mm) by the test and by the pockets, each its own way, and the sign is
    // scaled by up to 1.5 after the test read them: a cut may come that much
    // nearer the outlines the test holds.  Cutting through a letter comes 0.
    const double r = tool_radius(cur_tool), tol = 1e-3, fit = 0.03;
    ASSERT_GT(r, 0.1);

    const struct {
        const char* name;
        int id;
    } clearing[] = {{"ring pocket", ID_MVCUT_ISLAND}, {"zigzag pocket", ID_MVCUT_POCKET}, {"contour cut", ID_MVCUT_CONTOUR}};
    for (const auto& c : clearing) {
        SCOPED_TRACE(c.name);
        const size_t before = cutting_count();
        for (const std::string& said : cut_all(c.id))
            EXPECT_EQ(said.find("沒有圖形資料"), std::string::npos) << said;
        const oracle::Boundary moves = cutting_pieces(before);
        ASSERT_GT(moves.size(), 10u) << "the cut is made";
        double length = 0;
        for (const oracle::Piece& p : moves) length += oracle::piece_length(p);
        EXPECT_GT(length, 100);
        DPT where{};
        const double d = nearest(to_all, moves, 2 * r, &where);
        EXPECT_GE(d, r - fit) << "a cut " << d << " from a letter or the oval, near " << where.x << "," << where.y;
    }

    // The engraving runs on the outlines, every one of them.
    const size_t before = cutting_count();
    cut_all(ID_MVCUT_SINGLE);
    const oracle::Boundary moves = cutting_pieces(before);
    ASSERT_GT(moves.size(), 100u);
    double off = 0;
    for (const DPT& q : oracle::densify(moves, 0.05)) off = std::max(off, to_all(q, 1.0));
    EXPECT_LT(off, fit) << "the engraving strays from the outlines";

    // The whole job through the real G-code post, read back: every point
    // the program cuts lies on an outline (the engraving) or keeps the tool
    // radius from all of them, to the post's rounding.
    const DPT3 origin = prog_origin;
    const double safe_z = z_rapid, deepest = std::min(z_cut_depth, z_work_plane);
    std::string program;
    ASSERT_TRUE(post_to_file(home_path_ + "/SIGN.NC", &program));
    if (const char* dump = std::getenv("MV_DUMP_DIR")) {
        std::string name = GetParam().name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::ofstream(std::string(dump) + "/sign_" + name + ".nc") << program;
    }
    nctrace::NcRetrace trace(safe_z, deepest, origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    EXPECT_GT(trace.cuts, 100);
    int bad = 0;
    for (const nctrace::Piece& p : trace.cut) {
        const int n = std::max(1, static_cast<int>(std::ceil(p.length() / 0.02)));
        for (int i = 0; i <= n; ++i) {
            const DPT q = p.at(static_cast<double>(i) / n);
            const double d = to_all(q, r);
            if (d > fit && d < r - fit && bad++ < 3)
                ADD_FAILURE() << "the program cuts " << d << " from an outline at " << q.x << "," << q.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachEdit, SignAfterEdits, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<Edit>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Letters of the single-line font are strokes, not outlines: a pocket or a
// contour cut of a sign holding them cannot keep them as islands.  Each
// says so and cuts nothing, rather than clearing the frame through the
// letters as if they were not there; the engraving cuts the strokes.
TEST_F(SignFrame, LettersWithoutOutlinesAreSaidNotCutThrough) {
    int single = -1;
    for (int i = 0; i < en_font_catalog.GetCount(); ++i)
        if (std::string(en_font_catalog.GetDisplayName(i)) == "MV Single Line") single = i;
    ASSERT_GE(single, 0);
    en_font_catalog.Select(single);
    command(ID_DRAW_ELLIPSE);
    type("10,10");
    type("170,80");
    if (cur_cmd) key(Qt::Key_Escape);
    text_height = 14;
    text_width = 14;
    command(ID_TEXT_DTEXT);
    type("35,38");
    type_on_view(view_, "SIGN 2026");
    key(Qt::Key_Escape);
    ASSERT_EQ(characters().size(), 8u);

    for (int id : {ID_MVCUT_ISLAND, ID_MVCUT_POCKET, ID_MVCUT_CONTOUR}) {
        SCOPED_TRACE(id);
        const size_t before = cutting_count();
        const std::vector<std::string> said = cut_all(id);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("有字元讀不出封閉的外框"), std::string::npos) << said[0];
        EXPECT_EQ(cutting_count(), before) << "nothing is cut";
    }
    const size_t before = cutting_count();
    EXPECT_TRUE(cut_all(ID_MVCUT_SINGLE).empty());
    EXPECT_GT(cutting_count(), before + 20) << "the strokes are engraved";
}
