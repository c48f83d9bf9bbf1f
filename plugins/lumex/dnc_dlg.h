// The transmit dialog (130, "Transmit") and the receive dialog (102,
// "Receive") of the DNC link, and the two runs behind the library's
// exports.  The sender and the reader threads never touch a widget: what
// they show, their message boxes and the closing of the dialog go into the
// dialog's call queue (DncCalls), which the dialog's own timer runs on the
// user-interface thread: a thread touches nothing of Qt, not even its event
// queue.  Each control's id is its object name.
#pragma once

#include <QDialog>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/lumex/dncrx.h"
#include "plugins/lumex/dnctx.h"

class QCheckBox;
class QPlainTextEdit;
class QTimer;

// Calls from the sender or the reader thread to their dialog, run in order
// on the dialog's thread by a timer of the dialog (every 10 ms while it is
// up).  A call that opens a message box holds the later ones until the box
// is closed.
class DncCalls {
public:
    // From any thread.
    void post(std::function<void()> fn);
    // Starts the timer of `owner` that runs the calls.
    void attach(QObject* owner);
    // Runs what is queued (the dialog's thread).
    void run();

private:
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
};

class CTransmitDlg : public QDialog {
public:
    explicit CTransmitDlg(DncTxJob& job, QWidget* parent = nullptr);
    ~CTransmitDlg() override;

    // Cancel and the window's close: asks the sender to stop (with "User
    // interrupt") unless it has already finished, then ends the dialog.
    void reject() override;

    // Waits for the sender thread (after the dialog has closed).
    void join();
    bool completed() const { return completed_.load(); }
    int result() const { return result_.load(); }
    bool started() const { return started_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void append(const std::string& text);

    DncTxJob& job_;
    DncCalls calls_;
    QPlainTextEdit* edit_ = nullptr;  // 1000
    QCheckBox* display_ = nullptr;    // 1001
    std::thread sender_;
    bool first_paint_ = true;
    bool started_ = false;
    std::atomic<bool> completed_{false};
    std::atomic<int> result_{0};  // stored result; 0 none
};

class CReceiveDlg : public QDialog {
public:
    CReceiveDlg(const std::string& path, const std::string& prm, QWidget* parent = nullptr);
    ~CReceiveDlg() override;

    // OK: stop and store what came in the file, end with 1 (2, after a
    // box, when it could not be stored).
    void accept() override;
    // Cancel and close: stop, keep the file as it was, and say "User
    // interrupt" (unless the reader ended it) and where what came is kept;
    // end with 2.
    void reject() override;

    // The period of the DC1 repeat (3000 ms; tests shorten it).
    static void set_dc1_period(int ms);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void begin();
    void stopAll(bool accepted = false);
    void append(const std::string& text);
    void complete();

    std::string path_;
    std::string prm_;
    DncReceiver receiver_;
    DncCalls calls_;
    QPlainTextEdit* edit_ = nullptr;  // 1000
    QCheckBox* display_ = nullptr;    // 1001
    QTimer* dc1_timer_ = nullptr;     // timer 1
    QTimer* end_timer_ = nullptr;     // timer 2
    bool first_paint_ = true;
    bool stopped_ = false;
};

// lumex: the argument list read, the dialog run, the result.  prm and
// clock stand in for LUMEX.PRM of the current folder and the real clock.
int dnc_transmit(const void* args, const std::string& prm = {}, DncClock* clock = nullptr);
// lumexr: 1 when the dialog ended with OK, 2 otherwise.
int dnc_receive(const char* path, const std::string& prm = {});
