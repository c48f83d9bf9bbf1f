#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <filesystem>
#include <string>

#include "core/messages.h"
#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "output/engset.h"
#include "output/engset_dlg.h"
#include "output/outcfg.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"

namespace {

TEST(EngraveSettings, FixedFolderTakesTheFilesNameAndExtension) {
    const struct {
        const char* file;
        const char* folder;
        const char* out;
    } cases[] = {
        {"/elsewhere/job.plt", "/fixed", "/fixed/job.plt"},
        {"/elsewhere/job.plt", "/fixed/", "/fixed/job.plt"},
        {"C:\\work\\JOB.PLT", "/fixed", "/fixed/JOB.PLT"},
        {"job.plt", "/fixed", "/fixed/job.plt"},
        {"", "/fixed", ""},
        {"/elsewhere/job.plt", "", "/elsewhere/job.plt"},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_fixed_folder(c.file, c.folder), c.out) << c.file << " " << c.folder;
}

// Dialog 343: a file chosen elsewhere lands in the fixed folder; a required
// variable file left empty gives 4034 and the dialog stays; destination 1
// ignores the file.
TEST(EngraveSettings, OutputSettingsDialogChecksOnOk) {
    char tmpl[] = "/tmp/mv-engset.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    fixed_out_dir_on = 1;
    fixed_out_dir = dir;
    {
        COutputSettingsDlg dlg(0, 2, "/elsewhere/job.plt", &ResetCutParam, &MultiEngBound, 1);
        // Opening with the fixed folder on places the file there already.
        EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1068)->text().toStdString(), dir + "/job.plt");
        dlg_ctl<QLineEdit>(&dlg, 1068)->setText("/other/place/cut.plt");
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, load_str(4034));
        dlg_ctl<QLineEdit>(&dlg, 1078)->setText("/data/serials.txt");
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.file, dir + "/cut.plt");
        EXPECT_EQ(dlg.var_file, "/data/serials.txt");
    }
    {
        // Without a required variable file its controls are off and OK does
        // not ask; destination 1 takes neither the file nor the folder.
        msg_capture().clear();
        fixed_out_dir = "/no/such/folder";
        COutputSettingsDlg dlg(1, 1, "", &ResetCutParam, &MultiEngBound, 0);
        EXPECT_FALSE(dlg.findChild<QWidget*>("1167")->isEnabled());
        EXPECT_FALSE(dlg_ctl<QPushButton>(&dlg, 1079)->isEnabled());
        EXPECT_FALSE(dlg_ctl<QLineEdit>(&dlg, 1068)->isEnabled());
        EXPECT_TRUE(dlg_ctl<QPushButton>(&dlg, 1072)->isEnabled());
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.dest, 1);
        EXPECT_TRUE(msg_capture().boxes.empty());
        // To a file with a fixed folder that does not exist: 2024, stays.
        dlg_ctl<QRadioButton>(&dlg, 1067)->click();
        dlg_ctl<QLineEdit>(&dlg, 1068)->setText("a.plt");
        dlg.setResult(0);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, load_str(2024));
        // The split length's arrows stop at 0.01.
        dlg_ctl<QLineEdit>(&dlg, 1063)->setText("0.01");
        dlg.findChild<QToolButton*>("10642")->click();
        EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1063)->text(), "0.01");
    }
    std::filesystem::remove_all(dir);
}

// Dialog 344: the boundary switch decides which pass rows can be edited,
// a size edit recomputes the maximum, OK stores layout and passes.
TEST(EngraveSettings, MultiPlateDialogRowsAndMaximum) {
    plate_layout.table_w = plate_layout.table_h = 1000;
    plate_layout.piece_w = 100;
    plate_layout.piece_h = 40;
    plate_layout.area_w = 250;
    plate_layout.area_h = 100;
    plate_layout.copies = 0;
    MultiEngBound.SetCount(2);
    CMultiPlateDlg dlg(&MultiEngBound);
    // Copies 0 shows the maximum: 5 pieces fit.
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1109)->text(), "5");
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1080)->text(), "5");
    EXPECT_TRUE(dlg_ctl<QRadioButton>(&dlg, 1096)->isChecked());
    auto* lines = dlg_ctl<QCheckBox>(&dlg, 1086);
    ASSERT_FALSE(lines->isChecked());
    for (int id : {1091, 1096, 1087, 1092, 1108, 1090}) EXPECT_FALSE(dlg.findChild<QWidget*>(QString::number(id))->isEnabled()) << id;
    lines->click();
    // Two passes in use: rows 1 and 2 open, 3 and 4 closed.
    for (int id : {1091, 1106, 1087, 1092, 1110}) EXPECT_TRUE(dlg.findChild<QWidget*>(QString::number(id))->isEnabled()) << id;
    for (int id : {1097, 1102, 1111}) EXPECT_FALSE(dlg.findChild<QWidget*>(QString::number(id))->isEnabled()) << id;
    dlg_ctl<QRadioButton>(&dlg, 1101)->click();
    EXPECT_TRUE(dlg_ctl<QLineEdit>(&dlg, 1097)->isEnabled());
    // A larger area holds more pieces.
    dlg_ctl<QLineEdit>(&dlg, 1081)->setText("500");
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1109)->text().toInt(), plate_layout.FillMulti(0, 0, 0, 500, 100));
    EXPECT_GT(dlg_ctl<QLineEdit>(&dlg, 1109)->text().toInt(), 5);
    dlg_ctl<QLineEdit>(&dlg, 1081)->setText("10");
    EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1109)->text(), "0");
    dlg_ctl<QLineEdit>(&dlg, 1081)->setText("500");
    dlg_ctl<QLineEdit>(&dlg, 1097)->setText("1.5");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(plate_layout.copies, 5);
    EXPECT_DOUBLE_EQ(plate_layout.area_w, 500);
    EXPECT_EQ(plate_layout.bound_lines_cfg, 1);
    EXPECT_EQ(MultiEngBound.count, 3);
    EXPECT_DOUBLE_EQ(MultiEngBound.GetDepth(2), 1.5);
}

}  // namespace
