// The reset-cutting-parameters dialog driven by its control ids: the count
// radio and every row stored on OK, Cancel and a bad number changing
// nothing.
#include "output/resetcut_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "outkit/passtable.h"
#include "platform/msgbox.h"

namespace {

template <class T>
T* ctl(QWidget* d, int id) {
    T* w = d->findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

CPassTable sample() {
    CPassTable t;
    t.count = 5;
    t.rapid_z = 12.5;
    for (int i = 0; i < 6; ++i) t.SetPass(i, i % 2, -0.5 * (i + 1), 100 + i, 50 + i, 18000 + i);
    return t;
}

TEST(ResetCutDlg, ShowsEveryRowAndStoresTheChosenCount) {
    CPassTable t = sample();
    CResetCutDlg d(&t);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("重設切削參數"));
    EXPECT_EQ(ctl<QLineEdit>(&d, 1075)->text(), "12.5");
    EXPECT_TRUE(ctl<QRadioButton>(&d, 1107)->isChecked());  // row 5
    EXPECT_EQ(ctl<QLineEdit>(&d, 1118)->text(), "18005");   // spindle of row 6, beyond the count
    EXPECT_TRUE(ctl<QCheckBox>(&d, 1142)->isChecked());
    EXPECT_FALSE(ctl<QCheckBox>(&d, 1143)->isChecked());

    ctl<QRadioButton>(&d, 1139)->click();  // "3"
    ctl<QLineEdit>(&d, 1146)->setText("-2.25");
    ctl<QLineEdit>(&d, 1117)->setText("9000");  // spindle of row 5
    ctl<QCheckBox>(&d, 1113)->setChecked(false);  // pause of row 6
    ctl<QLineEdit>(&d, 1075)->setText(" 7 ");
    ctl<QPushButton>(&d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.rapid_z, 7);
    EXPECT_EQ(t.GetDepth(1), -2.25);
    const CPassTable before = sample();
    // Rows 4-6 keep what they showed, with the edits made there.
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(t.GetDepth(i), before.GetDepth(i)) << i;
        EXPECT_EQ(t.GetFeed(i), before.GetFeed(i)) << i;
        EXPECT_EQ(t.GetPlungeFeed(i), before.GetPlungeFeed(i)) << i;
    }
    EXPECT_EQ(t.GetSpindle(4), 9000);
    EXPECT_EQ(t.GetPause(5), 0);
    EXPECT_EQ(t.GetPause(3), 1);
}

TEST(ResetCutDlg, CancelAndABadNumberChangeNothing) {
    CPassTable t = sample();
    const CPassTable before = sample();
    {
        CResetCutDlg d(&t);
        ctl<QRadioButton>(&d, 1137)->click();
        ctl<QLineEdit>(&d, 1145)->setText("-9");
        ctl<QPushButton>(&d, 2)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    {
        CResetCutDlg d(&t);
        d.show();
        ctl<QRadioButton>(&d, 1137)->click();
        ctl<QLineEdit>(&d, 1157)->setText("12k");
        msg_capture().clear();
        ctl<QPushButton>(&d, 1)->click();
        EXPECT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_TRUE(d.isVisible());
    }
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    // Without a table it shows zeros and OK stores nothing.
    CResetCutDlg d(nullptr);
    EXPECT_EQ(ctl<QLineEdit>(&d, 1149)->text(), "0");
    ctl<QPushButton>(&d, 1)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
