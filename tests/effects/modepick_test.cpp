#include "effects/modepick_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <set>

#include "effects/effect_modes.h"
#include "platform/qt/dlgutil.h"

namespace {

struct HookGuard {
    ~HookGuard() { set_modal_hook(nullptr); }
};

void double_click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    QApplication::sendEvent(w, &dbl);
    QMouseEvent release2(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
    QApplication::sendEvent(w, &release2);
}

// The weld picker opened on mode 6 shows the focus on "CUT"; Cancel keeps
// the mode, and a click on "XOR" then OK takes mode 3.  Its buttons and
// labels carry the captions of the modes in order, five to a row.
TEST(ModePicker, WeldFocusCancelAndChoice) {
    HookGuard guard;
    struct Case {
        const char* name;
        int click;  // button id clicked, 0 none
        int close;  // 1 OK, 2 Cancel
        int result;
        int mode_after;
    } cases[] = {
        {"cancel keeps", 0, 2, -1, 6},
        {"click then OK", 1097, 1, 1, 3},
        {"OK keeps the choice", 0, 1, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int mode = 6;
        QString focused;
        set_modal_hook([&](QDialog& dlg) {
            EXPECT_EQ(dlg.objectName(), "200");
            QWidget* f = dlg.focusWidget();
            focused = f ? f->objectName() : QString();
            for (int i = 0; i < 9; ++i) {
                auto* b = dlg_ctl<QPushButton>(&dlg, 1095 + i);
                auto* l = dlg_ctl<QLabel>(&dlg, 1306 + i);
                EXPECT_TRUE(b && l);
                if (!b || !l) continue;
                EXPECT_EQ(b->text().toStdString(), weld_mode_name(i + 1));
                EXPECT_EQ(l->text().toStdString(), weld_mode_name(i + 1));
                EXPECT_GE(l->geometry().top(), b->geometry().bottom());
            }
            if (c.click) dlg_ctl<QPushButton>(&dlg, c.click)->click();
            dlg_ctl<QPushButton>(&dlg, c.close)->click();
            return dlg.result();
        });
        EXPECT_EQ(run_weld_mode_dlg(&mode), c.result);
        EXPECT_EQ(focused, "1100");
        EXPECT_EQ(mode, c.mode_after);
    }
}

// The deform picker: a double click on "Wave" closes it with mode 11; the
// twelve buttons stand in five columns and three rows.
TEST(ModePicker, DeformDoubleClickAndGrid) {
    HookGuard guard;
    int mode = 1;
    std::set<int> xs, ys;
    QString label;
    set_modal_hook([&](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "221");
        for (int i = 0; i < 12; ++i) {
            auto* b = dlg_ctl<QPushButton>(&dlg, 1103 + i);
            EXPECT_TRUE(b != nullptr);
            if (!b) continue;
            xs.insert(b->x());
            ys.insert(b->y());
        }
        label = dlg_ctl<QLabel>(&dlg, 1304)->text();
        auto* wave = dlg_ctl<QPushButton>(&dlg, 1113);
        // The picture button is named and tipped in the operator's words.
        EXPECT_EQ(wave->text(), QString::fromUtf8("波浪狀"));
        EXPECT_EQ(wave->toolTip(), QString::fromUtf8("波浪狀"));
        double_click(wave);
        return dlg.result();
    });
    EXPECT_EQ(run_distortion_mode_dlg(&mode), 1);
    EXPECT_EQ(mode, 11);
    EXPECT_EQ(xs.size(), 5u);
    EXPECT_EQ(ys.size(), 3u);
    EXPECT_EQ(label, QString::fromUtf8("波浪狀"));
}

// The weld picker lays its nine buttons out in five columns and two rows,
// with OK and Cancel in the last column beside the second row.
TEST(ModePicker, WeldGrid) {
    HookGuard guard;
    int mode = 1;
    set_modal_hook([&](QDialog& dlg) {
        std::set<int> xs, ys;
        for (int i = 0; i < 9; ++i) {
            auto* b = dlg_ctl<QPushButton>(&dlg, 1095 + i);
            xs.insert(b->x());
            ys.insert(b->y());
        }
        EXPECT_EQ(xs.size(), 5u);
        EXPECT_EQ(ys.size(), 2u);
        auto* ok = dlg_ctl<QPushButton>(&dlg, 1);
        EXPECT_EQ(ok->x(), *xs.rbegin());
        EXPECT_GE(ok->y(), *ys.rbegin());
        // Every picture is drawn without a bitmap: the pictures differ.
        QImage a = dlg_ctl<QPushButton>(&dlg, 1095)->grab().toImage();
        QImage b = dlg_ctl<QPushButton>(&dlg, 1096)->grab().toImage();
        EXPECT_NE(a, b);
        dlg_ctl<QPushButton>(&dlg, 2)->click();
        return dlg.result();
    });
    EXPECT_EQ(run_weld_mode_dlg(&mode), -1);
    EXPECT_EQ(mode, 1);
}

}  // namespace
