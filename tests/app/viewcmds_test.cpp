// The view's menu commands driven by id, with the dialogs and writers
// replaced: save types with their backups, the enable/check state of the
// menu items, undo and redo, clearing, dropped files, mode variants and
// view slots.
#include "app/viewcmds.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/docstate.h"
#include "app/filesvc.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "app/viewlogic.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/view_hist.h"
#include "core/layer.h"
#include "files/wrdfile.h"
#include "view/cmdids.h"
#include "view/workarea.h"
#include "files/clffile.h"
#include "files/cpffile.h"
#include "tests/support/big_file.h"
#include "tests/support/open_files.h"
#include "toolpath/cutpath.h"

namespace fs = std::filesystem;

namespace {

struct FakeHost : ViewHost {
    std::vector<int> posted;
    int invalidated = 0;
    void post_command(int id) override { posted.push_back(id); }
    void invalidate() override { ++invalidated; }
};

std::vector<int> g_starts;
int recorder(int event, Dc*) {
    if (event == CMD_START) g_starts.push_back(cur_cmd);
    if (event == CMD_CANCEL || event == CMD_ESC) end_command_nodc();
    return 0;
}

// The recording stand-in writer: writes "NEW" and answers g_write_result.
std::vector<std::string> g_written;
int g_write_result = 0;
int recording_writer(const char* path) {
    g_written.push_back(path);
    std::ofstream(path) << "NEW";
    return g_write_result;
}

// The stand-in writer of one save type: records type and path.
std::vector<std::pair<int, std::string>> g_typed;
template <int T>
int typed_writer(const char* path) {
    g_typed.emplace_back(T, path);
    std::ofstream(path) << "NEW";
    return 0;
}
constexpr SaveWriterFn kTypedWriters[SAVE_TYPE_COUNT] = {typed_writer<0>, typed_writer<1>, typed_writer<2>,
                                                         typed_writer<3>, typed_writer<4>};

std::string bytes_of(const fs::path& p) {
    std::string b;
    read_file_bytes(p.string(), b);
    return b;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::string box_text(size_t i) { return msg_capture().boxes.at(i).text; }

class ViewCmds : public ::testing::Test {
protected:
    void SetUp() override {
        set_view_host(&host_);
        install_view_logic();
        install_view_commands();
        reset_layers();
        g_starts.clear();
        g_written.clear();
        g_write_result = 0;
        for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, &recording_writer);
        // A folder of this case's own: cases run in parallel processes.
        std::string tmpl = (fs::path(::testing::TempDir()) / "viewcmds-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (int id : {33103, 33102}) register_cmd_handler(id, nullptr);
        undo_clear();
        ehead_free(&draw_list);
        set_view_host(nullptr);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    static ENODE* add_line() {
        ENODE* e = new_line_xy(nullptr, 0, 0, 10, 0);
        stamp_record(e);
        ehead_append(&draw_list, e);
        return e;
    }
    // Saves through the real drawing writer, the dialogs' folders and the
    // working folder this case's own, one line drawn; the path of the
    // drawing file name in that folder.
    std::string real_saves_of_a_line(const char* name) {
        set_folders(dir_.string(), dir_.string());
        std::snprintf(work_dir, sizeof work_dir, "%s", dir_.c_str());
        set_save_writer(1, nullptr);  // the real drawing writer
        init_block_list();
        add_line();
        return (dir_ / name).string();
    }
    static int count() {
        int n = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) ++n;
        return n;
    }
    FakeHost host_;
    fs::path dir_;
};

// --- save types ------------------------------------------------------------------------

TEST_F(ViewCmds, SaveTypeTableKeepsBackupAndClearsModifiedByType) {
    struct Row {
        int type;
        const char* ext;
        const char* bak;
        int clears;
    };
    const Row rows[] = {{0, ".CLF", ".BAK", 1}, {1, ".WRD", ".WBK", 1}, {2, ".CPF", ".CBK", 0},
                        {3, ".WRD", ".WBK", 1}, {4, ".AI", ".ABK", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const SaveTypeInfo* info = save_type_info(r.type);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->ext, r.ext);
        EXPECT_STREQ(info->backup_ext, r.bak);
        const fs::path file = dir_ / (std::string("D") + std::to_string(r.type) + r.ext);
        const fs::path bak = fs::path(file).replace_extension(r.bak);
        std::ofstream(file) << "OLD";
        std::ofstream(bak) << "OLDER";  // an older backup gives way
        drawing_modified = 1;
        EXPECT_EQ(save_as_type(r.type, file.c_str()), 0);
        EXPECT_EQ(read(file), "NEW");
        EXPECT_EQ(read(bak), "OLD");
        EXPECT_EQ(drawing_modified, r.clears ? 0 : 1);
        EXPECT_EQ(doc_name, std::string("D") + std::to_string(r.type));
    }
    EXPECT_EQ(save_type_info(5), nullptr);
    EXPECT_EQ(save_as_type(5, (dir_ / "X.CLF").c_str()), -1);
}

TEST_F(ViewCmds, FailedOrCancelledSaveRestoresTheOldFile) {
    struct Row {
        int result;
        bool user_break_box;
    };
    for (const Row r : {Row{3, true}, Row{5, false}}) {
        SCOPED_TRACE(r.result);
        msg_capture().clear();
        const fs::path file = dir_ / "KEEP.WRD";
        std::ofstream(file) << "OLD";
        drawing_modified = 1;
        g_write_result = r.result;
        EXPECT_EQ(save_as_type(1, file.c_str()), r.result);
        EXPECT_EQ(read(file), "OLD");
        EXPECT_FALSE(fs::exists(dir_ / "KEEP.WBK"));
        EXPECT_EQ(drawing_modified, 1);
        ASSERT_EQ(msg_capture().boxes.size(), r.user_break_box ? 1u : 0u);
        if (r.user_break_box) {
            EXPECT_EQ(box_text(0), load_str(2008));
        }
    }
    // A failed first save leaves no partial file behind.
    const fs::path fresh = dir_ / "NEWFILE.CLF";
    EXPECT_EQ(save_as_type(0, fresh.c_str()), 5);
    EXPECT_FALSE(fs::exists(fresh));
}

// A save that cannot keep the old file beside it (here no file can be
// opened at all) writes nothing and names the drawing the operator saves,
// not the backup it could not make.
TEST_F(ViewCmds, ASaveThatCannotKeepTheOldFileNamesTheDrawing) {
    const fs::path file = dir_ / "d.WRD";
    std::ofstream(file) << "OLD";
    msg_capture().clear();
    int r = 0;
    {
        ScopedDescriptorLimit none(0);
        ASSERT_TRUE(none.ok());
        r = save_as_type(1, file.c_str());
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(read(file), "OLD");
    EXPECT_TRUE(g_written.empty());
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(box_text(0).find("d.WRD\""), std::string::npos) << box_text(0);
    EXPECT_EQ(box_text(0).find("WBK"), std::string::npos) << box_text(0);
}

// A backup that cannot be made never costs the previous drawing.  A folder
// standing under the backup's name (drawing.WBK beside drawing.WRD) stops
// Save As, Save and DXF out before anything is written, with a message
// naming the backup, and the drawing stays modified; a first save, with no
// previous file to keep, goes ahead.  Where the backup's name is taken
// while the new file is written, the previous file becomes the drawing's
// file again and the message says the save did not happen.  No temporary
// file is left either way.
TEST_F(ViewCmds, ABackupThatCannotBeMadeKeepsThePreviousDrawing) {
    static std::string chosen;
    chosen = real_saves_of_a_line("drawing.WRD");
    const fs::path backup = dir_ / "drawing.WBK";
    view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
        *type = 1;
        *path = chosen;
        return 1;
    };
    fs::create_directory(backup);
    std::ofstream(backup / "inside.txt") << "the folder's own file";
    ASSERT_EQ(file_save_cmd(ID_FILE_SAVE_AS, nullptr), 0) << "nothing to keep yet";
    const std::string old = bytes_of(chosen);
    ASSERT_FALSE(old.empty());
    const std::string taken = load_str(2996) + std::string(" \"") + path_text(backup.string()) + "\"";
    for (int i = 0; i < 5; ++i) add_line();
    for (const int id : {ID_FILE_SAVE_AS, ID_FILE_SAVE}) {
        SCOPED_TRACE(id);
        msg_capture().clear();
        drawing_modified = 1;
        EXPECT_EQ(file_save_cmd(id, nullptr), -1);
        EXPECT_EQ(bytes_of(chosen), old) << "the previous drawing stays";
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(box_text(0), taken);
        EXPECT_EQ(drawing_modified, 1) << "the drawing is not saved";
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"drawing.WBK", "drawing.WRD"}));
        EXPECT_EQ(bytes_of(backup / "inside.txt"), "the folder's own file");
        EXPECT_EQ(cur_cmd, 0);
    }

    // DXF out keeps its previous file as ".BAK" by the same road.
    static std::string dxf;
    dxf = (dir_ / "drawing.DXF").string();
    view_cmd_dialogs().ask_dxf_path = [](std::string* path) {
        *path = dxf;
        return 1;
    };
    std::ofstream(dxf) << "OLD";
    fs::create_directory(dir_ / "drawing.BAK");
    msg_capture().clear();
    EXPECT_EQ(file_dxf_out_cmd(nullptr), -1);
    EXPECT_EQ(read(dxf), "OLD");
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), load_str(2996) + std::string(" \"") + path_text((dir_ / "drawing.BAK").string()) + "\"");

    // The backup's name taken while the new file is written.
    fs::remove_all(backup);
    static std::string folder_to_make;
    folder_to_make = backup.string();
    set_save_writer(1, [](const char* path) {
        std::ofstream(path) << "NEW";
        fs::create_directory(folder_to_make);
        return 0;
    });
    msg_capture().clear();
    drawing_modified = 1;
    EXPECT_EQ(file_save_cmd(ID_FILE_SAVE, nullptr), -1);
    EXPECT_EQ(bytes_of(chosen), old) << "the previous drawing is the drawing's file again";
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), load_str(2997) + std::string(" \"") + path_text(backup.string()) + "\"");
    EXPECT_EQ(drawing_modified, 1);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"drawing.BAK", "drawing.DXF", "drawing.WBK", "drawing.WRD"}));
}

