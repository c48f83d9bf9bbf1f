// The cut-path file: the cut path the builders make and the tool list
// round-tripped, older section versions from tests/fixtures/wrd, damaged
// sections, and a drawing without motions stored as a plain drawing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "files/clffile.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/files/drawing_support.h"
#include "tests/support/bytes_check.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"
#include "toolpath/tooltable.h"

namespace fs = std::filesystem;

namespace {

constexpr char kTools[] = "[MM]\n1/3.175/1500.3/300.7/12000/\n2/6/800/200/18000/30\n";

class ClfFile : public DrawingFileTest {
protected:
    void SetUp() override {
        DrawingFileTest::SetUp();
        tool_table.LoadText(kTools);
    }
};

std::vector<uint32_t> kinds() {
    std::vector<uint32_t> v;
    for (CUTNODE* n = cut_list.first; n; n = n->next) v.push_back(n->kind());
    return v;
}

// A cut path with every record kind the builders make: tool 2 first, then
// tool 1, whose feeds (1500.3, 300.7) float32 fields do not hold exactly.
void build_every_kind() {
    prog_origin = {0, 0, 10};
    cur_tool = 2;
    apply_tool_record(tool_table.GetAt(0, 1));
    z_rapid = 5;
    cut_z = -1;
    start_cut_program();
    add_rapid_z(z_rapid);
    add_rapid_xy(10, 10, nullptr);
    add_feed_z(cut_z);
    add_cut_line(20, 10, nullptr);
    add_cut_arc(CT_ARC_CCW, {20, 10}, {30, 20}, {30, 10}, nullptr);
    add_cut_arc(CT_ARC_CW, {30, 20}, {40, 10}, {30, 10}, nullptr);
    add_cut_bezier3({40, 10}, {50, 10}, {45, 20}, nullptr);
    add_cut_bezier4({50, 10}, {60, 10}, {53, 20}, {57, 0}, nullptr);
    add_line3d(65, 15, -2, nullptr);
    const double w = tool_diameter(cur_tool) / 2;
    add_cut_circle(4, 0, {70, 70}, 3, w, nullptr);
    add_cut_circle(12, 1, {80, 70}, 3, w, nullptr);
    add_cut_circle(13, 2, {90, 70}, 3, w, nullptr);
    add_drill_point(100, 100, -3, nullptr);
    add_drill_point(110, 100, -3, nullptr);
    cut_list.last->type |= CUT_DRILL_KIND;
    // A tool change, then new levels.
    apply_tool_record(tool_table.GetAt(0, 0));
    z_rapid_plunge = 2;
    mark_modal_pending(CT_Z_RAPID_PLUNGE);
    z_work_plane = 0.5;
    mark_modal_pending(CT_Z_REFERENCE);
    z_cut_depth = -1.5;
    mark_modal_pending(CT_Z_CUT);
    z_rapid = 6;
    mark_modal_pending(CT_Z_RAPID);
    flush_cut_modal();
    add_rapid_z(z_rapid);
    add_rapid_xy(0, 0, nullptr);
}

std::vector<std::string> tool_rows() {
    std::vector<std::string> v;
    for (int i = 0; i < tool_table.GetCount(0); ++i) {
        const TOOLREC* t = tool_table.GetAt(0, i);
        char b[200];
        std::snprintf(b, sizeof b, "%d %.9g %.9g %.9g %.9g %.9g", t->number, t->diameter, t->feed, t->plunge_feed,
                      t->spindle, t->angle);
        v.push_back(b);
    }
    return v;
}

std::string text_of(const std::string& p) {
    std::string s;
    read_file_bytes(p, s);
    return s;
}

}  // namespace

