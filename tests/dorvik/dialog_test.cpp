// The progress window (130), the result dialog (131) and the error boxes,
// offscreen: the windows driven through the library's modal hook with its
// logic linked in, and the real library loaded with dlopen showing them in
// this process's application object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "dorvik/rtvdlg.h"
#include "platform/msgbox.h"
#include "plugins/exports.h"
#include "tests/dorvik/modal_watcher.h"
#include "tests/dorvik/rtv_fixture.h"
#include "tests/support/plugin_host.h"

namespace {

// Controls are found by their numeric id, which serves as the object name. A missing label gives a
// text that no expectation matches, so the test fails with a readable message instead of following
// a null pointer.
QString text_of(QWidget* w, int id) {
    auto* l = w->findChild<QLabel*>(QString::number(id));
    return l ? l->text() : QString("<none>");
}

// Clears the modal hook on every way out of a test, including an early return from a failed
// ASSERT. The hook captures the test's local variables by reference and must not be called after
// they are gone.
struct HookGuard {
    ~HookGuard() { rtv_set_modal_hook({}); }
};

TEST(RtvDialogs, ProgressWindowShowsTimeAndPercent) {
    const auto t0 = CRtvProgressDlg::Clock::now();
    // The start time is handed in, and UpdateTime takes the current one as an argument, so the
    // test can move the clock by an hour without waiting.
    CRtvProgressDlg dlg(nullptr, t0);
    dlg.show();
    EXPECT_EQ(dlg.objectName(), "130");
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("向量化..."));
    EXPECT_EQ(text_of(&dlg, 1004), QString::fromUtf8("處理時間"));
    EXPECT_EQ(text_of(&dlg, 1003), QString::fromUtf8("完成百分比"));
    EXPECT_EQ(text_of(&dlg, 1001), "00:00:00");
    EXPECT_EQ(text_of(&dlg, 1002), "0");
    dlg.UpdateTime(t0 + std::chrono::milliseconds(999));
    EXPECT_EQ(text_of(&dlg, 1001), "00:00:00");  // under a second: unchanged
    dlg.UpdateTime(t0 + std::chrono::seconds(3725));
    EXPECT_EQ(text_of(&dlg, 1001), "01:02:05");
    dlg.SetPercent(42);
    EXPECT_EQ(text_of(&dlg, 1002), "42");
}

// Percentages as the trace reports them: rising to 100 over the rows, then
// from 0 again over the chains joined.
class Recorder : public RtvProgress {
public:
    // Calls are kept as text in the order they arrive, so the sequence of begin, percentages, end
    // and result can be checked as well as the values.
    std::vector<std::string> calls;
    void begin() override { calls.push_back("begin"); }
    void percent(int p) override { calls.push_back(std::to_string(p)); }
    // Ticks stay out of the record: the phase test turns the entries between begin and end into
    // numbers, and std::stoi would throw on any other text.
    void tick() override {}
    void end() override { calls.push_back("end"); }
    void result(const RtvSummary& s) override { calls.push_back("result " + std::to_string(s.count)); }
};

TEST(RtvDialogs, PercentagesRunOverRowsThenOverChains) {
    TempDir d;
    Bitmap b(60, 100);
    b.rect(10, 5, 6, 90);
    b.disk(40, 50, 12);
    const std::string pcx = write_pcx(d.path(), "p.pcx", b);
    RtvRequest req;
    req.image = pcx;
    req.level = 1;
    req.line_mode = 1;
    RtvLimits lim;
    // A row of 60 pixels takes 10 bytes, so the budget holds 30 of the 100 rows.
    lim.band_bytes = size_t(10) * 30;  // several bands, so there are chains to join
    Recorder rec;
    ASSERT_EQ(rtv_vectorise(req, rec, lim), RTV_OK);
    // Stops here if too little was recorded, since the look-ups at the front, the back and size()
    // - 2 need those entries to exist.
    ASSERT_GE(rec.calls.size(), 6u);
    EXPECT_EQ(rec.calls.front(), "begin");
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], "end");
    OrgFile f;
    ASSERT_EQ(read_org_file(org_path_for(pcx), &f), OrgRead::ok);
    EXPECT_EQ(rec.calls.back(), "result " + std::to_string(f.records.size()));
    std::vector<std::vector<int>> phases(1);
    // Index 0 is begin and the last two entries are end and result; the bounds leave just the
    // percentages.
    for (size_t i = 1; i + 2 < rec.calls.size(); ++i) {
        const int p = std::stoi(rec.calls[i]);
        // A zero starts a new phase unless the current one is still empty, so the very first zero
        // goes into the phase that already exists. 0, 50, 100, 0, 100 would split into 0, 50, 100
        // and 0, 100.
        if (p == 0 && !phases.back().empty()) phases.emplace_back();
        phases.back().push_back(p);
    }
    ASSERT_EQ(phases.size(), 2u);
    for (const auto& ph : phases) {
        EXPECT_EQ(ph.front(), 0);
        EXPECT_EQ(ph.back(), 100);
        EXPECT_TRUE(std::is_sorted(ph.begin(), ph.end()));
        // adjacent_find returns the end when no two neighbours are equal, which means no
        // percentage was reported twice running.
        EXPECT_EQ(std::adjacent_find(ph.begin(), ph.end()), ph.end());  // shown only when it changes
    }
}

