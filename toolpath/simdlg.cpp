/*
 * Builds the panel and turns its clicks, keys and timer ticks into events for the running command.
 * Step, mode and cancel events leave through send, which marks the panel busy until the view host
 * returns, so that ticks arriving meanwhile are dropped. In continuous play a tick becomes a step
 * only while the ready flag is set. Cancelling sends an event and leaves the panel open; it goes
 * away when destroy is called, which clears the shared sim_dialog pointer before the object itself
 * is deleted.
 */
#include "toolpath/simdlg.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "core/messages.h"
#include "platform/qt/dlgutil.h"
#include "platform/reset.h"
#include "view/events.h"
#include "view/viewhost.h"

namespace {

SimPanelHooks g_hooks;

QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Returns a reference, so the program installs its hooks by assigning the members.
SimPanelHooks& sim_panel_hooks() { return g_hooks; }

// The mode starts as the member's default, single step, so the step button is enabled and the
// timer stays stopped until continuous play is chosen.
CToolSimDlg::CToolSimDlg(QWidget* parent, int dwell) : QDialog(parent) {
    setObjectName("138");
    setModal(false);
    setWindowTitle(u8("刀徑模擬"));
    pace_.dwell = std::clamp(dwell, 0, SIM_DWELL_MAX);
    timer_.setObjectName(QString::number(SIM_TIMER_ID));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { onTimer(); });

    auto* top = new QVBoxLayout(this);
    auto* values = new QGridLayout;
    const struct {
        int id;
        const char* label;
        const char* text;
    } rows[] = {
        {1123, "刀具號碼:", "1"}, {1116, "X:", "0.0"},        {1117, "Y:", "0.0"},
        {1118, "Z:", "0.0"},       {1119, "移動長度:", "0.0"}, {1120, "切割長度:", "0.0"},
        {1121, "切削速率:", "0.0"}, {1122, "下刀速率:", "0.0"}, {1126, "主軸轉速:", "0.0"},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* value = new QLabel(u8(r.text), this);
        // The object name is how show_text finds the label again, so the ids in the table must
        // equal the control numbers its callers pass.
        value->setObjectName(QString::number(r.id));
        value->setMinimumWidth(90);
        values->addWidget(new QLabel(u8(r.label), this), row, 0);
        values->addWidget(value, row, 1);
        ++row;
    }
    top->addLayout(values);

    auto* modes = new QHBoxLayout;
    continuous_ = new QRadioButton(u8("連續模擬"), this);
    continuous_->setObjectName("1124");
    single_ = new QRadioButton(u8("單步模擬"), this);
    single_->setObjectName("1125");
    auto* group = new QButtonGroup(this);
    group->addButton(continuous_);
    group->addButton(single_);
    modes->addWidget(continuous_);
    modes->addWidget(single_);
    top->addLayout(modes);
    // The clicked signal comes from the user alone; setChecked at the end of the constructor does
    // not raise it, so no mode event goes out while the panel is being built.
    QObject::connect(continuous_, &QRadioButton::clicked, this, [this] { onModeClicked(); });
    QObject::connect(single_, &QRadioButton::clicked, this, [this] { onModeClicked(); });

    auto* dwell_row = new QHBoxLayout;
    dwell_row->addWidget(new QLabel(u8("每一切割路徑停滯時間(1/1000 sec):"), this));
    dwell_edit_ = new QLineEdit(this);
    dwell_edit_->setObjectName("1111");
    dwell_edit_->setAlignment(Qt::AlignRight);
    // The filter lets the up and down keys in the field work like the arrow buttons.
    dwell_edit_->installEventFilter(this);
    dwell_row->addWidget(dwell_edit_);
    // The up-down control of the dwell.
    auto* spin = new QWidget(this);
    spin->setObjectName("1112");
    auto* spin_layout = new QVBoxLayout(spin);
    spin_layout->setContentsMargins(0, 0, 0, 0);
    spin_layout->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setObjectName("up");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(spin);
    down->setObjectName("down");
    down->setArrowType(Qt::DownArrow);
    spin_layout->addWidget(up);
    spin_layout->addWidget(down);
    QObject::connect(up, &QToolButton::clicked, this, [this] { onDwellSpin(1); });
    QObject::connect(down, &QToolButton::clicked, this, [this] { onDwellSpin(-1); });
    dwell_row->addWidget(spin);
    top->addLayout(dwell_row);

    auto* buttons = new QHBoxLayout;
    next_ = new QPushButton(u8("下一步"), this);
    next_->setObjectName("3");
    next_->setDefault(true);
    next_node_ = new QPushButton(u8("下一節點"), this);
    next_node_->setObjectName("4");
    next_node_->hide();
    buttons->addWidget(next_);
    buttons->addWidget(next_node_);
    top->addLayout(buttons);
    QObject::connect(next_, &QPushButton::clicked, this, [this] { onNextStep(); });

