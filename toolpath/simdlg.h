// The simulation panel "刀徑模擬" (dialog 138): a modeless window that shows
// the simulated tool position, lengths, tool and speeds, offers continuous
// or single-step play with a dwell per record, and hands step, mode and
// cancel events to the running simulation command through the view host.
// Each control's id is its object name; the step timer is the QTimer named
// "34523".
#pragma once

#include <QDialog>
#include <QTimer>

#include "toolpath/sim.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// Where the panel belongs: the view window that owns it, and the main
// window that takes the focus in continuous play.  The program installs
// both; null members: no owner, and the owner's window is activated.
struct SimPanelHooks {
    QWidget* (*owner)() = nullptr;
    void (*activate_main)() = nullptr;
};
SimPanelHooks& sim_panel_hooks();

class CToolSimDlg : public QDialog, public SimPanel {
public:
    CToolSimDlg(QWidget* parent, int dwell);
    ~CToolSimDlg() override;

    // SimPanel.
    int dwell() const override { return pace_.dwell; }
    int step_mode() const override { return step_mode_; }
    int64_t mark_time() override { return pace_.mark(); }
    int dwell_elapsed() override { return pace_.elapsed(); }
    void stop_timer() override { timer_.stop(); }
    void set_ready(int flag) override { pace_.ready = flag; }
    void show_text(int control, const char* text) override;
    void activate() override;
    void activate_main() override;
    void destroy() override;

    // The handlers of the controls, the timer and the window.
    void onNextStep();
    void onModeClicked();
    // The arrows of 1112: delta +1 up, -1 down, ten milliseconds a step.
    void onDwellSpin(int delta);
    void onTimer();
    void onCancel();

    QTimer& timer() { return timer_; }
    int ready() const { return pace_.ready; }

protected:
    void reject() override { onCancel(); }
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void send(int event);
    void startTimer();
    void enableStep();

    SimPace pace_;
    int step_mode_ = 1;
    bool sending_ = false;
    QTimer timer_;
    QPushButton* next_ = nullptr;
    QPushButton* next_node_ = nullptr;
    QRadioButton* continuous_ = nullptr;
    QRadioButton* single_ = nullptr;
    QLineEdit* dwell_edit_ = nullptr;
};

// The factory the simulation commands make their panel with.
SimPanel* make_sim_dialog_qt(int dwell);
