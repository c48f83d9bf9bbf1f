// The job's value words: reading, assigning with conversion, their texts,
// the tool list and the statistics of a cut path list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/posttable.h"
#include "toolpath/cutpath.h"

namespace {

// Checks the numbered value words of the post from three sides: get_symbol_value reads a word with
// its kind, set_symbol_value converts a value into the word's target, and value_text writes it as
// program text. The tests work on the globals symbol_table, post_table and post_job, which the
// fixture resets before each test. They fill post_job or a CutList by hand and compare the words
// with figures worked out from that input. Formats come from a loaded post table and are parsed
// into the job before the formatted texts are checked.
constexpr double kPi = 3.14159265358979323846;

// A cut path list over nodes the test owns.
class CutList {
public:
    // The returned reference points into a vector, so the next add() may move the nodes and leave
    // it dangling. Fill in a node before adding another.
    CUTNODE& add(uint32_t type) {
        nodes_.push_back(CUTNODE{});
        nodes_.back().type = type;
        return nodes_.back();
    }
    // What c1 and c2 hold depends on the type: an arc has its centre in c1, a four-point curve its
    // two inner control points in both, and a line or rapid leaves them at zero.
    CUTNODE& seg(uint32_t type, DPT from, DPT to, DPT c1 = {}, DPT c2 = {}) {
        CUTNODE& n = add(type);
        n.d.seg = {from, to, c1, c2};
        return n;
    }
    CUTNODE& tool(int t) {
        CUTNODE& n = add(CT_TOOL);
        n.d.ivalue = t;
        return n;
    }
    // Links the nodes only now, because growing the vector moves them and would break links made
    // earlier. Call it again after any further add(), and keep the CutList alive as long as the
    // job uses the pointer. An empty list gives a count of 0 with null first and last.
    const CUTHEAD* head() {
        nodes_.reserve(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].prev = i ? &nodes_[i - 1] : nullptr;
            nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        }
        head_.no = static_cast<int>(nodes_.size());
        head_.first = nodes_.empty() ? nullptr : &nodes_.front();
        head_.last = nodes_.empty() ? nullptr : &nodes_.back();
        return &head_;
    }

private:
    std::vector<CUTNODE> nodes_;
    CUTHEAD head_{};
};

class JobValuesTest : public ::testing::Test {
protected:
    // The tables and the job are globals, so without these resets a tool, format or code text set
    // by one test would leak into the next.
    void SetUp() override {
        symbol_table.Init();
        post_table.Reset();
        post_job_reset();
    }
    // A wrong kind is reported with the word's id but does not stop the test; the member is
    // returned regardless, so a second failure may follow from the first.
    static int int_of(int id) {
        POST_VALUE v;
        EXPECT_EQ(get_symbol_value(id, &v), PV_INT) << id;
        return v.v.i;
    }
    static double real_of(int id) {
        POST_VALUE v;
        EXPECT_EQ(get_symbol_value(id, &v), PV_REAL) << id;
        return v.v.d;
    }
    // The leading "<" shows that value_text appends to the string: if it replaced the content,
    // substr(1) would drop the first character of the text, or throw on an empty one.
    static std::string text_of(int id) {
        std::string s = "<";
        EXPECT_EQ(value_text(id, &s), 1) << id;
        return s.substr(1);
    }
};

POST_VALUE real_value(double d) {
    POST_VALUE v;
    v.kind = PV_REAL;
    v.v.d = d;
    return v;
}
// Only the pointer is stored, so the characters must outlive the value.
POST_VALUE text_value(const char* s) {
    POST_VALUE v;
    v.kind = PV_TEXT;
    v.v.s = s;
    return v;
}

}  // namespace