    // The controls filled from the fields, the step buttons by the mode, the
    // dwell's start, and the timer in continuous play.
    dwell_edit_->setText(QString::number(pace_.dwell));
    (step_mode_ == 1 ? single_ : continuous_)->setChecked(true);
    enableStep();
    pace_.mark();
    if (step_mode_ == 0) startTimer();
}

// Covers deletion by the parent window without destroy. The pointer is cleared just when it still
// names this panel, so a newer one is kept.
CToolSimDlg::~CToolSimDlg() {
    timer_.stop();
    if (sim_dialog == this) sim_dialog = nullptr;
}

void CToolSimDlg::show_text(int control, const char* text) {
    // A number without a matching label is ignored.
    if (auto* l = findChild<QLabel*>(QString::number(control))) l->setText(QString::fromLatin1(text));
}

void CToolSimDlg::activate() {
    show();
    raise();
    activateWindow();
}

void CToolSimDlg::activate_main() {
    if (g_hooks.activate_main)
        g_hooks.activate_main();
    else if (parentWidget())
        parentWidget()->window()->activateWindow();
}

// The pointer is cleared here and not left to the destructor, because deletion waits for the event
// loop and other code must already see that the panel is gone.
void CToolSimDlg::destroy() {
    timer_.stop();
    if (sim_dialog == this) sim_dialog = nullptr;
    hide();
    // The panel may be closed from inside one of its own handlers.
    deleteLater();
}

void CToolSimDlg::send(int event) {
    sending_ = true;
    view_host().send_view_event(event);
    sending_ = false;
}

// An interval of 0 would make the timer fire whenever the event loop is idle, so a dwell of 0 runs
// as 1 millisecond.
void CToolSimDlg::startTimer() { timer_.start(std::max(pace_.dwell, 1)); }

void CToolSimDlg::enableStep() {
    next_->setEnabled(step_mode_ == 1);
    next_node_->setEnabled(step_mode_ == 1);
}

void CToolSimDlg::onNextStep() { send(SIM_EV_STEP); }

void CToolSimDlg::onModeClicked() {
    // An invalid dwell is reported and the old one stays; the mode switches.
    int v = pace_.dwell;
    if (ddv_int(dwell_edit_, 0, SIM_DWELL_MAX, &v)) pace_.dwell = v;
    // The mode and the buttons change before the event is sent, because the command reads
    // step_mode() while handling it.
    step_mode_ = single_->isChecked() ? 1 : 0;
    enableStep();
    send(SIM_EV_MODE);
    if (step_mode_ == 1)
        stop_timer();
    else
        startTimer();
}

void CToolSimDlg::onDwellSpin(int delta) {
    const QByteArray text = dwell_edit_->text().left(40).toLatin1();
    // Text that does not start with a number counts as 0. From 95 one step up gives 105; from 5
    // one step down gives -5, which the clamp raises to 0.
    long long v = std::atoll(text.constData()) + 10LL * delta;
    v = std::clamp<long long>(v, 0, SIM_DWELL_MAX);
    dwell_edit_->setText(QString::number(v));
    // The timer restarts only for a new value, so pressing an arrow at a limit does not disturb
    // the running interval.
    if (v != pace_.dwell) {
        stop_timer();
        pace_.dwell = static_cast<int>(v);
        startTimer();
    }
}

void CToolSimDlg::onTimer() {
    // A tick that comes while an event is being handled (a box of the step
    // runs its own event loop) is dropped.
    if (sending_) return;
    // The mode is tested as well because onDwellSpin starts the timer in single-step play too.
    if (pace_.ready && timer_.isActive() && step_mode_ == 0) send(SIM_EV_STEP);
}

// Reached from the close button and, through reject, from Esc. The base reject is not called, so
// the panel stays visible until the command has handled the event.
void CToolSimDlg::onCancel() {
    stop_timer();
    error_id(2008);
    send(CMD_CANCEL);
}

void CToolSimDlg::closeEvent(QCloseEvent* e) {
    // The command closes the panel when it ends.
    e->ignore();
    stop_timer();
    onCancel();
}

bool CToolSimDlg::eventFilter(QObject* o, QEvent* e) {
    // Returning true consumes the key, so the field does not handle it a second time.
    if (o == dwell_edit_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            onDwellSpin(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Without an owner hook the panel has no parent. The caller receives the pointer and ends the
// panel through destroy; sim_dialog is not set here.
SimPanel* make_sim_dialog_qt(int dwell) {
    QWidget* owner = g_hooks.owner ? g_hooks.owner() : nullptr;
    auto* dlg = new CToolSimDlg(owner, dwell);
    dlg->show();
    return dlg;
}