// Copies the operator keeps beside the drawing, its backup and its DXF
// file, named "<file>." and six letters or digits, are no temporaries of a
// killed save: Save As, Save and DXF out, with the real writers, leave each
// byte for byte.
TEST_F(ViewCmds, TheOperatorsCopiesSurviveSavesAndDxfOut) {
    static std::string chosen, dxf;
    chosen = real_saves_of_a_line("招牌.WRD");
    dxf = (dir_ / "招牌.DXF").string();
    view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
        *type = 1;
        *path = chosen;
        return 1;
    };
    view_cmd_dialogs().ask_dxf_path = [](std::string* path) {
        *path = dxf;
        return 1;
    };
    const std::vector<std::string> copies = {"招牌.WRD.backup", "招牌.WRD.oldest", "招牌.WRD.v2copy",
                                             "招牌.WBK.before", "招牌.DXF.v2save", "招牌.BAK.ORIG01"};
    for (const std::string& c : copies) std::ofstream(dir_ / c, std::ios::binary) << "copy " << c;
    std::ofstream(dxf, std::ios::binary) << "OLD";
    ASSERT_EQ(file_save_cmd(ID_FILE_SAVE_AS, nullptr), 0);
    add_line();
    drawing_modified = 1;
    ASSERT_EQ(file_save_cmd(ID_FILE_SAVE, nullptr), 0);
    ASSERT_EQ(file_dxf_out_cmd(nullptr), 0);
    for (const std::string& c : copies) EXPECT_EQ(bytes_of(dir_ / c), "copy " + c) << c;
    EXPECT_EQ(names_in(dir_).size(), copies.size() + 4) << "the drawing, its backup, the DXF file and its backup";
}