TEST_F(ClfFile, TheCutPathAndToolsComeBackAsTheyWere) {
    build_mixed_drawing();
    build_every_kind();
    std::vector<uint32_t> want_kinds = kinds();
    for (uint32_t k : {CT_ORIGIN, CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID, CT_Z_CUT,
                       CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE, CT_RAPID_Z, CT_FEED_Z, CT_RAPID, CT_LINE, CT_ARC_CW,
                       CT_ARC_CCW, CT_BEZIER3, CT_BEZIER4, CT_LINE3D, CT_CIRCLE, CT_CIRCLE_CW, CT_CIRCLE_CCW,
                       CT_DRILL})
        ASSERT_NE(std::find(want_kinds.begin(), want_kinds.end(), k), want_kinds.end()) << k;
    const std::string dump = tpcheck::dump(cut_list);
    const std::vector<std::string> tools = tool_rows();
    const int tool = cur_tool;
    const std::string p = path("part.clf");
    ASSERT_EQ(save_clf_file(p.c_str()), 0);
    const std::string first = text_of(p);

    reset_drawing();
    tool_table.LoadText("[MM]\n1/1/1/1/1/\n");
    cur_tool = 1;
    ASSERT_EQ(load_clf_file(p.c_str()), 0);
    EXPECT_EQ(tpcheck::dump(cut_list), dump);
    EXPECT_EQ(tool_rows(), tools);
    EXPECT_EQ(cur_tool, tool);
    EXPECT_EQ(draw_list.no, 11);
    EXPECT_TRUE(msg_capture().boxes.empty() ||
                msg_capture().boxes.front().text.rfind(load_str(3001), 0) == 0);  // the glyph font is not installed
    // The loaded tools became the tool file.
    CToolTable from_file;
    ASSERT_TRUE(from_file.Load(path("morvane.tol")));
    EXPECT_EQ(from_file.GetCount(0), 2);

    // A new run with the current tool adds no feed records: the values read
    // from float32 fields equal those of the cut path.
    const int before = cut_list.no;
    ENODE* line = draw_list.first;
    ASSERT_EQ(cut_entity_single(line, nullptr), 0);
    int i = 0;
    for (CUTNODE* n = cut_list.first; n; n = n->next, ++i)
        if (i >= before) { EXPECT_TRUE(n->kind() != CT_FEED && n->kind() != CT_PLUNGE_FEED) << i; }

    // And saving again gives the same bytes but for the date.
    while (cut_list.no > before) cut_delete(&cut_list, cut_list.last);
    ASSERT_EQ(save_clf_file(p.c_str()), 0);
    std::string second = text_of(p);
    second.replace(WRD_STAMP_OFFSET, WRD_STAMP_SIZE, first.substr(WRD_STAMP_OFFSET, WRD_STAMP_SIZE));
    EXPECT_EQ(second, first);
}

// The operator's cut depth comes back from its own record only: the
// plunges of a V-carving (deeper than the depth set, one per corner) are
// the path's, and the next engraving after opening the file cuts at the
// depth the operator set, not at the last plunge.
TEST_F(ClfFile, OpeningTakesTheCutDepthFromItsRecordNotFromThePlunges) {
    struct Case {
        const char* name;
        double recorded;   // the depth set while the path was built (written as its record)
        double at_open;    // the depth in force when the file is opened
    };
    const Case cases[] = {
        {"the same depth", -0.5, -0.5},
        {"another depth set since", -0.7, -0.2},
    };
    for (const Case& c : cases) {
        reset_drawing();
        build_mixed_drawing();
        prog_origin = {0, 0, 10};
        start_cut_program();
        z_cut_depth = c.recorded;
        mark_modal_pending(CT_Z_CUT);
        flush_cut_modal();
        cut_z = z_cut_depth;
        add_rapid_z(z_rapid);
        add_rapid_xy(10, 10, nullptr);
        add_feed_z(cut_z);
        add_cut_line(20, 10, nullptr);
        // A V-carving's corner: down to -0.871324 and up along a 3-D line.
        add_rapid_z(z_rapid);
        add_rapid_xy(30, 10, nullptr);
        add_feed_z(-0.871324);
        add_line3d(31, 11, -0.2, nullptr);
        add_rapid_z(z_rapid);
        const std::string p = path("v.clf");
        ASSERT_EQ(save_clf_file(p.c_str()), 0) << c.name;

        reset_drawing();
        z_cut_depth = c.at_open;
        ASSERT_EQ(load_clf_file(p.c_str()), 0) << c.name;
        EXPECT_DOUBLE_EQ(z_cut_depth, c.recorded) << c.name;
        ASSERT_GT(cut_list.no, 0) << c.name;
    }
}

