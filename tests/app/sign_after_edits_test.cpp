// The operator's everyday sign in the started program: the ellipse command's
// oval by its box (10,10)-(170,80) and the text 「開幕誌慶 2026」 typed at
// (35,38), 14 x 14 mm, Chinese in MV Ming.  The sign is changed by one of
// the edits an operator makes (moved a hair, copied, turned, mirrored,
// scaled, a move undone, a move undone and redone, saved, opened again and
// moved; moved, copied and scaled on the position frame; a character
// dragged by its grip; copied in a rectangular and a circular array; given
// another colour from the Edit menu and from the attribute bar, another
// layer, a fill;
// and changed by the text commands: stacked in a column, mirrored left to
// right and top to bottom, read backwards, laid out again on a line,
// fitted between two points, spaced wider, its tail moved, a character
// typed over, its characters made smaller), each through its command and
// the real dispatcher, then pocketed in rings, pocketed by zigzag, cut
// along its contours and engraved, each by select-all and Enter with the
// tool the dialog opens on.
//
// The letters and the oval the cuts are measured against are the test's
// own: the glyphs' members and the oval's segments as drawn, kept before
// the edit, carried through the edit's map as the test works it out from
// the points it typed, and then placed and their curves made arcs as the
// cut paths are handed them.  Where a text command lays the characters out
// anew, the letters are placed by where the characters stand after it,
// each by its own position, scales, slant and angle.  Every cutting move of
// a pocket or a contour cut keeps at least the tool radius from every
// letter's outline and from the oval (measured exactly, piece against
// piece); an engraving runs on the outlines.  The whole job is then written
// through the real G-code post and read back.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QComboBox>

#include "app/layerpick.h"
#include "app/viewcmds.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "tests/app/sign_model.h"
#include "text/textcfg.h"
#include "toolpath/tooltable.h"
#include "view/mapping.h"
#include "view/render.h"

namespace fs = std::filesystem;
using namespace signtest;

namespace {

int g_file_type = 1;
std::string g_file_path;

struct Edit {
    const char* name;
    // The oval's box: a column of the text needs a taller one.
    const char* lo = "10,10";
    const char* hi = "170,80";
};
const Edit kEdits[] = {{"move"},
                       {"copy"},
                       {"rotate"},
                       {"mirror"},
                       {"scale"},
                       {"undo a move"},
                       {"redo"},
                       {"open then move"},
                       {"position move"},
                       {"position copy"},
                       {"position grip scale"},
                       {"grip drag"},
                       {"rectangular array"},
                       {"circular array"},
                       {"change colour"},
                       {"change layer"},
                       {"attribute bar colour"},
                       {"fill colour"},
                       {"reset vertical", "0,-140", "180,80"},
                       {"reverse horizontally"},
                       {"reverse vertically"},
                       {"string in reverse order"},
                       {"reset horizontal"},
                       {"align fit"},
                       {"spacing"},
                       {"move string"},
                       {"change a character"},
                       {"character size"}};

// What an edit did to the sign, by the test's own reckoning: the map the
// oval went through and the one the letters went through; whether the sign
// as drawn stays beside it (a copy); whether the characters were laid out
// anew, so that the letters are placed where the characters stand.
struct Outcome {
    Map oval, letters;
    bool copy = false;
    bool laid_out = false;
    void both(const Map& m) { oval = letters = m; }
};

class SignAfterEdits : public SignFrame, public ::testing::WithParamInterface<Edit> {
protected:
    void TearDown() override {
        view_cmd_dialogs().ask_open_path = nullptr;
        view_cmd_dialogs().ask_save_path = nullptr;
        SignFrame::TearDown();
    }

    // The sign: the oval, then the text.  Its outlines as drawn.
    void draw_sign(const Edit& edit) {
        ASSERT_NO_FATAL_FAILURE(draw_oval(edit.lo, edit.hi));
        oval_entity_ = draw_list.last;
        oval_.clear();
        add_drawn(oval_, draw_list.last, Map{});
        ASSERT_GT(read_drawn(oval_).size(), 3u);

        ASSERT_NO_FATAL_FAILURE(type_lettering("開幕誌慶 2026"));
        const std::vector<INSERT*> chars = characters();
        ASSERT_EQ(chars.size(), 8u);
        letters_ = letters_now();
        ASSERT_GT(read_drawn(letters_).size(), 100u);
    }