// A drawing nobody may write is refused as opening it for writing was:
// the message that the file cannot be opened, naming it, and the drawing
// and its backup stay as they were.
TEST_F(ViewCmds, ADrawingNobodyMayWriteIsRefused) {
    static std::string chosen;
    chosen = real_saves_of_a_line("drawing.WRD");
    view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
        *type = 1;
        *path = chosen;
        return 1;
    };
    ASSERT_EQ(file_save_cmd(ID_FILE_SAVE_AS, nullptr), 0);
    const std::string old = bytes_of(chosen);
    ASSERT_EQ(::chmod(chosen.c_str(), 0444), 0);
    add_line();
    for (const int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
        SCOPED_TRACE(id);
        msg_capture().clear();
        drawing_modified = 1;
        EXPECT_NE(file_save_cmd(id, nullptr), 0);
        EXPECT_EQ(bytes_of(chosen), old);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(box_text(0), load_str(2021) + std::string(" \"") + path_text(chosen) + "\"");
        EXPECT_EQ(drawing_modified, 1);
        EXPECT_EQ(names_in(dir_), std::vector<std::string>{"drawing.WRD"});
    }
}

// The remark rides along with the real drawing writer: written after the
// save, carried over by the next Save, one remark in the file however often
// it is saved; formats without remarks take none.
TEST_F(ViewCmds, RemarksSurviveSavesOnTheTypesThatKeepThem) {
    static std::string chosen;
    chosen = real_saves_of_a_line("PLATE.WRD");
    view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
        // What the save dialog does on closing: the typed lines go to "~~rem".
        char temp[260];
        remark_temp_path(1, temp);
        std::ofstream(temp, std::ios::binary) << "line one\r\n\r\nline three\r\n";
        *type = 1;
        *path = chosen;
        return 1;
    };
    const std::vector<std::string> lines{"line one", "", "line three"};
    auto count_remarks = [](const fs::path& p) {
        std::string bytes;
        read_file_bytes(p.string(), bytes);
        int n = 0;
        for (size_t at = 0; (at = bytes.find(kRemarkSignature, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    ASSERT_EQ(file_save_cmd(32803, nullptr), 0);
    EXPECT_EQ(doc_name, "PLATE");
    EXPECT_EQ(read_file_remark(chosen.c_str()), lines);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(file_save_cmd(32802, nullptr), 0);
        EXPECT_EQ(read_file_remark(chosen.c_str()), lines);
        EXPECT_EQ(count_remarks(chosen), 1);
        EXPECT_EQ(read_file_remark((dir_ / "PLATE.WBK").c_str()), lines) << "the previous file is the backup";
        EXPECT_FALSE(fs::exists(dir_ / "~~rem"));
    }
    // A failing writer: the drawing file is the previous one again, with
    // its remark, and the backup is the one the last good save left.
    const std::string backup_before = bytes_of(dir_ / "PLATE.WBK");
    set_save_writer(1, [](const char* path) {
        std::ofstream(path) << "HALF";
        return 20;
    });
    EXPECT_EQ(file_save_cmd(32802, nullptr), 20);
    EXPECT_EQ(read_file_remark(chosen.c_str()), lines);
    EXPECT_EQ(bytes_of(dir_ / "PLATE.WBK"), backup_before);

    // CPF and AI take no remark even with one pending.
    for (int type : {2, 4}) {
        SCOPED_TRACE(type);
        char temp[260];
        remark_temp_path(1, temp);
        std::ofstream(temp, std::ios::binary) << "pending\r\n";
        const fs::path file = dir_ / (type == 2 ? "P.CPF" : "P.AI");
        ASSERT_EQ(save_as_type(type, file.c_str()), 0);
        EXPECT_EQ(read(file), "NEW");
        EXPECT_EQ(find_file_remark(file.c_str()), 0);
        remark_temp_path(2, nullptr);
    }
}

// DXF out: nothing to write says so; the dialog proposes the drawing's
// name; an existing file becomes the ".BAK".
TEST_F(ViewCmds, DxfOutKeepsThePreviousFileAsBackup) {
    static std::string proposed, chosen;
    chosen = (dir_ / "PLATE.DXF").string();
    view_cmd_dialogs().ask_dxf_path = [](std::string* path) {
        proposed = *path;
        *path = chosen;
        return 1;
    };
    EXPECT_FALSE(file_command_available(32805)) << "nothing to write";
    EXPECT_EQ(file_dxf_out_cmd(nullptr), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), load_str(2041));

    add_line();
    set_title_doc((dir_ / "PLATE.WRD").c_str());
    EXPECT_TRUE(file_command_available(32805));
    std::ofstream(chosen) << "OLD";
    EXPECT_EQ(file_dxf_out_cmd(nullptr), 0);
    EXPECT_EQ(proposed, "PLATE.DXF");
    EXPECT_EQ(read(dir_ / "PLATE.BAK"), "OLD");
    EXPECT_EQ(read(chosen), "  0");
    EXPECT_EQ(cur_cmd, 0);
}

TEST_F(ViewCmds, SaveCommand) {
    // Nothing to save: 2041 and no writer call.
    EXPECT_EQ(file_save_cmd(32802, nullptr), -1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), load_str(2041));

    // An untitled drawing is saved as: the dialog chooses type and path.
    add_line();
    static std::string chosen;
    static int asked = 0;
    chosen = (dir_ / "PART.CPF").string();
    asked = 0;
    view_cmd_dialogs().ask_save_path = [](int* type, std::string* path) {
        ++asked;
        EXPECT_TRUE(path->empty());
        *type = 2;
        *path = chosen;
        return 1;
    };
    drawing_modified = 1;
    EXPECT_EQ(file_save_cmd(32802, nullptr), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(save_file_type, 2);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], chosen);
    EXPECT_EQ(drawing_modified, 1);  // a CPF save leaves the drawing modified
    EXPECT_EQ(cur_cmd, 0);
}

