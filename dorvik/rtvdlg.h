// The raster-to-vector library's windows: the progress window (130) shown
// while an image is traced, the result dialog (131) at the end, and its
// error boxes and beep in the host's application object.
#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>

#include "dorvik/rtvcore.h"

class QLabel;

// Runs a modal dialog; a hook installed by a test runs instead of exec()
// with the shown dialog and returns its result.
using RtvModalHook = std::function<int(QDialog&)>;
void rtv_set_modal_hook(RtvModalHook hook);
int rtv_run_modal(QDialog& dlg);

// Progress window 130 ("向量化..."): elapsed time (1001) and percentage
// done (1002).  Modeless; it notes its start time when made.
class CRtvProgressDlg : public QDialog {
public:
    using Clock = std::chrono::steady_clock;
    explicit CRtvProgressDlg(QWidget* parent = nullptr, Clock::time_point start = Clock::now());
    void SetPercent(int pct);
    // Shows the time since the start once more than a second has passed.
    void UpdateTime(Clock::time_point now = Clock::now());
    // Lets the window repaint without taking the operator's input.
    void Repaint();

private:
    Clock::time_point start_;
    QLabel* time_ = nullptr;     // 1001
    QLabel* percent_ = nullptr;  // 1002
};

// Result dialog 131 ("向量化"): image (1010), tracing time (1011), joining
// and writing time (1012), total (1013), number of vectors (1014).
class CRtvResultDlg : public QDialog {
public:
    CRtvResultDlg(QWidget* parent, const RtvSummary& s);
};

// The progress of a vectorisation shown in these windows.
class QtRtvProgress : public RtvProgress {
public:
    QtRtvProgress();
    ~QtRtvProgress() override;
    void begin() override;
    void percent(int pct) override;
    void tick() override;
    void end() override;
    void result(const RtvSummary& s) override;

private:
    std::unique_ptr<CRtvProgressDlg> dlg_;
};

// Message boxes and the beep of this copy of the platform service shown
// with Qt (the library keeps its own copy of the service).
void rtv_install_qt_messages();
