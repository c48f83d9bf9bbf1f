#include "app/startargs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "files/cpffile.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(MV_FIXTURES_DIR) + "/startargs/";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// The box texts shown so far, in UTF-8.
std::vector<std::string> box_texts() {
    std::vector<std::string> out;
    for (const auto& b : msg_capture().boxes) out.push_back(big5_to_utf8(b.text));
    return out;
}

// --- the tokenizer ------------------------------------------------------------

struct TokCase {
    const char* text;
    int keep_blanks;
    int size;
    std::vector<std::string> args;
};

TEST(StartArgsTokenizer, SplitsByTheArgumentRules) {
    const TokCase cases[] = {
        // a quoted program path with blanks stays one argument without quotes
        {"\"C:\\Program Files\\MV\\MORVANE.EXE\" PLATE.WRD", 0, 255, {"C:\\Program Files\\MV\\MORVANE.EXE", "PLATE.WRD"}},
        {"  lead\t\ttrail  ", 0, 255, {"lead", "trail"}},
        // commas end arguments, even inside quotes
        {"a,b c", 0, 255, {"a", "b", "c"}},
        {"\"x,y\" z", 0, 255, {"x", "y\" z"}},
        // a later quote is copied and toggles the quoted state
        {"-W\"a b\" -M2", 0, 255, {"-W\"a b\"", "-M2"}},
        {"ab\"c d\"e f", 0, 255, {"ab\"c d\"e", "f"}},
        {"\"open", 0, 255, {"open"}},
        // kept blanks: only commas, tabs and line ends separate
        {"Cutter program ,-i2", 1, 255, {"Cutter program ", "-i2"}},
        {"one\ttwo", 1, 255, {"one", "two"}},
        {"a\rb", 0, 255, {"a", "b"}},
        // an over-long argument is cut and its rest skipped
        {"abcdef gh", 0, 4, {"abc", "gh"}},
        {"", 0, 255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_cmdline(c.text, c.keep_blanks, c.size), c.args);
    }
}

TEST(StartArgsTokenizer, NeverSplitsATwoByteCharacter) {
    // "雕刻" is four bytes; a five-byte buffer holds four and the terminator,
    // a four-byte one only the first character.
    const std::string text = utf8_to_big5("雕刻");
    char out[8];
    EXPECT_EQ(next_cmdline_arg(text.c_str(), out, 5, 0), 4);
    EXPECT_EQ(next_cmdline_arg(text.c_str(), out, 4, 0), 2);
    EXPECT_EQ(std::string(out), text.substr(0, 2));
    EXPECT_EQ(next_cmdline_arg(nullptr, out, 4, 0), 0);  // the rest was skipped
}

// --- start-up arguments -----------------------------------------------------------

TEST(StartArgs, ProcessArgumentsAreKeptProgramFirst) {
    set_process_args({"/opt/mv/morvane", "/home/op/TAG-EXPORT.WRD"});
    // "-E" inside a drawing path is no argument file.
    EXPECT_EQ(read_startup_args(), 2);
    EXPECT_EQ(arg_list[1], "/home/op/TAG-EXPORT.WRD");
    std::string d;
    EXPECT_EQ(get_drawing_arg(d), 0);
    EXPECT_EQ(get_suite_mode_arg(), -1);
}

TEST(StartArgs, ArgumentFileGivesOneArgumentPerNonEmptyLine) {
    for (const std::string& first : {"-E" + kFixtures + "args_crlf.ARG", "-E\"" + kFixtures + "args_crlf.ARG\""}) {
        set_process_args({"morvane", first});
        ASSERT_EQ(read_startup_args(), 4) << first;
        EXPECT_EQ(arg_list, (std::vector<std::string>{"C:\\MV\\MORVANE.EXE", "-C3", "-W\"/tmp/a b\"",
                                                      "-LNAME:\"PLATE 1\""}));
        EXPECT_EQ(get_suite_mode_arg(), 3);
        std::string title;
        EXPECT_EQ(apply_title_arg(arg_list, &title), 1);
        EXPECT_EQ(title, "PLATE 1");
    }
    // A missing argument file: the program starts as without arguments.
    set_process_args({"morvane", "-E/no/such/file.ARG"});
    EXPECT_EQ(read_startup_args(), 0);
    EXPECT_TRUE(arg_list.empty());
}