// Save after an open writes the file that was opened, in its own layout,
// whatever type the Save As dialog last used; nothing of another name or
// type appears.  A drawing without a file of its own is saved as.
TEST_F(ViewCmds, SaveWritesTheOpenedFileInItsOwnType) {
    set_folders(dir_.string(), dir_.string());
    std::snprintf(work_dir, sizeof work_dir, "%s", dir_.c_str());
    struct Case {
        const char* name;
        int open_type;
        SaveWriterFn make;
        int save_type;
        const char* backup;
    } cases[] = {
        {"sign1.wrd", 1, save_wrd_file, 1, "sign1.WBK"},
        {"old.WRD", 1, save_wrd120_file, 3, "old.WBK"},
        {"job.clf", 0, save_clf_file, 0, "job.BAK"},
        {"part.CPF", 2, save_cpf_file, 2, "part.CBK"},
    };
    static std::string opened;
    static int opened_type;
    view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
        *type = opened_type;
        *path = opened;
        return 1;
    };
    view_cmd_dialogs().ask_save_path = [](int*, std::string*) {
        ADD_FAILURE() << "Save asked for a name";
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        new_drawing();
        init_block_list();
        add_line();
        const fs::path file = dir_ / c.name;
        ASSERT_EQ(c.make(file.c_str()), 0);
        new_drawing();
        save_file_type = 0;  // the Save As dialog's last type: cut-path file
        opened = file.string();
        opened_type = c.open_type;
        ASSERT_EQ(file_open_cmd(nullptr), 1);
        EXPECT_EQ(doc_path, file.string());
        add_line();
        drawing_modified = 1;
        g_typed.clear();
        for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, kTypedWriters[t]);
        ASSERT_EQ(file_save_cmd(32802, nullptr), 0);
        ASSERT_EQ(g_typed.size(), 1u);
        EXPECT_EQ(g_typed[0].first, c.save_type);
        EXPECT_EQ(g_typed[0].second, file.string());
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{c.backup, c.name}));
        for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, nullptr);
    }
    // A drawing named by an import (or a new one) has no file of its own:
    // Save asks for one, proposing the name.
    new_drawing();
    add_line();
    set_title_doc((dir_ / "imported.dxf").c_str());
    static int asked;
    asked = 0;
    view_cmd_dialogs().ask_save_path = [](int*, std::string* path) {
        ++asked;
        EXPECT_EQ(*path, "imported");
        return 0;
    };
    EXPECT_EQ(file_save_cmd(32802, nullptr), -1);
    EXPECT_EQ(asked, 1);
}

