// What the tests of outputs written whole or not at all share: a file's
// bytes as they are, the names a folder holds (a temporary left behind
// shows there), a bounded wait for a child process that runs a job to be
// cut short by a limit, a kill or a signal, and a write over an earlier
// file cut short by a file-size limit, then written whole.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The bytes of a file; empty when there is none.
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Waits for a child at most `limit_s` seconds (a bound against a hang, not
// a measure): its wait status, or -1 when it had to be killed.
inline int wait_child(pid_t child, int limit_s = 120) {
    int status = 0;
    for (int i = 0; i < limit_s * 100; ++i) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) return status;
        if (r < 0) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// A write over an earlier file cut short by a file-size limit: `earlier` is
// put at `out` (its folder made where there is none), then `write` runs in a child process whose files may not
// grow past 4 KiB, the limit's signal first ignored (as "ulimit -f" leaves
// it, so the write fails) and then left to end the child.  `write` says
// whether the job reported the failed write; the child exits 0 when it did,
// 21 when it did not and 20 when the limit could not be set.  Either way
// `out` holds `earlier` byte for byte afterwards.
template <class Write>
void expect_size_limit_keeps(const std::string& out, const std::string& earlier, Write write) {
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(folder) || std::filesystem::create_directories(folder)) << folder;
    for (const bool signal_ignored : {true, false}) {
        SCOPED_TRACE(signal_ignored ? "the size limit's signal ignored" : "the size limit ends the program");
        std::ofstream(out, std::ios::binary) << earlier;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, signal_ignored ? SIG_IGN : SIG_DFL);
            const rlimit lim{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(20);
            _exit(write() ? 0 : 21);
        }
        const int status = wait_child(child);
        if (signal_ignored) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "20 no limit, 21 not a write error";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        }
        EXPECT_EQ(file_bytes(out), earlier);
    }
}

// The write after the cut-short ones put the whole file in place: past the
// 4 KiB limit, ending as the format ends (`ending`), and alone in its folder.
inline void expect_whole_in_place(const std::string& out, const std::string& ending) {
    const std::string whole = file_bytes(out);
    EXPECT_GT(whole.size(), 4096u);
    EXPECT_EQ(whole.substr(whole.size() - ending.size()), ending);
    const std::filesystem::path file(out);
    EXPECT_EQ(names_in(file.parent_path().string()), std::vector<std::string>{file.filename().string()})
        << "what the cut ones left is gone";
}