// A tool counts once motion follows it or the list ends: 7 gives way to 9 because no move lies
// between them, while 9 stays although only a feed node comes after it.
TEST_F(JobValuesTest, ToolListAndNextTool) {
    CutList l;
    l.tool(4);
    l.add(CT_ORIGIN);
    l.seg(CT_RAPID, {0, 0}, {1, 1});
    l.tool(4);  // the same tool again: not added twice
    l.seg(CT_LINE, {1, 1}, {2, 2});
    l.tool(7);
    l.tool(9);  // replaced before any motion
    l.add(CT_FEED_Z);
    ASSERT_EQ(build_tool_list(l.head()), 0);
    EXPECT_EQ(post_job.tools, (std::vector<int>{4, 9}));
    EXPECT_EQ(int_of(302), 4);
    // Reading this word advances a cursor that starts on the first tool, so the order of these
    // reads matters: 9 comes first, then 0 on each read past the end.
    EXPECT_EQ(int_of(303), 9);
    EXPECT_EQ(int_of(303), 0);
    EXPECT_EQ(int_of(303), 0);
    EXPECT_EQ(int_of(302), 4) << "first_tool does not move the cursor";
    std::string s;
    EXPECT_EQ(value_text(303, &s), 1);
    EXPECT_EQ(value_text(302, &s), 1);
    EXPECT_EQ(s, "") << "the tool-list words write nothing";
}

TEST_F(JobValuesTest, AssignmentsConvertToTheTargetsKind) {
    const struct {
        int id;
        POST_VALUE value;
        int kind;
    } cases[] = {
        {301, real_value(2.6), PV_INT},    {301, text_value("12"), PV_INT}, {426, real_value(5000.0), PV_INT},
        {304, real_value(-2.6), PV_INT},   {400, text_value(" 1.25mm"), PV_REAL},
    };
    // Reals are rounded by adding 0.5 and cutting off the fraction: 2.6 becomes 3.1 and then 3.
    EXPECT_EQ(set_symbol_value(cases[0].id, cases[0].value), PV_INT);
    EXPECT_EQ(post_job.tool, 3);
    EXPECT_EQ(set_symbol_value(cases[1].id, cases[1].value), PV_INT);
    EXPECT_EQ(post_job.tool, 12);
    EXPECT_EQ(set_symbol_value(cases[2].id, cases[2].value), PV_INT);
    EXPECT_EQ(post_job.speed, 5000);
    // The word takes its assignment as an integer but reads back as a real, so the kind returned
    // by the setter is not the kind the getter gives.
    EXPECT_EQ(real_of(426), 5000.0);
    EXPECT_EQ(set_symbol_value(cases[3].id, cases[3].value), PV_INT);
    EXPECT_EQ(post_job.d_no, -2) << "-2.6 + 0.5 cut toward zero";
    // The leading blank and the trailing "mm" are ignored and the number between them is taken.
    EXPECT_EQ(set_symbol_value(cases[4].id, cases[4].value), PV_REAL);
    EXPECT_EQ(post_job.target.x, 1.25);

    // Texts: numbers written with %i and %f, codes cut at 19 bytes.
    POST_VALUE i;
    i.kind = PV_INT;
    i.v.i = 42;
    EXPECT_EQ(set_symbol_value(201, i), PV_TEXT);
    EXPECT_EQ(post_job.remark, "42");
    EXPECT_EQ(set_symbol_value(200, real_value(1.5)), PV_TEXT);
    EXPECT_EQ(post_job.prog_name, "1.500000");
    EXPECT_EQ(set_symbol_value(207, text_value("G01 AND A LONG CODE TEXT")), PV_TEXT);
    EXPECT_EQ(post_table.Text(302), "G01 AND A LONG CODE");
    EXPECT_EQ(set_symbol_value(208, text_value("G81")), PV_TEXT);
    EXPECT_EQ(post_table.Text(329), "G81") << "the arc code assignment goes to the drill code";
    // A double-byte character is never split at the limit.
    const std::string big5 = std::string(18, 'A') + "\xA4\xA4";
    // The text is 18 + 2 = 20 bytes, so a plain cut at 19 would keep half of the last character;
    // the whole character is dropped and 18 bytes remain.
    EXPECT_EQ(set_symbol_value(206, text_value(big5.c_str())), PV_TEXT);
    EXPECT_EQ(post_table.Text(301), std::string(18, 'A'));

    // A value of kind -1 leaves the target; ids without a target refuse.
    POST_VALUE none;
    // The call still returns the target's kind, so a return other than -1 does not prove that
    // something was stored.
    EXPECT_EQ(set_symbol_value(301, none), PV_INT);
    EXPECT_EQ(post_job.tool, 12);
    EXPECT_EQ(set_symbol_value(302, i), -1);
    EXPECT_EQ(set_symbol_value(600, i), -1);
    EXPECT_EQ(set_symbol_value(422, i), -1);
}