// Open, edit, Save, open again: the file holds the edit, and a cut-path
// file its cut paths too.
TEST_F(ViewCmds, OpenEditSaveReopenKeepsTheEditAndTheCutPaths) {
    set_folders(dir_.string(), dir_.string());
    std::snprintf(work_dir, sizeof work_dir, "%s", dir_.c_str());
    for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, nullptr);
    static std::string opened;
    static int opened_type;
    view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
        *type = opened_type;
        *path = opened;
        return 1;
    };
    auto circles = [] {
        int n = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == ET_CIRCLE;
        return n;
    };
    for (const char* name : {"sign1.wrd", "sign1.clf"}) {
        SCOPED_TRACE(name);
        const bool clf = std::string(name).find(".clf") != std::string::npos;
        new_drawing();
        free_cut_list(&cut_list);
        reset_cut_state();
        add_line();
        if (clf) {
            start_cut_program();
            add_rapid_xy(0, 0, nullptr);
            add_feed_z(-1);
            add_cut_line(10, 0, nullptr);
        }
        const int cut_records = cut_list.no;
        const fs::path file = dir_ / name;
        ASSERT_EQ(save_as_type(clf ? 0 : 1, file.c_str()), 0);
        // Another type was chosen in Save As since; the file is opened anew.
        save_file_type = clf ? 1 : 0;
        new_drawing();
        free_cut_list(&cut_list);
        reset_cut_state();
        opened = file.string();
        opened_type = clf ? 0 : 1;
        ASSERT_EQ(file_open_cmd(nullptr), 1);
        ASSERT_EQ(circles(), 0);
        ENODE* c = new_circle_xy(nullptr, 5, 5, 2);
        stamp_record(c);
        ehead_append(&draw_list, c);
        drawing_modified = 1;
        ASSERT_EQ(file_save_cmd(32802, nullptr), 0);
        EXPECT_EQ(drawing_modified, 0);

        new_drawing();
        free_cut_list(&cut_list);
        reset_cut_state();
        ASSERT_EQ(file_open_cmd(nullptr), 1);
        EXPECT_EQ(circles(), 1) << "the edit is in the file";
        EXPECT_EQ(cut_list.no, cut_records) << "the cut paths are in the file";
        if (clf) {
            EXPECT_NE(has_cut_moves(), 0) << "the reopened job holds its cut moves";
        }
    }
    free_cut_list(&cut_list);
    reset_cut_state();
}

// Undo right after an open takes back what the file brought, not the work
// frame nor what the drawing held before.
TEST_F(ViewCmds, UndoAfterAnOpenTakesBackTheOpenedShapesOnly) {
    for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, nullptr);
    static std::string opened;
    view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
        *type = 1;
        *path = opened;
        return 1;
    };
    new_drawing();
    init_block_list();
    add_line();
    ENODE* c = new_circle_xy(nullptr, 5, 5, 2);
    stamp_record(c);
    ehead_append(&draw_list, c);
    opened = (dir_ / "two.wrd").string();
    ASSERT_EQ(save_wrd_file(opened.c_str()), 0);

    struct Case {
        const char* name;
        bool with_line_before;
    } cases[] = {{"into a new drawing", false}, {"merged into a drawing", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        new_drawing();
        if (k.with_line_before) {
            ENODE* l = new_line_xy(nullptr, 100, 100, 200, 100);
            stamp_record(l);
            ehead_append(&draw_list, l);
            undo_clear_keep_ids();
        }
        const int before = count();
        ASSERT_NE(find_work_frame(), nullptr);
        ASSERT_EQ(file_open_cmd(nullptr), 1);
        ASSERT_EQ(count(), before + 2);
        EXPECT_EQ(view_cmd_handle(ID_EDIT_UNDO, nullptr), 1);
        EXPECT_EQ(count(), before);
        EXPECT_NE(find_work_frame(), nullptr) << "the work frame stays";
    }
}

