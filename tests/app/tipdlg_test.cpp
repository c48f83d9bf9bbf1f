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

// --- the tip at the start of the program -------------------------------------------

#include <QApplication>
#include <QTimer>

#include "app/filesvc.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "core/entity.h"
#include "files/wrdfile.h"
#include "started_frame.h"

namespace {

// The program started with a drawing as its argument: once with the tip of
// the day turned off, once with it shown, whose loop takes the first
// idle call that opens the drawing, closed with ESC as soon as the drawing
// is open.  The prompt line after the tip shows what it shows after the
// start without it, and never a lone ":".
class TipAtStart : public StartedFrame {
protected:
    std::string drawing_;

    void SetUp() override {
        StartedFrame::SetUp();
        drawing_ = home_path_ + "/圖樣.WRD";
        new_line_xy(&draw_list, 0, 0, 40, 0);
        new_circle_xy(&draw_list, 20, 10, 5);
        ASSERT_EQ(save_wrd_file(drawing_.c_str()), 0);
        stop();
        ehead_free(&draw_list);
        extra_args_ = {drawing_};
    }
    // The prompt line and the drawing's lines and circles after a start.
    struct Shown {
        std::string prompt;
        int entities = 0;
    };
    Shown shown() {
        if (!startup_done) app_->OnIdle(0);
        settle();
        Shown s;
        s.prompt = frame_->promptText().toStdString();
        for (ENODE* e = draw_list.first; e; e = e->next) s.entities += e->type == ET_LINE || e->type == ET_CIRCLE;
        return s;
    }
};

bool lone_colon(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += c;
    return t == ":";
}

TEST_F(TipAtStart, EscapeFromTheTipLeavesThePromptOfANormalStart) {
    // The normal start: the tip turned off at start, as the operator does
    // with its check box.
    tips_at_start_ = true;
    profile_write_int(kTipSection, "StartUp", 1);
    startup_done = 0;
    start();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    const Shown normal = shown();
    ASSERT_EQ(normal.entities, 2) << "the drawing of the argument is open";
    EXPECT_FALSE(lone_colon(normal.prompt)) << "[" << normal.prompt << "]";
    stop();
    ehead_free(&draw_list);

    // The tip is shown at start; ESC closes it once the first idle call
    // has opened the drawing under it.
    profile_write_int(kTipSection, "StartUp", 0);
    bool tip_seen = false, opened_under_tip = false;
    QTimer closer;
    closer.setInterval(2);
    int ticks = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "106") return;
        tip_seen = true;
        // A safety limit only: the drawing opens at the first idle call.
        if (!startup_done && ++ticks < 5000) return;
        opened_under_tip = startup_done != 0;
        closer.stop();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    closer.start();
    startup_done = 0;
    start();
    closer.stop();
    ASSERT_TRUE(tip_seen) << "the tip of the day is shown at start";
    EXPECT_TRUE(opened_under_tip);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const Shown after_tip = shown();
    EXPECT_EQ(after_tip.entities, 2);
    EXPECT_FALSE(lone_colon(after_tip.prompt)) << "[" << after_tip.prompt << "]";
    EXPECT_EQ(after_tip.prompt, normal.prompt);
}

}  // namespace
