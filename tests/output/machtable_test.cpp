// The machine table file, the current row after a load, the post model list
// of the model folder and the refresh of the current post table.
#include "output/machtable.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "output/install.h"
#include "output/outcfg.h"
#include "platform/hookguard.h"
#include "view/viewhost.h"
#include "platform/files.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a fresh temporary folder and reset globals. The reset matters at both ends,
// because the machine table, its current row and its size are global and would carry over into the
// next test.
class MachTable : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        char tmpl[] = "/tmp/machtable-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        reset_all_globals();
    }
    // Writes in binary so that line ends reach the reader as given, creates the parent folders and
    // replaces an old file. It returns the full path, which lets a test write a file and pass it
    // to a reader in one expression.
    std::string write(const std::string& rel, const std::string& text) {
        const fs::path p = fs::path(dir_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p.string();
    }
    static std::string bytes(const std::string& path) {
        std::string d;
        read_file_bytes(path, d);
        return d;
    }
    std::string dir_;
};

// Builds n valid rows whose width tells their place: T0 is 100 wide, T11 is 111. A row that moved
// or was dropped is then noticed by its width.
std::string rows(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\"T" + std::to_string(i) + "\" " + std::to_string(100 + i) + " 50\r\n";
    return s;
}

// The marker may be followed by more text on its line, as the v1 here. The hyphen belongs to it: a
// file that begins with MORVANE TABLE, with a space, is refused.
const char* kHead = "MORVANE-TABLE v1\r\n";

