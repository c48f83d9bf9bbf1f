// The program's own data and setting files hold a few kilobytes.  Each of
// their readers is given a 2 GB file in its place (a sparse file: a short
// head, then a hole) and must refuse it or read it within a bounded amount
// of memory, quickly, leaving the file as it was.  Each reader runs in a
// child process of its own, whose peak memory is measured.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/envfile.h"
#include "app/startargs.h"
#include "app/usermenu.h"
#include "core/entity.h"
#include "core/messages.h"
#include "files/remark.h"
#include "files/vectorize.h"
#include "outkit/ioparam.h"
#include "output/vartext.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "tests/support/big_file.h"
#include "toolpath/tooltable.h"

namespace fs = std::filesystem;

namespace {

// Points the program's folders at a fresh temporary tree for each test. Cases that pass a bare
// name such as MORVANE.ENV depend on this setup to reach the file placed under work.
class DataFileSize : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/mv-datasize-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "work");
        set_folders((root_ / "prog").string(), (root_ / "work").string());
        // data_dir is a global buffer that outlives the fixture, so its text must be saved before
        // the next line overwrites it; TearDown copies it back.
        std::snprintf(saved_data_dir_, sizeof saved_data_dir_, "%s", data_dir);
        std::snprintf(data_dir, sizeof data_dir, "%s", (root_ / "work").c_str());
    }
    void TearDown() override {
        std::snprintf(data_dir, sizeof data_dir, "%s", saved_data_dir_);
        set_folders("", "");
        // With an error code passed in, a failed removal neither throws out of TearDown nor fails
        // the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string work(const std::string& name) const { return (root_ / "work" / name).string(); }

    fs::path root_;
    char saved_data_dir_[260] = {};
};

// Whether an error box was shown whose text starts with the string's text.
bool box_starting_with(int id) {
    const std::string want = load_str(id);
    // A box text shorter than the wanted one compares unequal, so only a full prefix counts.
    for (const MsgBoxRequest& b : msg_capture().boxes)
        if (b.text.compare(0, want.size(), want) == 0) return true;
    return false;
}

// The size-limit message's text before its number.
bool too_large_box() {
    const std::string text = load_str(2968);
    // Cuts the format at its first placeholder: a text like "over %d MB" would leave "over ".
    // Without a placeholder, find gives npos and the whole text is kept.
    const std::string head = text.substr(0, text.find('%'));
    // The unit is looked for as well, because the head alone could also open some other message.
    for (const MsgBoxRequest& b : msg_capture().boxes)
        if (b.text.compare(0, head.size(), head) == 0 && b.text.find(" MB") != std::string::npos) return true;
    return false;
}

