// The machine set-up: its base-point and port rules, and the dialog driven
// offscreen by its control ids (alignment, post model, port kinds, the
// printer queues of a private print server, the lock, the size check).
#include "output/machsetup_dlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "output/machsetup.h"
#include "output/machtable.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "platform/reset.h"
#include "tests/support/cups_server.h"

namespace fs = std::filesystem;

namespace {

// A control is found by its Qt object name, which the dialog sets to the decimal control id. The
// class asked for must fit as well: a QLineEdit lookup on the id of a list finds nothing. EXPECT
// stands here since ASSERT returns without a value and so cannot be used in a function that
// returns one.
template <class T>
T* ctl(QWidget* d, int id) {
    T* w = d->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}
std::string text(QWidget* d, int id) { return ctl<QLineEdit>(d, id)->text().toStdString(); }
void set_text(QWidget* d, int id, const char* t) { ctl<QLineEdit>(d, id)->setText(QString::fromUtf8(t)); }
// Id 1 is the OK button. click() runs the connected handlers before it returns, so a test can read
// result() and values() on the next line without an event loop.
void ok(QWidget* d) { ctl<QPushButton>(d, 1)->click(); }

// The table is 650 x 490 and the material 300 x 200, so the free space is 350 by 290. Modes 0 to 3
// put the material in a corner and ignore the offsets. Mode 4 halves the free space and adds them:
// 175 + 10 = 185 and 145 - 5 = 140.
TEST(MachSetupRules, BasePointOfEachAlignment) {
    struct Case {
        int mode;
        double x, y;
    };
    const double off[2] = {10, -5};
    for (const Case c : {Case{0, 0, 290}, Case{1, 0, 0}, Case{2, 350, 290}, Case{3, 350, 0}, Case{4, 185, 140}}) {
        double out[2];
        material_base_point(c.mode, 650, 490, 300, 200, off, out);
        EXPECT_EQ(out[0], c.x) << c.mode;
        EXPECT_EQ(out[1], c.y) << c.mode;
    }
    // The text has three decimals as long as it fits in eight characters, sign and point included.
    // 12345.678 would need nine, so it is rounded to 12345.68, and -1234567.8 loses its decimals
    // altogether and becomes -1234568.
    EXPECT_EQ(base_point_text(350), "350.000");
    EXPECT_EQ(base_point_text(-12.5), "-12.500");
    EXPECT_EQ(base_point_text(12345.678), "12345.68");
    EXPECT_EQ(base_point_text(-1234567.8), "-1234568");
}

TEST(MachSetupRules, PortsAreStoredAsTheirLegacyIndexWhenTheyHaveOne) {
    struct Case {
        int kind, number, stored;
    };
    // Each row is kind, zero-based number, stored value. COM 0 to 3 are stored as 0, 1, 4 and 5,
    // LPT 0 and 1 as 2 and 3, USB 0 to 7 as 6 to 13. Later numbers take 100, 200 or 300 plus the
    // number, so COM 5 gives 105. A printer is stored as 14 whatever its number, and COM 40, past
    // the end of the list, falls back to 0.
    const Case cases[] = {{0, 5, 105}, {0, 1, 1},   {0, 0, 0},    {2, 8, 308},  {2, 7, 13},
                          {2, 0, 6},   {1, 0, 2},   {1, 1, 3},    {1, 2, 202},  {0, 2, 4},
                          {0, 3, 5},   {3, 0, 14},  {3, 31, 14},  {0, 40, 0}};
    for (const Case& c : cases) EXPECT_EQ(port_to_store(c.kind, c.number), c.stored) << c.kind << " " << c.number;

    const std::vector<std::string> printers = {"Alpha", "cutter_B", "Zeta"};
    struct Open {
        int stored;
        const char* printer;
        int kind, number;
    };
    // The way back needs the queue list for printers. With 14 the name decides, letter case
    // ignored, so CUTTER_b finds place 1. With 402 the number in the value wins over the name: the
    // result is 2 although Alpha is at 0. An unknown name with 400 gives 0, and values outside the
    // known ranges open as COM 0.
    const Open opens[] = {{1, "", 0, 1},          {105, "", 0, 5},          {308, "", 2, 8},
                          {14, "CUTTER_b", 3, 1}, {400, "nothing", 3, 0},   {402, "Alpha", 3, 2},
                          {999, "", 0, 0},        {-3, "", 0, 0},           {202, "", 1, 2}};
    for (const Open& o : opens) {
        int kind = -1, number = -1;
        // Both outputs start at -1, a value that no row expects, so a call that leaves one of them
        // unset shows up as a failure.
        port_from_stored(o.stored, o.printer, printers, &kind, &number);
        EXPECT_EQ(kind, o.kind) << o.stored;
        EXPECT_EQ(number, o.number) << o.stored;
    }
}

class MachSetupDlg : public ::testing::Test {
protected:
    // The case's folder is also the working folder, with the ports table the
    // dialog writes and an empty device tree of its own, so that the port
    // choices show the same on every machine.
    void SetUp() override {
        reset_all_globals();
        char tmpl[] = "/tmp/machsetup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The folders in use are read before set_folders replaces them, since TearDown has to give
        // the same ones back to whatever test runs next in this process.
        old_program_ = program_folder();
        old_work_ = working_folder();
        set_folders(dir_, dir_);
        fs::create_directories(dir_ + "/root/dev");
        old_root_ = set_port_scan_root(dir_ + "/root");
        // The variable is copied into a string before unsetenv, as the pointer from getenv need
        // not stay valid after the environment changes. A separate flag tells a variable that was
        // set but empty from one that was not set at all.
        if (const char* m = getenv("MORVANE_PORTS")) {
            had_map_ = true;
            old_map_ = m;
        }
        unsetenv("MORVANE_PORTS");
    }
    void TearDown() override {
        set_port_scan_root(old_root_);
        set_folders(old_program_, old_work_);
        // Without a saved value nothing is done here: SetUp has already left the variable unset,
        // which is how it was found.
        if (had_map_) setenv("MORVANE_PORTS", old_map_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        reset_all_globals();
    }
    std::string old_program_, old_work_, old_root_, old_map_;
    bool had_map_ = false;
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = fs::path(dir_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Builds the first line of a post table: fields ended by slashes, with the model name third
    // and the file name of its machine table fifth. The last slash is needed, because a field
    // without one is not counted.
    static std::string header(const std::string& model, const std::string& table) {
        return "ZEMRAK/ZEMRAK-UNIVERSAL-MORVANE-V4.0/" + model + "/qesta.dll/" + table + "/\r\n";
    }
    // Sets up the current post table in the root folder and a second model under tbl. The names
    // differ in letter case on purpose: the header says SMALL.DEF while the file is small.def. The
    // table is loaded last, so that the global rows hold the two KM sizes before a dialog is
    // built.
    void two_models() {
        write("TVIX-MV.DRV", header("KM-650", "KM650.DEF"));
        write("TVIX-TBL.DEF", "MORVANE-TABLE\n\"KM4  (650X490)\" 650 490\n\"KM7 (350X300)\" 350 300\n");
        write("tbl/Small.drv", header("Small 200", "SMALL.DEF"));
        write("tbl/small.def", "MORVANE-TABLE\n\"S1\" 200 150\n\"S2\" 120 100\n\"S3\" 90 60\n");
        load_machine_table(dir_ + "/TVIX-TBL.DEF");
    }
    std::string dir_;
};

TEST_F(MachSetupDlg, AlignmentsRewriteTheBasePoint) {
    MachineSetup v;
    v.pos[0] = 1.5;
    v.size[0] = 300;
    v.size[1] = 200;
    v.pos_off[0] = 10;
    v.pos_off[1] = -5;
    CMachineSetupDlg d(v, 0, dir_);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("設定雕刻機參數"));
    // The stored base point is shown as it is. Opening the dialog does not work it out again from
    // the alignment, otherwise 1.5 would be lost before the user touched anything.
    EXPECT_EQ(text(&d, 1021), "1.500");
    EXPECT_EQ(ctl<QListWidget>(&d, 1031)->count(), 4);
    EXPECT_EQ(ctl<QListWidget>(&d, 1031)->currentRow(), 0);  // 650 x 490
    ctl<QRadioButton>(&d, 1017)->click();                      // top right
    EXPECT_EQ(text(&d, 1021), "350.000");
    EXPECT_EQ(text(&d, 1136), "290.000");
    ctl<QRadioButton>(&d, 1020)->click();  // centre: the offsets count
    EXPECT_EQ(text(&d, 1021), "185.000");
    EXPECT_EQ(text(&d, 1136), "140.000");
    // A new table size works the base point out again with the alignment still on centre: (350 -
    // 300) / 2 + 10 = 35 and (300 - 200) / 2 - 5 = 45.
    ctl<QListWidget>(&d, 1031)->setCurrentRow(1);  // 350 x 300
    EXPECT_EQ(text(&d, 1021), "35.000");
    EXPECT_EQ(text(&d, 1136), "45.000");
    ok(&d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.values().pos_mode, 4);
    EXPECT_EQ(d.values().table_row, 1);
    EXPECT_EQ(d.values().pos[0], 35);
    EXPECT_EQ(d.values().pos[1], 45);
}

TEST_F(MachSetupDlg, AnotherPostModelRefillsTheTables) {
    two_models();
    MachineSetup v;
    v.table_row = 1;
    CMachineSetupDlg d(v, 0, dir_);
    QListWidget* models = ctl<QListWidget>(&d, 1032);
    ASSERT_EQ(models->count(), 2);
    EXPECT_EQ(models->item(0)->text(), "KM-650");
    EXPECT_EQ(models->currentRow(), 0);
    models->setCurrentRow(1);
    QListWidget* tables = ctl<QListWidget>(&d, 1031);
    ASSERT_EQ(tables->count(), 3);
    EXPECT_EQ(tables->item(2)->text(), "S3");
    // The row chosen before the refill is kept when the new table has it. Row 1 exists among the
    // three rows of the second model, so it stays current.
    EXPECT_EQ(tables->currentRow(), 1);
    // The refill goes through the global machine table and not just the list box, so other readers
    // of that table see the new rows even before OK is pressed.
    EXPECT_EQ(machine_table.rows[0].width, 200);
    std::string post, table;
    EXPECT_EQ(d.GetPostFiles(1, &post, &table), 1);
    // The paths come back complete and in the letter case found on disk, small.def here, although
    // the header wrote it in capitals.
    EXPECT_EQ(post, dir_ + "/tbl/Small.drv");
    EXPECT_EQ(table, dir_ + "/tbl/small.def");
    ok(&d);
    EXPECT_EQ(d.model(), 1);
    EXPECT_EQ(d.initial_model(), 0);
}

TEST_F(MachSetupDlg, PortsKeepTheirNumbersPerKind) {
    for (const int stored : {105, 101, 308}) {
        SCOPED_TRACE(stored);
        MachineSetup v;
        v.port = stored;
        CMachineSetupDlg d(v, 0, dir_);
        ok(&d);
        // OK without a change must give the same port back, but in its shortest form: 101 means
        // COM number 1, which has an old index of its own, so it is saved as 1. 105 and 308 have
        // none and stay.
        EXPECT_EQ(d.values().port, stored == 101 ? 1 : stored);
    }
    MachineSetup v;
    v.port = 105;
    // The port on opening is COM number 5, shown as COM6 because the labels count from one. The
    // USB kind has its own remembered number, 4, which is not seen until that kind is chosen.
    v.port_numbers[2] = 4;
    CMachineSetupDlg d(v, 0, dir_);
    QComboBox* kind = ctl<QComboBox>(&d, 1025);
    QComboBox* port = ctl<QComboBox>(&d, 1033);
    EXPECT_EQ(port->currentText(), "COM6: 無");
    EXPECT_TRUE(ctl<QComboBox>(&d, 1026)->isEnabled());
    kind->setCurrentIndex(2);  // USB: its remembered number
    EXPECT_EQ(port->count(), 32);
    EXPECT_EQ(port->currentText(), "USB005: 無");
    // Box 1026 is usable with a COM port and greyed out with USB, so a change of kind must update
    // it along with the port list.
    EXPECT_FALSE(ctl<QComboBox>(&d, 1026)->isEnabled());
    kind->setCurrentIndex(1);
    EXPECT_EQ(port->count(), 3);
    port->setCurrentIndex(2);
    kind->setCurrentIndex(0);  // back to COM: COM6 again
    EXPECT_EQ(port->currentText(), "COM6: 無");
    // LPT number 2 was picked before the detour to COM, and must have been kept when the kind
    // changed and not only when OK is pressed.
    kind->setCurrentIndex(1);
    EXPECT_EQ(port->currentText(), "LPT3: 無");
    ok(&d);
    // The stored port follows the kind shown at OK, LPT number 2, hence 200 + 2. The numbers of
    // the other two kinds are handed back too, so the next dialog can still offer them.
    EXPECT_EQ(d.values().port, 202);
    EXPECT_EQ(d.values().port_numbers[0], 5);
    EXPECT_EQ(d.values().port_numbers[1], 2);
    EXPECT_EQ(d.values().port_numbers[2], 4);
}

// Each port choice shows what the ports table gives it; an adapter plugged
// in since the last start is taken into the table as the dialog opens.
TEST_F(MachSetupDlg, PortChoicesShowTheirDevices) {
    write("PORTS.DEF", "COM2=/dev/ttyUSB4\nUSB001=printer:cutter\n");
    // The adapter is an empty file in the fixture's own device tree. The ports table already gives
    // COM2 a device, so the new one goes to the first free place, COM1, and the entry for COM2 is
    // left alone.
    write("root/dev/ttyUSB0", "");
    MachineSetup v;
    v.port = 101;
    CMachineSetupDlg d(v, 0, dir_);
    QComboBox* kind = ctl<QComboBox>(&d, 1025);
    QComboBox* port = ctl<QComboBox>(&d, 1033);
    ASSERT_EQ(port->count(), 32);
    EXPECT_EQ(port->itemText(0), QString::fromStdString("COM1: " + dir_ + "/root/dev/ttyUSB0"));
    EXPECT_EQ(port->itemText(1), "COM2: /dev/ttyUSB4");
    EXPECT_EQ(port->itemText(2), "COM3: 無");
    EXPECT_EQ(port->currentIndex(), 1);
    kind->setCurrentIndex(2);
    // The prefix printer: marks the entry as a queue in the ports table. It is dropped in the
    // label, which shows the bare queue name.
    EXPECT_EQ(port->itemText(0), "USB001: cutter");
    EXPECT_EQ(port->itemText(1), "USB002: 無");
    ok(&d);
    EXPECT_EQ(d.values().port, 6);  // USB001, stored as its place in the older port list
}

TEST_F(MachSetupDlg, ThePrinterKindListsTheLocalQueues) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener printer;
    ASSERT_TRUE(printer.ok());
    for (const char* q : {"Alpha", "cutter_B", "Zeta"}) ASSERT_TRUE(server.add_raw_queue(q, printer.uri()));
    MachineSetup v;
    v.port = 14;
    // The saved name differs from the queue's in letter case. It must still select cutter_B, the
    // second entry, and the box shows the spelling of the server.
    v.printer_name = "CUTTER_b";
    CMachineSetupDlg d(v, 0, dir_);
    QComboBox* port = ctl<QComboBox>(&d, 1033);
    EXPECT_EQ(ctl<QComboBox>(&d, 1025)->currentIndex(), 3);
    ASSERT_EQ(port->count(), 3);
    EXPECT_EQ(port->currentText(), "cutter_B");
    port->setCurrentIndex(2);
    ok(&d);
    EXPECT_EQ(d.values().printer_name, "Zeta");
    // Changing the queue leaves the stored port at 14. The choice is carried by the printer name
    // alone, so the two values must be saved together.
    EXPECT_EQ(d.values().port, 14);
}

TEST_F(MachSetupDlg, LockDisablesUnitModelPortAndSerial) {
    two_models();
    // The unlocked pass uses the same ids, which shows that the lock is what disables them and not
    // some other state, such as a port kind without serial settings.
    for (const int locked : {1, 0}) {
        SCOPED_TRACE(locked);
        CMachineSetupDlg d(MachineSetup{}, locked, dir_);
        for (int id : {1024, 1025, 1033, 1026, 1027, 1028, 1029, 1030})
            EXPECT_EQ(ctl<QComboBox>(&d, id)->isEnabled(), !locked) << id;
        EXPECT_EQ(ctl<QListWidget>(&d, 1032)->isEnabled(), !locked);
        EXPECT_TRUE(ctl<QListWidget>(&d, 1031)->isEnabled());
        EXPECT_TRUE(ctl<QLineEdit>(&d, 1022)->isEnabled());
    }
}

TEST_F(MachSetupDlg, AMaterialSizeOutsideItsRangeKeepsTheDialogOpen) {
    for (const char* bad : {"0", "10000", "abc", ""}) {
        SCOPED_TRACE(bad);
        CMachineSetupDlg d(MachineSetup{}, 0, dir_);
        d.show();
        msg_capture().clear();  // the printer list may have reported a missing print server
        set_text(&d, 1023, bad);
        ok(&d);
        // Rejected is also the value a QDialog has before it is closed, so this check only rules
        // out acceptance. The visible window is what shows that the dialog stayed open.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        // The same dialog must accept a good value after the refusal. Spaces around the number are
        // ignored, and 9999.9 is still in range while 10000 is not.
        set_text(&d, 1023, " 9999.9 ");
        ok(&d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.values().size[1], 9999.9);
    }
}

}  // namespace