TEST_F(JobValuesTest, ValueWordsReadAndWritten) {
    ASSERT_EQ(load_post_table_bytes("/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n"
                                    "(103)X: \"X\"\n(203)coords: \"+4.3\"\n(204)feeds: \"4.1\"\n"
                                    "(205)speed: \"05\"\n(206)tool: \"02\"\n(209)offsets: \"2\"\n"
                                    "(301)rapid: \"G00\"\n(303)cw: \"G02\"\n(304)ccw: \"G03\"\n"
                                    "(306)off: \"G40\"\n(307)left: \"G41\"\n(509)h: 20\n"),
              POST_TABLE_OK)
        << post_table_error();
    // Must follow the loading of the table: the text checks below depend on the formats it takes
    // from there.
    post_job_parse_formats();
    PostJob& j = post_job;
    j.cur.Set2(1, 2);
    j.cur.SetZ(3);
    j.target.Set2(11, -2.5);
    j.target.SetZ(-1);
    j.centre.Set2(5, 6);
    j.tool = 3;
    j.d_no = 0;
    j.feed = 1200.25;
    j.speed = 18000;
    j.toolcomp = 3.175;

    // Incremental x is target minus current, 11 - 1 = 10.
    EXPECT_EQ(real_of(403), 10.0);
    EXPECT_EQ(real_of(411), -3.0);
    // Tool 3 plus the 20 given under key 509.
    EXPECT_EQ(int_of(305), 23);
    POST_VALUE t;
    ASSERT_EQ(get_symbol_value(206, &t), PV_TEXT);
    EXPECT_STREQ(t.v.s, "G00");
    // The arc word picks its code by the current motion, 2 for the clockwise text and 3 for the
    // counter-clockwise one.
    j.motion = 2;
    ASSERT_EQ(get_symbol_value(208, &t), PV_TEXT);
    EXPECT_STREQ(t.v.s, "G02");
    j.motion = 3;
    get_symbol_value(208, &t);
    EXPECT_STREQ(t.v.s, "G03");
    j.comp = 1;
    get_symbol_value(211, &t);
    EXPECT_STREQ(t.v.s, "G41");
    EXPECT_EQ(get_symbol_value(422, &t), 0) << "the compensation word has no value to read";
    EXPECT_EQ(get_symbol_value(500, &t), 0);

    EXPECT_EQ(text_of(400), "+11.0");
    EXPECT_EQ(text_of(401), "-2.5");
    EXPECT_EQ(text_of(409), "+4.0") << "arc form I: centre minus current";
    // 1200.25 is exact in binary, so this is a true tie at one decimal, and it rounds up to 1200.3
    // rather than to the even digit.
    EXPECT_EQ(text_of(424), "1200.3");
    EXPECT_EQ(text_of(426), "18000");
    EXPECT_EQ(text_of(301), "03");
    EXPECT_EQ(text_of(304), "") << "a D number of 0 writes nothing";
    EXPECT_EQ(text_of(422), "3");
    EXPECT_EQ(text_of(423), "3") << "the diameter takes the compensation value";
    // Set as a side effect of writing word 423 just above, so this check has to come after it.
    EXPECT_EQ(j.tooldia, 3.175);
    post_table.incremental = 1;
    post_table.arc_form = 2;
    // The same word now writes 11 - 1 = 10; the switch acts at once, without parsing the formats
    // again.
    EXPECT_EQ(text_of(400), "+10.0");
    EXPECT_EQ(text_of(402), "-1.0") << "z is written absolute";
    EXPECT_EQ(text_of(409), "+5.0") << "arc form A: the absolute centre";
    std::string s;
    EXPECT_EQ(value_text(200, &s), 0);
    EXPECT_EQ(value_text(1101, &s), 0);
}

