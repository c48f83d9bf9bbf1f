/*
 * Checks how the program's environment file is split into tokens, read into the global settings
 * and merged back to disk, and how a second, looser INI reader and writer shares the same files.
 * Most tests put text into a temporary work folder, load it, and compare either the settings or
 * the exact bytes written. The settings are process-wide globals, so a test that needs to know a
 * value came from disk calls reset_all_globals between writing and loading. Reset, load and write
 * must therefore keep their order within a test.
 */
#include "app/envfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/appcfg.h"
#include "commands/dimcfg.h"
#include "core/bezier_arcs.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/linetype.h"
#include "core/undo.h"
#include "outkit/passtable.h"
#include "output/outcfg.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/reset.h"
#include "text/textcfg.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps carriage returns, which the line-ending checks depend on. A file that cannot
// be opened gives an empty string rather than an error, so a missing fixture shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces existing content and adds no line ending of its own. The stream closes on return, so
// the code under test sees the complete file.
void spit(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// MV_FIXTURES_DIR has to be defined as a string when the tests are built. The bytes come back
// unchanged, so the golden file must itself hold the line endings the writer produces.
std::string fixture(const char* name) { return slurp(fs::path(MV_FIXTURES_DIR) / "env" / name); }

// Every key line of the text, in order, as "Section/Key".
std::vector<std::string> key_lines(const std::string& text) {
    // Comment lines are not filtered out: a line starting with a semicolon would be counted as a
    // key. The callers therefore pass text that was generated without comments.
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so without this step the empty CRLF line between
        // sections would still hold one character and be counted as a key.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            // For "[Draw]" the closing bracket is at index 5, so 5 - 1 = 4 characters are taken
            // from index 1, giving "Draw".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        keys.push_back(section + "/" + line.substr(0, line.find('=')));
    }
    return keys;
}

std::vector<std::string> section_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    // The cut just after the closing bracket also drops the carriage return, so headers compare
    // equal with either line ending.
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '[') out.push_back(line.substr(0, line.find(']') + 1));
    return out;
}

// Gives each test its own program and work folders under a fresh temporary root, and points the
// program at them through set_folders. The helpers write and read real files there, which lets the
// tests check leftovers such as temporary files and backups as well as contents.
class EnvFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/mv-envfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "work");
        set_folders((root_ / "prog").string(), (root_ / "work").string());
    }
    void TearDown() override {
        // The folder settings are global too; clearing them keeps later code from using paths that
        // are about to be deleted.
        set_folders("", "");
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so clean-up trouble
        // does not fail a test that passed.
        fs::remove_all(root_, ec);
    }
    fs::path work(const std::string& name) const { return root_ / "work" / name; }
    fs::path prog(const std::string& name) const { return root_ / "prog" / name; }
    std::vector<std::string> work_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / "work")) names.push_back(e.path().filename().string());
        // A directory iterator gives names in no particular order. The sort is by byte, which puts
        // "Morvane.BAK" before "Morvane.env" because capital letters come first.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes `text` as the environment file and reads it.
    void load_text(const std::string& text) {
        spit(work("MORVANE.ENV"), text);
        // A failed ASSERT leaves only this helper, and the calling test goes on with whatever
        // settings it has. A first failure reported here may thus explain the ones that follow it.
        ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
    }
    std::string written() {
        // EXPECT is used because ASSERT needs a function returning void. The success codes differ:
        // write_env_file gives 0, while load_env_file and the ini_put functions give 1.
        EXPECT_EQ(write_env_file("MORVANE.ENV"), 0);
        return slurp(work("MORVANE.ENV"));
    }

    fs::path root_;
};

using Tokens = std::vector<std::pair<int, std::string>>;

// Passes the line on the first call and null afterwards, which makes the tokenizer go on from the
// position it remembers. The line has to stay alive until the loop ends.
Tokens tokenize(const std::string& line) {
    Tokens out;
    std::string t;
    int kind = next_env_token(line.c_str(), t);
    // The limit of 20 tokens turns a tokenizer that never advances into a failed comparison
    // instead of an endless loop.
    while (kind != ENV_TOK_NONE && out.size() < 20) {
        out.emplace_back(kind, t);
        kind = next_env_token(nullptr, t);
    }
    return out;
}

}  // namespace

// --- tokenizer -------------------------------------------------------------------