namespace {

TEST_F(MachSetupDlg, OkWithTheSameModelTakesANewerCopyOfItsPostTable) {
    two_models();
    const std::string head = header("KM-650", "KM650.DEF");
    write("tbl/km650.drv", head + "[Newer]\r\n");
    const auto now = fs::file_time_type::clock::now();
    // The current table is set back one hour so that the copy just written under tbl is clearly
    // newer. Two files written one after the other could otherwise carry the same time.
    fs::last_write_time(dir_ + "/TVIX-MV.DRV", now - std::chrono::hours(1));
    auto current = [&] {
        std::ifstream in(dir_ + "/TVIX-MV.DRV", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        CMachineSetupDlg d(MachineSetup{}, 1, dir_);  // locked: nothing is copied
        ok(&d);
        EXPECT_EQ(current(), head);
    }
    {
        CMachineSetupDlg d(MachineSetup{}, 0, dir_);
        // The copy has the current model's name: it is not offered.
        EXPECT_EQ(ctl<QListWidget>(&d, 1032)->count(), 2);
        ok(&d);
        // Both headers are equal, so the added [Newer] line is what tells the copy from the file
        // it replaces. The locked case has to come first, while the current file is still
        // untouched.
        EXPECT_EQ(current(), head + "[Newer]\r\n");
    }
}

}  // namespace