// A line longer than 254 bytes with a carriage return inside: the argument
// is cut to 254 bytes and then loses the line-end bytes the cut left at its
// end; a line that is nothing else is skipped.
TEST(StartArgs, ArgumentFileLinesAreTrimmedAfterTheCut) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/long.ARG";
    const std::string a253(253, 'a');
    std::ofstream(path, std::ios::binary) << "prog\r\n"
                                          << a253 << "\rtail\r\n"
                                          << std::string(254, '\r') << "x\r\n"
                                          << std::string(300, 'b') << "\n";
    set_process_args({"morvane", "-E" + path});
    ASSERT_EQ(read_startup_args(), 3);
    EXPECT_EQ(arg_list, (std::vector<std::string>{"prog", a253, std::string(254, 'b')}));
}

TEST(StartArgs, OptionsAreTakenFromTheArgumentsAfterTheFirst) {
    QTemporaryDir tmp;
    const std::vector<std::string> args = {"-Cnot-me", "x.wrd", "-C7", "-D\"/w/a b.WRD\"", "-W" + tmp.path().toStdString(),
                                           "-c9", "-LNAME:Plate", "-D/second.WRD"};
    EXPECT_EQ(get_suite_mode_arg(args), 7);  // entry 0 is never an option, letter case counts
    std::string d;
    EXPECT_EQ(get_drawing_arg(d, args), 1);
    EXPECT_EQ(d, "/w/a b.WRD");
    std::snprintf(work_dir, sizeof work_dir, "DATA");
    EXPECT_EQ(apply_workdir_arg(args), 1);
    EXPECT_EQ(std::string(work_dir), tmp.path().toStdString());
    // A folder that does not exist leaves work_dir alone.
    EXPECT_EQ(apply_workdir_arg({"p", "-W/no/such/folder"}), 1);
    EXPECT_EQ(std::string(work_dir), tmp.path().toStdString());
    EXPECT_EQ(apply_workdir_arg({"p", "x"}), 0);
}

// --- the Mode menu and the hand-off -------------------------------------------------

struct Recorder {
    static inline std::vector<std::string> saved;      // paths given to the drawing writer
    static inline std::vector<std::string> saved_old;  // paths given to the older-format writer
    static inline int save_result = 0;
    static inline int closes = 0;
    static inline int cleared = 0;
    static inline int editable = 1;
    static inline std::string doc = "PLATE";

    static void install() {
        saved.clear();
        saved_old.clear();
        save_result = 0;
        closes = cleared = 0;
        editable = 1;
        doc = "PLATE";
        HandoffServices s;
        s.save_drawing = [](const char* p) {
            saved.emplace_back(p);
            if (save_result == 0) write_file(p, "drawing");
            return save_result;
        };
        s.save_old_drawing = [](const char* p) {
            saved_old.emplace_back(p);
            write_file(p, "old drawing");
            return 0;
        };
        s.has_editable = [] { return editable; };
        s.doc_name = [] { return doc.c_str(); };
        s.clear_modified = [] { ++cleared; };
        s.close_main_window = [] { ++closes; };
        set_handoff_services(s);
    }
};

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        prog_ = tmp_.path().toStdString() + "/prog";
        work_ = tmp_.path().toStdString() + "/work";
        fs::create_directories(prog_);
        fs::create_directories(work_);
        fs::copy_file(kFixtures + "MORVANE.MNU", prog_ + "/MORVANE.MNU");
        write_file(prog_ + "/TVXCUT.EXE", "");
        write_file(prog_ + "/TVXLAY.EXE", "");
        std::snprintf(program_dir, sizeof program_dir, "%s", prog_.c_str());
        std::snprintf(data_dir, sizeof data_dir, "%s", prog_.c_str());
        std::snprintf(work_dir, sizeof work_dir, "%s", work_.c_str());
        suite_mode = 3;
        Recorder::install();
        saved_cwd_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(saved_cwd_);
        set_handoff_services(HandoffServices{});
        program_dir[0] = data_dir[0] = work_dir[0] = '\0';
    }
    std::string golden(const char* name) {
        return replace_all(replace_all(read_file(kFixtures + name), "@PROG@", prog_), "@WORK@", work_);
    }
    QTemporaryDir tmp_;
    std::string prog_, work_;
    fs::path saved_cwd_;
};

