// The USB printing switch run as a real process on a folder of each case,
// and the start-up restore that renames in the same folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/usbprint.h"

namespace fs = std::filesystem;

namespace {

const char kInf[] = "UsbPrint.inf";
const char kIii[] = "UsbPrint.iii";

struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "brenta-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// File name -> contents of every file in the folder.
std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs the program with the arguments; dir is the folder variable's value
// (nullptr leaves it unset).  Its exit code and everything it wrote.
Outcome run_brenta(const std::vector<std::string>& args, const char* dir) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        if (dir)
            ::setenv("MORVANE_USBPRINT_DIR", dir, 1);
        else
            ::unsetenv("MORVANE_USBPRINT_DIR");
        std::vector<char*> argv{const_cast<char*>(MV_BRENTA_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(MV_BRENTA_EXE, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Outcome r;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A variable set for the length of a scope, restored afterwards.
struct EnvGuardNamed {
    std::string name, old;
    bool had;
    EnvGuardNamed(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        ::setenv(n, value, 1);
    }
    ~EnvGuardNamed() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// The folder variable set for the process, restored afterwards.
struct EnvGuard {
    std::string old;
    bool had;
    explicit EnvGuard(const char* value) {
        const char* o = std::getenv("MORVANE_USBPRINT_DIR");
        had = o != nullptr;
        if (had) old = o;
        if (value)
            ::setenv("MORVANE_USBPRINT_DIR", value, 1);
        else
            ::unsetenv("MORVANE_USBPRINT_DIR");
    }
    ~EnvGuard() {
        if (had)
            ::setenv("MORVANE_USBPRINT_DIR", old.c_str(), 1);
        else
            ::unsetenv("MORVANE_USBPRINT_DIR");
    }
};

}  // namespace

// Every argument form on a folder holding one file or the other (or both):
// exit code, console text ("@" stands for the folder path with its '/')
// and the folder afterwards.  The renamed file keeps its bytes.
TEST(Brenta, ArgumentsSwitchTheFileAndReportEachStep) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> before;  // files, each holding its own name
        int code;
        std::string out;
        std::map<std::string, std::string> after;
    };
    const std::string on = "rename [@UsbPrint.iii] to [@UsbPrint.inf], nRet=0(0=OK)";
    const std::string off = "rename [@UsbPrint.inf] to [@UsbPrint.iii], nRet=0(0=OK)";
    const Case cases[] = {
        {{}, {kIii}, 0, on, {{kInf, kIii}}},
        {{"/REGSERVER"}, {kIii}, 0, on, {{kInf, kIii}}},
        {{"-regserver"}, {kIii}, 0, on, {{kInf, kIii}}},
        {{"-unregserver"}, {kInf}, 0, off, {{kIii, kInf}}},
        {{"/UNREGSERVER"}, {kInf}, 0, off, {{kIii, kInf}}},
        {{"/r"}, {kInf}, 0, off, {{kIii, kInf}}},
        {{"-R"}, {kInf}, 0, off, {{kIii, kInf}}},
        // Switched off already: the file to rename is missing.
        {{"/r"}, {kIii}, 254, "file not exist @UsbPrint.inf", {{kIii, kIii}}},
        {{}, {kInf}, 254, "file not exist @UsbPrint.iii", {{kInf, kInf}}},
        // An existing target is never overwritten.
        {{}, {kIii, kInf}, 255, "rename [@UsbPrint.iii] to [@UsbPrint.inf], nRet=-1(0=OK)", {{kIii, kIii}, {kInf, kInf}}},
        // Arguments that select nothing.
        {{"/r", "/r"}, {kInf}, 0, "", {{kInf, kInf}}},
        {{"", "-unregserver"}, {kInf}, 0, "", {{kInf, kInf}}},
        {{"/x"}, {kIii}, 0, "", {{kIii, kIii}}},
        {{"/rr"}, {kInf}, 0, "", {{kInf, kInf}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        for (const auto& f : c.before) write_file(dir.path + "/" + f, f);
        std::string expected = c.out;
        for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, dir.path + "/");
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        const Outcome r = run_brenta(c.args, dir.path.c_str());
        EXPECT_EQ(r.code, c.code) << label;
        EXPECT_EQ(r.out, expected) << label;
        EXPECT_EQ(files_of(dir.path), c.after) << label;
    }
}

// Off, off again, on: 0, 254, 0; a folder given with its '/' is not
// doubled; without the variable nothing is renamed and the code is 255.
TEST(Brenta, SwitchingOffTwiceAndAnUnsetFolder) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_file(dir.path + "/" + kInf, "driver setup");
    const std::string slash = dir.path + "/";
    EXPECT_EQ(run_brenta({"-UNREGSERVER"}, slash.c_str()).code, 0);
    const Outcome second = run_brenta({"-UNREGSERVER"}, slash.c_str());
    EXPECT_EQ(second.code, 254);
    EXPECT_EQ(second.out, "file not exist " + slash + kInf);
    EXPECT_EQ(run_brenta({}, slash.c_str()).code, 0);
    EXPECT_EQ(files_of(dir.path), (std::map<std::string, std::string>{{kInf, "driver setup"}}));

    EXPECT_EQ(files_of(dir.path).size(), 1u);

    // Without the variable: "UsbPrint" of the working folder, made and
    // named, with no word of the other system's folders.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        TempDir work;
        ASSERT_FALSE(work.path.empty());
        EnvGuardNamed program("MORVANE_PROGRAM_DIR", work.path.c_str());
        const std::string folder = work.path + "/UsbPrint";
        const Outcome off = run_brenta({"/r"}, unset);
        EXPECT_EQ(off.code, 254);
        EXPECT_EQ(off.out, "USB printing folder [" + folder + "]\nfile not exist " + folder + "/" + kInf);
        EXPECT_TRUE(fs::is_directory(folder));
        write_file(folder + "/" + kInf, "driver setup");
        const Outcome again = run_brenta({"/r"}, unset);
        EXPECT_EQ(again.code, 0);
        EXPECT_EQ(again.out, "USB printing folder [" + folder + "]\nrename [" + folder + "/" + kInf + "] to [" + folder +
                                 "/" + kIii + "], nRet=0(0=OK)");
        EXPECT_EQ(again.out.find("Window"), std::string::npos);
    }
}

// The start-up restore: -2 without a folder, -1 for a missing file or a
// taken name, 0 with the file renamed (found in any letter case).
TEST(Brenta, StartupRestoreUsesTheSameFolder) {
    {
        // Without the variable the working folder's "UsbPrint" is used.
        TempDir work;
        ASSERT_FALSE(work.path.empty());
        EnvGuardNamed program("MORVANE_PROGRAM_DIR", work.path.c_str());
        EnvGuard env(nullptr);
        EXPECT_EQ(usbprint_dir(), work.path + "/UsbPrint");
        fs::create_directories(work.path + "/UsbPrint");
        write_file(work.path + "/UsbPrint/" + kIii, "y");
        EXPECT_EQ(install_usbprint_inf(kIii, ".inf"), 0);
        EXPECT_EQ(files_of(work.path + "/UsbPrint"), (std::map<std::string, std::string>{{kInf, "y"}}));
    }
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    EnvGuard env(dir.path.c_str());
    EXPECT_EQ(install_usbprint_inf(kIii, ".inf"), -1);
    write_file(dir.path + "/usbprint.III", "x");
    write_file(dir.path + "/" + kInf, "kept");
    EXPECT_EQ(install_usbprint_inf(kIii, ".inf"), -1);
    EXPECT_EQ(files_of(dir.path), (std::map<std::string, std::string>{{"usbprint.III", "x"}, {kInf, "kept"}}));
    fs::remove(dir.path + "/" + kInf);
    EXPECT_EQ(install_usbprint_inf(kIii, ".inf"), 0);
    EXPECT_EQ(files_of(dir.path), (std::map<std::string, std::string>{{kInf, "x"}}));
}