// A file that cannot be read whole (cut short, empty, of another format)
// is said so with the reader's message naming it, adds nothing to the
// drawing (neither into a new drawing nor merged into one) and does not
// become the drawing's file.
TEST_F(ViewCmds, AFileThatFailsToOpenSaysSoAndAddsNothing) {
    set_folders(dir_.string(), dir_.string());
    for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, nullptr);
    init_block_list();
    for (int i = 0; i < 40; ++i) add_line();
    ENODE* c = new_circle_xy(nullptr, 5, 5, 2);
    stamp_record(c);
    ehead_append(&draw_list, c);
    std::string wrd, cpf_bytes;
    ASSERT_EQ(build_wrd_bytes(wrd), 0);
    ASSERT_EQ(save_cpf_file((dir_ / "whole.CPF").c_str()), 0);
    cpf_bytes = bytes_of(dir_ / "whole.CPF");
    start_cut_program();
    add_rapid_xy(0, 0, nullptr);
    add_feed_z(-1);
    add_cut_line(10, 0, nullptr);
    ASSERT_EQ(save_clf_file((dir_ / "whole.CLF").c_str()), 0);
    const std::string clf = bytes_of(dir_ / "whole.CLF");
    free_cut_list(&cut_list);
    reset_cut_state();

    // A file of a size beyond what is read: its head and a hole to 2 GB.
    const uint64_t huge = kTwoGigabytes;
    std::string newer = clf;
    newer.replace(38, 3, "210");
    struct Case {
        const char* name;
        std::string bytes;
        int open_type;
        int message;
        uint64_t size = 0;  // when not 0: the bytes, then zeros to this size
    } cases[] = {
        {"cut.wrd", wrd.substr(0, wrd.size() * 3 / 4), 1, 2026},
        {"empty.wrd", std::string(), 1, 2027},
        {"drawing.dxf.wrd", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n", 1, 2027},
        {"cut.clf", clf.substr(0, clf.size() - 10), 0, 2026},
        {"cutdrawing.clf", clf.substr(0, wrd.size() / 2), 0, 2026},
        {"cut.cpf", cpf_bytes.substr(0, cpf_bytes.size() * 2 / 3), 2, 2026},
        {"empty.clf", std::string(), 0, 2027},
        {"drawing.dxf.clf", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n", 0, 2027},
        {"newer.clf", newer, 0, 2027},
        {"huge.wrd", wrd.substr(0, WRD_HEADER_SIZE), 1, 2968, huge},
        {"huge.clf", clf.substr(0, WRD_HEADER_SIZE), 0, 2968, huge},
        {"huge.cpf", cpf_bytes.substr(0, CPF_HEADER_SIZE), 2, 2968, huge},
    };
    static std::string opened;
    static int opened_type;
    view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
        *type = opened_type;
        *path = opened;
        return 1;
    };
    for (const Case& k : cases) {
        for (const bool into_drawing : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (into_drawing ? " merged" : " into a new drawing"));
            const fs::path file = dir_ / k.name;
            if (k.size)
                ASSERT_TRUE(make_sparse_file(file.string(), k.bytes, k.size));
            else
                ASSERT_TRUE(atomic_write_file(file.string(), k.bytes));
            char said[300];
            std::snprintf(said, sizeof said, load_str(k.message), static_cast<int>(WRD_MAX_FILE_BYTES >> 20));
            new_drawing();
            set_doc_file((dir_ / "mine.WRD").c_str(), 1);
            if (into_drawing) add_line();
            const int before = count();
            const std::string layers_before = layer_table.GetName(0);
            const int cut_records_before = cut_list.no;
            msg_capture().clear();
            opened = file.string();
            opened_type = k.open_type;
            EXPECT_EQ(file_open_cmd(nullptr), 0);
            // A cut-path file replaces the drawing from the start: its frame stays.
            EXPECT_EQ(count(), k.open_type == 0 ? 1 : before) << "nothing of the file is kept";
            EXPECT_EQ(cut_list.no, cut_records_before) << "no cut path of the file is kept";
            ASSERT_FALSE(msg_capture().boxes.empty()) << "the failure is said";
            EXPECT_EQ(msg_capture().boxes.size(), 1u) << "once";
            EXPECT_EQ(box_text(0).rfind(said, 0), 0u) << box_text(0);
            EXPECT_NE(box_text(0).find(k.name), std::string::npos);
            if (k.open_type != 0) {
                // A cut-path file replaces the drawing from the start; the others keep its file.
                EXPECT_EQ(doc_path, (dir_ / "mine.WRD").string());
                EXPECT_NE(find_work_frame(), nullptr);
            }
            EXPECT_EQ(layer_table.GetName(0), layers_before);

            // The same through the opener of the start, the recent files and a drop.
            new_drawing();
            if (into_drawing) add_line();
            msg_capture().clear();
            EXPECT_EQ(open_drawing_file(file.c_str(), nullptr), 0);
            EXPECT_EQ(count(), into_drawing ? 2 : 1);
            ASSERT_FALSE(msg_capture().boxes.empty());
            EXPECT_EQ(msg_capture().boxes.size(), 1u) << "once";
            EXPECT_EQ(box_text(0).rfind(said, 0), 0u) << box_text(0);
            EXPECT_NE(box_text(0).find(k.name), std::string::npos);
        }
    }
    free_cut_list(&cut_list);
    reset_cut_state();
}

// Cut at every length, a drawing file either opens whole or adds nothing
// and says so.
TEST_F(ViewCmds, ADrawingFileCutAnywhereOpensWholeOrNotAtAll) {
    init_block_list();
    for (int i = 0; i < 6; ++i) add_line();
    ENODE* c = new_circle_xy(nullptr, 5, 5, 2);
    stamp_record(c);
    ehead_append(&draw_list, c);
    std::string wrd;
    ASSERT_EQ(build_wrd_bytes(wrd), 0);
    const fs::path file = dir_ / "cut.WRD";
    std::vector<size_t> cuts;
    for (size_t n = 0; n < wrd.size(); n += 7) cuts.push_back(n);
    cuts.push_back(wrd.size());
    for (const size_t n : cuts) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(atomic_write_file(file.string(), wrd.substr(0, n)));
        new_drawing();
        add_line();
        msg_capture().clear();
        const int r = open_drawing_file(file.c_str(), nullptr);
        EXPECT_EQ(r == 1, n == wrd.size());
        if (r == 1) {
            EXPECT_EQ(count(), 2 + 7);
        } else {
            EXPECT_EQ(count(), 2);
            EXPECT_FALSE(msg_capture().boxes.empty());
        }
    }
}

// A save cut short by the file-size limit (the process killed by SIGXFSZ
// while it copies the old file or writes the new one) leaves the drawing's
// file whole; the next save removes what the cut one left and keeps the
// previous file as the backup.
TEST_F(ViewCmds, SaveKilledMidwayLeavesTheDrawingFileWhole) {
    for (int t = 0; t < SAVE_TYPE_COUNT; ++t) set_save_writer(t, nullptr);
    init_block_list();
    for (int i = 0; i < 20; ++i) add_line();
    const fs::path file = dir_ / "drawing.WRD";
    const fs::path backup = dir_ / "drawing.WBK";
    ASSERT_EQ(save_as_type(1, file.c_str()), 0);
    const std::string old = bytes_of(file);
    for (int i = 0; i < 200; ++i) add_line();
    std::string fresh;
    ASSERT_EQ(build_wrd_bytes(fresh), 0);
    ASSERT_GT(fresh.size(), old.size() + 4096);
    // 100 bytes: while the old file is copied; old size + 2048: while the
    // new one is written.
    for (const rlim_t limit : {rlim_t{100}, static_cast<rlim_t>(old.size() + 2048)}) {
        SCOPED_TRACE(limit);
        fs::remove(backup);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_DFL);
            rlimit l{};
            getrlimit(RLIMIT_FSIZE, &l);
            l.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &l);
            save_as_type(1, file.c_str());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(bytes_of(file), old) << "the drawing's file is whole";
        EXPECT_GT(names_in(dir_).size(), 1u) << "the cut save left its temporary file";

        ASSERT_EQ(save_as_type(1, file.c_str()), 0);
        EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"drawing.WBK", "drawing.WRD"}));
        EXPECT_EQ(bytes_of(backup), old);
        std::string now = bytes_of(file);
        ASSERT_EQ(now.size(), fresh.size());
        // Put the old file back for the next limit.
        ASSERT_TRUE(atomic_write_file(file.string(), old));
    }
}

