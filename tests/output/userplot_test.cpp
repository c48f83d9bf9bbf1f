// The user plotter definition file: items, value syntax and escapes, the
// rules applied after the last line, the title, and the measure-media rule
// that depends on it.
#include "output/userplot.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "output/outcfg.h"
#include "platform/reset.h"

namespace {

// Writes small definition files into a temporary folder of its own, has them read, and checks the
// results the reader leaves in globals. read_user_plotter fills user_plotter and can change
// plot_model, while the title and force-command readers hand their text back through a pointer.
// The measure-media answer depends on the last file read together with cur_port and plot_model, so
// a file is read first and the check comes after. Because these globals are shared, they are reset
// before and after each test.
class UserPlot : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/userplot-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the file has to go first.
        unlink(path().c_str());
        rmdir(dir_.c_str());
        reset_all_globals();
    }
    std::string path() const { return dir_ + "/TVIX-PLT.DRV"; }
    std::string write(const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. Truncating lets each case replace the file of the one
        // before.
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;
        return path();
    }
    std::string dir_;
};

// The title is what stands between the second and third slash, without its leading blanks: here
// "My Cutter 2 ".
const std::string kHead = "ZEMRAK-UNIVERSAL-PLOT / 1.0 / My Cutter 2 / extra\r\n";

