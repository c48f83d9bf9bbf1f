// What the tests of outputs written whole or not at all share: a file's
// bytes as they are, the names a folder holds (a temporary left behind
// shows there), and a bounded wait for a child process that runs a job to
// be cut short by a limit, a kill or a signal.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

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
