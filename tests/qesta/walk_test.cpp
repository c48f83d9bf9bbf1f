// The job walk of the HPGL post: the three output modes against golden
// files, the depth passes and plates of a multi-plate job, the long-plate
// tiles and their messages, and speeds after the first rapid move.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "tests/qesta/qesta_fixture.h"
#include "tests/support/bytes_check.h"
#include "tests/support/operator_text.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A square pocket outline with a tool change and feeds: what one plate of
// a multi-plate job cuts.
void square_job(CutListFixture& l) {
    l.origin(0, 0, 5);
    l.tool(3);
    l.speed(18000);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(1);
    l.up(5);
    l.rapid(5, 5);
    l.down(-0.5);
    l.line(25, 5);
    l.line(25, 15);
    l.line(5, 15);
    l.line(5, 5);
    l.up(5);
}

void add_plate(PlateLayout& layout, uint8_t rotated, uint8_t selected, double dx, double dy, double x1 = 0,
               double y1 = 0, double x2 = 0, double y2 = 0) {
    PLATE_REC_ARRAY& a = layout.plates;
    if (a.count == a.capacity) {
        a.capacity = a.capacity ? a.capacity * 2 : 4;
        a.data = static_cast<PLATE_REC*>(std::realloc(a.data, sizeof(PLATE_REC) * static_cast<size_t>(a.capacity)));
    }
    PLATE_REC& p = a.data[a.count++];
    p = PLATE_REC{};
    p.rotated = rotated;
    p.selected = selected;
    p.dx = dx;
    p.dy = dy;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
}

class HpglWalk : public QestaTest {
protected:
    // The output against its golden file under fixtures/qesta.
    void expect_golden(const std::string& name) {
        const std::string got = output();
        if (const char* dump = std::getenv("MV_QESTA_DUMP")) {
            std::ofstream(std::string(dump) + "/" + name, std::ios::binary) << got;
        }
        const std::vector<uint8_t> bytes(got.begin(), got.end());
        EXPECT_TRUE(same_bytes_as_file(bytes, fixture_path("qesta/" + name)));
    }
};

TEST_F(HpglWalk, SinglePlateGolden) {
    table(kEngraverTable);
    every_kind_list(list_);
    param_.mode = 0;
    param_.end_pos = 2;
    expect_golden("mode0.plt");
}

TEST_F(HpglWalk, MultiPlateGolden) {
    table(kEngraverTable + "(201) mirror : 1\n");
    square_job(list_);
    param_.mode = 1;
    param_.end_pos = 5;
    param_.reset_cut = 1;
    reset_.SetCount(2);
    reset_.rapid_z = 4;
    reset_.SetPass(0, 0, -0.5, 500, 100, 16000);
    reset_.SetPass(1, 0, -1.0, 400, 80, 16000);
    layout_.first_x = 5;
    layout_.first_y = 5;
    add_plate(layout_, 0, 1, 0, 0);
    add_plate(layout_, 0, 0, 40, 0);   // not selected
    add_plate(layout_, 1, 1, 60, 0);   // turned
    layout_.AddLine(0, 30, 100, 30);
    layout_.AddLine(100, 0, 100, 30);
    bound_.SetCount(1);
    bound_.SetPass(0, 0, -1.5, 300, 60, 12000);
    expect_golden("mode1.plt");
}

TEST_F(HpglWalk, LongPlateGolden) {
    table(kEngraverTable);
    list_.origin(0, 0, 5);
    list_.feed(600);
    list_.up(5);
    list_.rapid(10, 10);
    list_.down(-1);
    list_.line(170, 40);
    list_.up(5);
    param_.mode = 2;
    layout_.first_x = 0;
    layout_.first_y = 0;
    layout_.rows = 1;
    layout_.overlap = 10;
    add_plate(layout_, 0, 1, 0, 0, 0, 0, 100, 60);
    add_plate(layout_, 0, 1, 0, 0, 90, 0, 190, 60);
    expect_golden("mode2.plt");
}

int g_rebuilds = 0;
int32_t count_rebuild(CUTHEAD*) { return ++g_rebuilds; }

TEST_F(HpglWalk, TwoPassesOnTwoPlatesWriteTheJobFourTimes) {
    table(kEngraverTable);
    square_job(list_);
    param_.mode = 1;
    param_.reset_cut = 1;
    reset_.SetCount(2);
    reset_.SetPass(0, 0, -0.5, 500, 100, 16000);
    reset_.SetPass(1, 0, -1.0, 400, 80, 16000);
    add_plate(layout_, 0, 1, 0, 0);
    add_plate(layout_, 0, 1, 40, 0);
    g_rebuilds = 0;
    param_.rebuild = &count_rebuild;
    const std::string out = output();
    EXPECT_EQ(g_rebuilds, 4);
    // Plate by plate within each pass: first depth on both, then the second.
    std::vector<size_t> plunges;
    for (const char* cut : {"PD200,200,-20;", "PD1800,200,-20;", "PD200,200,-40;", "PD1800,200,-40;"}) {
        plunges.push_back(out.find(cut));
        EXPECT_NE(plunges.back(), std::string::npos) << cut;
    }
    EXPECT_TRUE(std::is_sorted(plunges.begin(), plunges.end())) << out;
    EXPECT_EQ(count_of(out, "SP3;"), 4);
}