// --- update handlers ---------------------------------------------------------------------

TEST_F(ViewCmds, UpdateHandlersEnableAndCheck) {
    struct Row {
        const char* what;
        int id;
        int cmd;
        int state;
        int window_ok;
        bool with_entity;
        bool enabled;
        bool checked;
    };
    const Row rows[] = {
        {"arc variant is the mode", 33121, 0, 0, 0, false, true, true},
        {"arc variant not the mode", 33122, 0, 0, 0, false, true, false},
        {"change property needs an entity", 33242, 0, 0, 0, false, false, true},
        {"change property with entity", 33242, 0, 0, 0, true, true, true},
        {"single select idle", 33601, 0, 0, 0, true, false, false},
        {"single select while picking", 33601, 33102, 6, 1, true, true, true},
        {"window select in state 6", 33602, 33102, 6, 1, true, true, false},
        {"window select in state 7", 33602, 33102, 7, 1, true, true, true},
        {"window select without window", 33602, 33102, 6, 0, true, false, false},
        {"add mode checked", 33606, 33102, 6, 1, true, true, true},
        {"remove mode unchecked", 33607, 33102, 6, 1, true, true, false},
        {"select all needs window", 33605, 33102, 6, 0, true, false, false},
        {"select last without window", 33610, 33102, 6, 0, true, true, false},
        {"clear with entity", 33204, 0, 0, 0, true, true, false},
        {"clear empty drawing", 33204, 0, 0, 0, false, false, false},
        {"fill mode", 34001, 0, 0, 0, false, true, false},
        {"slot store off", 34100, 0, 0, 0, false, true, false},
        {"unstored slot", 34103, 0, 0, 0, false, false, false},
        {"undo with nothing", 57643, 0, 0, 0, false, false, false},
    };
    register_cmd_handler(33102, &recorder);
    // The mode items start their commands: arc and change property.
    register_cmd_handler(33103, &recorder);
    register_cmd_handler(33203, &recorder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ehead_free(&draw_list);
        if (r.with_entity) {
            ENODE* e = new_line_xy(nullptr, 0, 0, 1, 1);
            ehead_append(&draw_list, e);
        }
        cur_cmd = r.cmd;
        input_state = r.state;
        sel_window_ok = r.window_ok;
        pick_add = 1;
        bool en = !r.enabled, ch = !r.checked;
        ASSERT_TRUE(view_cmd_update(r.id, &en, &ch));
        EXPECT_EQ(en, r.enabled);
        EXPECT_EQ(ch, r.checked);
    }
    cur_cmd = 0;
    input_state = 0;
    bool en = false, ch = false;
    EXPECT_FALSE(view_cmd_update(1, &en, &ch));  // not a view command
    // Without its command a mode item only would move its check mark.
    register_cmd_handler(33103, nullptr);
    en = true;
    ASSERT_TRUE(view_cmd_update(33121, &en, &ch));
    EXPECT_FALSE(en);
}

// --- measure media ----------------------------------------------------------------------

int g_check_paper_cmd = -1;
void fake_check_paper(Dc*) { g_check_paper_cmd = cur_cmd; }

TEST_F(ViewCmds, MeasureMediaIsOfferedForSerialPortsAndAnsweringUsbCutters) {
    const struct {
        int port, model;
        const char* query;
        bool enabled;
    } rows[] = {
        {100, 0, "", true},       // COM1
        {131, 3, "", true},       // COM32
        {300, 10, "OH;", true},   // USB with the user-defined model and its query
        {300, 10, "", false},     // ... without the query
        {300, 3, "OH;", false},   // USB with a built-in model
        {201, 10, "OH;", false},  // LPT2
        {400, 0, "", false},      // a printer by name
        {777, 3, "", true},       // an invalid code counts as COM1
    };
    HookGuard hook(view_services().check_paper, &fake_check_paper);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "port " << r.port << " model " << r.model);
        cur_port = r.port;
        plot_model = r.model;
        user_plotter.text[16] = r.query;
        bool en = !r.enabled;
        ASSERT_TRUE(view_cmd_update(ID_SET_CHECKPAPER, &en, nullptr));
        EXPECT_EQ(en, r.enabled);
    }
    // The command runs with its id as the current command, restored after.
    cur_port = 101;
    cur_cmd = 0;
    EXPECT_EQ(view_cmd_handle(ID_SET_CHECKPAPER, nullptr), 1);
    EXPECT_EQ(g_check_paper_cmd, ID_SET_CHECKPAPER);
    EXPECT_EQ(cur_cmd, 0);
    // Without the command it is not offered at all.
    view_services().check_paper = nullptr;
    bool en = true;
    ASSERT_TRUE(view_cmd_update(ID_SET_CHECKPAPER, &en, nullptr));
    EXPECT_FALSE(en);
    user_plotter.text[16].clear();
}

// --- undo and redo through the menu ids ----------------------------------------------

