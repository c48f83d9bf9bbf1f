/*
 * Runs the transmit and receive dialogs of the DNC link. The transfer code reports through
 * callbacks that put work into a DncCalls queue, and a timer on the dialog empties that queue, so
 * widgets are touched on the dialog's own thread. For sending, the dialog starts a thread on its
 * first show, and dnc_transmit joins it before reading the result. For receiving, DncReceiver does
 * the transfer, and the ways of ending it go through stopAll, whose stopped_ flag keeps late
 * queued calls from acting.
 */
#include "plugins/lumex/dnc_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>

#include "plugins/lumex/dnccode.h"

namespace {

// The flag of the argument item 0x50: 1 shows "Transmit complete".  It
// keeps the last value a call gave it.
std::atomic<int> g_complete_box{1};
// Milliseconds between repeated DC1 characters. The setter turns zero or a negative value into
// 3000, and begin() reads it when it starts the timer.
std::atomic<int> g_dc1_period{3000};

// The cast also fails for a plain QCoreApplication, which cannot show widgets.
bool have_widgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The title of the receiving dialog and its boxes.
constexpr const char* kReceive = "接收";

// exec() runs a nested event loop, so timers keep firing while the box is open; DncCalls::run has
// to cope with being entered again.
void message(QWidget* parent, QMessageBox::Icon icon, const char* caption, const std::string& text) {
    if (!have_widgets()) {
        std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
        return;
    }
    QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                    QMessageBox::Ok, parent);
    box.setObjectName("dnc_box");
    box.exec();
}

QPlainTextEdit* make_edit(QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName("1000");
    e->setReadOnly(true);
    e->setMinimumSize(360, 180);
    return e;
}

QCheckBox* make_display(QWidget* parent, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName("1001");
    c->setChecked(true);
    return c;
}

QPushButton* make_button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    // Keeps the Enter key from pressing the button, which could otherwise end a transfer by
    // accident.
    b->setAutoDefault(false);
    return b;
}

// Two texts of one box, one under the other; either may be empty.
std::string joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\n" + b;
}

// Appends text at the end of an edit and scrolls it into view; first drops
// `cut` characters when it holds more than `limit`.
void append_text(QPlainTextEdit* edit, const std::string& text, int limit, int cut) {
    QString all = edit->toPlainText();
    // The size is tested before the new text is added, so the edit can exceed the limit for a
    // while. With limit 4095 and cut 1024, 5000 characters shrink to 3976 before the append.
    if (all.size() > limit) {
        all.remove(0, cut);
        edit->setPlainText(all);
    }
    // Latin-1 maps each byte to one character, so no byte sequence from the line can fail to
    // decode.
    QString add = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    // Pairs are replaced before single returns; the other way round, one CR LF would become two
    // line breaks.
    add.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    add.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(add);
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

}  // namespace

// May be called from any thread; fn runs later, when the timer of attach() next empties the queue.
void DncCalls::post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(std::move(fn));
}

// Call it on the owner's thread, because the timer, and with it every queued call, runs on the
// thread that creates it.
void DncCalls::attach(QObject* owner) {
    auto* t = new QTimer(owner);
    QObject::connect(t, &QTimer::timeout, owner, [this] { run(); });
    t->start(10);
}