TEST(EnvTokenizer, SplitsLinesIntoTokens) {
    // The kinds in the rows are 1 for a bare word, 2 for a bracketed name, 3 for a quoted text, 4
    // for the equals sign and 9 for a semicolon. A semicolon does not end the line: the words
    // behind it still come out as tokens, and the tests on pairs and passes depend on that. An
    // unclosed bracket or quote falls back to a plain word without its opening mark, and the
    // unclosed quote takes the rest of the line, blanks included.
    const struct {
        std::string line;
        Tokens want;
    } cases[] = {
        {"Key = 5", {{1, "Key"}, {4, "="}, {1, "5"}}},
        {"  AutoSave=30;c x", {{1, "AutoSave"}, {4, "="}, {1, "30"}, {9, ""}, {1, "c"}, {1, "x"}}},
        {"; k=v", {{9, ""}, {1, "k"}, {4, "="}, {1, "v"}}},
        {"[ Cut ]", {{2, "Cut"}}},
        {"[My Sec\t]x", {{2, "My Sec"}, {1, "x"}}},
        {"[cut", {{1, "cut"}}},
        {"[]", {}},
        {"DataPath=\"a b,c;d=[e]\"", {{1, "DataPath"}, {4, "="}, {3, "a b,c;d=[e]"}}},
        {"K=\"\" x", {{1, "K"}, {4, "="}, {3, ""}, {1, "x"}}},
        {"K=\"open to the end", {{1, "K"}, {4, "="}, {1, "open to the end"}}},
        {"a\"b\"c", {{1, "a"}, {3, "b"}, {1, "c"}}},
        {"x[y]z", {{1, "x"}, {2, "y"}, {1, "z"}}},
        {"a]b", {{1, "a]b"}}},
        {"5,7\t8", {{1, "5"}, {1, "7"}, {1, "8"}}},
        {"v\r", {{1, "v"}}},
        {"a b\n", {{1, "a"}, {1, "b"}}},
        {"ProfileDir(2/3)=2", {{1, "ProfileDir(2/3)"}, {4, "="}, {1, "2"}}},
        // A Big5 character whose second byte is "[" stays in its word.
        {"F\xA4\x5Bx=1", {{1, "F\xA4\x5Bx"}, {4, "="}, {1, "1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize(c.line), c.want) << c.line;
}

TEST(EnvTokenizer, NullLineWithoutAPositionGivesNothing) {
    // The tokenizer keeps its position between calls, so an earlier test could have left one
    // behind. The reset comes first so that the null call has nothing to continue.
    reset_env_settings();
    std::string t = "stale";
    EXPECT_EQ(next_env_token(nullptr, t), ENV_TOK_NONE);
    // The output is overwritten even when there is no token, so a caller does not mistake the
    // previous text for a new one.
    EXPECT_EQ(t, "");
}

// Fixes the order of the sections as well as their sizes, since sections are addressed by index
// and a fresh file is written in this order. A key added to the table changes its section's count
// and the total here, and the count of written keys further down.
TEST(EnvTable, HasTwelveSectionsAnd161Keys) {
    const char* names[] = {"Setting", "Draw", "Layout", "Plot", "OverCut", "HalfCut",
                           "Print", "Dimension", "Font", "Cut", "CutSetting", "MvIo"};
    const int counts[] = {11, 8, 18, 19, 5, 6, 1, 10, 1, 37, 34, 11};
    int total = 0;
    for (int s = 0; s < kEnvSectionCount; ++s) {
        EXPECT_STREQ(env_sections[s].name, names[s]);
        EXPECT_EQ(env_sections[s].key_count, counts[s]) << names[s];
        total += env_sections[s].key_count;
    }
    EXPECT_EQ(total, 161);
    // Section names are matched with their letter case, so "cut" is unknown although "Cut" exists.
    EXPECT_EQ(env_find_section("cut"), -1);
    // Index 9 is "Cut", counting from zero in the list of names above.
    EXPECT_EQ(env_find_key(9, "CutInMethod(0-3)"), 20);
}

// --- reading ---------------------------------------------------------------------

TEST_F(EnvFile, KeyRangeRules) {
    const struct {
        const char* section;
        // May hold two settings with a line feed between them, which the rows on character width
        // use: height 10 and ratio 0.5 give width 5. With height -3 the height falls back to 40,
        // and 40 * 0.5 gives 20.
        const char* line;
        // A function rather than a value, because the table is built before the file is loaded and
        // the setting has to be read afterwards. Whole numbers pass through double without loss,
        // INT_MAX and INT_MIN included.
        std::function<double()> get;
        double want;
    } cases[] = {
        {"Setting", "ZoomFastScale=25", [] { return cfg_zoom_fast_scale; }, 4},
        {"Setting", "ZoomFastScale=0", [] { return cfg_zoom_fast_scale; }, 4},
        {"Setting", "ZoomFastScale=20", [] { return cfg_zoom_fast_scale; }, 20},
        {"Setting", "ScrollRatio=2", [] { return cfg_scroll_ratio; }, 0.25},
        {"Setting", "ScrollRatio=0.01", [] { return cfg_scroll_ratio; }, 0.01},
        {"Setting", "ScrollRatio=1.99", [] { return cfg_scroll_ratio; }, 1.99},
        {"Setting", "ScrollRatio=abc", [] { return cfg_scroll_ratio; }, 0.25},
        {"Setting", "DivideLen=0", [] { return cfg_divide_len; }, 1.0},
        {"Setting", "DivideLen=0.5", [] { return cfg_divide_len; }, 0.5},
        {"Setting", "WindowMaximize=2", [] { return cfg_window_maximize; }, 0},
        {"Setting", "WindowMaximize=1", [] { return cfg_window_maximize; }, 1},
        {"Setting", "AutoSave=abc", [] { return cfg_auto_save; }, 0},
        {"Setting", "AutoSave=12abc", [] { return cfg_auto_save; }, 12},
        {"Setting", "AutoSave=99999999999", [] { return cfg_auto_save; }, INT_MAX},
        {"Setting", "AutoSave=-99999999999", [] { return cfg_auto_save; }, INT_MIN},
        {"Setting", "AutoSave=+7", [] { return cfg_auto_save; }, 7},
        {"Setting", "DivideLen=.5", [] { return cfg_divide_len; }, 0.5},
        {"Setting", "ScrollRatio=1e-2", [] { return cfg_scroll_ratio; }, 0.01},
        {"Setting", "ScrollRatio=nan", [] { return cfg_scroll_ratio; }, 0.25},
        {"Cut", "RefZPos=-2.5e1x", [] { return z_work_plane; }, -25},
        {"Cut", "RefZPos=1e999", [] { return z_work_plane; }, 0},
        {"Setting", "ElemEditMode=1", [] { return idle_pick_on; }, 1},
        {"Setting", "DefaultLWeight=0.35", [] { return width_table.GetDefault(); }, 0.35},
        {"Setting", "MouseRMButtonSwap=1;no blank", [] { return cfg_mouse_rm_button_swap; }, 1},
        {"Draw", "BlipMode=2", [] { return cfg_blip_mode; }, 0},
        {"Draw", "UndoNo=-5", [] { return get_undo_depth(); }, 0},
        {"Draw", "UndoNo=150", [] { return get_undo_depth(); }, 99},
        {"Draw", "UndoNo=7", [] { return get_undo_depth(); }, 7},
        {"Draw", "CurveFitLevel=0", [] { return curve_fit_tol; }, 0.015},
        {"Draw", "CurveFitLevel=101", [] { return curve_fit_tol; }, 0.015},
        {"Draw", "CurveFitLevel=30", [] { return curve_fit_tol; }, 0.030},
        {"Draw", "SnapSize=2.5", [] { return grid_step; }, 2.5},
        {"Layout", "WordHeight=0", [] { return text_height; }, 40.0},
        {"Layout", "WordHeight=12.5", [] { return text_height; }, 12.5},
        {"Layout", "WordXYRatio=-1", [] { return text_xy_ratio; }, 1.0},
        // The character width follows the height and the ratio.
        {"Layout", "WordHeight=12.5", [] { return text_width; }, 12.5},
        {"Layout", "WordHeight=10\nWordXYRatio=0.5", [] { return text_width; }, 5.0},
        {"Layout", "WordXYRatio=0.5\nWordHeight=-3", [] { return text_width; }, 20.0},
        {"Layout", "SentenceFixSpace=1", [] { return cfg_sentence_fix_space; }, 1},
        {"Plot", "Model=0", [] { return plot_model; }, 0},
        {"Plot", "Model=12", [] { return plot_model; }, 0},
        {"Plot", "Model=5", [] { return plot_model; }, 4},
        {"Plot", "Model=11", [] { return plot_model; }, 10},
        {"Plot", "PlotTo=2", [] { return plot_way; }, 2},
        {"Plot", "PlotTo=1", [] { return plot_way; }, 1},
        {"Plot", "PlotTo=3", [] { return plot_way; }, 0},
        {"Plot", "PlotTo=-1", [] { return plot_way; }, 0},
        {"Layout", "AddBoundary=2", [] { return add_boundary; }, 2},
        {"Layout", "AddBoundary=1", [] { return add_boundary; }, 1},
        {"Layout", "AddBoundary=3", [] { return add_boundary; }, 0},
        {"Layout", "AddBoundary=-1", [] { return add_boundary; }, 0},
        {"HalfCut", "HalfCutProcess=1", [] { return cfg_half_cut_process; }, 1},
        {"Cut", "HomeX=1.5", [] { return prog_origin.x; }, 1.5},
        {"Cut", "HomeY=2.5", [] { return prog_origin.y; }, 2.5},
        {"Cut", "HomeZ=4", [] { return prog_origin.z; }, 4},
        {"Cut", "ProfileDir(2/3)=5", [] { return cfg_profile_dir; }, 3},
        {"Cut", "ProfileDir(2/3)=2", [] { return cfg_profile_dir; }, 2},
        {"Cut", "IslandDir(2/3)=5", [] { return cfg_island_dir; }, 2},
        {"Cut", "IslandDir(2/3)=3", [] { return cfg_island_dir; }, 3},
        {"Cut", "CompDir=1", [] { return cfg_comp_dir; }, 0},
        {"Cut", "ToolDia=5", [] { return cfg_tool_dia; }, 1.0},
        {"Cut", "Speed=12000", [] { return cut_spindle; }, 12000},
        {"CutSetting", "ClfArrayColor=16", [] { return cfg_clf_array_color; }, 7},
        {"CutSetting", "ClfArrayColor=-1", [] { return cfg_clf_array_color; }, 7},
        {"CutSetting", "ClfArrayColor=15", [] { return cfg_clf_array_color; }, 15},
        {"CutSetting", "CncDataSamePath=1", [] { return cfg_cnc_data_same_path; }, 1},
        {"CutSetting", "MultiEngBoundTime=5", [] { return MultiEngBound.count; }, 1},
        {"CutSetting", "MultiEngBoundTime=0", [] { return MultiEngBound.count; }, 1},
        {"CutSetting", "MultiEngBoundTime=4", [] { return MultiEngBound.count; }, 4},
        {"CutSetting", "ResetCutParamTime=7", [] { return ResetCutParam.count; }, 1},
        {"CutSetting", "ResetCutParamTime=6", [] { return ResetCutParam.count; }, 6},
        {"CutSetting", "ResetCutParamRapidZ=7.5", [] { return ResetCutParam.rapid_z; }, 7.5},
        {"MvIo", "EngTo=3", [] { return cfg_io_eng_to; }, 0},
        {"MvIo", "EngTo=2", [] { return cfg_io_eng_to; }, 2},
    };
    for (const auto& c : cases) {
        // Without the reset, a row that expects a default could see the value left by the row
        // before it.
        reset_all_globals();
        // The variable starts at 1 for this row, so the wanted 0 has to come from the load and not
        // from the reset.
        if (std::string(c.line).rfind("CompDir", 0) == 0) cfg_comp_dir = 1;
        load_text(std::string("[") + c.section + "]\n" + c.line + "\n");
        // A NaN never compares equal here, so the "nan" row passes only if the reader rejects the
        // value and uses 0.25.
        EXPECT_DOUBLE_EQ(c.get(), c.want) << "[" << c.section << "] " << c.line;
    }
}

// Each way of the plot (port, spooler, file) is what the next start reads.
TEST_F(EnvFile, EveryPlotWaySurvivesAWriteAndARead) {
    for (int way = 0; way <= 2; ++way) {
        reset_all_globals();
        plot_way = way;
        // The first round starts without a file and the later ones find the file of the round
        // before, so both creating the key and replacing its value are exercised.
        const std::string text = written();
        EXPECT_NE(text.find("PlotTo=" + std::to_string(way)), std::string::npos) << way;
        reset_all_globals();
        ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
        EXPECT_EQ(plot_way, way);
    }
}

TEST_F(EnvFile, WithoutTheKeysTheDefaultsStay) {
    // One unrelated key is enough for the load to count as successful, so the values below are
    // tested after a real read and not after a missing file.
    load_text("[Cut]\nHomeX=1\n");
    EXPECT_EQ(cfg_profile_dir, 2);
    EXPECT_EQ(cfg_island_dir, 3);
    EXPECT_EQ(cfg_auto_save, 60);
    EXPECT_EQ(cfg_post_default_ext, ".CNC");
    EXPECT_DOUBLE_EQ(curve_fit_tol, 0.015);
}

TEST_F(EnvFile, FontKeysSetTheCatalogueIndexes) {
    ch_font_catalog.SetIndexes(2, 5);
    load_text("[Layout]\nChFontId=-1\nNewChFontId=7\nEngFontId=3\nNewSymFontId=-4\n");
    // The negative index in the file is ignored and the 2 set beforehand stays. NewSymFontId=-4 is
    // likewise not carried over: the write below gives 0.
    EXPECT_EQ(ch_font_catalog.GetCurrent(), 2);
    EXPECT_EQ(ch_font_catalog.GetNewIndex(), 7);
    EXPECT_EQ(en_font_catalog.GetCurrent(), 3);
    const std::string text = written();
    EXPECT_NE(text.find("\r\nChFontId=2\r\nNewChFontId=7\r\nEngFontId=3\r\nNewSymFontId=0\r\n"),
              std::string::npos);
}

TEST_F(EnvFile, PairsTakeTheNextTokenOfTheLine) {
    const struct {
        const char* value;
        double x, y;
    } cases[] = {
        {"5", 1, 2},          // one number: unchanged
        {"5 ;note", 5, 0},    // a comment reads as 0
        {"5,7", 5, 7},
        {"5 7", 5, 7},
        {" 5 , 7 ", 5, 7},
    };
    for (const auto& c : cases) {
        // Both parts are set again in each round, since the single-number row expects them
        // untouched: "5" alone has no second token, so even the first number is not stored.
        work_area.x = 1;
        work_area.y = 2;
        load_text(std::string("[Cut]\nMaterialBase=") + c.value + "\n");
        EXPECT_DOUBLE_EQ(work_area.x, c.x) << c.value;
        EXPECT_DOUBLE_EQ(work_area.y, c.y) << c.value;
    }
}

TEST_F(EnvFile, PassesTakeUpToFourNumbersOfTheLine) {
    load_text(
        "[CutSetting]\n"
        "MultiEngBoundData2=1,2.5,100 ; note 7\n"
        "ResetCutParamData1=0 1 2 3 4 5\n"
        "ResetCutParamData6=1\n");
    // Keys count from 1 and passes from 0, so Data2 fills pass 1. The values are pause, depth,
    // feed, plunge feed and spindle, in that order. Here the tokens are 1, 2.5, 100, the semicolon
    // and "note"; the last two convert to 0, and the 7 comes too late to be used.
    EXPECT_EQ(MultiEngBound.GetPause(1), 1);
    EXPECT_DOUBLE_EQ(MultiEngBound.GetDepth(1), 2.5);
    EXPECT_DOUBLE_EQ(MultiEngBound.GetFeed(1), 100);
    EXPECT_DOUBLE_EQ(MultiEngBound.GetPlungeFeed(1), 0);  // the comment
    EXPECT_DOUBLE_EQ(MultiEngBound.GetSpindle(1), 0);     // "note"
    EXPECT_DOUBLE_EQ(ResetCutParam.GetDepth(0), 1);
    // In "0 1 2 3 4 5" the 0 is the pause and the next four fill the numbers, so spindle gets 4
    // and the 5 is dropped.
    EXPECT_DOUBLE_EQ(ResetCutParam.GetSpindle(0), 4);
    EXPECT_EQ(ResetCutParam.GetPause(5), 1);
    // A line with the pause alone is accepted, unlike a pair with one number, and the other values
    // stay as they were.
    EXPECT_DOUBLE_EQ(ResetCutParam.GetDepth(5), 0);
}

TEST_F(EnvFile, SectionAndLineRules) {
    load_text(
        "AutoSave=1\n"                  // before any section: ignored
        "[ Cut ]\n"
        "HomeX=3\n"
        "[cut]\n"
        "HomeY=4\n"                     // lower-case section: ignored
        "[Setting]\n"
        "  ZoomFastScale = 7 ; blanks around the equals sign\n"
        "MButtonOsnap 1\n"              // no equals sign: skipped
        ";WindowMaximize=1\n"
        "DivideLen=0.2\n"
        "DivideLen=0.3\n"               // the last one counts
        "DataPath=\"/a b/c\"\n"
        "[Plot]\n"
        "PrinterName=Office Laser\n");  // unquoted: up to the first blank
    EXPECT_DOUBLE_EQ(prog_origin.x, 3);
    // The unknown header "[cut]" closes the "[ Cut ]" section before it. Otherwise HomeY=4 would
    // have been stored.
    EXPECT_DOUBLE_EQ(prog_origin.y, 0);
    EXPECT_EQ(cfg_auto_save, 60);
    EXPECT_EQ(cfg_zoom_fast_scale, 7);
    EXPECT_EQ(cfg_m_button_osnap, 0);
    EXPECT_EQ(cfg_window_maximize, 0);
    EXPECT_DOUBLE_EQ(cfg_divide_len, 0.3);
    EXPECT_EQ(cfg_data_path, "/a b/c");
    EXPECT_EQ(cfg_plot_printer_name, "Office");
}

TEST_F(EnvFile, CrlfAndLfReadAlike) {
    // The carriage return acts as a separator like a blank, so it does not become part of the 5 or
    // the 20.
    load_text("[Setting]\r\nDataPath=\"/x y\"\r\nAutoSave=5\r\n[Cut]\r\nMaterialWH=10,20\r\n");
    EXPECT_EQ(cfg_data_path, "/x y");
    EXPECT_EQ(cfg_auto_save, 5);
    EXPECT_DOUBLE_EQ(work_area.width, 10);
    EXPECT_DOUBLE_EQ(work_area.height, 20);
}

TEST_F(EnvFile, TextsAreKeptWholeOrCutAtTheirLimit) {
    const std::string long_path = "/" + std::string(400, 'p') + "/\xA4\xA4\xA4\xE5";  // Big5 bytes at the end
    // FontPath holds at most 259 bytes. The two-byte character takes bytes 259 and 260, so a plain
    // cut would leave half of it; the reader drops the whole character and keeps 258 bytes.
    // DataPath, with 406 bytes, is not cut.
    std::string font = std::string(258, 'f') + "\xA4\xA4";                               // a character across byte 259
    load_text("[Setting]\nDataPath=\"" + long_path + "\"\n[Font]\nFontPath=\"" + font +
              "\"\n[CutSetting]\nPostDefaultExt=\"" + std::string(30, 'e') + "\"\nPostAlsoSaveTo=\n");
    EXPECT_EQ(cfg_data_path, long_path);
    EXPECT_EQ(font_path_text, std::string(258, 'f'));
    EXPECT_EQ(cfg_post_default_ext, std::string(18, 'e'));
    EXPECT_EQ(cfg_post_also_save_to, "");
}

TEST_F(EnvFile, MissingFileChangesNothing) {
    // 9 is not the default of 60, so the check also shows that a failed load does not reset the
    // settings.
    cfg_auto_save = 9;
    EXPECT_EQ(load_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(cfg_auto_save, 9);
}

TEST_F(EnvFile, ReadsOneValue) {
    spit(work("MORVANE.ENV"),
         "[Setting]\nWindowMaximize=1\nDataPath \"x\"\n[Draw]\nUndoNo=8\n[Vendor]\nWindowMaximize=3\n");
    const struct {
        const char* section;
        const char* key;
        int result;
        const char* value;
    } cases[] = {
        {"Setting", "WindowMaximize", 1, "1"},
        {"Draw", "UndoNo", 1, "8"},
        {"Setting", "DataPath", 0, ""},        // no equals sign
        {"Setting", "UndoNo", 0, ""},          // not a key of the section
        {"Draw", "BlipMode", 0, ""},           // absent
        {"Vendor", "WindowMaximize", 0, ""},   // not a table section
        {"setting", "WindowMaximize", 0, ""},  // letter case counts
    };
    for (const auto& c : cases) {
        std::string out;
        // The file name is given in another letter case on purpose: file names are matched without
        // regard to case, sections and keys are not.
        EXPECT_EQ(read_env_value("Morvane.env", c.section, c.key, &out), c.result) << c.section << "/" << c.key;
        EXPECT_EQ(out, c.value) << c.section << "/" << c.key;
    }
    // A null output is allowed and turns the call into a test of whether the key is present.
    EXPECT_EQ(read_env_value("MORVANE.ENV", "Setting", "WindowMaximize", nullptr), 1);
    EXPECT_EQ(read_env_value("NONE.ENV", "Setting", "WindowMaximize", nullptr), 0);
}

TEST_F(EnvFile, ReadingOneValueStopsAtTheNextSection) {
    spit(work("MORVANE.ENV"), "[Setting]\nAutoSave=1\n[Draw]\nUndoNo=3\n[Setting]\nWindowMaximize=1\n");
    // The search covers the first matching section only, so a key in a repeated "[Setting]"
    // further down is not found.
    EXPECT_EQ(read_env_value("MORVANE.ENV", "Setting", "WindowMaximize", nullptr), 0);
}

// --- writing ---------------------------------------------------------------------

TEST_F(EnvFile, RoundTripOfAHandEditedFileMatchesTheGoldenFile) {
    // Tool 1 of the tool table, whose diameter ToolNo brings back.
    const auto add_tool = [] {
        TOOLREC tool;
        tool.diameter = 1.0;
        tool_table.Add(tool, 0);
    };
    // The tool has to be in the table before the load, because ToolNo can take the diameter only
    // from a tool that exists. For the same reason it is added again after the reset below.
    add_tool();
    const std::string input = fixture("roundtrip.env");
    // Another spelling of the name: the file is found whatever its letter case.
    spit(work("Morvane.env"), input);
    ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
    EXPECT_EQ(cfg_data_path, "/home/op/my drawings");
    EXPECT_EQ(cfg_auto_save, 30);
    EXPECT_EQ(cfg_zoom_fast_scale, 4);
    EXPECT_DOUBLE_EQ(cfg_scroll_ratio, 0.5);
    EXPECT_EQ(get_undo_depth(), 12);
    EXPECT_EQ(plot_model, 4);
    EXPECT_DOUBLE_EQ(prog_origin.x, 0);  // only in "[cut]"

    ASSERT_EQ(write_env_file("MORVANE.ENV"), 0);
    const std::string first = slurp(work("Morvane.env"));
    EXPECT_EQ(first, fixture("roundtrip.golden"));
    // The list is exact, so it also shows that no temporary file stays behind. Both names follow
    // the spelling found on disk, not the one passed in.
    EXPECT_EQ(work_files(), (std::vector<std::string>{"Morvane.BAK", "Morvane.env"}));
    EXPECT_EQ(slurp(work("Morvane.BAK")), input);

    // Writing again changes nothing, and neither does reading it back into
    // fresh settings.
    ASSERT_EQ(write_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(slurp(work("Morvane.env")), first);
    // There is a single backup. After the second write it holds the output of the first, and the
    // hand-edited input is gone.
    EXPECT_EQ(slurp(work("Morvane.BAK")), first);
    // With the settings reset, the last write can match only if the file alone carries what is
    // needed to rebuild them.
    reset_all_globals();
    add_tool();
    ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
    ASSERT_EQ(write_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(slurp(work("Morvane.env")), first);
}

TEST_F(EnvFile, MissingFileIsWrittenWithEverySectionInTableOrder) {
    const std::string text = written();
    EXPECT_EQ(section_lines(text),
              (std::vector<std::string>{"[Setting]", "[Draw]", "[Layout]", "[Plot]", "[OverCut]", "[HalfCut]",
                                        "[Print]", "[Dimension]", "[Font]", "[Cut]", "[CutSetting]", "[MvIo]"}));
    // 161 keys less the twelve that are never written.
    const auto keys = key_lines(text);
    // 161 - 12 = 149. The names listed below are six of the twelve.
    EXPECT_EQ(keys.size(), 149u);
    for (const char* dropped : {"Layout/SentenceFixSpace", "Cut/bOverCut", "Cut/ICutEndLen", "Cut/TableParkPos",
                                "CutSetting/TableParkPos_MM", "CutSetting/List_MM_IN"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), dropped), 0) << dropped;
    // The tolerance of 0.015 is written in thousandths, hence 15.
    EXPECT_NE(text.find("\r\n[Draw]\r\nUndoNo=4\r\nCurveFitLevel=15\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[Plot]\r\nModel=1\r\n"), std::string::npos);  // the first model
    EXPECT_NE(text.find("\r\nSpeed=18000\r\nFinishSpeed=18000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nDefaultLWeight=0.0000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nOverCutLenTail=1.000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMaterialWH=2400.000000,1200.000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nWorkUnit=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMultiEngBoundData1=0,0.000000,0.000000,0.000000,0.000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nPostAlsoSaveTo=\"A:\"\r\n"), std::string::npos);
    // The five characters are the closing quote of the last value and two CRLF pairs: one ends the
    // line, the other is the empty line.
    EXPECT_EQ(text.substr(text.size() - 5), "\"\r\n\r\n");  // each section ends with one empty line
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
}

TEST_F(EnvFile, ASectionGetsItsMissingKeysWhereItEnds) {
    load_text("[Draw]\nUndoNo=4\n");
    const std::string text = written();
    const auto keys = key_lines(text);
    // Eight is the number of keys in "[Draw]". UndoNo keeps its place because it was in the file,
    // and the seven others follow in table order.
    const std::vector<std::string> head(keys.begin(), keys.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"Draw/UndoNo", "Draw/CurveFitLevel", "Draw/OffsetCornerAddArc",
                                              "Draw/DrawPnodeDir", "Draw/BlipMode", "Draw/LargeCursor",
                                              "Draw/GridSize", "Draw/SnapSize"}));
    const auto sections = section_lines(text);
    EXPECT_EQ(sections.front(), "[Draw]");
    // Sections already in the file stay where they are and the missing ones are appended in table
    // order, so "[Setting]" comes second here although it is first in the table.
    EXPECT_EQ(sections[1], "[Setting]");
    EXPECT_EQ(sections[2], "[Layout]");
    EXPECT_EQ(sections.size(), 12u);
}

TEST_F(EnvFile, WrittenValuesFollowTheirFormats) {
    plot_model = 4;
    cut_spindle = 2000000000;
    curve_fit_tol = 0.0304;
    cfg_dim_scale = 2.5;
    cfg_normal_cut_length = 12.34567;
    width_table.SetDefault(0.25);
    // Pass 2 is written as MultiEngBoundData3.
    MultiEngBound.SetPass(2, 1, -0.5, 100, 50, 18000);
    cfg_cut_grid_size[0] = 5;
    cfg_cut_grid_size[1] = 0.5;
    cfg_plot_printer_name = "\xA6\x4C\xAA\xED\xBE\xF7 A";
    const std::string text = written();
    // The lines are searched in the whole text, not in one section. Each begins and ends with
    // CRLF, so a longer key or extra digits cannot match. 0.0304 becomes 30 because the level is a
    // whole number of thousandths, and the printer name is quoted because an unquoted one would be
    // read only up to its blank.
    for (const char* line : {"\r\nModel=5\r\n", "\r\nSpeed=2000000000\r\n", "\r\nCurveFitLevel=30\r\n",
                             "\r\nDimScale=2.5000\r\n", "\r\nNormalCutLength=12.346\r\n",
                             "\r\nDefaultLWeight=0.2500\r\n",
                             "\r\nMultiEngBoundData3=1,-0.500000,100.000000,50.000000,18000.000000\r\n",
                             "\r\nGridSize=5.000000,0.500000\r\n",
                             "\r\nPrinterName=\"\xA6\x4C\xAA\xED\xBE\xF7 A\"\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(EnvFile, LongValuesSurviveAWrite) {
    // The second bytes of these characters equal the bracket codes, so a scan by single bytes
    // could take part of the path for a section header.
    const std::string path = "/" + std::string(300, 'd') + "/\xA4\x5B\xA4\x5D";  // Big5 with "[" and "]" bytes
    const std::string vendor = "Note=" + std::string(500, 'n');
    load_text("[Setting]\n" + vendor + "\n");
    cfg_data_path = path;
    cfg_dim_ch_font = std::string(270, 'c');
    const std::string text = written();
    // "Note" is not a key of the table. The writer carries such a line over unchanged, whatever
    // its length, so settings of other programs survive.
    EXPECT_NE(text.find("\r\n" + vendor + "\r\n"), std::string::npos);
    reset_all_globals();
    ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
    EXPECT_EQ(cfg_data_path, path);
    EXPECT_EQ(cfg_dim_ch_font, std::string(270, 'c'));
}

TEST_F(EnvFile, TextsThatCannotBeStoredKeepTheirOldLine) {
    EXPECT_TRUE(env_text_storable("/a b/\xA4\x5B"));
    EXPECT_FALSE(env_text_storable("a\"b"));
    // A value ends at the next quote or at the end of the line, so this text would be read back as
    // a second line that sets FontPath.
    EXPECT_FALSE(env_text_storable("a\nFontPath=x"));

    load_text("[Setting]\nDataPath=\"/old\"\nDataPath=\"/older\"\n[Plot]\n");
    cfg_data_path = "/new\"quoted";
    cfg_plot_printer_name = "evil\r\n[Cut]\r\nHomeX=5";
    const std::string text = written();
    EXPECT_NE(text.find("\r\nDataPath=\"/old\"\r\nDataPath=\"/older\"\r\n"), std::string::npos);
    // The same position from both ends means there is no second occurrence. "[Plot]" had no old
    // line to keep, so its key is left out altogether.
    EXPECT_EQ(text.find("PrinterName"), text.rfind("PrinterName"));  // only [MvIo]'s
    EXPECT_EQ(text.find("evil"), std::string::npos);
    reset_all_globals();
    ASSERT_EQ(load_env_file("MORVANE.ENV"), 1);
    EXPECT_EQ(cfg_data_path, "/older");
    // Had the printer name been written as it is, its second line would have opened "[Cut]" and
    // HomeX would now be 5.
    EXPECT_DOUBLE_EQ(prog_origin.x, 0);
}

TEST_F(EnvFile, AFailedWriteLeavesTheOldFile) {
    // A name so long that no temporary file can be made beside it.
    const std::string name = std::string(248, 'm') + ".ENV";
    const std::string old = "[Setting]\nAutoSave=5\n";
    spit(work(name), old);
    cfg_auto_save = 7;
    EXPECT_EQ(write_env_file(name.c_str()), -1);
    EXPECT_EQ(slurp(work(name)), old);
    // The exact list shows that the failed write left no backup either.
    EXPECT_EQ(work_files(), std::vector<std::string>{name});
}

// A folder where the environment file should be: nothing is read, nothing
// written, and the folder stays.
TEST_F(EnvFile, AFolderInPlaceOfTheFileIsUnreadable) {
    // The inner folder makes the outer one non-empty and gives the last checks something to look
    // for, so a partial deletion would be noticed.
    fs::create_directories(work("MORVANE.ENV") / "inside");
    cfg_auto_save = 9;
    EXPECT_EQ(load_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(cfg_auto_save, 9);
    std::string v = "unchanged";
    EXPECT_EQ(read_env_value("MORVANE.ENV", "Setting", "AutoSave", &v), 0);
    // On failure the output is left alone, so a caller can put a default into it beforehand.
    EXPECT_EQ(v, "unchanged");
    EXPECT_EQ(write_env_file("MORVANE.ENV"), -1);
    EXPECT_EQ(ini_get_string("MORVANE.ENV", "Setting", "MvtoFixPath", "def"), "def");
    EXPECT_EQ(ini_put_int("MORVANE.ENV", "Setting", "iMvtoFixPath", 1), 0);
    EXPECT_TRUE(fs::is_directory(work("MORVANE.ENV") / "inside"));
    EXPECT_EQ(work_files(), std::vector<std::string>{"MORVANE.ENV"});
}

// The backup is written before the file is replaced; when it cannot be
// written the write fails and the file keeps its old content.
TEST_F(EnvFile, ABackupThatCannotBeWrittenKeepsTheOldFile) {
    const std::string old = "; mine\n[Setting]\nAutoSave=5\n";
    spit(work("MORVANE.ENV"), old);
    // A folder occupies the backup's name, which makes that step fail while the environment file
    // itself could still be written.
    fs::create_directories(work("MORVANE.BAK") / "inside");
    cfg_auto_save = 7;
    EXPECT_EQ(write_env_file("MORVANE.ENV"), -1);
    EXPECT_EQ(slurp(work("MORVANE.ENV")), old);
    // Also shows that a temporary file made along the way is removed again.
    EXPECT_EQ(work_files(), (std::vector<std::string>{"MORVANE.BAK", "MORVANE.ENV"}));

    fs::remove_all(work("MORVANE.BAK"));
    // The same call succeeds once the name is free, and the backup then holds the content from
    // before the failed attempt, so that attempt changed nothing.
    EXPECT_EQ(write_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(slurp(work("MORVANE.BAK")), old);
    EXPECT_NE(slurp(work("MORVANE.ENV")).find("AutoSave=7"), std::string::npos);
}

// An environment file that is a symbolic link: the file it points to gets the
// new content and the link stays a link.
TEST_F(EnvFile, AWriteThroughALinkReplacesItsTarget) {
    fs::create_directories(root_ / "elsewhere");
    spit(root_ / "elsewhere" / "real.env", "[Setting]\nAutoSave=5\n");
    // A relative target is resolved from the folder holding the link, here "work", not from the
    // current directory.
    fs::create_symlink("../elsewhere/real.env", work("MORVANE.ENV"));
    cfg_auto_save = 3;
    EXPECT_EQ(write_env_file("MORVANE.ENV"), 0);
    // Renaming a new file onto the link's own name would turn it into a regular file and leave the
    // target with its old content.
    EXPECT_TRUE(fs::is_symlink(work("MORVANE.ENV")));
    EXPECT_NE(slurp(root_ / "elsewhere" / "real.env").find("AutoSave=3"), std::string::npos);
    // The backup stands beside the link, not beside the file it points to.
    EXPECT_EQ(slurp(work("MORVANE.BAK")), "[Setting]\nAutoSave=5\n");
}

TEST_F(EnvFile, MergeStopsWhenALineCannotBeWritten) {
    // An output that accepts a set number of bytes and then fails. It has no buffer, so each
    // character reaches overflow, and the end-of-file result puts the stream into a bad state the
    // way a full disk would.
    struct Failing : std::streambuf {
        int room = 40;
        int overflow(int c) override { return room-- > 0 ? c : traits_type::eof(); }
    } buf;
    std::ostream out(&buf);
    std::istringstream old("; head\n[Setting]\nAutoSave=1\n; tail\n[Draw]\n");
    // Forty bytes take the first lines but not the full set of keys, so the failure comes in the
    // middle of the merge. It has its own return code, distinct from the one below.
    EXPECT_EQ(merge_env_file(&old, out), -4);

    Failing buf2;
    buf2.room = 0;
    std::ostream out2(&buf2);
    // A null old file means there is nothing to merge with. With no room at all, the very first
    // byte fails.
    EXPECT_EQ(merge_env_file(nullptr, out2), -1);
}

// --- the second INI dialect ---------------------------------------------------------

TEST_F(EnvFile, IniGetReadsQuotedAndPlainValues) {
    spit(work("TVIX-CH.ENV"),
         "; export settings\n"
         "[Other]\n"
         "AiOutLineWidth=9\n"
         "  [export]\n"
         "\tAiOutLineWidth \t= 2 ;x\r\n"
         "AiLineWidthDefault=\"0.1 mm\" rest\n"
         "Plain= a b\n"
         "Open=\"no close\n"
         "AiOutLineWidth=3\n");
    const struct {
        const char* key;
        const char* want;
    } cases[] = {
        {"AiOutLineWidth", "2"},        // the first match wins
        {"AiLineWidthDefault", "0.1 mm"},
        {"Plain", "a"},
        {"Open", "\"no"},
        {"Missing", "dflt"},
    };
    // This reader differs from the environment loader in several ways. It ignores the letter case
    // of section names, the first of two equal keys wins instead of the last, and an unclosed
    // quote is an ordinary character: the value is then "no with the quote kept, ending at the
    // blank.
    for (const auto& c : cases) EXPECT_EQ(ini_get_string("tvix-ch.env", "Export", c.key, "dflt"), c.want) << c.key;
    EXPECT_EQ(ini_get_int("TVIX-CH.ENV", "Export", "AiOutLineWidth", 5), 2);
    EXPECT_EQ(ini_get_int("TVIX-CH.ENV", "Export", "Plainx", 5), 5);
    // The default is used only when the key is missing. Text that is present but does not start
    // with a whole number is converted like any other, so "0.1 mm" gives 0 and not 5.
    EXPECT_EQ(ini_get_int("TVIX-CH.ENV", "Export", "AiLineWidthDefault", 5), 0);
    EXPECT_EQ(ini_get_string("TVIX-CH.ENV", "", "AiOutLineWidth", "d"), "d");
}

TEST_F(EnvFile, IniGetFallsBackToTheProgramFolder) {
    spit(prog("TVIX-CH.ENV"), "[Export]\nAiOutLineWidth=4\n");
    EXPECT_EQ(ini_get_string("TVIX-CH.ENV", "Export", "AiOutLineWidth", "0"), "4");
    // The work folder is searched first, and a file there wins even when its name is spelled in
    // another letter case than the one requested.
    spit(work("tvix-ch.env"), "[Export]\nAiOutLineWidth=6\n");
    EXPECT_EQ(ini_get_string("TVIX-CH.ENV", "Export", "AiOutLineWidth", "0"), "6");
}

TEST_F(EnvFile, IniOnAMissingFile) {
    EXPECT_EQ(ini_get_string("Morvane.env", "Setting", "MvtoFixPath", "none"), "none");
    EXPECT_EQ(ini_get_int("Morvane.env", "Setting", "iMvtoFixPath", 7), 7);
    // Storing a value does not create the file, whereas write_env_file does. A caller has to have
    // the environment file in place before using ini_put.
    EXPECT_EQ(ini_put_string("Morvane.env", "Setting", "MvtoFixPath", "/x"), 0);
    EXPECT_TRUE(work_files().empty());
}

TEST_F(EnvFile, IniPutReplacesInsertsAndAppends) {
    spit(work("MORVANE.ENV"),
         "; top\n"
         "[setting]\n"
         "MvtoFixPath=\"old\"\n"
         "AutoSave=5\n"
         " MvtoFixPath = \"older\"\n"
         "[Draw]\n"
         "UndoNo=4");
    // Both MvtoFixPath lines are replaced, not only the first one, so this reader and the
    // last-one-counts loader agree afterwards.
    EXPECT_EQ(ini_put_string("Morvane.env", "Setting", "MvtoFixPath", "/out dir"), 1);
    EXPECT_EQ(ini_put_int("Morvane.env", "Setting", "iMvtoFixPath", 1), 1);     // before [Draw]
    EXPECT_EQ(ini_put_int("Morvane.env", "Draw", "Extra", -3), 1);              // at the end
    // The value already has its quotes, so no second pair is added. Plain texts get quotes and
    // integers are written without them.
    EXPECT_EQ(ini_put_string("Morvane.env", "Export", "Name", "\"quoted\""), 1);  // new section
    // The whole file is compared because a put rewrites all of it: line feeds become CRLF, the
    // last line gets the ending it lacked, and blanks around a replaced key disappear. The header
    // keeps its spelling "[setting]".
    EXPECT_EQ(slurp(work("MORVANE.ENV")),
              "; top\r\n"
              "[setting]\r\n"
              "MvtoFixPath=\"/out dir\"\r\n"
              "AutoSave=5\r\n"
              "MvtoFixPath=\"/out dir\"\r\n"
              "iMvtoFixPath=1\r\n"
              "[Draw]\r\n"
              "UndoNo=4\r\n"
              "Extra=-3\r\n"
              "\r\n"
              "[Export]\r\n"
              "Name=\"quoted\"\r\n");
    // Unlike the environment writer, a put makes no backup.
    EXPECT_EQ(work_files(), std::vector<std::string>{"MORVANE.ENV"});
    EXPECT_EQ(ini_get_string("MORVANE.ENV", "SETTING", "MvtoFixPath", ""), "/out dir");
    EXPECT_EQ(ini_get_int("MORVANE.ENV", "Setting", "iMvtoFixPath", 0), 1);
    EXPECT_EQ(ini_get_string("MORVANE.ENV", "Export", "Name", ""), "quoted");

    // The environment writer keeps these keys, which are not in its table.
    ASSERT_EQ(write_env_file("MORVANE.ENV"), 0);
    EXPECT_EQ(ini_get_string("MORVANE.ENV", "Setting", "MvtoFixPath", ""), "/out dir");
    EXPECT_EQ(ini_get_int("MORVANE.ENV", "Setting", "iMvtoFixPath", 0), 1);
}

TEST_F(EnvFile, IniPutRefusesValuesThatWouldNotReadBack) {
    const std::string before = "[Setting]\nMvtoFixPath=\"/keep\"\n";
    spit(work("MORVANE.ENV"), before);
    // An inner quote, an unclosed quote or a line break would end the value early when read back.
    // The second text shows that outer quotes do not excuse an inner one.
    for (const char* bad : {"a\"b", "\"a\"b\"", "\"open", "line\nbreak", "x\r"})
        EXPECT_EQ(ini_put_string("MORVANE.ENV", "Setting", "MvtoFixPath", bad), 0) << bad;
    // A key containing an equals sign would be split at that sign on reading and never be found
    // again.
    EXPECT_EQ(ini_put_string("MORVANE.ENV", "Setting", "Bad=Key", "x"), 0);
    // The comparison also proves the file was not rewritten, since a rewrite would have turned its
    // line feeds into CRLF.
    EXPECT_EQ(slurp(work("MORVANE.ENV")), before);
}

TEST_F(EnvFile, AFailedIniPutLeavesTheFile) {
    // Uses the same 252-byte name as the failed environment write, this time to stop the put from
    // making its temporary file.
    const std::string name = std::string(248, 'i') + ".ENV";
    spit(work(name), "[Setting]\nA=1\n");
    // Failure is 0 here, which for write_env_file would mean success.
    EXPECT_EQ(ini_put_int(name.c_str(), "Setting", "A", 2), 0);
    EXPECT_EQ(slurp(work(name)), "[Setting]\nA=1\n");
    EXPECT_EQ(work_files(), std::vector<std::string>{name});
}
