// The machine set-up command (34525) on the view's menu road, its dialog
// driven through the modal seam: what OK stores and writes, the files of
// another post model, the lock, and Cancel.
#include "app/carvercmd.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/dlgutil.h"
#include "app/envfile.h"
#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/fontcat.h"
#include "output/machtable.h"
#include "output/outcfg.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "toolpath/cutcfg.h"
#include "view/cmdids.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

int accept_hook(QDialog& d) {
    d.accept();
    return d.result();
}

class MachineSetupCmd : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/carvercmd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        program_ = program_folder();
        work_ = working_folder();
        set_folders(dir_, dir_);
        install_view_commands();
        write("TVIX-MV.DRV", "ZEMRAK/ZEMRAK-UNIVERSAL-MORVANE-V4.0/KM-650/qesta.dll/KM650.DEF/\r\n[Post]\r\n");
        write("TVIX-TBL.DEF", "MORVANE-TABLE\r\n\"KM4  (650X490)\" 650 490\r\n\"KM7 (350X300)\" 350 300\r\n");
        write("Tbl/Small.DRV", "ZEMRAK/ZEMRAK-UNIVERSAL-MORVANE-V4.0/Small 200/qesta.dll/SMALL.DEF/\r\n[Small]\r\n");
        write("Tbl/SMALL.def", "MORVANE-TABLE\r\n\"S1\" 200 150\r\n\"S2\" 120 100\r\n\"S3\" 90 60\r\n");
        write("MORVANE.ENV", "[CutSetting]\r\nTabMode=0\r\n");
        load_machine_table_file();
        params_locked = 0;
    }
    void TearDown() override {
        set_folders(program_, work_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = fs::path(dir_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string bytes(const std::string& rel) const {
        std::string d;
        read_file_bytes(dir_ + "/" + rel, d);
        return d;
    }
    // Every file under the folder with its bytes.
    // The files of the working folder but the ports table, which the
    // dialog brings up to date with the devices present as it opens.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> m;
        for (auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file() && e.path().filename() != "PORTS.DEF")
                m[e.path().string()] = bytes(fs::relative(e.path(), dir_).string());
        return m;
    }
    static int run() { return view_cmd_handle(ID_MVCUT_SET_MORVANER, nullptr); }

    std::string dir_, program_, work_;
};

template <class T>
T* ctl(QDialog& d, int id) {
    return d.findChild<T*>(QString::number(id));
}

TEST_F(MachineSetupCmd, OkWithAnotherModelCopiesItsFilesAndWritesTheEnvironment) {
    bool enabled = false;
    ASSERT_TRUE(view_cmd_update(ID_MVCUT_SET_MORVANER, &enabled, nullptr));
    EXPECT_TRUE(enabled);
    cfg_io_port = 105;
    set_modal_hook([](QDialog& d) {
        ctl<QListWidget>(d, 1032)->setCurrentRow(1);  // "Small 200"
        ctl<QListWidget>(d, 1031)->setCurrentRow(2);  // S3, 90 x 60
        ctl<QComboBox>(d, 1024)->setCurrentIndex(1);  // inches
        ctl<QComboBox>(d, 1033)->setCurrentIndex(1);  // COM2
        ctl<QLineEdit>(d, 1022)->setText("40");
        ctl<QLineEdit>(d, 1023)->setText("20");
        ctl<QRadioButton>(d, 1019)->click();  // bottom right: (50, 0)
        return accept_hook(d);
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(bytes("TVIX-MV.DRV"), bytes("Tbl/Small.DRV"));
    EXPECT_EQ(bytes("TVIX-TBL.DEF"), bytes("Tbl/SMALL.def"));
    const std::string env = bytes("MORVANE.ENV");
    EXPECT_NE(env.find("TabMode=2\r\n"), std::string::npos) << env;
    EXPECT_NE(env.find("PosMode=3\r\n"), std::string::npos) << env;
    EXPECT_NE(env.find("[MvIo]"), std::string::npos) << env;
    EXPECT_NE(env.find("Port=1\r\n"), std::string::npos) << env;
    EXPECT_EQ(cfg_io_port, 1);
    EXPECT_EQ(machine_table_cur, 2);
    EXPECT_EQ(machine_table_size[0], 90);
    EXPECT_EQ(machine_table_size[1], 60);
    EXPECT_EQ(machine_unit, 1);
    EXPECT_EQ(work_in_inch, 1);
    EXPECT_EQ(work_table_org[0], 50);
    EXPECT_EQ(work_table_org[1], 0);
    EXPECT_EQ(work_table_size[0], 40);
    EXPECT_EQ(text_insert_pt.x, 70);
    EXPECT_EQ(text_insert_pt.y, 10);
    // Only the files themselves: no temporary is left beside them.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() && e.path().filename() != "PORTS.DEF";
    EXPECT_EQ(files, 4);  // post table, machine table, environment file and its backup (beside the ports table)
    EXPECT_TRUE(fs::exists(dir_ + "/MORVANE.BAK"));
}

TEST_F(MachineSetupCmd, LockedWritesNoFile) {
    params_locked = 1;
    const auto before = snapshot();
    set_modal_hook([](QDialog& d) {
        EXPECT_FALSE(ctl<QListWidget>(d, 1032)->isEnabled());
        ctl<QRadioButton>(d, 1018)->click();  // bottom left
        return accept_hook(d);
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(cfg_pos_mode, 1);
    EXPECT_EQ(work_table_org[0], 0);
}

TEST_F(MachineSetupCmd, CancelLoadsTheMachineTableAgain) {
    const auto before = snapshot();
    load_machine_table_file();
    machine_table_cur = 1;  // row 1 of the other model's table has another size
    int rows_while_open = 0;
    set_modal_hook([&](QDialog& d) {
        ctl<QListWidget>(d, 1032)->setCurrentRow(1);
        rows_while_open = machine_table.count;
        d.reject();
        return d.result();
    });
    EXPECT_EQ(run(), 1);  // handled
    EXPECT_EQ(rows_while_open, 3);
    EXPECT_EQ(machine_table.count, 2);
    EXPECT_STREQ(machine_table.rows[1].name, "KM7 (350X300)");
    EXPECT_EQ(machine_table_cur, 1);
    EXPECT_EQ(machine_table_size[0], 350);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace

namespace {

TEST_F(MachineSetupCmd, AModelWhoseTableIsMissingChangesNoFile) {
    // A table file that is not there, and a header naming none (the model
    // folder itself would be taken for it).
    for (const char* table : {"MISSING.DEF", ""}) {
        SCOPED_TRACE(table);
        write("Tbl/Broken.drv", std::string("ZEMRAK/ZEMRAK-UNIVERSAL-MORVANE-V4.0/Broken/qesta.dll/") + table + "/\r\n");
        const std::string post = bytes("TVIX-MV.DRV"), tbl = bytes("TVIX-TBL.DEF");
        set_modal_hook([](QDialog& d) {
            msg_capture().clear();  // the printer list may have reported a missing print server
            ctl<QListWidget>(d, 1032)->setCurrentRow(0);  // "Broken" sorts first
            EXPECT_EQ(ctl<QListWidget>(d, 1031)->count(), 2);  // its table cannot be read: the rows stay
            return accept_hook(d);
        });
        run();
        EXPECT_EQ(machine_table.count, 2);
        EXPECT_EQ(bytes("TVIX-MV.DRV"), post);
        EXPECT_EQ(bytes("TVIX-TBL.DEF"), tbl);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_NE(msg_capture().boxes[0].text.find(std::string("TBL\\") + table + "\""), std::string::npos)
            << msg_capture().boxes[0].text;
    }
}

}  // namespace

namespace {

// The program on a working folder made at its first start from the program
// folder it ships: the default post table and machine table are there with
// the post models, so is the default material (its source and its file),
// the machine set-up lists the models, and choosing the other one puts its
// files in place.
class ShippedModels : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/carvercmd-first-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        program_ = program_folder();
        work_ = working_folder();
        const char* data = std::getenv("MORVANE_DATA");
        if (data) saved_data_ = data;
        setenv("MORVANE_DATA", MV_STAGED_DATA_DIR, 1);
        init_folders("morvane", dir_ + "/work");
        install_view_commands();
        params_locked = 0;
        machine_table_cur = 0;
        load_machine_table_file();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        if (saved_data_.empty())
            unsetenv("MORVANE_DATA");
        else
            setenv("MORVANE_DATA", saved_data_.c_str(), 1);
        set_folders(program_, work_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static int run_setup() { return view_cmd_handle(ID_MVCUT_SET_MORVANER, nullptr); }
    static std::string bytes_in(const std::string& folder, const std::string& rel) {
        std::string d;
        read_file_bytes(find_file_ci(folder, rel), d);
        return d;
    }

    std::string dir_, program_, work_, saved_data_;
};

TEST_F(ShippedModels, TheFirstStartHoldsThePostTablesAndTheSetUpChoosesAmongThem) {
    ASSERT_EQ(working_folder(), dir_ + "/work");
    for (const char* rel : {"TVIX-MV.DRV", "TVIX-TBL.DEF", "Tbl/GCODE-MM.DRV", "Tbl/GCODE-MM.DEF",
                            "Tbl/HPGL-ENG.DRV", "Tbl/HPGL-ENG.DEF", "Kbf/Korvel.kbf", "Kbf/Korvel.txt"}) {
        const std::string mine = bytes_in(working_folder(), rel);
        EXPECT_FALSE(mine.empty()) << rel;
        EXPECT_EQ(mine, bytes_in(MV_STAGED_DATA_DIR, rel)) << rel;
    }
    // The table of the default model is read at start.
    EXPECT_EQ(machine_table.count, 5);
    EXPECT_EQ(machine_table_size[0], 300);
    EXPECT_EQ(machine_table_size[1], 200);

    std::vector<std::string> models;
    set_modal_hook([&](QDialog& d) {
        QListWidget* list = ctl<QListWidget>(d, 1032);
        for (int i = 0; i < list->count(); ++i) models.push_back(list->item(i)->text().toStdString());
        list->setCurrentRow(1);                       // the HPGL engraver
        ctl<QListWidget>(d, 1031)->setCurrentRow(2);  // its 600 x 400 table
        return accept_hook(d);
    });
    EXPECT_EQ(run_setup(), 1);
    EXPECT_EQ(models, (std::vector<std::string>{"G-code 3-axis (mm)", "HPGL engraver (Z)"}));
    EXPECT_EQ(bytes_in(working_folder(), "TVIX-MV.DRV"), bytes_in(working_folder(), "Tbl/HPGL-ENG.DRV"));
    EXPECT_EQ(bytes_in(working_folder(), "TVIX-TBL.DEF"), bytes_in(working_folder(), "Tbl/HPGL-ENG.DEF"));
    EXPECT_EQ(machine_table_cur, 2);
    EXPECT_EQ(machine_table_size[0], 600);
    EXPECT_EQ(machine_table_size[1], 400);

    // And back: the G-code model is listed from its copy in the model folder.
    models.clear();
    set_modal_hook([&](QDialog& d) {
        QListWidget* list = ctl<QListWidget>(d, 1032);
        for (int i = 0; i < list->count(); ++i) models.push_back(list->item(i)->text().toStdString());
        list->setCurrentRow(0);
        return accept_hook(d);
    });
    EXPECT_EQ(run_setup(), 1);
    EXPECT_EQ(models, (std::vector<std::string>{"G-code 3-axis (mm)", "HPGL engraver (Z)"}));
    EXPECT_EQ(bytes_in(working_folder(), "TVIX-MV.DRV"), bytes_in(MV_STAGED_DATA_DIR, "TVIX-MV.DRV"));
    EXPECT_EQ(bytes_in(working_folder(), "TVIX-TBL.DEF"), bytes_in(MV_STAGED_DATA_DIR, "TVIX-TBL.DEF"));
}

}  // namespace