    // The letters where the characters stand now.
    static DrawnShapes letters_now() {
        DrawnShapes out;
        for (const INSERT* c : characters()) {
            const DrawnShapes one = drawn_of(c);
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }

    // An edit or text command over everything: the selection by select-all
    // and Enter, then the points and answers typed, then the command ended.
    void edit_all(int id, std::initializer_list<const char*> typed = {}) {
        command(id);
        ASSERT_NE(cur_cmd, 0);
        command(ID_SELECT_ALL);
        key(Qt::Key_Return);
        for (const char* t : typed) type(t);
        if (cur_cmd) key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
    }

    // The view brought close to the sign, so that a click lands within a
    // pick's reach of what it aims at.
    void show_sign() {
        set_view_window(-10, -20, 200, 120);
        view_->invalidate();
        settle();
    }
    // A point on the outline of a character, where a click picks it.
    static DPT ink_of(const INSERT* c) { return read_drawn(drawn_of(c)).front().a; }
    // Everything picked with no command running: a selection window from
    // the lower left to the upper right of the sign, by two clicks.
    void pick_all_idle() {
        ASSERT_EQ(cur_cmd, 0);
        show_sign();
        click(DPT{4, 4});
        click(DPT{176, 86});
        ASSERT_EQ(cur_cmd, 0);
        ASSERT_EQ(oval_entity_->flags & EF_SEL_MASK, 1u) << "the oval picked";
        for (const INSERT* c : characters()) ASSERT_EQ(c->flags & EF_SEL_MASK, 1u) << "picked";
    }
    // The box of the characters' drawn extents.
    static void text_box(double box[4]) {
        box[0] = box[1] = 1e30;
        box[2] = box[3] = -1e30;
        for (const INSERT* c : characters()) {
            box[0] = std::min<double>(box[0], c->box[0]);
            box[1] = std::min<double>(box[1], c->box[1]);
            box[2] = std::max<double>(box[2], c->box[2]);
            box[3] = std::max<double>(box[3], c->box[3]);
        }
    }
    static std::vector<DPT> bases() {
        std::vector<DPT> v;
        for (const INSERT* c : characters()) v.push_back(DPT{c->x, c->y});
        return v;
    }
    static std::vector<unsigned> codes() {
        std::vector<unsigned> v;
        for (const INSERT* c : characters()) v.push_back(c->code);
        return v;
    }

    // The edit, and what it did to the sign.
    void apply(const std::string& name, Outcome* o) {
        const Map hair = Map::shift(0, 0.001);
        const std::vector<DPT> was = bases();
        if (name == "move") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            o->both(hair);
        } else if (name == "copy") {
            edit_all(ID_EDIT_COPY_SINGLE, {"0,0", "180,0"});
            o->both(Map::shift(180, 0));
            o->copy = true;
        } else if (name == "rotate") {
            edit_all(ID_EDIT_ROTATE, {"90,45", "30", ""});
            o->both(Map::turn(DPT{90, 45}, 30));
        } else if (name == "mirror") {
            edit_all(ID_EDIT_MIRROR, {"90,0", "90,100", ""});
            o->both(Map::reflect(DPT{90, 0}, DPT{90, 100}));
        } else if (name == "scale") {
            edit_all(ID_EDIT_SCALE_SAME, {"10,10", "1.5"});
            o->both(Map::scale(DPT{10, 10}, 1.5));
        } else if (name == "undo a move") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            command(ID_EDIT_UNDO);
        } else if (name == "redo") {
            edit_all(ID_EDIT_MOVE, {"0,0", "0,0.001"});
            command(ID_EDIT_UNDO);
            command(ID_EDIT_REDO);
            o->both(hair);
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
            o->both(hair);
        } else if (name == "position move") {
            // A point on the frame's lower side, its new place, and Enter:
            // the old shapes go.
            edit_all(ID_EDIT_POSITION, {"50,10", "53,12", ""});
            o->both(Map::shift(3, 2));
        } else if (name == "position copy") {
            edit_all(ID_EDIT_POSITION, {"50,10", "230,10", "N"});
            o->both(Map::shift(180, 0));
            o->copy = true;
        } else if (name == "position grip scale") {
            // The right side's middle grip dragged 20 further right: the
            // sides keep their proportions about the lower left corner.
            edit_all(ID_EDIT_POSITION, {"170,45", "190,45"});
            o->both(Map::scale(DPT{10, 10}, 1.125));
        } else if (name == "grip drag") {
            // The first character by the grip at its base point, dropped
            // 3 mm lower.
            pick_all_idle();
            ASSERT_FALSE(HasFailure());
            click(was[0]);
            click(DPT{was[0].x, was[0].y - 3});
            if (cur_cmd) key(Qt::Key_Escape);
            const std::vector<DPT> now = bases();
            ASSERT_EQ(now.size(), was.size());
            EXPECT_NEAR(now[0].x, was[0].x, 0.5);
            EXPECT_NEAR(now[0].y, was[0].y - 3, 0.5);
            for (size_t i = 1; i < now.size(); ++i) EXPECT_EQ(now[i].y, was[i].y) << i;
            o->laid_out = true;
        } else if (name == "rectangular array") {
            // Two rows, one column, 100 apart.
            edit_all(ID_EDIT_COPY_ARRAY, {"2", "1", "100", "0"});
            o->both(Map::shift(0, 100));
            o->copy = true;
        } else if (name == "circular array") {
            // Two about (90,100), the copy turned half round with its
            // characters.
            edit_all(ID_EDIT_COPY_POLAR, {"90,100", "2", "180", ""});
            o->both(Map::turn(DPT{90, 100}, 180));
            o->copy = true;
        } else if (name == "change colour") {
            ModalGuard hook([](QDialog& d) {
                if (d.objectName() != "134") return d.result();
                dlg_ctl<QLineEdit>(&d, 1077)->setText("3");
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            edit_all(ID_EDIT_CHANGE_COLOR, {});
            for (const INSERT* c : characters()) EXPECT_EQ(c->color, 3);
        } else if (name == "change layer") {
            // A layer of the sign's own, chosen in the layer picker.
            layer_table.Add("SIGN", LAYER_ON, 3, 0);
            const int sign = layer_table.Find("SIGN");
            ASSERT_GT(sign, 0);
            ModalGuard hook([](QDialog& d) {
                auto* pick = dynamic_cast<CLayerPickDlg*>(&d);
                if (!pick) return d.result();
                pick->sel_row = pick->layers.Find("SIGN");
                pick->accept();
                return pick->result();
            });
            edit_all(ID_EDIT_CHANGE_LAYER, {});
            for (const INSERT* c : characters()) EXPECT_EQ(c->layer, sign);
            EXPECT_EQ(oval_entity_->layer, sign);
        } else if (name == "attribute bar colour") {
            pick_all_idle();
            ASSERT_FALSE(HasFailure());
            auto* colour = frame_->findChild<QComboBox*>("1036");
            ASSERT_NE(colour, nullptr);
            emit colour->activated(4);
            settle();
            if (cur_cmd) key(Qt::Key_Escape);
            for (const INSERT* c : characters()) EXPECT_EQ(c->color, 3);
        } else if (name == "fill colour") {
            // Filled as their outlines, shown filled.
            ModalGuard hook([](QDialog& d) {
                if (d.objectName() != "332") return d.result();
                dlg_ctl<QRadioButton>(&d, 1257)->click();
                dlg_ctl<QPushButton>(&d, 1)->click();
                return d.result();
            });
            edit_all(ID_EDIT_CHANGE_FILLCOLOR, {});
            for (const INSERT* c : characters()) EXPECT_EQ(c->fill, -2);
            if (!fill_display) command(ID_PAINT_MODE);
            ASSERT_EQ(fill_display, 1);
            settle();
        } else if (name == "reset vertical") {
            edit_all(ID_SHAPE_VERT_ALIGN);
            const std::vector<DPT> now = bases();
            for (size_t i = 1; i < now.size(); ++i) {
                EXPECT_EQ(now[i].x, now[0].x) << i;
                EXPECT_LT(now[i].y, now[i - 1].y) << i;
            }
            o->laid_out = true;
        } else if (name == "reverse horizontally") {
            edit_all(ID_SHAPE_REVERSE_HOR);
            o->both(Map::reflect(DPT{90, 0}, DPT{90, 100}));
        } else if (name == "reverse vertically") {
            edit_all(ID_SHAPE_REVERSE_VERT);
            o->both(Map::reflect(DPT{0, 45}, DPT{100, 45}));
        } else if (name == "string in reverse order") {
            const std::vector<unsigned> before = codes();
            edit_all(ID_SHAPE_REVERSE_STRING);
            EXPECT_EQ(codes(), std::vector<unsigned>(before.rbegin(), before.rend()));
            o->laid_out = true;
        } else if (name == "reset horizontal") {
            edit_all(ID_SHAPE_RESET);
            o->laid_out = true;
        } else if (name == "align fit") {
            // Fitted between x 25 and 160: wider than the line, so the gaps
            // open and the glyphs keep their size.
            edit_all(ID_SHAPE_SPOS, {"F", "25,40", "160,40"});
            double box[4];
            text_box(box);
            EXPECT_NEAR(box[0], 25, 0.01);
            EXPECT_NEAR(box[2], 160, 0.01);
            o->laid_out = true;
        } else if (name == "spacing") {
            // The right side's middle grip of the text's box dragged 15
            // further right: the characters spread, the glyphs keep their
            // size.
            double box[4];
            text_box(box);
            const std::string grip = std::to_string(box[2]) + "," + std::to_string((box[1] + box[3]) / 2);
            const std::string to = std::to_string(box[2] + 15) + "," + std::to_string((box[1] + box[3]) / 2);
            edit_all(ID_SHAPE_SPACING, {grip.c_str(), to.c_str()});
            double now[4];
            text_box(now);
            EXPECT_NEAR(now[2], box[2] + 15, 0.05);
            o->laid_out = true;
        } else if (name == "move string") {
            // The "2026" picked by its first digit, moved 2 right and 3 down.
            const std::vector<INSERT*> chars = characters();
            command(ID_SHAPE_MOVE_STRING);
            ASSERT_NE(cur_cmd, 0);
            show_sign();
            click(ink_of(chars[4]));
            key(Qt::Key_Return);
            type("0,0");
            type("2,-3");
            if (cur_cmd) key(Qt::Key_Escape);
            ASSERT_EQ(cur_cmd, 0);
            const std::vector<DPT> now = bases();
            for (size_t i = 0; i < now.size(); ++i) {
                EXPECT_NEAR(now[i].x, was[i].x + (i >= 4 ? 2 : 0), 1e-9) << i;
                EXPECT_NEAR(now[i].y, was[i].y - (i >= 4 ? 3 : 0), 1e-9) << i;
            }
            o->laid_out = true;
        } else if (name == "change a character") {
            // 誌 picked and 賀 typed over it.
            const std::vector<INSERT*> chars = characters();
            const unsigned before = chars[2]->code;
            command(ID_SHAPE_WORD);
            ASSERT_NE(cur_cmd, 0);
            show_sign();
            click(ink_of(chars[2]));
            type_on_view(view_, "賀");
            settle();
            if (cur_cmd) key(Qt::Key_Escape);
            ASSERT_EQ(cur_cmd, 0);
            ASSERT_EQ(characters().size(), 8u);
            EXPECT_NE(characters()[2]->code, before);
            EXPECT_EQ(big5_to_utf8(std::string{static_cast<char>(characters()[2]->code >> 8),
                                               static_cast<char>(characters()[2]->code & 0xFF)}),
                      "賀");
            o->laid_out = true;
        } else if (name == "character size") {
            // Every character's box 12 x 12, by a point typed 12 across and
            // 12 up from the reference character.
            edit_all(ID_SHAPE_SIZE_DEFINE, {"@12,12"});
            for (const INSERT* c : characters()) {
                EXPECT_NEAR(std::fabs(c->xscale), std::fabs(c->yscale), 1e-5) << c->code;
                if (c->code >= 0xA140) EXPECT_NEAR(std::fabs(c->yscale), 12, 1e-5) << c->code;
            }
            o->laid_out = true;
        } else {
            FAIL() << name;
        }
        ASSERT_EQ(characters().size(), o->copy ? 16u : 8u);
    }

    DrawnShapes oval_, letters_;
    ENODE* oval_entity_ = nullptr;
};

}  // namespace

TEST_P(SignAfterEdits, PocketsContourAndEngravingKeepTheLetters) {
    draw_sign(GetParam());
    ASSERT_FALSE(HasFailure());
    Outcome o;
    apply(GetParam().name, &o);
    ASSERT_FALSE(HasFailure());

    // Where the sign stands now, by the test's own reckoning.
    DrawnShapes drawn = carried(oval_, o.oval);
    const DrawnShapes letters = o.laid_out ? letters_now() : carried(letters_, o.letters);
    drawn.insert(drawn.end(), letters.begin(), letters.end());
    if (o.copy) {
        drawn.insert(drawn.end(), oval_.begin(), oval_.end());
        if (!o.laid_out) drawn.insert(drawn.end(), letters_.begin(), letters_.end());
    }
    const oracle::Distance to_all(read_drawn(drawn));
    // The letters are read as the cut paths are handed them: the pockets
    // and the contour cut keep the tool radius from them and the engraving
    // runs on them, to a hair.  The G-code post fits the engraving's curves
    // with arcs its own way, which may come within the fit tolerance (0.015
    // mm on a glyph of the sign's size, in proportion to its scale) of the
    // outlines as read here.  Cutting through a letter comes 0.
    const double k = std::sqrt(std::fabs(o.letters.a * o.letters.d - o.letters.b * o.letters.c));
    const double r = tool_radius(cur_tool), hair = 1e-3, fit = 0.02 * k;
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
        EXPECT_GE(d, r - hair) << "a cut " << d << " from a letter or the oval, near " << where.x << ","
                               << where.y;
    }

