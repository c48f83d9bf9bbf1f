/*
 * Drives the modal dialog of pick_printer against the three queues the fixture adds. The call does
 * not return until the dialog ends, so a test first hands its action to when_shown and then calls
 * pick_printer, during which the action runs. The checks then compare the result code, the name
 * left in out and, for a call from a worker, the thread the action ran on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>

#include "outkit/printpick_dlg.h"
#include "platform/qt/guicall.h"
#include "tests/support/cups_server.h"

namespace {

// Acts on the printer choice as soon as it is shown.
void when_shown(std::function<void(CPrinterPickDlg*)> act) {
    // The zero timer fires only from a running event loop. While no such dialog is the active
    // modal widget the cast gives null, and the timer is armed again.
    QTimer::singleShot(0, [act] {
        auto* dlg = dynamic_cast<CPrinterPickDlg*>(QApplication::activeModalWidget());
        if (!dlg) return when_shown(act);
        act(dlg);
    });
}

QListWidget* list_of(CPrinterPickDlg* d) { return d->findChild<QListWidget*>("1326"); }
void click(CPrinterPickDlg* d, const char* id) { d->findChild<QPushButton*>(id)->click(); }

class PrinterPick : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        server_.use();
        ASSERT_TRUE(printer_.ok());
        for (const char* q : {"Alpha", "cutter_B", "Zeta"}) ASSERT_TRUE(server_.add_raw_queue(q, printer_.uri()));
    }
    CupsServer server_;
    RawListener printer_;
};

TEST_F(PrinterPick, ANameDifferingInCaseSelectsThatQueue) {
    std::string selected;
    when_shown([&](CPrinterPickDlg* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("選擇印表機"));
        EXPECT_EQ(list_of(d)->count(), 3);
        // Read before the click, so the preselection is checked apart from the returned name.
        selected = list_of(d)->currentItem()->text().toStdString();
        click(d, "1");
    });
    std::string out;
    EXPECT_EQ(pick_printer("CUTTER_b", &out), 1);
    EXPECT_EQ(selected, "cutter_B");
    EXPECT_EQ(out, "cutter_B");

    // An unknown name selects the first.
    when_shown([&](CPrinterPickDlg* d) { click(d, "1"); });
    EXPECT_EQ(pick_printer("nothing", &out), 1);
    EXPECT_EQ(out, "Alpha");
}

TEST_F(PrinterPick, DoubleClickIsOkAndCancelGivesTwo) {
    when_shown([](CPrinterPickDlg* d) {
        QListWidget* list = list_of(d);
        QListWidgetItem* zeta = list->item(2);
        // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and
        // not to the list.
        const QPoint at = list->visualItemRect(zeta).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    std::string out;
    EXPECT_EQ(pick_printer("Alpha", &out), 1);
    EXPECT_EQ(out, "Zeta");

    when_shown([](CPrinterPickDlg* d) { click(d, "2"); });
    // A marker value: Cancel must leave the caller's string untouched.
    out = "kept";
    EXPECT_EQ(pick_printer("Alpha", &out), 2);
    EXPECT_EQ(out, "kept");
}

TEST_F(PrinterPick, AWorkerAsksAndTheDialogRunsOnTheInterfaceThread) {
    install_gui_thread_caller();
    QThread* shown_on = nullptr;
    when_shown([&](CPrinterPickDlg* d) {
        shown_on = QThread::currentThread();
        click(d, "1");
    });
    QEventLoop loop;
    int result = 0;
    std::string out;
    std::thread worker([&] {
        result = pick_printer("zeta", &out);
        // Reached only after pick_printer returned, so the loop keeps serving the dialog until
        // then.
        gui_thread_caller()->post([&] { loop.quit(); });
    });
    loop.exec();
    // The join orders the worker's writes to result and out before the reads below.
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "Zeta");
    EXPECT_EQ(shown_on, QApplication::instance()->thread());
}

}  // namespace