// Each node carries its own start point, so the gaps between consecutive nodes here add nothing to
// the lengths. Travel is 10 + 8 + 5 + 10 = 33 and cutting is 50 + 19 pi.
TEST_F(JobValuesTest, StatisticsOfACutList) {
    CutList l;
    l.add(CT_ORIGIN);
    l.seg(CT_RAPID, {0, 0}, {10, 0});                  // move 10
    l.seg(CT_LINE, {10, 0}, {10, 20});                 // cut 20
    l.seg(CT_ARC_CCW, {10, 20}, {0, 30}, {0, 20});     // quarter of r 10 through (10,20)->(0,30): cut 5 pi
    l.seg(CT_ARC_CW, {0, 30}, {0, 30}, {0, 25});       // back to its start: full turn of r 5, cut 10 pi
    CUTNODE& c = l.add(CT_CIRCLE_CW);                   // circle r 2 at (40, 10), tool at (40, 0): move 8
    // The tool stands 10 from the centre and the radius is 2, so reaching the circle takes 10 - 2
    // = 8 of travel, and the full turn then cuts 4 pi.
    c.d.circle = {{40, 0}, {40, 10}, 2, 2};
    CUTNODE& pin = l.add(static_cast<uint32_t>(CT_DRILL) | CUT_DRILL_KIND);    // move 5 (3-4-5)
    pin.d.drill = {{40, 0}, {43, 4}, -1};
    CUTNODE& drill = l.add(CT_DRILL);                   // move 10
    drill.d.drill = {{43, 4}, {43, -6}, -1};
    l.seg(CT_BEZIER4, {0, 0}, {30, 0}, {10, 0}, {20, 0});  // a straight curve: cut 30
    l.add(CT_RAPID_Z);
    post_job.list = l.head();

    const double move = 10 + 8 + 5 + 10;
    const double cut = 20 + 5 * kPi + 10 * kPi + 4 * kPi + 30;
    EXPECT_NEAR(real_of(600), move, 1e-9);
    EXPECT_NEAR(real_of(601), cut, 1e-9);
    EXPECT_NEAR(real_of(621), real_of(601), 0.0) << "cut_length equals job_cut_length";
    EXPECT_NEAR(real_of(604), -5, 1e-9) << "the full turn reaches x = -5";
    // The lowest point is the end of the second drill move at (43, -6), which also sets the
    // largest x; the circle only reaches x = 42.
    EXPECT_NEAR(real_of(605), -6, 1e-9);
    EXPECT_NEAR(real_of(606), 43, 1e-9);
    EXPECT_NEAR(real_of(607), 30, 1e-9);
    // Width and height follow from the limits above: 43 - (-5) = 48 and 30 - (-6) = 36.
    EXPECT_NEAR(real_of(602), 48, 1e-9);
    EXPECT_NEAR(real_of(623), 36, 1e-9);
    EXPECT_EQ(int_of(608), 1);
    EXPECT_EQ(int_of(629), 1);
    EXPECT_EQ(int_of(630), 2);
    EXPECT_EQ(real_of(631), 0.0) << "job_pin_hole_dia";
    EXPECT_EQ(real_of(632), 0.0);

    post_job_parse_formats();  // no formats: integers as they are
    EXPECT_EQ(text_of(628), "1");

    // An empty list gives statistics of 0.
    post_job_reset();
    CutList empty;
    post_job.list = empty.head();
    EXPECT_EQ(real_of(601), 0.0);
    // The upper x limit is 0 as well, not some start value left over from a search for the
    // extremes.
    EXPECT_EQ(real_of(606), 0.0);
    EXPECT_EQ(int_of(630), 0);
}
