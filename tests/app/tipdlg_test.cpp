#include "app/tipdlg.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>
#include <utime.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <string>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"

namespace {

class TipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A registry profile of our own for every case.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile_.path());
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Zemrak", "Morvane").clear();
        path_ = dir_.path().toStdString() + "/tips.txt";
    }
    void write_tips(const std::string& text, time_t mtime) {
        std::ofstream(path_, std::ios::binary) << text;
        struct utimbuf t{mtime, mtime};
        utime(path_.c_str(), &t);
    }
    // The tip one run of the dialog shows.
    std::string run_once() {
        TipOfDay tip(path_);
        return tip.Text();
    }
    QTemporaryDir profile_;
    QTemporaryDir dir_;
    std::string path_;
};

const char* const kTips =
    "; tips of the program\n"
    "Tip one\r\n"
    " indented lines are skipped\n"
    "\tso are tabbed ones\n"
    "\n"
    "Tip two\n"
    "Tip three";

TEST_F(TipTest, ConsecutiveRunsShowConsecutiveTipsAndGoRound) {
    write_tips(kTips, 1000000000);
    EXPECT_EQ(run_once(), "Tip one\n");
    EXPECT_EQ(run_once(), "Tip two\n");
    EXPECT_EQ(run_once(), "Tip three");
    EXPECT_EQ(run_once(), "Tip one\n");
    EXPECT_EQ(profile_get_string(kTipSection, "TimeStamp"), tip_file_time_text(path_));
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(TipTest, AChangedFileStartsAtItsFirstTip) {
    write_tips(kTips, 1000000000);
    run_once();
    run_once();
    EXPECT_EQ(run_once(), "Tip three");
    // Touching the file gives it another modification time.
    write_tips(kTips, 1000000100);
    EXPECT_EQ(run_once(), "Tip one\n");
    EXPECT_EQ(run_once(), "Tip two\n");
}

TEST_F(TipTest, NextTipWithinOneRun) {
    write_tips(kTips, 1000000000);
    TipOfDay tip(path_);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        seen += tip.Text() + "|";
        tip.NextTip();
    }
    EXPECT_EQ(seen, "Tip one\n|Tip two\n|Tip three|Tip one\n|");
}

TEST_F(TipTest, TimeStampText) {
    write_tips("x\n", 1283774400);  // noon of a Monday in September 2010 (UTC)
    const std::string s = tip_file_time_text(path_);
    ASSERT_EQ(s.size(), 24u);
    EXPECT_EQ(s.substr(0, 4), "Mon ");
    EXPECT_EQ(s.substr(4, 4), "Sep ");
    EXPECT_EQ(s.substr(20), "2010");
    EXPECT_EQ(tip_file_time_text(path_ + ".none"), "");
}

TEST_F(TipTest, FileWithoutTipsDoesNotLoop) {
    write_tips("; only a comment\n\n   \n", 1000000000);
    TipOfDay tip(path_);
    EXPECT_EQ(tip.Text(), "");
    tip.NextTip();
    EXPECT_EQ(tip.Text(), "");
}

TEST_F(TipTest, MissingFileShowsMessage110AndStoresNoPosition) {
    {
        TipOfDay tip(path_ + ".missing");
        EXPECT_FALSE(tip.HasFile());
        EXPECT_EQ(big5_to_utf8(tip.Text()), "在指定的目錄找不到每日一訣檔案 Tips.txt");
    }
    EXPECT_EQ(profile_get_int(kTipSection, "FilePos", -7), -7);
    CTipDlg dlg(nullptr, path_ + ".missing");
    EXPECT_FALSE(dlg.findChild<QPushButton*>("1002")->isEnabled());
}

// A folder named tips.txt is no tips file.
TEST_F(TipTest, AFolderIsNoTipsFile) {
    std::filesystem::create_directories(path_);
    TipOfDay tip(path_);
    EXPECT_FALSE(tip.HasFile());
    EXPECT_EQ(big5_to_utf8(tip.Text()), "在指定的目錄找不到每日一訣檔案 Tips.txt");
}

TEST_F(TipTest, BadStoredPositionShowsMessage111) {
    write_tips(kTips, 1000000000);
    profile_write_string(kTipSection, "TimeStamp", tip_file_time_text(path_));
    profile_write_int(kTipSection, "FilePos", -5);
    TipOfDay tip(path_);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "讀取每日一訣檔案時發生錯誤");
}

TEST_F(TipTest, CloseStoresTheStartUpSettingEscapeDoesNot) {
    write_tips(kTips, 1000000000);
    {
        CTipDlg dlg(nullptr, path_);
        EXPECT_EQ(dlg.ShowAtStartup(), 1);
        dlg.findChild<QCheckBox*>("1001")->setChecked(false);
        dlg.reject();  // Escape
    }
    EXPECT_EQ(profile_get_int(kTipSection, "StartUp", -1), -1);
    {
        CTipDlg dlg(nullptr, path_);
        EXPECT_EQ(dlg.findChild<QLabel*>("1004")->text(), QString("Tip two"));
        dlg.findChild<QPushButton*>("1002")->click();
        EXPECT_EQ(dlg.findChild<QLabel*>("1004")->text(), QString("Tip three"));
        dlg.findChild<QCheckBox*>("1001")->setChecked(false);
        dlg.findChild<QPushButton*>("1")->click();
    }
    EXPECT_EQ(profile_get_int(kTipSection, "StartUp", -1), 1);
    // The next start shows no tip.
    EXPECT_EQ(show_tip_at_startup(nullptr), 0);
}

}  // namespace

TEST(TipOfDayShipped, TheShippedTipsFileHasTipsAndSkipsItsComment) {
    QTemporaryDir cfg;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg.path());
    const std::string path = std::string(MV_FIXTURES_DIR) + "/../../data/tips.txt";
    TipOfDay tip(path);
    ASSERT_TRUE(tip.HasFile());
    EXPECT_EQ(big5_to_utf8(tip.Text()).rfind("在提示列", 0), 0u) << big5_to_utf8(tip.Text());
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i, tip.NextTip()) seen.insert(tip.Text());
    EXPECT_EQ(seen.size(), 5u) << "five different tips before wrapping round";
}
