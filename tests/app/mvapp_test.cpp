// The application's idle work (autosave with a fake clock), the recent-file
// list, the progress counting and the version numbers.
#include "app/mvapp.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/appcfg.h"
#include "core/docstate.h"
#include "app/envfile.h"
#include "app/viewlogic.h"
#include "core/entity.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "view/attrs.h"

namespace fs = std::filesystem;

namespace {

// The minute that fake_clock returns. Tests move time forward by adding to it, so no case has to
// wait.
int g_now;
int fake_clock() { return g_now; }

// The recording stand-in for the drawing writer.
struct Writes {
    // Each call adds its path here, failed ones too, so the size counts write attempts and not
    // successful saves.
    std::vector<std::string> paths;
    int result = 0;
} g_writes;

// The target is truncated and written even when the result is a failure, so a failed save leaves
// "BROKEN" behind unless the caller puts the previous file back. The number after "NEW" counts all
// calls since g_writes was reset, so a success after two failures writes "NEW3".
int recording_writer(const char* path) {
    g_writes.paths.emplace_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (g_writes.result == 0 ? "NEW" + std::to_string(g_writes.paths.size()) : std::string("BROKEN"));
    return g_writes.result;
}

std::vector<std::string> g_reports;
void record_report(const char* text) { g_reports.emplace_back(text); }

// A file that can't be opened gives an empty string, so a comparison with "OLD" also fails when
// the file is missing.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AutosaveTest : public ::testing::Test {
protected:
    // The order matters at the end: the fake clock and its start minute must be in place before
    // reset_autosave_clock, which takes the current minute as the start of the interval. The
    // drawing holds one user line and is marked modified, so by default only elapsed time and idle
    // calls stand between a test and a save.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::snprintf(program_dir, sizeof program_dir, "%s", dir_.path().toStdString().c_str());
        g_writes = Writes{};
        g_reports.clear();
        g_now = 100000;
        set_minute_clock(&fake_clock);
        set_autosave_writer(&recording_writer);
        set_autosave_report(&record_report);
        startup_done = 1;  // the first-idle tasks are not part of these cases
        cfg_auto_save = 5;
        reset_layers();
        new_line_xy(&draw_list, 0, 0, 10, 10);  // on layer 0
        drawing_modified = 1;
        reset_autosave_clock();
    }
    // The hooks and the drawing list are globals that outlive the fixture, so they are cleared
    // here; otherwise the line added by SetUp would still be in the list for the next test.
    void TearDown() override {
        set_minute_clock(nullptr);
        set_autosave_writer(nullptr);
        set_autosave_report(nullptr);
        ehead_free(&draw_list);
    }
    // n idle calls without a running command; the results of autosave_tick.
    std::vector<int> idle(int n) {
        std::vector<int> r;
        for (int i = 0; i < n; ++i) r.push_back(autosave_tick());
        return r;
    }
    std::string file() const { return autosave_path(); }
    std::string bak() const { return (dir_.path() + "/####MV.BAK").toStdString(); }

    QTemporaryDir dir_;
};