TEST(RtvDialogs, ResultDialogShowsPathTimesAndCount) {
    HookGuard guard;
    TempDir d;
    Bitmap b(30, 30);
    b.rect(5, 5, 10, 10);
    const std::string pcx = write_pcx(d.path(), "sq.pcx", b);
    int shown = 0;
    bool progress_gone = false;
    // The hook gets the dialog while rtv_vectorise is still running, so the controls are checked
    // inside it and the OK button is clicked from here.
    rtv_set_modal_hook([&](QDialog& dlg) {
        ++shown;
        EXPECT_EQ(dlg.objectName(), "131");
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("向量化"));
        EXPECT_EQ(text_of(&dlg, 1005), QString::fromUtf8("影像檔案"));
        EXPECT_EQ(text_of(&dlg, 1009), QString::fromUtf8("總共向量數目"));
        EXPECT_EQ(text_of(&dlg, 1010), QString::fromStdString(pcx));
        // Elapsed times as hh:mm:ss; a loaded machine may take a second or
        // two over this small image, never a minute.
        for (int id : {1011, 1012, 1013}) {
            const QString t = text_of(&dlg, id);
            EXPECT_TRUE(t.size() == 8 && t[2] == ':' && t[5] == ':' && t.startsWith("00:00:")) << t.toStdString();
        }
        // The square's outline has four sides, hence four vectors.
        EXPECT_EQ(text_of(&dlg, 1014), "4");
        progress_gone = true;
        // The progress window may still exist as an object when the result appears; what counts is
        // that it is no longer visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "130" && w->isVisible()) progress_gone = false;
        auto* ok = dlg.findChild<QPushButton*>("1");
        EXPECT_NE(ok, nullptr);
        // EXPECT does not leave the lambda, so the pointer is tested again before the click.
        if (ok) ok->click();
        return dlg.result();
    });
    RtvRequest req;
    req.image = pcx;
    req.level = 1;
    req.line_mode = 1;
    QtRtvProgress progress;
    EXPECT_EQ(rtv_vectorise(req, progress), RTV_OK);
    // Without this count the test would pass even if the hook, and all the checks in it, never
    // ran.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(progress_gone);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST(RtvDialogs, LibraryShowsItsWindowsInTheHostApplication) {
    // The loaded library has its own copies of the hook and the message sink, so setting them in
    // this program would not reach it. The two sides share the Qt application object, through
    // which the watcher finds the windows.
    PluginHost host;
    ASSERT_TRUE(host.load("dorvik")) << host.error();
    auto rtv = host.sym<RTVImageFile_fn>("RTVImageFile");
    ASSERT_NE(rtv, nullptr);
    TempDir d;
    Bitmap b(30, 30);
    b.rect(5, 5, 10, 10);
    const std::string pcx = write_pcx(d.path(), "sq.pcx", b);
    const std::string missing = d.path() + "/none.pcx";
    uint8_t block[kRtvParamSize];

    // The watcher has to exist before the first call: rtv blocks while a window is open, and the
    // watcher's timer is what closes it from inside that window's event loop.
    ModalWatcher watch;
    ASSERT_TRUE(rtv_param_write(block, sizeof block, pcx.c_str(), 0, 1, 1));
    EXPECT_EQ(rtv(block), RTV_OK);
    ASSERT_TRUE(rtv_param_write(block, sizeof block, missing.c_str(), 0, 1, 1));
    EXPECT_EQ(rtv(block), RTV_NO_IMAGE);
    // Comparing whole lists also shows that the failed run opened no result dialog and the
    // successful one no message box.
    EXPECT_EQ(watch.counts, std::vector<std::string>{"4"});
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"錯誤: 檔案不存在或無法開啟此檔案"});
    // The library's boxes are its own: nothing reached this program's sink.
    EXPECT_TRUE(msg_capture().boxes.empty());
}

}  // namespace
