// What the post tells the operator about its output is true, and no output
// can take the program down or hold it for good: a pipe whose reader stops
// is a write error (never the end of the program), a pipe nobody opens for
// reading and a reader that stops reading can be cancelled, a device that
// takes nothing is said to have got nothing, a target that cannot be made
// is said in words, and a file another program changed while the job ran
// is never called unchanged.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/link.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/support/post_job.h"
#include "tests/support/whole_file.h"

namespace {

const char* const kOther = "%\r\n(PROGRAM 0777 OF ANOTHER JOB)\r\nM30\r\n%\r\n";

// The post dialog as the job reaches it: counts the lines shown, and runs
// what the test asks at a chosen line.
class Dialog : public PostDialogLink {
public:
    Dialog() { display.store(0); }
    void PostNc(int sub, const std::string&) override {
        if (sub == POSTNC_DOT && ++lines_ == at_line && at) at();
    }
    void DisableCancel() override {}
    void PostClose() override {}

    int at_line = 0;
    std::function<void()> at;

private:
    int lines_ = 0;
};

class PostOutputTest : public ShippedPostJob {
protected:
    std::vector<std::string> Names() const { return names_in(folder_); }
};

}  // namespace

// A pipe whose reader takes the first lines and goes away: the job ends as
// a write error that says the reader stopped and how many lines went, and
// the process lives on.  Run in a child with the signal's default action, as
// the program starts.
TEST_F(PostOutputTest, APipeWhoseReaderStopsIsAWriteErrorNotTheEnd) {
    const std::string fifo = folder_ + "/to-machine";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CutListFixture list;
    squares(list, 1500);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            char buf[300];
            size_t got = 0;
            while (fd >= 0 && got < sizeof buf) {
                const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
        const int r = Post(list, fifo);
        reader.join();
        if (r != -5) _exit(21);
        const PostOutputReport o = post_output_report();
        if (o.error != EPIPE) _exit(22);
        if (o.lines <= 0) _exit(23);
        const std::string told = big5_to_utf8(post_outcome_text());
        if (told != "已寫出 " + std::to_string(o.lines) + " 行到 \"" + fifo + "\",NC 程式不完整") _exit(24);
        if (post_output_failure_reason() != "讀取 \"" + fifo + "\" 的程式已停止讀取") _exit(25);
        _exit(0);
    }
    const int status = wait_child(child);
    ASSERT_NE(status, -1) << "the post did not end";
    ASSERT_FALSE(WIFSIGNALED(status)) << "the post was ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "21 not a write error, 22 not the pipe, 23 no line, 24 the outcome, 25 the reason";
}

// A pipe nobody opens for reading, and one whose reader opens it and never
// reads: the operator's cancel ends the job in both, with the lines that
// went counted truly.  In a child, which the test ends if the post hangs.
TEST_F(PostOutputTest, APipeThatTakesNothingCanBeCancelled) {
    for (const bool reader_opens : {false, true}) {
        SCOPED_TRACE(reader_opens ? "a reader that never reads" : "no reader");
        const std::string fifo = folder_ + (reader_opens ? "/stalled" : "/unread");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        CutListFixture list;
        squares(list, 3000);  // more than a pipe holds
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGPIPE, SIG_DFL);
            int held = -1;
            if (reader_opens) held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            Dialog dlg;
            current_post_dialog.store(&dlg);
            std::atomic<int> result{1000};
            std::thread job([&] { result = Post(list, fifo); });
            // The operator waits a moment, then cancels.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            dlg.state.store(3);
            job.join();
            current_post_dialog.store(nullptr);
            if (result != 3) _exit(21);
            const PostOutputReport o = post_output_report();
            const std::string told = big5_to_utf8(post_outcome_text());
            if (!reader_opens) {
                if (o.lines != 0) _exit(22);
                if (told != "沒有寫出任何 NC 程式行到 \"" + fifo + "\"") _exit(23);
            } else {
                // What the pipe holds is what went.
                if (o.lines <= 0) _exit(24);
                if (told != "已寫出 " + std::to_string(o.lines) + " 行到 \"" + fifo + "\",NC 程式不完整") _exit(25);
                std::string got;
                char buf[4096];
                for (ssize_t n; (n = ::read(held, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
                long long lines = 0;
                for (char c : got) lines += c == '\n';
                if (lines != o.lines) _exit(26);
            }
            if (held >= 0) ::close(held);
            _exit(0);
        }
        const int status = wait_child(child);
        ASSERT_NE(status, -1) << "the cancel did not reach the post";
        ASSERT_FALSE(WIFSIGNALED(status)) << "the post was ended by signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "21 not cancelled, 22/24 the count, 23/25 the outcome, 26 the count is not what the pipe got";
    }
}

// A pipe nobody reads, posted to where no dialog can cancel (a run without
// a window): the job ends at once and says that no program reads the pipe,
// instead of waiting in its open for ever.  In a child, which the test ends
// if the post hangs.
TEST_F(PostOutputTest, APipeNobodyReadsWithoutADialogIsRefusedAtOnce) {
    const std::string fifo = folder_ + "/nobody";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CutListFixture list;
    squares(list, 10);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        current_post_dialog.store(nullptr);
        if (Post(list, fifo) != -1) _exit(21);
        if (post_output_report().lines != 0) _exit(22);
        const std::string error = big5_to_utf8(post_job_error());
        if (error != "無法建立 NC 檔案 \"" + fifo + "\"(沒有程式在讀取 \"" + fifo + "\")") _exit(23);
        _exit(0);
    }
    const int status = wait_child(child, 30);
    ASSERT_NE(status, -1) << "the post waited for a reader";
    ASSERT_FALSE(WIFSIGNALED(status)) << "the post was ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "21 not refused, 22 lines counted, 23 the message";
}

