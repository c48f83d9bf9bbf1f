// An NC program written to a file is whole or not written: the post writes
// beside the file under a temporary name and puts the program in its place
// only when the job ends well.  A file-size limit met part way, a cancel at
// any line and a job that fails leave the file of that name byte for byte
// as it was, no temporary behind, and a message that says so; a device
// gets its lines as they come.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// The post dialog as the job reaches it: a progress dot for every line
// written, and the operator's cancel when the chosen line has gone.
class CancelAtLine : public PostDialogLink {
public:
    explicit CancelAtLine(int at) : at_(at) { display.store(0); }
    void PostNc(int sub, const std::string&) override {
        if (sub == POSTNC_DOT && ++lines_ == at_) state.store(3);
    }
    void DisableCancel() override {}
    void PostClose() override {}
    int Lines() const { return lines_; }

private:
    int at_;
    int lines_ = 0;
};

class WholeProgramTest : public ShippedPostJob {};

}  // namespace

// The file-size limit of the process met part way through a job of 1500
// squares (about 140 kB) at 64 kB: the job is a write error that names the
// limit, and the previous program stays whole.  The limit is set in a child
// process, with the signal it raises ignored as a shell with "ulimit -f"
// would leave it.
TEST_F(WholeProgramTest, AFileSizeLimitKeepsThePreviousProgram) {
    CutListFixture list;
    squares(list, 1500);
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(20);
        const int r = Post(list, target_);
        if (r != -5) _exit(21);
        if (post_output_report().error != EFBIG) _exit(22);
        const std::string told = big5_to_utf8(post_outcome_text());
        if (told != "NC 程式沒有寫出,原有的檔案 \"" + target_ + "\" 保持不變") _exit(23);
        if (post_write_error_reason(EFBIG) != "檔案超過大小限制") _exit(24);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the limit killed the post";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "20 no limit, 21 not a write error, 22 not the size limit, 23 the outcome";
    EXPECT_EQ(file_bytes(target_), kOldProgram);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"O0999.NC"}) << "no temporary stays";

    // Without the limit the same job replaces the program whole, with the
    // permissions the old file had.
    ASSERT_EQ(Post(list, target_), 0) << post_job_error();
    const std::string nc = file_bytes(target_);
    EXPECT_GT(nc.size(), 100000u);
    EXPECT_EQ(nc.substr(nc.size() - 8), "M30\r\n%\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"O0999.NC"});

    // A new file gets the permissions any new file of the user gets.
    const mode_t mask = ::umask(027);
    const std::string fresh = folder_ + "/NEW.NC";
    ASSERT_EQ(Post(list, fresh), 0) << post_job_error();
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The operator cancels after each line of a job in turn, through the job's
// own cancel flag: every time the result is the cancel, the previous
// program is there byte for byte (none is made where there was none), and
// the message says so.  The end section never runs into a file that is
// thrown away.
TEST_F(WholeProgramTest, ACancelAtAnyLineKeepsThePreviousProgram) {
    CutListFixture list;
    squares(list, 3);
    ASSERT_EQ(Post(list, target_), 0) << post_job_error();
    const std::string whole = file_bytes(target_);
    int total = 0;
    for (char c : whole) total += c == '\n';
    ASSERT_GT(total, 20);
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    const std::string fresh = folder_ + "/NEW.NC";
    for (int at = 1; at <= total; ++at) {
        SCOPED_TRACE(at);
        for (const std::string& path : {target_, fresh}) {
            CancelAtLine dlg(at);
            current_post_dialog.store(&dlg);
            EXPECT_EQ(Post(list, path), 3);
            current_post_dialog.store(nullptr);
            EXPECT_EQ(dlg.Lines(), at) << "the job stops at the line the cancel was seen";
            const std::string told = big5_to_utf8(post_outcome_text());
            if (path == target_)
                EXPECT_EQ(told, "NC 程式沒有寫出,原有的檔案 \"" + target_ + "\" 保持不變");
            else
                EXPECT_EQ(told, "NC 程式沒有寫出,沒有建立檔案 \"" + fresh + "\"");
        }
        EXPECT_EQ(file_bytes(target_), kOldProgram);
        EXPECT_EQ(names_in(folder_), std::vector<std::string>{"O0999.NC"});
    }
}

// A device (here the full one) is written as it stands: there is no file
// to keep, and the message says how far the program got: the full device
// took no line.
TEST_F(WholeProgramTest, ADeviceGetsItsLinesAsTheyCome) {
    CutListFixture list;
    squares(list, 2);
    EXPECT_EQ(Post(list, "/dev/full"), -5);
    const PostOutputReport o = post_output_report();
    EXPECT_TRUE(o.straight);
    EXPECT_EQ(o.error, ENOSPC);
    EXPECT_EQ(big5_to_utf8(post_outcome_text()), "沒有寫出任何 NC 程式行到 \"/dev/full\"");
    EXPECT_EQ(o.lines, 0);
    EXPECT_EQ(post_write_error_reason(ENOSPC), "磁碟空間不足");
}

// The post killed part way (here its process ends at the 50th line): the
// previous program stays as it was, and the temporary it leaves beside it
// is removed by the next job, which puts its program in place.
TEST_F(WholeProgramTest, APostKilledPartWayLeavesThePreviousProgram) {
    CutListFixture list;
    squares(list, 40);
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    class DiesAtLine : public CancelAtLine {
    public:
        DiesAtLine() : CancelAtLine(0) {}
        void PostNc(int sub, const std::string& d) override {
            CancelAtLine::PostNc(sub, d);
            if (Lines() == 50) _exit(0);
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DiesAtLine dlg;
        current_post_dialog.store(&dlg);
        Post(list, target_);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the job ended before the 50th line";
    EXPECT_EQ(file_bytes(target_), kOldProgram);
    EXPECT_EQ(names_in(folder_).size(), 2u) << "the killed job's temporary";

    ASSERT_EQ(Post(list, target_), 0) << post_job_error();
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"O0999.NC"});
    const std::string nc = file_bytes(target_);
    EXPECT_EQ(nc.substr(nc.size() - 8), "M30\r\n%\r\n");
}

// Copies the operator keeps beside the NC file, named "<file>." and six
// letters or digits, are no temporaries of a killed job: a post leaves each
// byte for byte.
TEST_F(WholeProgramTest, TheOperatorsCopiesBesideTheProgramSurviveAPost) {
    CutListFixture list;
    squares(list, 4);
    const std::string job = folder_ + "/招牌.CNC";
    std::ofstream(job, std::ios::binary) << kOldProgram;
    const std::vector<std::string> copies = {"招牌.CNC.backup", "招牌.CNC.ORIG01", "招牌.CNC.v2save"};
    for (const std::string& c : copies) std::ofstream(folder_ + "/" + c, std::ios::binary) << "copy " << c;
    ASSERT_EQ(Post(list, job), 0) << post_job_error();
    for (const std::string& c : copies) EXPECT_EQ(file_bytes(folder_ + "/" + c), "copy " + c) << c;
    EXPECT_EQ(names_in(folder_).size(), copies.size() + 1);
    EXPECT_NE(file_bytes(job), kOldProgram);
}

// An NC file nobody may write is refused, as opening it for writing was,
// with the reason in the message; the file stays as it was.
TEST_F(WholeProgramTest, AProgramNobodyMayWriteIsRefused) {
    CutListFixture list;
    squares(list, 4);
    std::ofstream(target_, std::ios::binary) << kOldProgram;
    ASSERT_EQ(::chmod(target_.c_str(), 0444), 0);
    EXPECT_EQ(Post(list, target_), -1);
    EXPECT_EQ(big5_to_utf8(post_job_error()), "無法建立 NC 檔案 \"" + target_ + "\"(沒有寫入的權限)");
    EXPECT_EQ(file_bytes(target_), kOldProgram);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"O0999.NC"});
}