// Each row of the table takes the same steps: place the file, run the reader in a child, then
// check its answer, its memory and the file's size. A new reader needs only a new row.
TEST_F(DataFileSize, EveryOwnFileReaderRefusesTwoGigabytesWithinBoundedMemory) {
    struct Case {
        const char* what;
        const char* file;  // the 2 GB file, in the working folder
        const char* head;  // its first bytes
        // Runs in the child process, and its int is the answer compared with want. Checks on
        // message boxes or output objects are therefore folded into that number inside the lambda.
        std::function<int()> read;
        int want;  // what read returns for the refused file
    };
    const std::string folder = work("");
    // The heads hold plausible content, so a reader that parsed them can give itself away: the INI
    // key is 5 in the file and the default passed is 7, so an answer of 7 shows the file's value
    // was not used.
    const Case cases[] = {
        {"environment file, whole", "MORVANE.ENV", "[Setting]\r\nDataPath=x\r\n",
         [] { return load_env_file("MORVANE.ENV") == 0 && too_large_box() ? 1 : 0; }, 1},
        {"environment file, one key", "MORVANE.ENV", "[Setting]\r\nWindowMaximize=1\r\n",
         [] {
             std::string v;
             return read_env_value("MORVANE.ENV", "Setting", "WindowMaximize", &v);
         },
         0},
        {"environment file, rewritten", "MORVANE.ENV", "[Setting]\r\n",
         [] { return write_env_file("MORVANE.ENV"); }, -1},
        {"INI key read", "TVIX-CH.ENV", "[Export]\r\nAiOutLineWidth=5\r\n",
         [] { return ini_get_int("TVIX-CH.ENV", "Export", "AiOutLineWidth", 7); }, 7},
        {"INI key written", "MORVANE.ENV", "[Setting]\r\n",
         [] { return ini_put_string("MORVANE.ENV", "Setting", "MvtoFixPath", "x"); }, 0},
        {"tool file at start", "morvane.tol", "[MM]\r\n1,3,100,50,10000\r\n",
         [] { return load_tool_file() == 1 && box_starting_with(4032) ? 1 : 0; }, 1},
        {"tool table", "morvane.tol", "[MM]\r\n",
         [this] {
             CToolTable t;
             return t.Load(work("morvane.tol")) ? 1 : 0;
         },
         0},
        {"machine I/O parameters", "LUMEX.PRM", "(1)  Working file name : A.NC\r\n",
         [this] {
             IO_PARAM p{};
             return read_io_param_file(&p, work("LUMEX.PRM"));
         },
         IO_READ_NO_FILE},
        {"variable text data", "VAR.TXT", "ONE\r\nTWO\r\n",
         [this] {
             VAR_DATA_LINES lines;
             return read_var_data_file(work("VAR.TXT").c_str(), &lines) == 0 && lines.lines.empty() &&
                            too_large_box()
                        ? 1
                        : 0;
         },
         1},
        {"ports table, looked up", "PORTS.DEF", "COM1=/dev/null\n",
         [] { return port_target("COM1").path == "/dev/null" ? 1 : 0; }, 0},
        {"ports table, filled", "PORTS.DEF", "COM1=/dev/null\n", [] { return fill_ports_table({}); }, -1},
        {"user menu", "MORVANE.MNX", "[MENU]\r\n",
         [this] {
             CUserMenu m;
             return m.Read(work("MORVANE.MNX").c_str(), 1) == 0 && too_large_box() ? 1 : 0;
         },
         1},
        {"argument file", "ARGS.TXT", "-Wtitle\r\n",
         [this] {
             // The arguments are replaced inside the child, so the test process keeps its own.
             set_process_args(std::vector<std::string>{"morvane", "-E" + work("ARGS.TXT")});
             return read_startup_args();
         },
         0},
        {"pending remark", "~~rem", "a remark\r\n",
         [this] {
             // The remark goes with a drawing file, so a small one is made first. The 99 differs
             // from the wanted -2, which keeps a failed setup from passing as a refusal.
             const std::string data = work("D.WRD");
             std::FILE* f = std::fopen(data.c_str(), "wb");
             if (!f) return 99;
             std::fputs("drawing", f);
             std::fclose(f);
             return write_file_remark(data.c_str(), work("~~rem").c_str());
         },
         -2},
        {"vectorised result", "IMAGE.ORG", "",
         [this] {
             EHEAD out{};
             const int r = read_org_entities(work("IMAGE.ORG").c_str(), &out);
             // Both must hold: the return value 1 and a list left without entities.
             return r == 1 && out.no == 0 ? 1 : 0;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = work(c.file);
        // Several rows share a file name, so each pass makes its file anew with its own head.
        ASSERT_TRUE(make_sparse_file(path, c.head, kTwoGigabytes));
        const ChildRun run = run_in_child(c.read);
        // Without a finished child there is no answer or peak to judge, so the test stops here,
        // while the EXPECT checks below let the remaining rows run.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, c.want);
        // Catches a reader that gives the right answer but only after loading the file.
        EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the file was read whole";
        std::error_code ec;
        // On an error file_size returns the largest value of its type, so a deleted file fails
        // this check too.
        EXPECT_EQ(fs::file_size(path, ec), kTwoGigabytes) << "the file was replaced";
        fs::remove(path, ec);
    }
}

}  // namespace