void DncCalls::run() {
    // Without this, a timer tick during an open box would run later calls ahead of the rest of the
    // current one. They stay queued and the outer loop runs them in order.
    if (running_) return;  // a box of an earlier call is open
    running_ = true;
    for (;;) {
        std::function<void()> fn;
        {
            // The lock covers only taking the call out. fn() may open a box or post again, and
            // would block the other threads or deadlock if the lock were still held.
            std::lock_guard<std::mutex> g(lock_);
            if (queue_.empty()) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
    running_ = false;
}

// ---- transmit ----

CTransmitDlg::CTransmitDlg(DncTxJob& job, QWidget* parent) : QDialog(parent), job_(job) {
    setObjectName("130");
    setModal(true);
    setWindowTitle(QString::fromUtf8(dnc_str(32802)));
    auto* grid = new QGridLayout(this);
    edit_ = make_edit(this);
    grid->addWidget(edit_, 0, 0, 1, 2);
    display_ = make_display(this, "顯示 CNC 碼");
    grid->addWidget(display_, 1, 0);
    QPushButton* cancel = make_button(this, 2, "取消");
    grid->addWidget(cancel, 1, 1, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(display_, &QCheckBox::clicked, this, [this](bool on) { job_.display = on; });
    // setChecked does not emit clicked, so the job has to be given the box's initial state here.
    job_.display = true;

    // The sender's boxes and display go through the call queue; the sender
    // is joined before the dialog and its queue go.
    calls_.attach(this);
    job_.box = [this](const std::string& text) {
        calls_.post([this, text] { message(this, QMessageBox::Critical, dnc_str(32802), text); });
    };
    job_.show = [this](const std::string& text) { calls_.post([this, text] { append(text); }); };
}

CTransmitDlg::~CTransmitDlg() {
    // An unfinished sender is interrupted first, so that the join does not wait for the whole
    // file. The callbacks are cleared only after the join, since they capture this dialog while
    // the job outlives it.
    if (sender_.joinable()) {
        if (!completed_.load() && result_.load() == 0) job_.interrupt();
        sender_.join();
    }
    job_.box = nullptr;
    job_.show = nullptr;
}

void CTransmitDlg::append(const std::string& text) {
    // Lines queued before the interrupt are dropped.
    if (job_.interrupted()) return;
    append_text(edit_, text + "\n", 4095, 1024);
}

void CTransmitDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog can be shown more than once, but the sender must start only once.
    if (!first_paint_) return;
    first_paint_ = false;
    setWindowTitle(QString::fromUtf8(dnc_str(32802)) + " " + QString::fromStdString(job_.path));
    try {
        sender_ = std::thread([this] {
            // Runs on the sender thread, so it leaves its outcome in result_ or completed_ and
            // closes the dialog through the queue. A zero return after an interrupt is not success
            // and is recorded as DNC_TX_INTERRUPTED.
            const int r = dnc_transmit_file(job_);
            if (r != 0) {
                result_ = r;  // the dialog stays until the operator closes it
            } else if (job_.interrupted()) {
                result_ = DNC_TX_INTERRUPTED;
            } else {
                completed_ = true;
                calls_.post([this] { QDialog::done(1); });
            }
        });
        started_ = true;
    } catch (...) {
        message(this, QMessageBox::Critical, dnc_str(32802), dnc_str(32825));
        // Queued because exec() has not entered its event loop during the show event; a direct
        // done() would have no loop to end.
        QMetaObject::invokeMethod(this, [this] { QDialog::done(2); }, Qt::QueuedConnection);
    }
}

void CTransmitDlg::reject() {
    // Interrupts and reports only while the sender is still at work; after a failure, Cancel just
    // closes the dialog.
    if (started_ && result_.load() == 0 && !completed_.load() && !job_.interrupted()) {
        job_.interrupt();
        message(this, QMessageBox::Critical, dnc_str(32802), dnc_str(32824));
    }
    QDialog::reject();
}

void CTransmitDlg::join() {
    if (sender_.joinable()) sender_.join();
}

int dnc_transmit(const void* args, const std::string& prm, DncClock* clock) {
    const DncArgs a = parse_dnc_args(args);
    // Taken before the path check, so even a call without a path changes the flag for later calls.
    if (a.has_flag) g_complete_box = a.complete_box;
    if (!a.has_path) {
        char text[96];
        std::snprintf(text, sizeof text, "傳送參數缺少 NC 檔名(項目 0x%x)", DNC_ARG_PATH);
        message(nullptr, QMessageBox::Critical, dnc_str(32802), text);
        return DNC_MISSING_PATH;
    }
    DncTxJob job;
    job.path = a.path;
    job.prm = prm;
    job.clock = clock;
    bool completed = false;
    int result = 0;
    if (!have_widgets()) {
        // A host without a user interface: the transmission runs here.
        job.box = [](const std::string& text) { message(nullptr, QMessageBox::Critical, dnc_str(32802), text); };
        result = dnc_transmit_file(job);
        completed = result == 0 && !job.interrupted();
        if (result == 0 && !completed) result = DNC_TX_INTERRUPTED;
    } else {
        CTransmitDlg dlg(job);
        dlg.exec();
        // The dialog can close while the sender is still winding down, so the outcome is read only
        // after the join.
        dlg.join();
        // The thread could not be created, and the operator has already been told.
        if (!dlg.started()) return 2;
        completed = dlg.completed();
        result = dlg.result();
    }
    // Both tests are needed: an interrupt can arrive after the sender's own check but before the
    // dialog closes, and then completed is set although the operator cancelled.
    if (completed && !job.interrupted()) {
        if (g_complete_box.load() == 1) message(nullptr, QMessageBox::Warning, dnc_str(32802), dnc_str(32826));
        return DNC_TX_DONE;
    }
    // A zero result here belongs to that late interrupt, so it must not be passed on as it is.
    return result != 0 ? result : DNC_TX_INTERRUPTED;
}

// ---- receive ----

void CReceiveDlg::set_dc1_period(int ms) { g_dc1_period = ms > 0 ? ms : 3000; }

// Only builds the window and its timers; the reception starts in begin(), after the first show.
CReceiveDlg::CReceiveDlg(const std::string& path, const std::string& prm, QWidget* parent)
    : QDialog(parent), path_(path.substr(0, 259)), prm_(prm) {
    setObjectName("102");
    setModal(true);
    calls_.attach(this);
    setWindowTitle(QString::fromUtf8(kReceive));
    auto* grid = new QGridLayout(this);
    edit_ = make_edit(this);
    grid->addWidget(edit_, 0, 0, 1, 3);
    display_ = make_display(this, "顯示");
    grid->addWidget(display_, 1, 0);
    QPushButton* ok = make_button(this, 1, "確定");
    QPushButton* cancel = make_button(this, 2, "取消");
    grid->addWidget(ok, 1, 1);
    grid->addWidget(cancel, 1, 2);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(display_, &QCheckBox::clicked, this, [this] {
        if (receiver_.has_data()) append_text(edit_, "\n", 16383, 4097);
    });
    dc1_timer_ = new QTimer(this);
    // Repeats DC1 until the receiver has found the start, and stops itself if the start_found call
    // has not done so yet.
    connect(dc1_timer_, &QTimer::timeout, this, [this] {
        if (!receiver_.waiting_for_start()) {
            dc1_timer_->stop();
            return;
        }
        receiver_.repeat_dc1();
    });
    end_timer_ = new QTimer(this);
    end_timer_->setSingleShot(true);
    connect(end_timer_, &QTimer::timeout, this, [this] { complete(); });
}

// The hooks capture this dialog, so the receiver is stopped before the members they use are
// destroyed.
CReceiveDlg::~CReceiveDlg() { stopAll(); }

void CReceiveDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!first_paint_) return;
    first_paint_ = false;
    // Queued so that exec() is already in its event loop: begin() may end the dialog with done(2)
    // when the start fails.
    QMetaObject::invokeMethod(this, [this] { begin(); }, Qt::QueuedConnection);
}