TEST_F(MachTable, TableFiles) {
    struct Case {
        const char* what;
        std::string text;
        int result;
        std::vector<std::tuple<std::string, double, double>> expect;  // empty: the four built-in rows
    };
    const std::string long_name = "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" 10 20\n";
    // A row needs a quoted name and two plain sizes, parted by blanks, tabs or commas; 1e1 is read
    // as 10. An octal escape ends after three digits, so \1011 gives A and then the digit 1. Names
    // are cut at 20 bytes: eighteen digits and one two-byte Big5 character fill that exactly, and
    // the second character is dropped whole.
    const Case cases[] = {
        {"15 valid rows give 12", kHead + rows(15), 12, {}},
        {"width 0 and an unquoted name are skipped",
         std::string(kHead) + "\"A\" 0 20\nB 30 40\n\"C\",30,40\n\"D\"\t1e1 0.5\n", 2,
         {{"C", 30, 40}, {"D", 10, 0.5}}},
        {"a name over 20 bytes is cut", kHead + long_name, 1, {{"ABCDEFGHIJKLMNOPQRST", 10, 20}}},
        {"octal and hexadecimal escapes in a name", std::string(kHead) + "\"KM\\1011 \\x42(650X490)\" 650 490\n", 1,
         {{"KMA1 B(650X490)", 650, 490}}},
        {"a quoted size and a size with a unit are no rows",
         std::string(kHead) + "\"A\" \"30\" 40\n\"B\" 30mm 40\n\"C\" 5 6\n", 1, {{"C", 5, 6}}},
        {"a Big5 name is not split at the cut",
         std::string(kHead) + "\"123456789012345678\xa4\xa4\xa4\xa4\" 1 2\n", 1,
         {{"123456789012345678\xa4\xa4", 1, 2}}},
        {"no marker keeps the old rows", "MORVANE TABLE\n\"X\" 1 1\n", -2, {}},
        {"an empty file keeps the old rows", "", -2, {}},
        {"no valid row keeps the old rows", std::string(kHead) + "\"A\" 0 0\nnothing\n", -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with a negative result expects the four built-in rows. Without this reset it
        // would find the rows that the case before it had loaded.
        reset_all_globals();
        EXPECT_EQ(read_machine_table(write("TVIX-TBL.DEF", c.text)), c.result);
        // A failed read must leave the table as it was, with count and rows unchanged. The first
        // and last built-in rows are looked at to show that neither end was overwritten.
        if (c.expect.empty() && c.result < 0) {
            ASSERT_EQ(machine_table.count, 4);
            EXPECT_STREQ(machine_table.rows[0].name, "KM4  (650X490)");
            EXPECT_EQ(machine_table.rows[3].width, 200);
            continue;
        }
        // The one case with rows but no list of them is the file with 15. The table holds 12, so
        // reading stops there without an error, and the last row kept is T11 with width 100 + 11.
        if (c.expect.empty()) {
            ASSERT_EQ(machine_table.count, c.result);
            EXPECT_STREQ(machine_table.rows[11].name, "T11");
            EXPECT_EQ(machine_table.rows[11].width, 111);
            continue;
        }
        ASSERT_EQ(machine_table.count, static_cast<int>(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(machine_table.rows[i].name, std::get<0>(c.expect[i]));
            EXPECT_EQ(machine_table.rows[i].width, std::get<1>(c.expect[i]));
            EXPECT_EQ(machine_table.rows[i].height, std::get<2>(c.expect[i]));
        }
    }
    // -1 means that the file could not be read at all. It is kept apart from -2, no marker, and
    // -3, a marker but no usable row.
    EXPECT_EQ(read_machine_table(dir_ + "/none.def"), -1);
    EXPECT_EQ(read_machine_table(dir_), -1);  // a folder is no file
}

TEST_F(MachTable, LoadKeepsTheCurrentRowInsideTheTable) {
    const std::string path = write("TVIX-TBL.DEF", std::string(kHead) + "\"A\" 10 20\n\"B\" 30 40\n\"C\" 50 60\n");
    struct Case {
        int cur;
        int expect_cur;
        double w, h;
    };
    // With three rows the current row may be 0 to 2. Row 2 stays, while 7, 3 and -1 fall back to
    // 0; 3 is the first value past the end. The global size is then taken from the row that
    // results, so 2 gives 50 x 60.
    for (const Case c : {Case{7, 0, 10, 20}, Case{2, 2, 50, 60}, Case{3, 0, 10, 20}, Case{-1, 0, 10, 20}}) {
        SCOPED_TRACE(c.cur);
        machine_table_cur = c.cur;
        load_machine_table(path);
        EXPECT_EQ(machine_table_cur, c.expect_cur);
        EXPECT_EQ(machine_table_size[0], c.w);
        EXPECT_EQ(machine_table_size[1], c.h);
    }
    // A missing file keeps the rows there are; the row is still checked.
    machine_table_cur = 9;
    load_machine_table(dir_ + "/gone.def");
    EXPECT_EQ(machine_table.count, 3);
    EXPECT_EQ(machine_table_cur, 0);

    // The view reads its file, in any letter case, from the working folder
    // when it starts.
    reset_all_globals();
    // The old folders are read when the object is built, before set_folders, and put back by its
    // destructor. That also covers an early return from the ASSERT below, which would skip a plain
    // call at the end of the test.
    struct FolderGuard {
        std::string program = program_folder(), work = working_folder();
        ~FolderGuard() { set_folders(program, work); }
    } folders;
    set_folders(dir_, dir_);
    fs::rename(path, dir_ + "/tvix-tbl.def");
    machine_table_cur = 1;
    HookGuard g(view_services().load_machine_table);
    install_output();
    ASSERT_TRUE(view_services().load_machine_table);
    view_services().load_machine_table();
    // The globals were reset to the four built-in rows above, so a count of 3 shows that the hook
    // really read the file. Row 1 is still current, which makes the width 30.
    EXPECT_EQ(machine_table.count, 3);
    EXPECT_EQ(machine_table_size[0], 30);
}

// The blank before the model name is part of the test: the reader strips it, so the lists below
// hold KM-650 and not a name with a leading space. The line after the header shows that text
// further down does not disturb the fields.
std::string header(const std::string& model, const std::string& table) {
    return "ZEMRAK/ZEMRAK-UNIVERSAL-MORVANE-V4.0/ " + model + "/qesta.dll/" + table + "/\r\n[Post]\r\n";
}

TEST_F(MachTable, PostHeaderFields) {
    std::string f[5];
    // Leading tabs and blanks of a field are dropped, but the blank inside M 1 stays. Text after
    // the fifth slash is ignored.
    EXPECT_TRUE(read_post_header(write("a.drv", "X/ZEMRAK-UNIVERSAL-MORVANE/\t M 1/p.dll/t.def/tail\n"), f));
    EXPECT_EQ(f[0], "X");
    EXPECT_EQ(f[1], "ZEMRAK-UNIVERSAL-MORVANE");
    EXPECT_EQ(f[2], "M 1");
    EXPECT_EQ(f[3], "p.dll");
    EXPECT_EQ(f[4], "t.def");
    // A field counts only when a "/" ends it.
    EXPECT_TRUE(read_post_header(write("b.drv", "X/ZEMRAK-UNIVERSAL-MORVANE/M/p.dll\n"), f));
    EXPECT_EQ(f[2], "M");
    // The array still held p.dll from the read before, so an empty string here also shows that
    // fields not found are cleared and not left with old text.
    EXPECT_EQ(f[3], "");
    // The second field must contain the whole of ZEMRAK-UNIVERSAL-MORVANE. A shorter one makes the
    // file no post table, even with all five fields in place.
    EXPECT_FALSE(read_post_header(write("c.drv", "X/ZEMRAK-UNIVERSAL/M/p.dll/t.def/\n"), f));
    EXPECT_FALSE(read_post_header(dir_ + "/none.drv", f));
}

TEST_F(MachTable, ModelListHoldsTheOtherModelsSortedByName) {
    write("TVIX-MV.DRV", header("KM-650", "KM650.DEF"));
    write("Tbl/zeta.DRV", header("Zeta 9", "ZETA.DEF"));
    write("Tbl/alpha.drv", header("Alpha 1", "alpha.def"));
    write("Tbl/same.DRV", header("KM-650", "OTHER.DEF"));
    write("Tbl/broken.DRV", "no marker here/Broken/x.dll/b.def/\n");
    write("Tbl/notes.txt", header("Text", "t.def"));
    PostModelList list;
    const int cur = fill_post_models(list, dir_);
    // Three of the six files are left in the list. same.DRV has the model name of the current
    // table, broken.DRV has no marker and notes.txt has the wrong extension. The extension itself
    // may be in either letter case.
    ASSERT_EQ(list.GetSize(), 3);
    std::string post, model, table;
    ASSERT_TRUE(list.Get(0, &post, &model, &table));
    EXPECT_EQ(model, "Alpha 1");
    // Entries from the model folder begin with TBL and a backslash whatever the folder is called
    // on disk. The file name keeps its own letters, and the table name comes from the header.
    EXPECT_EQ(post, "TBL\\alpha.drv");
    EXPECT_EQ(table, "TBL\\alpha.def");
    ASSERT_TRUE(list.Get(1, &post, &model, &table));
    EXPECT_EQ(model, "KM-650");
    EXPECT_EQ(post, "TVIX-MV.DRV");
    // The current model gets the fixed name TVIX-TBL.DEF, although its header names KM650.DEF.
    EXPECT_EQ(table, "TVIX-TBL.DEF");
    // A null pointer is allowed for a value the caller does not want.
    ASSERT_TRUE(list.Get(2, nullptr, &model, nullptr));
    EXPECT_EQ(model, "Zeta 9");
    EXPECT_FALSE(list.Get(3, &post, &model, &table));
    EXPECT_FALSE(list.Get(-1, &post, &model, &table));
    // The returned index is the place of the current model after sorting, here between Alpha 1 and
    // Zeta 9, so it can be used to select the row directly.
    EXPECT_EQ(cur, 1);
    EXPECT_EQ(list.FindModel("Zeta 9"), 2);
    // Model names are compared with their letter case, unlike file names, which are matched
    // without it.
    EXPECT_EQ(list.FindModel("zeta 9"), -1);
    // The model folder and its tables in other letter cases.
    write("Tbl/ALPHA.DEF", "MORVANE-TABLE\n\"A\" 1 2\n");
    // The stored name uses a backslash and capitals. It is turned into a path that exists on disk,
    // which is needed where file names are case-sensitive.
    EXPECT_EQ(post_model_path(dir_, "TBL\\alpha.drv"), dir_ + "/Tbl/alpha.drv");
    EXPECT_EQ(post_model_path(dir_, "TBL\\alpha.def"), dir_ + "/Tbl/ALPHA.DEF");

    // Without a readable current table the models are still offered.
    fs::remove(dir_ + "/TVIX-MV.DRV");
    // With no current model the index is 0. The count is still 3 because same.DRV is no longer
    // hidden by a current table of the same name. It would be more if a second fill added to the
    // old entries and did not replace them.
    EXPECT_EQ(fill_post_models(list, dir_), 0);
    EXPECT_EQ(list.GetSize(), 3);
}

TEST_F(MachTable, SortIsByBytes) {
    PostModelList list;
    // The bytes must be compared as unsigned. As signed values the Big5 names, which begin with
    // a4, would come before the letters. Capital B goes before small a because 42 is less than 61
    // in hexadecimal.
    for (const char* m : {"b", "\xa4\xa4", "B", "a", "\xa4\x40"}) list.Add(PostModel{"", m, ""});
    list.Sort();
    std::vector<std::string> got;
    for (auto& e : list.items) got.push_back(e.model);
    EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "b", "\xa4\x40", "\xa4\xa4"}));
}