    // The engraving runs on the outlines, every one of them.
    const size_t before = cutting_count();
    cut_all(ID_MVCUT_SINGLE);
    const oracle::Boundary moves = cutting_pieces(before);
    ASSERT_GT(moves.size(), 100u);
    double off = 0;
    for (const DPT& q : oracle::densify(moves, 0.05)) off = std::max(off, to_all(q, 1.0));
    EXPECT_LT(off, hair) << "the engraving strays from the outlines";

    // The whole job through the real G-code post, read back: every point
    // the program cuts lies on an outline (the engraving) or keeps the tool
    // radius from all of them, within the fit.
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

// The sign exploded to edit its letters, then engraved: select-all and
// Enter for the explode command, then for the engraving.  The space of
// 「開幕誌慶 2026」 leaves nothing in the drawing, and neither the cut path
// nor the program written through the real G-code post goes down or cuts
// anywhere off the letters and the oval.
TEST_F(SignFrame, AnExplodedSignIsEngravedWithNoMoveAtTheSpace) {
    command(ID_DRAW_ELLIPSE);
    type("10,10");
    type("170,80");
    if (cur_cmd) key(Qt::Key_Escape);
    ASSERT_EQ(draw_list.last->type, ET_PLINE);
    DrawnShapes drawn;
    add_drawn(drawn, draw_list.last, Map{});
    text_height = 14;
    text_width = 14;
    command(ID_TEXT_DTEXT);
    type("35,38");
    type_on_view(view_, "開幕誌慶 2026");
    key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);
    const std::vector<INSERT*> chars = characters();
    ASSERT_EQ(chars.size(), 8u);
    for (const INSERT* c : chars) {
        const DrawnShapes one = drawn_of(c);
        drawn.insert(drawn.end(), one.begin(), one.end());
    }
    // The space: between the ink of 慶 and of 2.
    const double gap0 = chars[3]->box[2], gap1 = chars[4]->box[0];
    ASSERT_LT(gap0 + 1, gap1);