TEST_F(HpglWalk, SpeedsAfterTheFirstRapid) {
    struct Case {
        const char* keys;
        const char* want;  // the output up to the first plunge
    };
    const Case cases[] = {
        {"", "IN;PA;SP3;RC18000;VS600.0;VZ200.0;PU200,200,200;"},
        {"(406) : 1\n", "IN;PA;SP3;RC18000;PU200,200,200;VS600.0;VZ200.0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        table(kEngraverTable + c.keys);
        CutListFixture l;
        square_job(l);
        param_.cut_list = l.head();
        const std::string out = output();
        EXPECT_EQ(out.substr(0, std::string(c.want).size()), c.want) << out;
    }
}

TEST_F(HpglWalk, ZByCommandRelativeAndOriginRules) {
    struct Case {
        const char* keys;
        const char* want;
    };
    const Case cases[] = {
        // Z by its own command, due at the start: pen-up moves carry X and
        // Y only; a plunge is a Z move, and the way back up a Z command.
        {"(301) : \"Z\"\n", "Z500;PU400,400;PD400,400,-100;PD800,400,-100;Z500;PU800,400;"},
        // Relative coordinates, the origin written as 0, 0, 0.
        {"(200) : 1\n", "PU0,0,500;PU400,400,0;PD0,0,-600;PD400,0,0;PU0,0,600;"},
        // Key 502: the first rapid carries X and Y, the first rapid Z is passed over.
        {"(502) : 1\n", "PU400,400;PD400,400,-100;PD800,400,-100;PU800,400,500;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        table(kPlainTable + c.keys);
        CutListFixture l;
        l.origin(0, 0, 5);
        l.up(5);
        l.rapid(10, 10);
        l.down(-1);
        l.line(20, 10);
        l.up(5);
        param_.cut_list = l.head();
        EXPECT_EQ(output(), c.want);
    }
}

TEST_F(HpglWalk, OtherModesWriteNothing) {
    table(kEngraverTable);
    square_job(list_);
    param_.mode = 5;
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out_)));
}

TEST_F(HpglWalk, LongPlateMessagesOnlyWhenAsked) {
    // The tiles go to a parallel port's device (a file here) directly.
    const std::string device = folder_ + "/lp0";
    setenv("MORVANE_PORTS", ("LPT1=" + device).c_str(), 1);
    env("[MvIo]\r\nPort=200\r\n");
    static std::vector<std::string> told;
    told.clear();
    table(kEngraverTable + "(303) pause : \"PS\"\n");
    list_.origin(0, 0, 5);
    list_.rapid(10, 10);
    list_.down(-1);
    list_.line(170, 40);
    list_.up(5);
    param_.mode = 2;
    param_.dest = 0;
    layout_.rows = 1;
    layout_.overlap = 10;
    add_plate(layout_, 0, 1, 0, 0, 0, 0, 100, 60);
    add_plate(layout_, 0, 1, 0, 0, 90, 0, 190, 60);
    add_plate(layout_, 0, 1, 0, 0, 180, 0, 280, 60);
    for (int prompt : {0, 1}) {
        SCOPED_TRACE(prompt);
        told.clear();
        layout_.long_prompt = prompt;
        std::string why;
        ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
        hpgl_hooks().wait_operator = [](const std::string& text) { told.push_back(text); };
        ASSERT_EQ(hpgl_run_mode(), 0);
        const std::string out = read_text(device);
        // Between tiles the tool goes to the mark, pauses, and to the next corner.
        EXPECT_EQ(count_of(out, "PS;"), 4) << out;
        if (prompt == 0) {
            EXPECT_TRUE(told.empty());
        } else {
            const std::string bottom = utf8_to_big5("請將材料左下角移到刀具位置");
            const std::string mark = utf8_to_big5("請在目前刀具位置的材料上做記號");
            const std::string to_mark = utf8_to_big5("請將材料上的記號移到目前刀具位置");
            const std::vector<std::string> want = {bottom, mark, to_mark, mark, to_mark};
            EXPECT_EQ(told, want);
            for (const std::string& t : told) EXPECT_TRUE(operator_text::faults_big5(t).empty()) << big5_to_utf8(t);
        }
    }
    unsetenv("MORVANE_PORTS");
}

}  // namespace