TEST_F(ViewCmds, UndoAndRedoThroughMenuIds) {
    add_line();  // a new entity is recorded as one step
    ASSERT_EQ(count(), 1);
    last_cmd = 33102;
    bool en = false;
    ASSERT_TRUE(view_cmd_update(57643, &en, nullptr));
    EXPECT_TRUE(en);

    EXPECT_EQ(view_cmd_handle(57643, nullptr), 1);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(last_cmd, 0);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_TRUE(view_cmd_update(57644, &en, nullptr));
    EXPECT_TRUE(en);

    EXPECT_EQ(view_cmd_handle(57644, nullptr), 1);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(draw_list.first->type, ET_LINE);
    ASSERT_TRUE(view_cmd_update(57644, &en, nullptr));
    EXPECT_FALSE(en);
}

// --- clear all ------------------------------------------------------------------------------

TEST_F(ViewCmds, ClearAllCancelKeepsTheDrawing) {
    add_line();
    drawing_modified = 1;
    view_cmd_dialogs().clear_dialog = [](int, int* d, int* c) {
        *d = 1;  // ticked, then cancelled
        *c = 1;
        return 0;
    };
    EXPECT_EQ(view_cmd_handle(33204, nullptr), 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(drawing_modified, 1);
    EXPECT_TRUE(host_.posted.empty());
    EXPECT_EQ(cur_cmd, 0);

    view_cmd_dialogs().clear_dialog = [](int no_cuts, int* d, int* c) {
        EXPECT_EQ(no_cuts, 1);  // no cut paths: their box is disabled
        *d = 1;
        *c = 0;
        return 1;
    };
    EXPECT_EQ(view_cmd_handle(33204, nullptr), 1);
    EXPECT_FALSE(has_editable(&draw_list));
    EXPECT_EQ(drawing_modified, 0);
    EXPECT_EQ(doc_name, "UNTITLE");
    EXPECT_EQ(host_.posted, std::vector<int>{33503});  // zoom all
}

// --- dropped files ------------------------------------------------------------------------------

TEST_F(ViewCmds, DroppedFileOnModifiedDrawingAsksToSaveFirst) {
    add_line();
    drawing_modified = 1;
    // Two files of the case's own folder that are not there.
    const std::string a = (dir_ / "a.wrd").string(), b = (dir_ / "b.wrd").string();
    msg_capture().answers.push_back(ID_CANCEL);
    EXPECT_EQ(view_drop_files({a, b}, nullptr), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);  // only the question: nothing opened
    EXPECT_EQ(box_text(0), load_str(2004));
    EXPECT_EQ(count(), 1);

    // No: the first file only is opened (it is not there: 2021).
    msg_capture().clear();
    msg_capture().answers.push_back(ID_NO);
    EXPECT_EQ(view_drop_files({a, b}, nullptr), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 2u);
    EXPECT_EQ(box_text(0), load_str(2004));
    EXPECT_NE(box_text(1).find(a), std::string::npos);

    // Nothing dropped, or an unmodified drawing: no question.
    msg_capture().clear();
    EXPECT_EQ(view_drop_files({}, nullptr), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// --- mode variants and menu starts -----------------------------------------------------------

TEST_F(ViewCmds, ArcVariantRestartsOnlyWhenItChanges) {
    register_cmd_handler(33103, &recorder);
    EXPECT_EQ(view_cmd_handle(33123, nullptr), 1);
    EXPECT_EQ(arc_mode, 33123);
    EXPECT_EQ(cur_cmd, 33103);
    EXPECT_EQ(drawing_modified, 1);
    EXPECT_EQ(view_cmd_handle(33123, nullptr), 1);  // already the mode: nothing
    EXPECT_EQ(g_starts, std::vector<int>{33103});
    EXPECT_EQ(view_cmd_handle(33125, nullptr), 1);
    EXPECT_EQ(arc_mode, 33125);
    EXPECT_EQ(g_starts, (std::vector<int>{33103, 33103}));
    // A second click on the running range command does nothing.
    EXPECT_EQ(view_cmd_handle(33103, nullptr), 1);
    EXPECT_EQ(g_starts.size(), 2u);
}

// --- view slots ----------------------------------------------------------------------------------

TEST_F(ViewCmds, StoredViewSlotIsShownAgain) {
    set_device_rect(800, 600);
    reset_view_hist();
    set_view_window(0, 0, 100, 75);
    EXPECT_EQ(view_cmd_handle(34100, nullptr), 1);
    EXPECT_EQ(slot_store_mode, 1);
    bool en = false, ch = false;
    ASSERT_TRUE(view_cmd_update(34103, &en, &ch));
    EXPECT_TRUE(en);  // any slot may be stored now
    EXPECT_EQ(view_cmd_handle(34103, nullptr), 1);
    EXPECT_EQ(slot_store_mode, 0);
    EXPECT_TRUE(view_slots[2].stored);
    EXPECT_DOUBLE_EQ(view_slots[2].right, view_right);

    const int hist = view_hist.count;
    EXPECT_EQ(view_cmd_handle(34103, nullptr), 1);
    EXPECT_EQ(view_hist.count, hist + 1);
    EXPECT_DOUBLE_EQ(view_hist.right[view_hist.count - 1], view_slots[2].right);
    EXPECT_EQ(host_.posted, std::vector<int>{33502});
    ASSERT_TRUE(view_cmd_update(34104, &en, &ch));
    EXPECT_FALSE(en);  // never stored
}

}  // namespace
