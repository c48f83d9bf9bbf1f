/*
 * Checks the text services of the program core (message boxes, command titles, prompts, string
 * loading, line reading, paths) and a few small drawing services. Boxes and beeps are read back
 * from the shared msg_capture() log, whose counts assume that it is empty when a test begins. Menu
 * texts and prompts travel through hooks: a test installs a lookup or a sink, calls the service,
 * compares the result, and sets the hook back to null. The drawing tests at the end work on
 * globals such as draw_list, layer_table, sel_set and fit_pline, so what one test leaves there is
 * visible to the next.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace fs = std::filesystem;

namespace {

// Literals here are UTF-8 while the services hand out Big5, so expected texts are converted before
// bytes are compared.
std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

// Reached through a function because lookup() is installed as a plain function pointer and has no
// parameter through which a test could pass its table.
std::map<int, std::string>& menu_texts() {
    static std::map<int, std::string> m;
    return m;
}

// An unknown id returns false and leaves out untouched; the prompt test uses this for a command
// without a menu entry.
bool lookup(int id, std::string& out) {
    auto it = menu_texts().find(id);
    if (it == menu_texts().end()) return false;
    out = it->second;
    return true;
}

std::vector<std::string>& prompts() {
    static std::vector<std::string> v;
    return v;
}

// The leading "+" records the append flag inside the text, so one string comparison checks both.
void capture_prompt(const char* text, bool append) { prompts().push_back((append ? "+" : "") + std::string(text)); }

std::string slurp(const fs::path& p) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, which fails a comparison with real content.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Messages, ErrorBoxIsTitledErrorAndBeeps440HzFor150ms) {
    error_box("boom");
    // A fatal assertion, because the lines below index element 0 and must not run on an empty log.
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].title, b5("錯誤"));
    EXPECT_EQ(msg_capture().boxes[0].text, "boom");
    ASSERT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(msg_capture().beeps[0].hz, 440);
    EXPECT_EQ(msg_capture().beeps[0].ms, 150);
}

TEST(Messages, BoxesWithoutAMainWindowHaveNoTitleAndNoBeep) {
    main_window_exists = false;
    warn_id(2003);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].title, "");
    EXPECT_EQ(msg_capture().boxes[0].text, b5("記憶體不足"));
    EXPECT_TRUE(msg_capture().beeps.empty());

    // The log is not cleared in between: the box from above stays at index 0, file_error adds
    // index 1 and warn_id index 2. Both beeps counted below come from this half.
    main_window_exists = true;
    file_error(2021, "a.wrd");
    warn_id(2003);
    // The flag is global, so it is put back before the next fatal assertion, which would leave the
    // test early and keep it set.
    main_window_exists = false;
    ASSERT_EQ(msg_capture().boxes.size(), 3u);
    EXPECT_EQ(msg_capture().boxes[1].title, b5("錯誤"));
    EXPECT_EQ(msg_capture().boxes[1].text, b5("無法開啟檔案") + " \"a.wrd\"");
    EXPECT_EQ(msg_capture().boxes[2].title, b5("警告"));
    EXPECT_EQ(msg_capture().beeps.size(), 2u);
}

TEST(Messages, OutOfMemoryShowsItsOwnText) {
    out_of_memory();
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].title, b5("錯誤"));
    EXPECT_EQ(msg_capture().boxes[0].text, b5("記憶體不足"));
}

TEST(CommandTitle, StripsAcceleratorsAndTabText) {
    // A blank ends the title at its last word, whether a shortcut follows or a plain word: "Zoom
    // All Now" gives "Zoom All". The full-width blank in the last case is a two-byte character and
    // must not count as one.
    struct Case {
        const char* menu;
        const char* title;
    } cases[] = {
        {"讀入檔案(&O)\tCtrl+O", "讀入檔案"},
        {"&DXFOUT", "DXFOUT"},
        {"細部觀察(&Z)", "細部觀察"},
        {"Zoom All Now", "Zoom All"},
        {"Line Ctrl+L", "Line"},
        {"Line  (L)", "Line"},
        {"  &Move >>", "Move"},
        {"Copy 0", "Copy"},
        {"多重　線段", "多重　線段"},
    };
    for (const auto& c : cases) {
        char out[64];
        command_title_text(b5(c.menu).c_str(), out);
        EXPECT_EQ(big5_to_utf8(out), c.title) << c.menu;
    }
}

TEST(Prompts, FormatsFollowTheCommandTitle) {
    menu_texts() = {{32801, b5("讀入檔案(&O)\tCtrl+O")}};
    set_menu_text_lookup(&lookup);
    set_prompt_sink(&capture_prompt);
    prompts().clear();

    // The command number has to be set before set_cmd_name(), which fetches the title that the
    // later prompts put in front.
    cur_cmd = 32801;
    set_cmd_name();
    prompt(b5("起點").c_str());
    EXPECT_EQ(big5_to_utf8(prompt_text), "讀入檔案 起點:");
    prompt_int_default("n", 5);
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " n <5>:").c_str());
    prompt_num_default("d", 2.5);
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " d <2.5>:").c_str());
    // Whole coordinates keep one decimal, so 3 shows as 3.0, while -1.25 keeps both of its digits.
    prompt_pt_default("p", 3, -1.25);
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " p <3.0,-1.25>:").c_str());
    prompt_str_default("s", "abc");
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " s <abc>:").c_str());
    // A default too long for its field shows in exponent form.
    prompt_pt_default("p", 1e70, -1e300);
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " p <1e+70,-1e+300>:").c_str());
    prompt_num_default("d", 1e300);
    EXPECT_STREQ(prompt_text, (b5("讀入檔案") + " d <1e+300>:").c_str());

    // A command without a menu entry: the prompt begins with a blank.
    cur_cmd = 4711;
    // The lookup fails for 4711, so the title of the previous command must be gone and not
    // reappear in the prompt.
    set_cmd_name();
    prompt("x");
    EXPECT_STREQ(prompt_text, " x:");
    ASSERT_FALSE(prompts().empty());
    EXPECT_EQ(prompts().back(), " x:");

    // A status message reaches the same sink as an append, without command title or colon.
    status_msg_beep("bad");
    EXPECT_EQ(prompts().back(), "+bad");
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    set_menu_text_lookup(nullptr);
    set_prompt_sink(nullptr);
}

TEST(StringAccess, TextsAreBig5AndCutToTheBuffer) {
    EXPECT_EQ(std::string(load_str(2003)), b5("記憶體不足"));
    char buf[6];
    // Five Big5 characters need ten bytes; a six-byte buffer holds two of them.
    load_str_n(buf, 2003, sizeof buf);
    // Two characters take four bytes and the terminator a fifth; the sixth stays unused, since
    // half a character may not be stored.
    EXPECT_EQ(std::string(buf), b5("記憶"));
    EXPECT_STREQ(load_str(424242), "");
}

TEST(FgetLine, NeverSplitsATwoByteCharacter) {
    const std::string big = b5("中");
    struct Case {
        std::string data;
        // Size counts the terminator. "ab" and one Big5 character are four bytes, so size 5 holds
        // them all; with size 4 only three fit, and the character moves whole to the next call.
        int size;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab" + big, 5, {"ab" + big}},
        {"ab" + big, 4, {"ab", big}},
        // A full buffer leaves the line end for the next call, as an empty line.
        {"ab" + big + "\n", 5, {"ab" + big, ""}},
        {"one\r\ntwo\rthree\n", 80, {"one", "two", "three"}},
        {"\nlast", 80, {"", "last"}},
        {"", 80, {}},
    };
    for (const auto& c : cases) {
        // tmpfile() opens in binary mode, so the CR and LF bytes arrive unchanged. The rewind is
        // required between writing and reading the same stream.
        FILE* f = tmpfile();
        ASSERT_TRUE(f);
        fwrite(c.data.data(), 1, c.data.size(), f);
        rewind(f);
        std::vector<std::string> got;
        // Must be at least as large as the biggest size in the table.
        char buf[80];
        while (fget_line(buf, c.size, f)) got.push_back(buf);
        fclose(f);
        EXPECT_EQ(got, c.lines) << c.data << " size " << c.size;
    }
}

TEST(Paths, BuildReplaceAndBackup) {
    char out[260];
    // A separator is added only if the folder is not empty and does not already end in one; a null
    // extension adds nothing.
    EXPECT_STREQ(build_path(out, "/a/b", "c", ".WRD"), "/a/b/c.WRD");
    EXPECT_STREQ(build_path(out, "/a/b/", "c", nullptr), "/a/b/c");
    EXPECT_STREQ(build_path(out, "", "c", ".x"), "c.x");
    EXPECT_STREQ(build_path(out, "TBL", "TVIX-TBL.DEF", nullptr), "TBL/TVIX-TBL.DEF");
    EXPECT_STREQ(path_in_dir(out, "/w", "/other/place/file.clf"), "/w/file.clf");
    // The dot in the folder "/a.b" must not be taken for the start of an extension. The next case
    // also shows that a missing dot is supplied.
    EXPECT_STREQ(copy_replace_ext(out, "/a.b/c.wrd", ".BAK"), "/a.b/c.BAK");
    EXPECT_STREQ(copy_replace_ext(out, "/a.b/c", "WBK"), "/a.b/c.WBK");

    QTemporaryDir dir;
    fs::path f = fs::path(dir.path().toStdString()) / "draw.wrd";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // backup_file reads it.
    std::ofstream(f) << "new";
    std::ofstream(fs::path(dir.path().toStdString()) / "draw.BAK") << "older backup";
    ASSERT_EQ(backup_file(f.c_str()), 1);
    EXPECT_EQ(slurp(fs::path(dir.path().toStdString()) / "draw.BAK"), "new");
    EXPECT_EQ(slurp(f), "new") << "the file itself stays in place";

    // The folder "no" does not exist, so opening fails with -1. The box count covers the whole
    // test, so the successful backup above must not have shown one.
    EXPECT_EQ(open_write_file((fs::path(dir.path().toStdString()) / "no" / "x").c_str()), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(dir_exists(dir.path().toStdString().c_str()), 1);
    EXPECT_EQ(dir_exists((dir.path().toStdString() + "/none").c_str()), 0);
}

// A folder where the file or its backup should be: no backup, no crash.
TEST(Paths, BackupOfAFolderIsRefused) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "draw.wrd");
    EXPECT_EQ(backup_file((root / "draw.wrd").c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "draw.BAK"));
    std::ofstream(root / "other.wrd") << "data";
    // The inner folder gives the blocked backup name some content, so the check below notices if a
    // refused backup had cleared it.
    fs::create_directories(root / "other.BAK" / "inside");
    EXPECT_EQ(backup_file((root / "other.wrd").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root / "other.BAK" / "inside"));
    EXPECT_EQ(slurp(root / "other.wrd"), "data");
}

TEST(Paths, TemporaryNamesAreNewPrivateFiles) {
    QTemporaryDir dir;
    setenv("TMPDIR", dir.path().toStdString().c_str(), 1);
    char a[260], b[260];
    // The same prefix is used twice on purpose: the names must still differ.
    work_full_path(a, "~~oft");
    work_full_path(b, "~~oft");
    unsetenv("TMPDIR");
    EXPECT_STRNE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), fs::path(dir.path().toStdString()));
    auto perms = fs::status(a).permissions();
    // A missing file reports unknown permissions, which have these bits set, so the check also
    // fails if the name was returned without creating the file.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(SmallServices, OrthoAndInstanceNormalisation) {
    double x = 3, y = 4;
    // The smaller offset from the base point is dropped: with 3 across and 4 up, x returns to 0
    // and y stays 4.
    ortho_constrain(0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 4);
    x = 5, y = 5;  // a tie is vertical
    ortho_constrain(0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    x = 5, y = 1;
    ortho_constrain(0, 0, &x, &y);
    EXPECT_EQ(y, 0);
    // Values outside the range fall back to 15: 0 and 101 do, while 100 is still accepted.
    EXPECT_EQ(check_pct_default15(0), 15);
    EXPECT_EQ(check_pct_default15(100), 100);
    EXPECT_EQ(check_pct_default15(101), 15);
}

#include "core/curvefit.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/selection.h"

namespace {
bool menu_resource(int menu_id, std::string& head, std::vector<MenuItemText>& items) {
    if (menu_id != 166) return false;
    head = "Snap";
    items = {{101, "End"}, {102, "Mid"}};
    return true;
}
}  // namespace

TEST(CommandTitle, FromAMenuResource) {
    set_menu_resource_lookup(&menu_resource);
    struct Case {
        int menu, item, selector;
        const char* title;
    } cases[] = {
        {166, 1, 1024, "Snap(Mid)"}, {166, -1, 1024, "Snap"}, {166, 102, 0, "Snap(Mid)"},
        {166, 0, 0, "Snap"},         {166, 7, 1024, "???"},   {99, 1, 0, "???"},
    };
    for (const auto& c : cases) {
        set_cmd_name_menu(c.menu, c.item, c.selector);
        EXPECT_STREQ(cmd_name, c.title) << c.menu << "/" << c.item << "/" << c.selector;
    }
    set_menu_resource_lookup(nullptr);
}

TEST(SmallServices, SelectAllMarksOnlyEntitiesWhoseStateWouldChange) {
    // Layer 0 shown, layer "*SYS" never picked, a hidden layer skipped.
    int sys = layer_table.FindSys();
    // A negative index would turn into a seemingly valid layer number in the cast to uint8_t
    // below.
    ASSERT_GE(sys, 0);
    int hidden = layer_table.Add("HID", 0, 1, 0);
    SNODE* a = new_line_xy(&draw_list, 0, 0, 1, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 1, 1, 1);
    b->flags |= EF_SELECTED;
    SNODE* c = new_line_xy(&draw_list, 0, 2, 1, 2);
    c->layer = static_cast<uint8_t>(sys);
    SNODE* d = new_line_xy(&draw_list, 0, 3, 1, 3);
    d->layer = static_cast<uint8_t>(hidden);
    // Set beforehand to show that marking replaces EF_PICK2 with EF_PICK instead of adding to it.
    a->flags |= EF_PICK2;

    // In add mode only a can change: b is already selected, and c and d are on excluded layers.
    // The counts of 1 need a draw_list without other markable entities.
    pick_add = 1;
    EXPECT_EQ(mark_all_pickable(&draw_list), 1);
    EXPECT_EQ(a->flags & (EF_PICK | EF_PICK2), EF_PICK);
    EXPECT_FALSE(b->flags & EF_PICK);
    EXPECT_FALSE(c->flags & EF_PICK);
    EXPECT_FALSE(d->flags & EF_PICK);

    pick_add = 0;  // remove mode marks what is selected
    EXPECT_EQ(mark_all_pickable(&draw_list), 1);
    EXPECT_TRUE(b->flags & EF_PICK);
}

TEST(SmallServices, FittedCubicsBecomeCurvesOrLines) {
    // Created outside any list, so the test owns the polyline and frees it at the end.
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    // The points are null here, so the callback has to return before it reads them.
    EXPECT_EQ(outline_to_pline_cb(3, nullptr, nullptr), 0) << "no polyline being built";
    fit_pline = p;
    DPT curve[4] = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};
    // Four points on one line, starting where the curve ends, must become a plain line segment.
    DPT straight[4] = {{3, 1}, {4, 1}, {5, 1}, {6, 1}};
    EXPECT_EQ(outline_to_pline_cb(3, curve, nullptr), 1);
    EXPECT_EQ(outline_to_pline_cb(3, straight, nullptr), 1);
    EXPECT_EQ(outline_to_pline_cb(2, straight, nullptr), 1);  // other degrees add nothing
    ASSERT_EQ(p->segs.no, 2);
    // The polyline was created at (0, 0); the first fitted piece moves its start to (1, 1).
    EXPECT_EQ(p->sp.x, 1);
    EXPECT_EQ(p->segs.first->type, ET_BEZIER4);
    EXPECT_EQ(p->segs.last->type, ET_LINE);
    EXPECT_EQ(p->ep.x, 6);
    // Cleared before the polyline is freed, so the global never points to released memory.
    fit_pline = nullptr;
    free_enode(p);
}

TEST(SmallServices, FillTests) {
    CNODE* filled = new_circle_xy(&draw_list, 0, 0, 1);
    filled->fill = 3;
    filled->flags |= EF_SELECTED;
    PNODE* open = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(open, 1, 0);
    open->fill = 2;  // an open polyline is never filled
    EXPECT_EQ(has_fill(filled), 1);
    EXPECT_EQ(has_fill(open), 0);
    EXPECT_EQ(list_has_selected_fill(&draw_list), 1);
    sel_add(&sel_set, filled);
    EXPECT_EQ(sel_has_selected_fill(&sel_set), 1);
    int v = 0;
    // A line cannot carry a fill, which is reported as -5.
    EXPECT_EQ(set_fill_index(new_line_xy(&draw_list, 0, 0, 1, 1), 4), -5);
    // The stored index can still be read although has_fill says no: index and visible fill are
    // separate questions.
    EXPECT_EQ(get_fill_index(open, &v), 1);
    EXPECT_EQ(v, 2);
}