// A device takes the program as it comes: the full one takes no line and
// the job says none went; the empty one takes every line.
TEST_F(PostOutputTest, ADeviceIsToldWhatItTook) {
    CutListFixture list;
    squares(list, 40);
    EXPECT_EQ(Post(list, "/dev/full"), -5);
    PostOutputReport o = post_output_report();
    EXPECT_EQ(o.error, ENOSPC);
    EXPECT_EQ(o.lines, 0);
    EXPECT_EQ(big5_to_utf8(post_outcome_text()), "沒有寫出任何 NC 程式行到 \"/dev/full\"");

    ASSERT_EQ(Post(list, target_), 0) << post_job_error();
    const std::string nc = file_bytes(target_);
    long long lines = 0;
    for (char c : nc) lines += c == '\n';
    EXPECT_EQ(Post(list, "/dev/null"), 0) << post_job_error();
    o = post_output_report();
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.lines, lines);
}

// An NC file that cannot be made is refused before anything is written,
// with what is wrong said in words and the system's number kept.
TEST_F(PostOutputTest, ATargetThatCannotBeMadeIsSaidInWords) {
    std::ofstream(folder_ + "/plain", std::ios::binary) << "x";
    ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0755), 0);
    struct Case {
        std::string path, words;
        int error;
    } cases[] = {
        {folder_ + "/no-such-folder/O1.NC", "資料夾不存在", ENOENT},
        {folder_ + "/sub", "這是一個資料夾,不是檔案", EISDIR},
        {folder_ + "/plain/O1.NC", "路徑中有一段不是資料夾", ENOTDIR},
    };
    CutListFixture list;
    squares(list, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Post(list, c.path), -1);
        const std::string told = big5_to_utf8(post_job_error());
        EXPECT_EQ(told.rfind("無法建立 NC 檔案 \"" + c.path + "\"(" + c.words + ",系統錯誤 " +
                                  std::to_string(c.error) + ")",
                              0),
                  0u)
            << told;
    }
    EXPECT_EQ(file_bytes(folder_ + "/plain"), "x");
}

// Another program (a second post to the same file) puts its own program in
// place while the job runs, and the job then fails: its temporary gone, or
// cancelled.  The message never says the file kept what it held, the
// reason is said in words, and the other program stays.
TEST_F(PostOutputTest, AFileChangedMeanwhileIsNeverCalledUnchanged) {
    CutListFixture list;
    squares(list, 20);
    for (const bool temporary_removed : {true, false}) {
        SCOPED_TRACE(temporary_removed ? "temporary removed" : "cancelled");
        std::ofstream(target_, std::ios::binary) << kOldProgram;
        Dialog dlg;
        dlg.at_line = 10;
        dlg.at = [&] {
            const std::string other = folder_ + "/other.tmp";
            std::ofstream(other, std::ios::binary) << kOther;
            ASSERT_EQ(std::rename(other.c_str(), target_.c_str()), 0);
            if (temporary_removed) {
                for (const std::string& n : Names())
                    if (n != "O0999.NC") std::filesystem::remove(folder_ + "/" + n);
            } else {
                dlg.state.store(3);
            }
        };
        current_post_dialog.store(&dlg);
        const int r = Post(list, target_);
        current_post_dialog.store(nullptr);
        EXPECT_EQ(r, temporary_removed ? -5 : 3);
        const std::string told = big5_to_utf8(post_outcome_text());
        EXPECT_EQ(told, "NC 程式沒有寫出,檔案 \"" + target_ + "\" 在工作期間已被其他程式改變");
        if (temporary_removed) EXPECT_EQ(post_output_failure_reason(), "寫出中的暫存檔案被其他程式刪除了");
        EXPECT_EQ(file_bytes(target_), kOther);
        EXPECT_EQ(Names(), std::vector<std::string>{"O0999.NC"});
    }
}

// Memory runs out part way through a job (here the dialog cannot take a
// line): the job ends as out of memory with the words and what became of
// the program, and the previous program stays.
TEST_F(PostOutputTest, MemoryThatRunsOutKeepsThePreviousProgram) {
    CutListFixture list;
    squares(list, 20);
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    Dialog dlg;
    dlg.at_line = 15;
    dlg.at = [] { throw std::bad_alloc(); };
    current_post_dialog.store(&dlg);
    const int r = Post(list, target_);
    current_post_dialog.store(nullptr);
    EXPECT_EQ(r, -4);
    EXPECT_EQ(big5_to_utf8(post_job_error()),
              "記憶體不足\nNC 程式沒有寫出,原有的檔案 \"" + target_ + "\" 保持不變");
    EXPECT_EQ(file_bytes(target_), kOldProgram);
    EXPECT_EQ(Names(), std::vector<std::string>{"O0999.NC"});
}