    command(ID_EDIT_EXPLODE);
    ASSERT_EQ(cur_cmd, ID_EDIT_EXPLODE);
    command(ID_SELECT_ALL);
    key(Qt::Key_Return);
    if (cur_cmd) key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);
    ASSERT_TRUE(characters().empty()) << "the text is exploded";
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_NE(e->type, ET_POINT) << "a point left by the space";

    const oracle::Distance to_all(read_drawn(drawn));
    const double hair = 1e-3;
    const size_t before = cutting_count();
    EXPECT_TRUE(cut_all(ID_MVCUT_SINGLE).empty());
    const std::vector<nctrace::Piece> path = nctrace::computed_path(cut_list);
    ASSERT_GT(path.size(), before + 100);
    for (size_t k = before; k < path.size(); ++k) {
        const DPT q = path[k].at(0.5);
        EXPECT_NE(path[k].kind, nctrace::Piece::kPoint) << "a hole at " << q.x << "," << q.y;
        EXPECT_LT(to_all(q, 1.0), hair) << "a cut off the outlines at " << q.x << "," << q.y;
    }

    std::string program;
    ASSERT_TRUE(post_to_file(home_path_ + "/SIGN.NC", &program));
    nctrace::NcRetrace trace(z_rapid, std::min(z_cut_depth, z_work_plane), prog_origin);
    trace.run(program);
    for (const std::string& f : trace.faults) ADD_FAILURE() << f;
    EXPECT_GT(trace.cuts, 100);
    // The post fits the curves with arcs within its tolerance.
    const double fit = 0.02;
    for (const DPT3& p : trace.plunges) {
        EXPECT_LT(to_all(DPT{p.x, p.y}, 1.0), fit) << "the program goes down at " << p.x << "," << p.y;
        EXPECT_FALSE(p.x > gap0 && p.x < gap1 && p.y > 30 && p.y < 60) << "down at the space";
    }
    for (const nctrace::Piece& p : trace.cut)
        for (double t : {0.0, 0.5, 1.0}) {
            const DPT q = p.at(t);
            EXPECT_LT(to_all(q, 1.0), fit) << "the program cuts off the outlines at " << q.x << "," << q.y;
        }
}