TEST_F(ClfFile, ADrawingWithoutMotionsIsAPlainDrawingFile) {
    build_mixed_drawing();
    start_cut_program();  // modal records and an origin only
    ASSERT_GT(cut_list.no, 0);
    ASSERT_EQ(save_clf_file(path("a.clf").c_str()), 0);
    ASSERT_EQ(save_wrd_file(path("a.wrd").c_str()), 0);
    std::string clf = text_of(path("a.clf")), wrd = text_of(path("a.wrd"));
    clf.replace(WRD_STAMP_OFFSET, WRD_STAMP_SIZE, wrd.substr(WRD_STAMP_OFFSET, WRD_STAMP_SIZE));
    EXPECT_EQ(clf, wrd);

    // Reading it leaves the tool table and gives no cut path.
    reset_drawing();
    const std::vector<std::string> tools = tool_rows();
    ASSERT_EQ(load_clf_file(path("a.clf").c_str()), 0);
    EXPECT_EQ(cut_list.no, 0);
    EXPECT_EQ(tool_rows(), tools);
}

TEST_F(ClfFile, OlderSectionsReadAndNewerOnesAreRefused) {
    std::string dumps[2];
    int k = 0;
    for (const char* f : {"cut100.clf", "cut101.clf"}) {
        SCOPED_TRACE(f);
        reset_drawing();
        tool_table.LoadText(kTools);
        ASSERT_EQ(load_clf_file(fixture_path(std::string("wrd/") + f).c_str()), 0);
        dumps[k++] = tpcheck::dump(cut_list);
        EXPECT_EQ(kinds(), (std::vector<uint32_t>{92, 111, 112, 113, 114, 120, 121, 0, 21, 1, 3, 4, 5, 20}));
        EXPECT_EQ(prog_origin.x, 0.0) << "a second origin moves nothing";
        // Version 101 and older number the tools 1, 2 (the file says 7, 9).
        EXPECT_EQ(tool_rows(), (std::vector<std::string>{"1 3.175 1500.3 300 12000 0", "2 6 800 200 18000 30"}));
        EXPECT_EQ(cur_tool, 2);
        EXPECT_EQ(cfg_tool_dia, 6.0);
    }
    EXPECT_EQ(dumps[0], dumps[1]) << "four-byte record heads read like six-byte ones";

    reset_drawing();
    tool_table.LoadText(kTools);
    const std::vector<std::string> tools = tool_rows();
    EXPECT_EQ(load_clf_file(fixture_path("wrd/cut110.clf").c_str()), CLF_LOAD_TOO_NEW);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(4062));
    EXPECT_EQ(tool_rows(), tools);
}

TEST_F(ClfFile, DamagedSectionsGiveTheirCodesAndKeepTheToolTable) {
    const std::string tol = path("morvane.tol");
    ASSERT_GT(tool_table.Save(tol, true), 0);
    const std::string tol_text = text_of(tol);
    struct Case {
        const char* fixture;
        int want;
        int message;
    } cases[] = {{"short_payload.clf", CLF_LOAD_FORMAT, 2027}, {"short_tools.clf", CLF_LOAD_SHORT, 2026}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        reset_drawing();
        tool_table.LoadText(kTools);
        msg_capture().clear();
        const std::vector<std::string> tools = tool_rows();
        const std::string p = fixture_path(std::string("wrd/") + c.fixture);
        EXPECT_EQ(load_clf_file(p.c_str()), c.want);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(c.message), 0), 0u);
        EXPECT_EQ(tool_rows(), tools);
        EXPECT_EQ(text_of(tol), tol_text);
    }

    // Cut anywhere in the sections: never a crash, never a tool table
    // taken from a part of a section.
    std::string whole;
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/cut101.clf"), whole));
    for (size_t len = 590; len < whole.size(); len += 7) {
        reset_drawing();
        tool_table.LoadText(kTools);
        const std::vector<std::string> tools = tool_rows();
        std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(len));
        const int r = read_clf_sections(std::string_view(cut.data(), cut.size()));
        EXPECT_TRUE(r == CLF_LOAD_SHORT || r == CLF_LOAD_FORMAT) << len << " " << r;
        EXPECT_EQ(tool_rows(), tools) << len;
    }
}

TEST_F(ClfFile, MoreToolsThanTheByteWideNumberHoldsRefuseTheSave) {
    build_mixed_drawing();
    build_every_kind();
    TOOLREC t = *tool_table.GetAt(0, 0);
    for (int i = tool_table.GetCount(0); i < 256; ++i) {
        t.number = i + 1;
        tool_table.Add(t, 0);
    }
    const std::string p = path("many.clf");
    EXPECT_EQ(save_clf_file(p.c_str()), CLF_SAVE_WRITE_ERROR);
    EXPECT_FALSE(fs::exists(p));
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(2025), 0), 0u);
}