TEST_F(AutosaveTest, SavesOnTheEleventhIdleCallOnlyAfterTheInterval) {
    struct Case {
        const char* name;
        int minutes;      // since the last reset
        int modified;
        bool user_entity;
        bool saves;
    } cases[] = {
        {"exactly the interval is not enough", 5, 1, true, false},
        {"one minute more saves", 6, 1, true, true},
        {"unmodified drawing", 60, 0, true, false},
        {"only system-layer entities", 60, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is rebuilt for each case, because the line from SetUp would count as a user
        // entity in the last one.
        ehead_free(&draw_list);
        if (c.user_entity)
            new_line_xy(&draw_list, 0, 0, 10, 10);
        else
            add_bound_pline(0, 0, 100, 100);
        g_writes = Writes{};
        g_now = 100000;
        reset_autosave_clock();
        drawing_modified = c.modified;
        g_now += c.minutes;
        // Even when a save is due, the first ten idle calls do nothing; the conditions are looked
        // at on the eleventh.
        const std::vector<int> ten = idle(10);
        for (int r : ten) EXPECT_EQ(r, AUTOSAVE_NONE);
        EXPECT_TRUE(g_writes.paths.empty());
        const int eleventh = autosave_tick();
        EXPECT_EQ(eleventh, c.saves ? AUTOSAVE_SAVED : AUTOSAVE_NONE);
        EXPECT_EQ(g_writes.paths.size(), c.saves ? 1u : 0u);
        if (c.saves) {
            EXPECT_EQ(g_writes.paths[0], file());
        }
        // Whatever happened, the counter starts again; a save or a drawing
        // with nothing to save also resets the clock.
        EXPECT_EQ(autosave_idle_count, 0);
        // Only the first case is left out: its interval has not passed, so the clock keeps 100000
        // while g_now is 100005, and the minutes go on adding up.
        if (c.saves || !c.modified || !c.user_entity) {
            EXPECT_EQ(autosave_last_minute, g_now);
        }
    }
}

TEST_F(AutosaveTest, RunningCommandRestartsTheCount) {
    g_now += 30;
    idle(10);
    // This would be the eleventh call and the save is due, but a running command makes it return
    // without saving and sets the count back to 0. Ten further calls are then still too few, and
    // the one after them saves.
    cur_cmd = 33102;
    EXPECT_EQ(autosave_tick(), AUTOSAVE_NONE);
    EXPECT_EQ(autosave_idle_count, 0);
    cur_cmd = 0;
    idle(10);
    EXPECT_TRUE(g_writes.paths.empty());
    EXPECT_EQ(autosave_tick(), AUTOSAVE_SAVED);
}

TEST_F(AutosaveTest, OffNeverCountsIdleCalls) {
    cfg_auto_save = 0;
    g_now += 1000;
    // Thirty calls are well past the eleven that lead to a check, and 1000 minutes past any
    // interval used here, so only the setting of 0 can hold the save back.
    for (int i = 0; i < 30; ++i) app_idle(i);
    EXPECT_EQ(autosave_idle_count, 0);
    EXPECT_TRUE(g_writes.paths.empty());
}

TEST_F(AutosaveTest, IdleDriverKeepsThePreviousFileAsBackup) {
    { std::ofstream(file(), std::ios::binary) << "OLD"; }
    g_now += 6;
    for (int i = 0; i < 11; ++i) app_idle(i);
    ASSERT_EQ(g_writes.paths.size(), 1u);
    EXPECT_EQ(slurp(file()), "NEW1");
    EXPECT_EQ(slurp(bak()), "OLD");
    // The title of the save is the autosave's.
    EXPECT_EQ(std::string(cmd_name), utf8_to_big5("自動存檔"));
}

TEST_F(AutosaveTest, FailureRestoresReportsOnceAndRetries) {
    { std::ofstream(file(), std::ios::binary) << "OLD"; }
    // The writer now reports an error after it has already overwritten its target with "BROKEN".
    g_writes.result = -3;
    g_now += 6;
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_EQ(slurp(file()), "OLD") << "the broken write must not replace the previous autosave";
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], utf8_to_big5("自動存檔失敗,將再試"));
    EXPECT_TRUE(msg_capture().boxes.empty()) << "reported on the status bar, not in a box";

    // The clock was not reset: the next check tries again, silently.
    idle(10);
    // Still one attempt: the failed check also restarted the count, so the retry waits for another
    // eleventh call.
    EXPECT_EQ(g_writes.paths.size(), 1u);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_EQ(g_writes.paths.size(), 2u);
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(slurp(file()), "OLD");

    // It succeeds, and a later failure is reported again.
    g_writes.result = 0;
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_SAVED);
    // The third call of the writer, after two failed ones, hence "NEW3".
    EXPECT_EQ(slurp(file()), "NEW3");
    g_writes.result = -1;
    // The successful save reset the clock, so the interval has to pass again before the next
    // attempt.
    g_now += 6;
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(slurp(file()), "NEW3");
}

// A folder as the autosave file or as its backup: the save fails and is
// reported, nothing is lost and the program goes on.
TEST_F(AutosaveTest, AFolderAsTheFileOrItsBackupFails) {
    // The folder is given content so that it can't be removed or replaced like an empty one.
    fs::create_directories(fs::path(bak()) / "inside");
    { std::ofstream(file(), std::ios::binary) << "OLD"; }
    g_now += 6;
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_EQ(slurp(file()), "OLD");
    EXPECT_EQ(g_reports.size(), 1u);
    EXPECT_TRUE(g_writes.paths.empty()) << "no write without a backup of the previous file";

    // Now the autosave path itself is the folder. The time needs no change, since the failure
    // above left the clock as it was and the save is still due.
    fs::remove_all(bak());
    fs::remove(file());
    fs::create_directories(fs::path(file()) / "inside");
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_TRUE(fs::is_directory(fs::path(file()) / "inside"));
}

TEST_F(AutosaveTest, FailureWithoutPreviousFileLeavesNothing) {
    g_writes.result = -1;
    g_now += 6;
    idle(10);
    EXPECT_EQ(autosave_tick(), AUTOSAVE_FAILED);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AutosaveTest, WithoutAWriterNothingIsWritten) {
    set_autosave_writer(nullptr);
    { std::ofstream(file(), std::ios::binary) << "OLD"; }
    g_now += 6;
    // Eleven calls reach the check. The missing backup shows that the old file was not even moved
    // aside.
    idle(11);
    EXPECT_EQ(slurp(file()), "OLD");
    EXPECT_FALSE(fs::exists(bak()));
}