TEST_F(UserPlot, ItemsOfDefinitionFiles) {
    struct Case {
        const char* what;
        std::string body;  // after the marker line
        std::function<void(const UserPlotter&)> check;
    };
    // The doubled backslashes are C++ spelling: the file holds \015, which is octal for 13, a CR.
    // Numbers are accepted with or without quotes, but a text without quotes stays empty. The
    // globals are not reset between cases, so order matters: the bare pen up follows a case that
    // set item 12 to "PU;" and so also shows that a new read drops old values.
    const Case cases[] = {
        {"quoted pen up", "(12) pen up : \"PU;\"\n", [](auto& u) { EXPECT_EQ(u.text[12], "PU;"); }},
        {"bare pen up leaves it empty", "(12) pen up : PU;\n", [](auto& u) { EXPECT_EQ(u.text[12], ""); }},
        {"octal 015 is one CR", "(21) end : \"\\015\"\n", [](auto& u) { EXPECT_EQ(u.text[21], "\r"); }},
        {"backslash r is the letter r", "(21) end : \"\\r\"\n", [](auto& u) { EXPECT_EQ(u.text[21], "r"); }},
        {"hex escapes, blanks and commas kept", "(1) init : \"\\x1b.@;\\X0D, IN;\"\n",
         [](auto& u) { EXPECT_EQ(u.text[1], "\x1b.@;\r, IN;"); }},
        {"steps 0 give 40", "(100) steps : 0\n", [](auto& u) { EXPECT_EQ(u.steps_per_mm, 40); }},
        {"steps 39.37", "(100) steps : \"39.37\"\n", [](auto& u) { EXPECT_EQ(u.steps_per_mm, 39.37); }},
        {"item 203 without 202 is cleared", "(203) curves : 1\n",
         [](auto& u) {
             // Item 203 was given as 1 but falls back to 0, because without item 202 the arc mode
             // is 0.
             EXPECT_EQ(u.curve_arcs, 0);
             EXPECT_EQ(u.arc_mode, 0);
         }},
        {"item 203 with 202 stays", "(202) arcs : 1\n(203) curves : 1\n",
         [](auto& u) {
             EXPECT_EQ(u.curve_arcs, 1);
             EXPECT_EQ(u.arc_mode, 1);
         }},
        {"202 = 1 with item 18 moves it into 17", "(17) arc : \"AA\"\n(18) arc3 : \"AT\"\n(202) arcs : 1\n",
         [](auto& u) {
             // The text of item 18 replaces the "AA" of item 17, and the arc mode goes from the
             // given 1 to 2.
             EXPECT_EQ(u.text[17], "AT");
             EXPECT_EQ(u.arc_mode, 2);
         }},
        {"(END) stops the definitions", "(12) : \"PU;\"\n(END)\n(13) : \"PD;\"\n",
         [](auto& u) {
             EXPECT_EQ(u.text[12], "PU;");
             EXPECT_EQ(u.text[13], "");
         }},
        {"code digits after a blank or outside do not count", "( 12) : \"A\"\n13 no code : \"B\"\n(13 4) : \"C\"\n",
         [](auto& u) {
             // The blank before 12 voids that code, while "(13 4)" counts as 13 because the digits
             // end at the blank.
             EXPECT_EQ(u.text[12], "");
             EXPECT_EQ(u.text[13], "C");
         }},
        {"0/1 items are 1 only for 1; 210 keeps 2; 211 not below 0",
         "(200) rel : 1\n(201) q : 2\n(210) dlg : 2\n(211) pen : -3\n(600) r : 5000\n",
         [](auto& u) {
             EXPECT_EQ(u.relative, 1);
             EXPECT_EQ(u.answers_query, 0);
             EXPECT_EQ(u.setup_dialog, 2);
             EXPECT_EQ(u.start_pen, 0);
             EXPECT_EQ(u.max_arc_radius, 5000);
         }},
        {"no item 200 leaves the model undefined", "(12) : \"PU;\"\n", [](auto& u) { EXPECT_EQ(u.relative, -1); }},
        {"page advance with one %d", "(5) adv : \"PG%d;\"\n", [](auto& u) { EXPECT_EQ(u.text[5], "PG%d;"); }},
        {"page advance with another conversion is empty", "(5) adv : \"PG%s%d;\"\n",
         [](auto& u) { EXPECT_EQ(u.text[5], ""); }},
        {"page advance with two conversions is empty", "(5) adv : \"%d,%ld\"\n",
         [](auto& u) { EXPECT_EQ(u.text[5], ""); }},
        {"driver library keeps only its name", "(50) lib : \"/usr/lib/../evil/CutDrv.so\"\n",
         [](auto& u) { EXPECT_EQ(u.text[50], "CutDrv.so"); }},
        {"a line longer than 159 characters goes on as a line of its own",
         "(12) : \"" + std::string(160, 'x') + "\"\n(13) : \"PD;\"\n",
         [](auto& u) {
             // The opening (12) : " takes 8 of the 159 characters, which leaves 151 of the 160 x.
             // The other 9 and the closing quote form a line without a code, and item 13 is still
             // read.
             EXPECT_EQ(u.text[12], std::string(151, 'x'));
             EXPECT_EQ(u.text[13], "PD;");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed read turns model 10 into 0, so finding 10 again afterwards shows that a good
        // read leaves the model alone.
        plot_model = 10;
        ASSERT_EQ(read_user_plotter(write(kHead + c.body)), 0);
        EXPECT_EQ(user_plotter.title, "My Cutter 2 ");  // trailing blanks stay
        EXPECT_EQ(plot_model, 10);
        c.check(user_plotter);
    }
}

TEST_F(UserPlot, FilesWithoutTheMarker) {
    const std::string bodies[] = {"PLOT\n(12) : \"PU;\"\n", ""};
    for (const std::string& body : bodies) {
        // A good file is read first, so the empty text and title below prove that the failed read
        // cleared them.
        ASSERT_EQ(read_user_plotter(write(kHead + "(12) : \"PU;\"\n")), 0);
        plot_model = 10;
        EXPECT_EQ(read_user_plotter(write(body)), -1);
        EXPECT_EQ(user_plotter.text[12], "");
        EXPECT_EQ(user_plotter.title, "");
        EXPECT_EQ(plot_model, 0);
    }
    plot_model = 10;
    EXPECT_EQ(read_user_plotter(dir_ + "/missing.drv"), -1);
    EXPECT_EQ(plot_model, 0);
    // Only the user plotter's model, 10, is dropped on failure; another model such as 3 stays
    // selected.
    plot_model = 3;
    EXPECT_EQ(read_user_plotter(dir_ + "/missing.drv"), -1);
    EXPECT_EQ(plot_model, 3);
}

TEST_F(UserPlot, TitlesAndForceCommand) {
    const struct {
        const char* first;
        int found;
        const char* title;
    } titles[] = {
        {"ZEMRAK-UNIVERSAL-PLOT / 1.0 /   Vinyl 60 / x", 1, "Vinyl 60 "},
        {"ZEMRAK-UNIVERSAL-PLOT / 1.0 / no third slash", 1, ""},
        {"x/y/ZEMRAK-UNIVERSAL-PLOT/", 1, "ZEMRAK-UNIVERSAL-PLOT"},
        {"a/b/0123456789012345678901234567890123456789/", 0, ""},
    };
    for (const auto& t : titles) {
        std::string title = "unchanged";
        std::string first = t.first;
        if (!t.found) first += " (no marker)";
        EXPECT_EQ(read_plotter_title(write(first + "\n"), &title), t.found) << t.first;
        // Without the marker only the result 0 is checked, not what the title then holds.
        if (t.found) {
            EXPECT_EQ(title, t.title) << t.first;
        }
    }
    // A title of 40 characters is none.
    std::string title;
    // The result is still 1, since it tells whether the marker was found and not whether there is
    // a title.
    EXPECT_EQ(read_plotter_title(write("ZEMRAK-UNIVERSAL-PLOT/a/" + std::string(40, 't') + "/\n"), &title), 1);
    EXPECT_EQ(title, "");

    std::string force;
    EXPECT_EQ(read_plotter_force_cmd(write(kHead + "(30) force : \"FS\"\n"), &force), 1);
    EXPECT_EQ(force, "FS");
    // With a null pointer the call just tells whether a command exists. An unquoted value, an
    // empty one and a missing item all count as none.
    EXPECT_EQ(read_plotter_force_cmd(write(kHead + "(30) force : fs\n"), nullptr), 0);
    EXPECT_EQ(read_plotter_force_cmd(write(kHead + "(30) force : \"\"\n"), nullptr), 0);
    EXPECT_EQ(read_plotter_force_cmd(write(kHead), nullptr), 0);
}

TEST_F(UserPlot, FreeEmptiesTheTexts) {
    ASSERT_EQ(read_user_plotter(write(kHead + "(12) : \"PU;\"\n(16) : \"OH;\"\n")), 0);
    free_user_plotter();
    for (int code : {12, 16}) EXPECT_EQ(user_text(code), "");
    EXPECT_EQ(user_text(99), "");
}

TEST_F(UserPlot, MeasurePaperNeedsASerialPortOrAUsbCutterThatAnswers) {
    // Serial ports such as 100 need no query text. USB ports such as 300 and 331 need both model
    // 10 and a text in item 16: taking away either one turns the answer to false. Ports 200 and
    // 400 stay off even with both.
    const struct {
        int port, model;
        const char* query;
        bool on;
    } cases[] = {
        {100, 0, "", true},       {131, 7, "", true},      {102, 10, "OH;", true},
        {300, 10, "OH;", true},   {331, 10, "OH;", true},  {300, 10, "", false},
        {300, 3, "OH;", false},   {200, 10, "OH;", false}, {400, 10, "OH;", false},
        {999, 0, "", true},       {-7, 3, "", true},       {6, 10, "OH;", true},  // legacy 6 is USB001
    };
    for (const auto& c : cases) {
        // An empty query leaves item 16 out altogether; the header alone is still a valid file.
        std::string body = *c.query ? std::string("(16) q : \"") + c.query + "\"\n" : "";
        ASSERT_EQ(read_user_plotter(write(kHead + body)), 0);
        // Port and model are set after the read, which can itself change plot_model, so the row's
        // own values hold at the check.
        cur_port = c.port;
        plot_model = c.model;
        EXPECT_EQ(measure_paper_available(), c.on) << c.port << " model " << c.model << " " << c.query;
    }
}

}  // namespace
