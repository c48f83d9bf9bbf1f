// The template runner: post table sections run into NC lines written to a
// real file, with the modal memory, forced words, numbering, functions and
// if/else over the duplicate counter.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"

namespace {

// The word letters, number formats and motion codes the tests share. Keys 501, 502 and 508 are
// left out so that a test can set them in its body, and there is no key 113, so a tool number has
// no letter unless the body adds one.
const char* const kHead =
    "/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n"
    "(101)N: \"N\"\n(103)X: \"X\"\n(104)Y: \"Y\"\n(105)Z: \"Z\"\n(106)I: \"I\"\n(107)J: \"J\"\n"
    "(111)F: \"F\"\n(112)S: \"S\"\n(201)seq: \"4\"\n(203)coords: \"4.3\"\n(204)feeds: \"5.1\"\n(205)speed: \"5\"\n"
    "(206)tool: \"02\"\n(301)rapid: \"G00\"\n(302)line: \"G01\"\n(303)cw: \"G02\"\n(304)ccw: \"G03\"\n";

// Start, then job values, then run_template, then Output is the order the tests follow. Start
// resets the job and the run, so values set before it would be lost.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Loads the table (kHead + body), starts a job and opens the output.
    void Start(const std::string& body) {
        // Comes before the load because definition blocks in the table put their names into this
        // symbol table.
        symbol_table.Init();
        post_table.first_seq = 10;
        post_table.seq_step = 5;
        // A failed ASSERT here leaves Start only; the calling test goes on.
        ASSERT_EQ(load_post_table_bytes(kHead + body), POST_TABLE_OK) << post_table_error();
        post_job_reset();
        post_job_parse_formats();
        post_run_reset();
        // A new name for each Start, so a test that runs several tables does not read an earlier
        // program back.
        path_ = dir_.path().toStdString() + "/out" + std::to_string(++files_) + ".nc";
        ASSERT_EQ(open_post_output(1, path_.c_str()), 1);
    }
    // Closes the output; the file's bytes.
    std::string Output() {
        // The output is closed before the file is read, or lines still held back could be missing
        // from it.
        EXPECT_EQ(close_post_output(true), 0);
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sets where the next move goes. The current position follows when a template with the move
    // has run.
    void Move(double x, double y) { post_job.target.Set2(x, y); }

    QTemporaryDir dir_;
    std::string path_;
    int files_ = 0;
};

}  // namespace

TEST_F(RunnerTest, ModalCodesAndCoordinates) {
    // With key 501 = Y the second line drops the repeated G01, and with 502 = Y the unchanged Y 0
    // is not written. Setting either to N brings that part back on each line.
    const struct {
        const char* keys;
        const char* want;
    } cases[] = {
        {"(501)m: Y\n(502)c: Y\n", "G01X10.0\r\nX20.0\r\nG01X30.0\r\n"},
        {"(501)m: N\n(502)c: Y\n", "G01X10.0\r\nG01X20.0\r\nG01X30.0\r\n"},
        {"(501)m: Y\n(502)c: N\n", "G01X10.0Y0.0\r\nX20.0Y0.0\r\nG01X30.0Y0.0\r\n"},
    };
    for (const auto& c : cases) {
        Start(std::string(c.keys) + "(11)line: cutline x y\n(14)forced: #cutline x y\n");
        Move(10, 0);
        EXPECT_EQ(run_template(11), 0);
        Move(20, 0);
        EXPECT_EQ(run_template(11), 0);
        Move(30, 0);
        EXPECT_EQ(run_template(14), 0) << "#cutline writes the code again";
        EXPECT_EQ(Output(), c.want) << c.keys;
        EXPECT_EQ(post_job.cur.x, 30.0);
    }
}