void CReceiveDlg::begin() {
    if (!path_.empty()) setWindowTitle(QString::fromUtf8(kReceive) + "  " + QString::fromStdString(path_));
    DncReceiver::Hooks hooks;
    hooks.show = [this](const std::string& text) { calls_.post([this, text] { append(text); }); };
    // A QTimer may only be stopped from its own thread, hence the queue even for this single call.
    hooks.start_found = [this] { calls_.post([this] { dc1_timer_->stop(); }); };
    hooks.end_found = [this] {
        calls_.post([this] {
            const int delay = receiver_.params().receive_end_delay;
            // The delay counts in units of 10 ms, so 50 waits 500 ms before completing; zero or
            // less completes at once.
            if (delay > 0) end_timer_->start(delay * 10);
            else complete();
        });
    };
    hooks.read_failed = [this](const std::string& text) {
        calls_.post([this, text] { message(this, QMessageBox::Critical, kReceive, text); });
    };
    hooks.finished = [this](const std::string& text) {
        calls_.post([this, text] {
            // Tested when the call runs, not when it is posted, because OK or Cancel may have
            // ended the reception in between.
            if (stopped_) return;
            // One box: what ended the reception, and what became of it.
            stopAll(false);
            message(this, QMessageBox::Critical, kReceive, joined(text, receiver_.outcome()));
            QDialog::done(2);
        });
    };
    // The last argument shows its box directly instead of posting it, so a start error appears
    // before the dialog closes.
    const int r = receiver_.start(path_, prm_, std::move(hooks),
                                  [this](const std::string& t) { message(this, QMessageBox::Critical, kReceive, t); });
    if (r != 0) {
        stopAll();
        QDialog::done(2);
        return;
    }
    if (receiver_.waiting_for_start() && receiver_.software_handshake()) dc1_timer_->start(g_dc1_period.load());
}

