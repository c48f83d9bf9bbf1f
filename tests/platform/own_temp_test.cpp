// The files the program writes beside a target while it replaces it, and
// what it removes of them: only its own temporaries left by a writer that
// is gone, never a file the operator named, whatever its name looks like,
// and never a temporary another running writer is still writing.  A file
// nobody may write is not replaced.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Names an operator gives copies beside a drawing and its backup: each is
// "<name>." and six letters or digits, or near it.
const char* const kOperatorNames[] = {"sign.WRD.backup", "sign.WRD.oldest", "sign.WRD.v2copy", "sign.WRD.ORIG01",
                                      "sign.WRD.v2save", "sign.WRD.123456", "sign.WBK.before", "sign.WBK.v2copy"};

// The operator's files with contents of their own, beside sign.WRD and its
// backup sign.WBK.
void operator_files(const std::string& folder) {
    spit(folder + "/sign.WRD", "drawing");
    spit(folder + "/sign.WBK", "backup");
    for (const char* n : kOperatorNames) spit(folder + "/" + n, std::string("kept: ") + n);
}

::testing::AssertionResult operator_files_whole(const std::string& folder) {
    for (const char* n : kOperatorNames) {
        const std::string p = folder + "/" + n;
        if (!fs::exists(p)) return ::testing::AssertionFailure() << n << " was removed";
        if (slurp(p) != std::string("kept: ") + n) return ::testing::AssertionFailure() << n << " was changed";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Every way the program replaces or copies a file beside the operator's
// copies: each copy stays byte for byte, and nothing of the program's own
// stays behind.
TEST(OwnTemporaries, TheOperatorsFilesBesideATargetAreNeverRemoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string f = dir.path().toStdString();
    operator_files(f);
    const std::string drawing = f + "/sign.WRD", backup = f + "/sign.WBK";

    EXPECT_EQ(remove_stray_temp_files(drawing), 0);
    EXPECT_EQ(remove_stray_temp_files(backup), 0);
    EXPECT_TRUE(operator_files_whole(f)) << "after looking for what a killed save left";

    ASSERT_TRUE(atomic_write_file(drawing, "drawing 2"));
    std::string kept;
    ASSERT_EQ(keep_copy_beside(drawing, backup, kept), 0);
    ASSERT_EQ(std::rename(kept.c_str(), backup.c_str()), 0);
    ASSERT_TRUE(copy_file_atomic(backup, drawing));
    EXPECT_TRUE(operator_files_whole(f)) << "after writing and copying";
    EXPECT_EQ(slurp(backup), "drawing 2");
    EXPECT_EQ(names_in(f).size(), std::size(kOperatorNames) + 2) << "a temporary stayed";
}

// A writer killed part way (here by the file-size limit, its signal left
// as it comes) leaves its temporary, and only that goes; the temporary of
// a writer still at work in another process stays until that writer is
// gone.
TEST(OwnTemporaries, OnlyTheTemporaryOfAWriterThatIsGoneIsRemoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string f = dir.path().toStdString();
    operator_files(f);
    const std::string drawing = f + "/sign.WRD";

    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        atomic_write_file(drawing, std::string(100000, 'x'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the limit did not stop the writer";

    // A writer at work: its copy beside the drawing made, it waits to be
    // told to end.
    int made[2], go[2];
    ASSERT_EQ(pipe(made), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        close(made[0]);
        close(go[1]);
        std::string copy;
        if (keep_copy_beside(drawing, drawing, copy) != 0) _exit(1);
        const std::string line = copy + "\n";
        if (write(made[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(made[1]);
    close(go[0]);
    std::string copy;
    char c;
    while (read(made[0], &c, 1) == 1 && c != '\n') copy += c;
    close(made[0]);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(names_in(f).size(), std::size(kOperatorNames) + 4) << "the killed writer's and the live one's";

    EXPECT_EQ(remove_stray_temp_files(drawing), 1);
    EXPECT_TRUE(fs::exists(copy)) << "the live writer's temporary was removed";
    EXPECT_TRUE(operator_files_whole(f));
    EXPECT_EQ(slurp(drawing), "drawing");

    close(go[1]);
    ASSERT_EQ(waitpid(live, &status, 0), live);
    EXPECT_EQ(remove_stray_temp_files(drawing), 1) << "the writer is gone now";
    EXPECT_TRUE(operator_files_whole(f));
    EXPECT_EQ(names_in(f).size(), std::size(kOperatorNames) + 2);
}

// A file without a write permission for anyone is refused, as opening it
// for writing was; the user itself being allowed everything (as root is)
// makes no difference.
TEST(OwnTemporaries, AFileNobodyMayWriteIsNotReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string f = dir.path().toStdString();
    const std::string p = f + "/TOOLS.TBL";
    spit(p, "old");
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    errno = 0;
    EXPECT_FALSE(atomic_write_file(p, "new"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(slurp(p), "old");
    EXPECT_EQ(names_in(f), std::vector<std::string>{"TOOLS.TBL"});
    ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
    EXPECT_TRUE(atomic_write_file(p, "new"));
    EXPECT_EQ(slurp(p), "new");
}