TEST_F(HandoffTest, ModeMenuEntriesFromTheMenuFile) {
    int values[MODE_ENTRY_MAX] = {};
    ASSERT_EQ(build_mode_menu(1, values), 6);
    EXPECT_EQ(big5_to_utf8(mode_entry_names[0]), "雕刻");
    const int expect[] = {1, 0, 104, 105, 108, 109};  // own entry, separator, 100 + line number
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expect[i]) << i;
    EXPECT_STREQ(mode_entry_names[2], "Cutter program");
    EXPECT_EQ(mode_entry_value(ID_MODE_FIRST + 2), 104);
    EXPECT_EQ(mode_entry_value(ID_MODE_FIRST + 6), -1);
    // The own entry takes its mode number when it lies within the limit.
    build_mode_menu(3, nullptr);
    EXPECT_EQ(mode_entry_values[0], 2);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(HandoffTest, ModeMenuFileFaults) {
    // A 21st entry is ignored.
    std::string mnu = "ZEMRAK SYSMENU\n";
    for (int i = 0; i < 25; ++i) mnu += "-nEntry " + std::to_string(i) + ",-i2,-fTVXCUT.EXE\n";
    write_file(prog_ + "/MORVANE.MNU", mnu);
    EXPECT_EQ(build_mode_menu(1), MODE_ENTRY_MAX);
    EXPECT_STREQ(mode_entry_names[19], "Entry 19");
    // Without the marker line: error 2027 with the file name and no entries.
    write_file(prog_ + "/MORVANE.MNU", "SOME OTHER MENU\n-nA,-i2\n");
    EXPECT_EQ(build_mode_menu(1), 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "檔案格式錯誤 \"" + prog_ + "/MORVANE.MNU\"");
    // A missing file: silently no entries.
    fs::remove(prog_ + "/MORVANE.MNU");
    EXPECT_EQ(build_mode_menu(1), 0);
    EXPECT_EQ(box_texts().size(), 1u);
}