TEST_F(RunnerTest, ForcedWordsNumberingAndEmptySections) {
    Start("(508)numbers: 1\n(1)start: $tool \"M6\"\n n \"G90\"\n $x\n \"G17\"\n(7)comments: ; nothing\n");
    // The reader refuses a table without key 103, so the X word can only be taken away after the
    // load.
    post_table.quoted.erase(103);  // no X word
    post_table.quoted.erase(113);
    post_job.tool = 7;
    Move(5, 0);
    EXPECT_EQ(run_template(1), 0);
    EXPECT_EQ(run_template(7), 0) << "a section of comments writes nothing";
    EXPECT_EQ(run_template(18), 0) << "a section that is not read writes nothing";
    // Format "02" turns tool 7 into 07. The numbered line gets N10 from first_seq, and the $x line
    // leaves no empty line behind.
    EXPECT_EQ(Output(), "07M6\r\nN10G90\r\nG17\r\n")
        << "$tool writes the bare number, $x with no X word writes nothing, n numbers the line";

    Start("(508)numbers: 2\n(1)start: n \"G90\"\n");
    EXPECT_EQ(run_template(1), 0);
    EXPECT_EQ(Output(), "G90\r\n") << "n numbers only with key 508 = 1";
}

TEST_F(RunnerTest, DuplicateCounterIfAndElse) {
    const std::string table =
        "(1)start: stEraseDuplicate(2)\n"
        "(3)block: if ( stEraseDuplicate == 2 ) { \"A\" \"B\" } else \"C\"\n"
        "(4)token: if ( stEraseDuplicate >= 3 ) \"T\" else \"E\"\n";
    for (int dup : {2, 3}) {
        Start(table);
        // Set after Start, which resets the run state. With 2 the first test holds and the second
        // fails, giving AB and E; with 3 it is the other way round, giving C and T.
        post_run_state.dup = dup;
        EXPECT_EQ(run_template(3), 0);
        EXPECT_EQ(run_template(4), 0);
        EXPECT_EQ(Output(), dup == 2 ? "AB\r\nE\r\n" : "C\r\nT\r\n") << dup;
    }
    Start(table);
    // Starts from 9 so that the 2 can only come from the call in the section.
    post_run_state.dup = 9;
    EXPECT_EQ(run_template(1), 0);
    EXPECT_EQ(post_run_state.dup, 2) << "stEraseDuplicate(2) sets the counter";
    EXPECT_EQ(Output(), "");
}

TEST_F(RunnerTest, FunctionsAndAssignments) {
    Start("(0): scale := 2\n"
          "(1)start: \"X\" TrimLeadZero(\"007.5\") \" \" XFormat(x*scale) \" \" FFormat(feedrate/4)\n"
          " Value(y) \"/\" CInt(x) \"/\" Fix(x) \"/\" TrimLeadAlpha(\"G54\") \"/\" TrimLeadAddress(\"ZR-1.5\")\n"
          " feedrate := 1200\n"
          " tool := 2.6\n"
          " \"T\" Value(tool) \" F\" Value(feedrate)\n"
          " cut_length\n");
    // With x = 2.5 and scale = 2, XFormat gets 5, and FFormat gets 800 / 4 = 200. CInt rounds 2.5
    // to 3 while Fix cuts it to 2. The tool assigned as 2.6 is written as 03, and the assignment
    // lines write nothing.
    post_job.target.Set2(2.5, -1.25);
    post_job.feed = 800;
    EXPECT_EQ(run_template(1), 0);
    EXPECT_EQ(Output(), "X7.5 5.0 200.0\r\n-1.25/3/2/54/-1.5\r\nT03 F1200.0\r\n0.0\r\n");
}

TEST_F(RunnerTest, ASectionNeverEntersItselfAgain) {
    // Section 1 calls tool_change, which runs section 5, and that section begins with the same
    // call. Were it entered again, it would call itself without end.
    Start("(113)T: \"T\"\n(5)tool change: tool_change \"M6\" tool\n(1)start: tool_change\n");
    post_job.tool = 3;
    post_run_state.tool_changed = true;
    EXPECT_EQ(run_template(1), 0);
    EXPECT_EQ(Output(), "M6T03\r\n") << "the inner call writes nothing and returns";
    EXPECT_EQ(post_job.last_tool, 3);
}

TEST_F(RunnerTest, AFailedWriteStopsTheSection) {
    Start("(1)start: \"A\"\n \"B\"\n");
    // With the output closed, the first line already cannot be written, and run_template hands the
    // failure back as its result.
    close_post_output();
    EXPECT_EQ(run_template(1), -5) << "no output open";
}