TEST_F(MachTable, ANewerTableWithTheSameHeaderRefreshesTheCurrentOne) {
    const std::string cur = write("TVIX-MV.DRV", header("KM-650", "KM650.DEF") + "old\r\n");
    const std::string newer = write("TBL/km650.drv", header("KM-650", "KM650.DEF") + "new\r\n");
    write("TBL/other.drv", header("Other", "O.DEF"));
    const auto now = fs::file_time_type::clock::now();
    // The times are set by hand, two hours and one hour back, so the result does not depend on how
    // fast the files were written or how finely the disk keeps time.
    fs::last_write_time(cur, now - std::chrono::hours(2));
    fs::last_write_time(newer, now - std::chrono::hours(1));
    EXPECT_TRUE(refresh_post_table(dir_));
    EXPECT_EQ(bytes(cur), bytes(newer));

    // An older one, or two with the same header, change nothing.
    write("TVIX-MV.DRV", header("KM-650", "KM650.DEF") + "mine\r\n");
    // The current file is now newer than the copy of an hour ago, so it must keep its own text.
    fs::last_write_time(cur, now);
    EXPECT_FALSE(refresh_post_table(dir_));
    fs::last_write_time(cur, now - std::chrono::hours(2));
    // The current file is old again, so age would allow a copy. Two files now share its header,
    // though, and with no way to tell which one is meant neither is taken.
    write("TBL/copy.drv", header("KM-650", "KM650.DEF") + "copy\r\n");
    EXPECT_FALSE(refresh_post_table(dir_));
    EXPECT_EQ(bytes(cur), header("KM-650", "KM650.DEF") + "mine\r\n");
}

