// The cutting data the program ships and starts with is what an engraving
// spindle on a standard G-code controller runs (mm/min and rpm under
// G21/G94): every feed of the tool table and the tool library, of a start
// without settings and of each toolpath dialog as it opens (the finishing
// pass included).  Feeds lie in 50-6000 mm/min, plunge feeds in 20-3000 and
// never above the feed beside them, spindle speeds in 3000-30000 rpm.  The
// tool library ships beside the table with the table's tools, and the tool
// library dialog lists it, or says why it lists nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutparam.h"
#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/spoon.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace fs = std::filesystem;

namespace {

constexpr double kInch = 25.4;

// The ranges, per minute in millimetres and per revolution.
void expect_sane(const std::string& what, double feed, double plunge, double spindle) {
    EXPECT_GE(feed, 50) << what;
    EXPECT_LE(feed, 6000) << what;
    EXPECT_GE(plunge, 20) << what;
    EXPECT_LE(plunge, 3000) << what;
    EXPECT_LE(plunge, feed) << what << ": a plunge faster than the feed";
    EXPECT_GE(spindle, 3000) << what;
    EXPECT_LE(spindle, 30000) << what;
}

struct ToolLine {
    int list;  // 0 [MM], 1 [INCH]
    std::string fields[6];
};

// The tool lines of a tool file, split at '/' by hand.
std::vector<ToolLine> tool_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<ToolLine> out;
    std::string line;
    int list = 0;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (line == "[MM]" || line == "[INCH]") {
            list = line == "[MM]" ? 0 : 1;
            continue;
        }
        ToolLine t{list, {}};
        std::istringstream f(line);
        for (std::string& s : t.fields) std::getline(f, s, '/');
        out.push_back(t);
    }
    return out;
}

std::string source_data(const char* name) { return std::string(MV_FIXTURES_DIR) + "/../../data/" + name; }

class ShippedDefaults : public ::testing::Test {
protected:
    void SetUp() override { reset_all_globals(); }
    void TearDown() override {
        std::strcpy(data_dir, "");
        reset_all_globals();
    }
};

}  // namespace

// Every tool of the shipped tool table and of the built tool library.
TEST_F(ShippedDefaults, TheToolsShippedCut) {
    for (const std::string& path : {source_data("morvane.tol"), std::string(MV_STAGED_DATA_DIR) + "/morvane.dat"}) {
        SCOPED_TRACE(path);
        const std::vector<ToolLine> tools = tool_lines(path);
        ASSERT_GE(tools.size(), 2u);
        for (const ToolLine& t : tools) {
            const double unit = t.list == 1 ? kInch : 1.0;
            expect_sane(path + " tool " + t.fields[0], std::stod(t.fields[2]) * unit, std::stod(t.fields[3]) * unit,
                        std::stod(t.fields[4]));
        }
    }
    // And the tool a start without a tool table works with.
    CToolTable t;
    t.InitDefaults();
    for (int list = 0; list < 2; ++list) {
        const TOOLREC* r = t.GetAt(list, 0);
        ASSERT_NE(r, nullptr);
        const double unit = list == 1 ? kInch : 1.0;
        expect_sane("built-in tool, list " + std::to_string(list), r->feed * unit, r->plunge_feed * unit, r->spindle);
    }
}

// A start without settings, and each toolpath dialog as it then opens.
TEST_F(ShippedDefaults, AStartWithoutSettingsAndEveryDialogCut) {
    expect_sane("the job", cut_feed, cut_plunge_feed, cut_spindle);
    expect_sane("the finishing pass", cfg_feedrate_finish, cfg_z_feedrate_finish, cfg_finish_speed);
    const CutValues c = cut_param_values();
    expect_sane("切削參數", c.feed, c.plunge_feed, c.spindle);
    const RingDialogValues r = ring_dialog_values();
    expect_sane("ring pocket", r.feed, r.plunge_feed, r.spindle);
    const SpoonDialogValues s = spoon_dialog_values();
    expect_sane("spoon-letter pocket", s.feed, s.plunge_feed, s.spindle);
    const ZigzagDialogValues z = zigzag_dialog_values();
    expect_sane("zigzag pocket", z.feed, z.plunge_feed, z.spindle);
    expect_sane("zigzag pocket, finishing", z.finish_feed, z.finish_plunge_feed, z.finish_spindle);
}

// The library the build writes holds the tools of the shipped tool table,
// in its order, and the dialog lists them.
TEST_F(ShippedDefaults, TheToolLibraryDialogListsTheShippedLibrary) {
    std::strcpy(data_dir, MV_STAGED_DATA_DIR);
    const std::vector<ToolLine> table = tool_lines(source_data("morvane.tol"));
    std::vector<ToolLine> metric;
    for (const ToolLine& t : table)
        if (t.list == 0) metric.push_back(t);
    ASSERT_FALSE(metric.empty());
    ToolLibraryDialog dlg;
    auto* list = dlg.findChild<QTreeWidget*>("1263");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(metric.size()));
    for (size_t i = 0; i < metric.size(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(static_cast<int>(i));
        EXPECT_EQ(row->text(0).toInt(), static_cast<int>(i) + 1);
        for (int col = 1; col <= 4; ++col)
            EXPECT_DOUBLE_EQ(row->text(col).toDouble(), std::stod(metric[i].fields[col])) << i << "," << col;
    }
    EXPECT_FALSE(dlg.findChild<QLabel*>("1263.note")->isVisibleTo(&dlg));
}

// A library that is missing, cannot be used or holds no metric tool leaves
// the list empty and the dialog says which, naming the file.
TEST_F(ShippedDefaults, TheToolLibraryDialogSaysWhyItListsNothing) {
    char tmpl[] = "/tmp/mv-toollib-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::strcpy(data_dir, dir.c_str());
    const struct {
        const char* name;
        const char* text;  // nullptr: no file
        const char* says;
    } cases[] = {
        {nullptr, nullptr, "刀具庫檔不存在"},
        {"morvane.dat", "", "刀具庫檔沒有刀具"},
        {"MORVANE.DAT", "[INCH]\r\n1/0.1/47/11/18000/\r\n", "刀具庫檔沒有刀具"},
        {"morvane.dat", "[MM]\r\n1/2.4/0x10/300/18000/\r\n", "刀具庫檔錯誤,無法使用"},
        {"morvane.dat", "[MM]\r\n1/-1/0/0/0/\r\n", "刀具庫檔沒有刀具"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        if (c.name) std::ofstream(dir + "/" + c.name, std::ios::binary) << c.text;
        ToolLibraryDialog dlg;
        EXPECT_EQ(dlg.findChild<QTreeWidget*>("1263")->topLevelItemCount(), 0);
        auto* note = dlg.findChild<QLabel*>("1263.note");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisibleTo(&dlg));
        const std::string text = note->text().toStdString();
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_NE(text.find(dir), std::string::npos) << text;
    }
    fs::remove_all(dir);
}