// --- recent files ------------------------------------------------------------------------

class ProfileTest : public ::testing::Test {
protected:
    // QSettings objects created after this call with the INI format and user scope keep their
    // files in the temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    QTemporaryDir dir_;
};

// After four additions the list is four, three, two, one. "/a/ONE.WRD" matches "/a/one.wrd"
// without regard to case, so it replaces that entry at the top with its new spelling; five then
// pushes out two, the oldest.
TEST_F(ProfileTest, RecentFilesKeepFourNewestFirstAndSurviveARestart) {
    RecentFileList l;
    for (const char* p : {"/a/one.wrd", "/a/two.wrd", "/a/three.clf", "/a/four.wrd", "/a/ONE.WRD", "/a/five.cpf"})
        l.Add(p);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.At(0), "/a/five.cpf");
    EXPECT_EQ(l.At(1), "/a/ONE.WRD");  // the equal name moved up, once
    EXPECT_EQ(l.At(2), "/a/four.wrd");
    EXPECT_EQ(l.At(3), "/a/three.clf");
    l.Save();
    // A second list stands in for the restarted program: it can know the entries only from what
    // Save stored.
    RecentFileList again;
    again.Load();
    ASSERT_EQ(again.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again.At(i), l.At(i));
}

TEST_F(ProfileTest, MissingRecentFileIsReportedAndChangesNothing) {
    recent_files.Add((dir_.path() + "/gone.wrd").toStdString());
    // One entity in the drawing, to show that the failed open does not clear or replace it.
    new_line_xy(&draw_list, 0, 0, 1, 1);
    EXPECT_EQ(mru_open_file(ID_FILE_MRU_FIRST, nullptr), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    // A match at position 0 means that the text begins with the message; whatever follows it is
    // not checked.
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(utf8_to_big5("檔案不存在"), 0), 0u);
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(recent_files.Count(), 1);
    EXPECT_EQ(mru_open_file(ID_FILE_MRU_FIRST + 1, nullptr), 0);  // no such entry
    ehead_free(&draw_list);
}

// --- progress and version ------------------------------------------------------------------------

std::vector<std::string> g_progress;
TEST(Progress, StepsAdvanceTheControlBelowTheTotalOnly) {
    g_progress.clear();
    ProgressHooks& h = progress_hooks();
    h.show = [](int lo, int hi, int step) {
        g_progress.push_back("show " + std::to_string(lo) + ".." + std::to_string(hi) + "/" + std::to_string(step));
    };
    h.step = [] { g_progress.push_back("step"); };
    h.hide = [] { g_progress.push_back("hide"); };
    progress_begin(3);
    // With a total of 3 the control advances for counts 1 and 2 only. The third and fourth steps
    // still raise progress_count, to 4, but do not call the step hook.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(progress_step(), 0);
    progress_end();
    EXPECT_EQ(progress_count, 4);
    EXPECT_EQ(progress_total(), 0);
    EXPECT_EQ(g_progress, (std::vector<std::string>{"show 0..3/1", "step", "step", "hide"}));
    // h refers to the shared hooks, so they are emptied to keep later tests from writing to
    // g_progress.
    h = ProgressHooks{};
}

TEST(Version, PackedFromTheFixedRecordWords) {
    // major = high word of ms, minor = its low byte, build = high word of
    // ls, private = its low byte; each cut to 8 bits.
    EXPECT_EQ(pack_file_version(0x00040002u, 0x01030205u), 0x04020305u);
    // The high word 0x01FF is cut to FF, the low byte of ms is 0B, the high word of ls is 00 and
    // its low byte FF, which packs to 0xFF0B00FF.
    EXPECT_EQ(pack_file_version(0x01FF0A0Bu, 0x0000FFFFu), 0xFF0B00FFu);
}

TEST(Version, AboutLineOfTheProgramAndOfAFileWithoutRecord) {
    const std::string line = about_version_line();
    EXPECT_EQ(line.rfind("4.0.01 (", 0), 0u) << line;
    EXPECT_EQ(line.back(), ')');
    std::string text;
    uint32_t v = 7;
    // An ordinary text file has no version record; both queries answer 0, and the text stays
    // empty.
    EXPECT_EQ(get_file_version("/etc/hostname", &v), 0);
    EXPECT_EQ(get_version_text("/etc/hostname", "FileDescription", text), 0);
    EXPECT_TRUE(text.empty());
}

}  // namespace