TEST_F(HandoffTest, ChoosingAModeEntryWritesTheHandoffFilesAndCloses) {
    build_mode_menu(1);
    ASSERT_EQ(on_mode_menu_command(ID_MODE_FIRST + 2), 1);  // "Cutter program", line 4
    EXPECT_EQ(Recorder::saved, std::vector<std::string>{prog_ + "/####MV.CLF"});
    EXPECT_TRUE(Recorder::saved_old.empty());
    EXPECT_EQ(read_file(prog_ + "/@TELVIX@.RET"), golden("cut.RET.golden"));
    EXPECT_EQ(read_file(prog_ + "/MORVANE.ARG"), golden("cut.ARG.golden"));
    EXPECT_EQ(Recorder::cleared, 1);
    EXPECT_EQ(Recorder::closes, 1);
    EXPECT_EQ(fs::current_path(), fs::path(prog_));
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(HandoffTest, OlderFormatDrawingAndEmptyDrawing) {
    ASSERT_EQ(run_suite_program(5), 1);  // "Layout": -d
    EXPECT_EQ(Recorder::saved_old, std::vector<std::string>{work_ + "/####CH.CPF"});
    EXPECT_EQ(read_file(prog_ + "/@TELVIX@.RET"), golden("layout.RET.golden"));
    EXPECT_FALSE(fs::exists(prog_ + "/MORVANE.ARG"));

    // An empty drawing removes the scratch file and passes neither -D nor -LNAME:.
    Recorder::install();
    Recorder::editable = 0;
    ASSERT_TRUE(fs::exists(prog_ + "/####MV.CLF"));
    ASSERT_EQ(run_suite_program(5), 1);
    EXPECT_FALSE(fs::exists(prog_ + "/####MV.CLF"));
    EXPECT_TRUE(Recorder::saved.empty());
    EXPECT_TRUE(Recorder::saved_old.empty());
    EXPECT_EQ(read_file(prog_ + "/@TELVIX@.RET"), golden("layout_empty.RET.golden"));
    EXPECT_EQ(Recorder::closes, 1);
}

TEST_F(HandoffTest, OlderFormatScratchFileReadsBackIntoTheSameShapes) {
    // The real older-format writer behind the hand-off.
    HandoffServices s = handoff_services();
    s.save_old_drawing = &save_cpf_file;
    set_handoff_services(s);
    auto clear = [] {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    };
    clear();
    layer_table_init_default(layer_table);
    new_line(&draw_list, {1.5, 2.5}, {40, 30})->color = 1;
    new_circle(&draw_list, {20, 10}, 7.25)->color = 3;
    ASSERT_EQ(run_suite_program(5), 1);  // "Layout": -d
    clear();
    ASSERT_EQ(load_cpf_file((work_ + "/####CH.CPF").c_str(), nullptr), 0);
    ASSERT_EQ(draw_list.no, 2);
    const SNODE* line = as_seg(draw_list.first);
    const CNODE* circle = as_circle(draw_list.last);
    ASSERT_EQ(line->type, ET_LINE);
    ASSERT_EQ(circle->type, ET_CIRCLE);
    EXPECT_EQ(line->color, 1);
    EXPECT_EQ(circle->color, 3);
    EXPECT_EQ(line->sp.x, 1.5);
    EXPECT_EQ(line->sp.y, 2.5);
    EXPECT_EQ(line->ep.x, 40);
    EXPECT_EQ(line->ep.y, 30);
    EXPECT_EQ(circle->cp.x, 20);
    EXPECT_EQ(circle->cp.y, 10);
    EXPECT_EQ(circle->rad, 7.25);
    clear();
}

TEST_F(HandoffTest, UntitledDocumentPassesNoTitle) {
    Recorder::doc = "untitle";
    ASSERT_EQ(run_suite_program(5), 1);
    EXPECT_EQ(read_file(prog_ + "/@TELVIX@.RET"), "TVXLAY.EXE\n-C3 -D\"" + work_ + "/####CH.CPF\"\n");
}

TEST_F(HandoffTest, FailuresAreReportedAndTheProgramStays) {
    struct Case {
        const char* what;
        int line;
        int save_result;
        std::string doc;
        const char* box;  // start of the expected box text
    };
    const Case cases[] = {
        {"no program named", 8, 0, "PLATE", "執行程式不存在"},
        {"program missing", 9, 0, "PLATE", "執行程式不存在 \"NOSUCH.EXE\""},
        {"the drawing could not be saved", 4, 20, "PLATE", nullptr},
        {"a quote in the document name", 4, 0, "A\" -Xevil", "名稱含有無法傳遞的字元"},
        {"a comma in the document name", 5, 0, "A,B", "名稱含有無法傳遞的字元"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::install();
        Recorder::save_result = c.save_result;
        Recorder::doc = c.doc;
        msg_capture().clear();
        write_file(prog_ + "/@TELVIX@.RET", "stale");
        EXPECT_EQ(run_suite_program(c.line), -1);
        EXPECT_EQ(Recorder::closes, 0);
        EXPECT_EQ(Recorder::cleared, 0);
        EXPECT_EQ(read_file(prog_ + "/@TELVIX@.RET"), "stale");
        if (c.box) {
            ASSERT_EQ(box_texts().size(), 1u);
            EXPECT_EQ(box_texts()[0].rfind(c.box, 0), 0u) << box_texts()[0];
            // A refused value is refused before anything is written.
            EXPECT_TRUE(Recorder::saved.empty());
        }
    }
}

TEST_F(HandoffTest, UnwritableReturnFileKeepsTheProgramOpen) {
    // A folder in the place of the return file cannot be replaced.
    fs::create_directories(prog_ + "/@TELVIX@.RET/inside");
    EXPECT_EQ(run_suite_program(5), -1);
    EXPECT_EQ(Recorder::closes, 0);
    EXPECT_EQ(Recorder::cleared, 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "無法開啟檔案 \"" + prog_ + "/@TELVIX@.RET\"");
}

TEST_F(HandoffTest, ModeCommandsNeedSuiteMode) {
    build_mode_menu(1);
    suite_mode = -1;
    EXPECT_EQ(mode_menu_enabled(), 0);
    EXPECT_EQ(on_mode_menu_command(ID_MODE_FIRST + 2), 0);
    suite_mode = 3;
    EXPECT_EQ(on_mode_menu_command(ID_MODE_FIRST), 0);      // the own entry does nothing
    EXPECT_EQ(on_mode_menu_command(ID_MODE_FIRST + 1), 0);  // a separator
    EXPECT_EQ(Recorder::closes, 0);
}

}  // namespace