TEST_F(MachTable, CopyOverLeavesNoTemporaryAndKeepsTheTargetOnFailure) {
    const std::string to = write("TVIX-MV.DRV", "old");
    EXPECT_TRUE(copy_file_over(write("a.drv", "new bytes"), to));
    EXPECT_EQ(bytes(to), "new bytes");
    // A missing source is reported as false, and the target must still hold the bytes of the copy
    // before. It must not be emptied or removed before the source has been read.
    EXPECT_FALSE(copy_file_over(dir_ + "/missing.drv", to));
    EXPECT_EQ(bytes(to), "new bytes");
    int files = 0;
    for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    // The two files are the target and a.drv. A temporary left behind by either call, the failed
    // one included, would be counted as a third.
    EXPECT_EQ(files, 2);
}

// The post models and machine tables the program ships, read where the
// program folder is staged: every model is listed, names its post plug-in,
// and its post table and machine table are there and readable.
TEST_F(MachTable, TheShippedModelsAndTheirTablesRead) {
    const std::string data = MV_STAGED_DATA_DIR;
    PostModelList list;
    const int cur = fill_post_models(list, data);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.items[cur].model, "G-code 3-axis (mm)") << "the default post table is the G-code model";
    const struct {
        const char* model;
        const char* post;
        const char* table;
        const char* plugin;
        int rows;
    } want[] = {
        {"G-code 3-axis (mm)", "TVIX-MV.DRV", "TVIX-TBL.DEF", "kovrin.dll", 5},
        {"HPGL engraver (Z)", "TBL\\HPGL-ENG.DRV", "TBL\\HPGL-ENG.DEF", "qesta.dll", 3},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].model);
        std::string post, model, table;
        ASSERT_TRUE(list.Get(i, &post, &model, &table));
        EXPECT_EQ(model, want[i].model);
        EXPECT_EQ(post, want[i].post);
        EXPECT_EQ(table, want[i].table);
        const std::string post_path = post_model_path(data, post), table_path = post_model_path(data, table);
        ASSERT_FALSE(post_path.empty());
        ASSERT_FALSE(table_path.empty());
        std::string fields[5];
        ASSERT_TRUE(read_post_header(post_path, fields));
        EXPECT_EQ(fields[3], want[i].plugin);
        // This replaces the global machine table, so the loop below checks the rows of the model
        // at hand. The result is the number of rows read, and a negative one would fail the
        // comparison.
        EXPECT_EQ(read_machine_table(table_path), want[i].rows);
        for (int r = 0; r < machine_table.count; ++r) {
            EXPECT_GT(machine_table.rows[r].width, 0);
            EXPECT_GT(machine_table.rows[r].height, 0);
        }
    }
    // The default machine table is the G-code model's own.
    EXPECT_EQ(bytes(find_file_ci(data, "TVIX-TBL.DEF")), bytes(find_file_ci(data, "Tbl/GCODE-MM.DEF")));
    // The copy of the default post table among the models is not listed twice.
    std::string fields[5];
    // This file has the same model name as the current table, which is why the list above has two
    // entries and not three. Its header names its own GCODE-MM.DEF, while the list gives the
    // current model TVIX-TBL.DEF.
    ASSERT_TRUE(read_post_header(find_file_ci(data, "Tbl/GCODE-MM.DRV"), fields));
    EXPECT_EQ(fields[2], "G-code 3-axis (mm)");
    EXPECT_EQ(fields[4], "GCODE-MM.DEF");
}

}  // namespace