void CReceiveDlg::append(const std::string& text) {
    if (stopped_) return;
    append_text(edit_, text, 16383, 4097);
}

// Can run more than once, since the destructor calls it again after a normal end; receiver_.stop()
// has to allow that. The flag is set first, so text and endings still queued are ignored.
void CReceiveDlg::stopAll(bool accepted) {
    stopped_ = true;
    if (dc1_timer_) dc1_timer_->stop();
    if (end_timer_) end_timer_->stop();
    receiver_.stop(accepted);
}

void CReceiveDlg::complete() {
    // The end timer or a queued end can still fire after another ending has been handled.
    if (stopped_) return;
    // "Receive complete" only once the program is in its file.
    stopAll(true);
    if (receiver_.stored()) {
        message(this, QMessageBox::Information, kReceive, dnc_str(32823));
        QDialog::done(1);
        return;
    }
    message(this, QMessageBox::Critical, kReceive, receiver_.outcome());
    QDialog::done(2);
}

void CReceiveDlg::accept() {
    const bool was_stopped = stopped_;
    stopAll(true);
    // The dialog ends with 1 when the program was stored, and also when nothing was received,
    // after a box if the receiver gives a reason. Data that was received but not stored ends it
    // with 2.
    if (!was_stopped && !receiver_.stored() && !receiver_.outcome().empty()) {
        message(this, QMessageBox::Critical, kReceive, receiver_.outcome());
        // Taken, but not stored: a program that could not be written.
        if (receiver_.has_data()) {
            QDialog::done(2);
            return;
        }
    }
    QDialog::done(1);
}

void CReceiveDlg::reject() {
    // Read before stopAll, so that stopping cannot change the answer. When the reader had already
    // finished by itself, the text 32824 is left out and only the receiver's outcome is shown.
    const bool by_reader = receiver_.finished_by_reader();
    const bool was_stopped = stopped_;
    stopAll(false);
    if (!was_stopped) {
        const std::string text = joined(by_reader ? std::string() : dnc_str(32824), receiver_.outcome());
        if (!text.empty()) message(this, QMessageBox::Critical, kReceive, text);
    }
    QDialog::done(2);
}

int dnc_receive(const char* path, const std::string& prm) {
    // A null path becomes an empty one, which leaves the title without a file name; a longer path
    // is cut to 259 bytes.
    const std::string p = path ? std::string(path).substr(0, 259) : std::string();
    if (!have_widgets()) return 2;
    CReceiveDlg dlg(p, prm);
    // Only done(1) counts as received; every other way of closing gives 2.
    return dlg.exec() == 1 ? 1 : 2;
}
