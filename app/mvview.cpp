/*
 * Turns Qt's input, paint, scroll and drop events into calls of the view_on_ functions and gives
 * them an off-screen picture to draw in. Drawing goes through ClientDc into canvas_, and
 * paintEvent copies canvas_ to the viewport. A full redraw is asked for with invalidate(), which
 * sets dirty_ and starts a zero timer that leads to redrawNow(). A resize, or a redraw started by
 * paintEvent, waits while a ClientDc is open or a long draw is running. The object also registers
 * itself as the view host, and initialUpdate() has to run before a paint or a resize makes the
 * view redraw.
 */
#include "app/mvview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/compose.h"
#include "app/envfile.h"
#include "app/mainframe.h"
#include "app/mainframe_logic.h"
#include "app/startargs.h"
#include "app/viewcmds.h"
#include "app/viewsvc.h"
#include "commands/commands.h"
#include "core/docstate.h"
#include "core/gbswitch.h"
#include "core/gbswitch.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "text/ttfreader.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/snapcmd.h"
#include "view/snapworker.h"
#include "view/viewcfg.h"
#include "view/zoom.h"

namespace {

// Scroll sizes of the view in device units: total, page and line.
constexpr int kScrollTotalW = 4800, kScrollTotalH = 3200;
constexpr int kScrollPageW = 800, kScrollPageH = 533;
constexpr int kScrollLineW = 96, kScrollLineH = 64;
constexpr int kTipDelayMs = 200;

// Maps a Qt key to the virtual key code that view_on_key_down expects; 0 means there is none. The
// two ranges are mapped by offset: F3 becomes VK_F1 + 2, and 7 becomes '0' + 7.
int vk_of(int key) {
    switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    return 0;
}

// The print options: fit the page, draw the border line, the ratio a : b.
// -1 when cancelled.
int print_options(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName("292");
    dlg.setWindowTitle(QString::fromUtf8("設定印表機參數"));
    auto* fit = new QCheckBox(QString::fromUtf8("充滿全圖"), &dlg);
    fit->setObjectName("1228");
    fit->setChecked(print_fit);
    auto* border = new QCheckBox(QString::fromUtf8("畫出邊界線"), &dlg);
    border->setObjectName("1229");
    border->setChecked(print_border);
    // Just the quotient a / b is kept in print_scale, so the ratio comes back as "print_scale :
    // 1". An accepted 1 : 2 is stored as 0.5 and shows as 0.5 : 1 the next time.
    auto* a = new QLineEdit(QString::number(print_scale, 'g', 6), &dlg);
    a->setObjectName("1231");
    auto* b = new QLineEdit("1", &dlg);
    b->setObjectName("1139");
    for (QLineEdit* e : {a, b}) {
        auto* v = new QDoubleValidator(0.00001, 99999.9, 5, e);
        v->setLocale(QLocale::c());
        e->setValidator(v);
        e->setEnabled(!print_fit);
    }
    QObject::connect(fit, &QCheckBox::toggled, &dlg, [a, b](bool on) {
        a->setEnabled(!on);
        b->setEnabled(!on);
    });
    auto* ratio = new QHBoxLayout;
    ratio->addWidget(a);
    ratio->addWidget(new QLabel(":", &dlg));
    ratio->addWidget(b);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(fit);
    lay->addWidget(border);
    lay->addLayout(ratio);
    lay->addWidget(buttons);
    // Cancel leaves here before any of the print settings is written, so the old ones stay in
    // force.
    if (dlg.exec() != QDialog::Accepted) return -1;
    print_fit = fit->isChecked();
    print_border = border->isChecked();
    if (!print_fit) {
        const double av = a->text().toDouble(), bv = b->text().toDouble();
        if (av >= 0.00001 && bv >= 0.00001) print_scale = av / bv;
    }
    return 1;
}

// Draws the current view on a printer, for real printing and for the preview alike. The page size
// is the printable area in pixels at the printer's resolution, and the drawing has to stand
// between the begin and end calls.
void print_on(QPrinter* printer) {
    Dc dc(printer, Dc::Printer);
    if (dc.isNull()) return;
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    view_begin_printing(page.width(), page.height(), printer->logicalDpiX(), printer->logicalDpiY());
    view_print_draw(&dc);
    view_end_printing();
}

}  // namespace

// --- the device context of the canvas -------------------------------------------------------

CMvView::ClientDc::ClientDc(CMvView* v) : v_(v) {
    // Contexts nest: the outermost one opens the Dc and inner ones share it. A handler that calls
    // invalidate() or send_view_event() may therefore open a further ClientDc without a second
    // painter on the canvas.
    if (v_->dc_depth_++ == 0) {
        // The canvas gets its size before the Dc is opened on it, because ensureCanvas() may
        // replace the image.
        v_->ensureCanvas();
        v_->dc_ = std::make_unique<Dc>(&v_->canvas_, Dc::Canvas);
        v_->dc_->setClientRect(QRect(0, 0, v_->canvas_.width(), v_->canvas_.height()));
    }
}

// When the depth falls from 1 to 0 the Dc is closed and a repaint is queued, so what was drawn in
// canvas_ reaches the screen. The end of an inner context does neither.
CMvView::ClientDc::~ClientDc() {
    if (--v_->dc_depth_ == 0) {
        v_->dc_.reset();
        v_->viewport()->update();
    }
}

// The pointer is good only while some ClientDc of this view exists; the last one to end deletes
// the Dc.
Dc* CMvView::ClientDc::get() const { return v_->dc_.get(); }

// --- construction ------------------------------------------------------------------------------

CMvView::CMvView(CMainFrame* frame, QWidget* parent) : QAbstractScrollArea(parent), frame_(frame) {
    setObjectName("view");
    setFocusPolicy(Qt::StrongFocus);
    // Typing in the view takes text from input methods too.
    setAttribute(Qt::WA_InputMethodEnabled);
    // Without tracking, Qt sends move events only while a button is held, and the view could not
    // follow a free cursor.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the viewport before a paint, which avoids flicker but obliges paintEvent
    // to cover the whole area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::CrossCursor);
    // Files dropped on the drawing open.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFrameShape(QFrame::NoFrame);
    // A single shot with no delay fires once the event loop gets control again, so several
    // invalidate() calls in one handler lead to one redraw.
    redraw_timer_.setSingleShot(true);
    redraw_timer_.setInterval(0);
    connect(&redraw_timer_, &QTimer::timeout, this, &CMvView::redrawNow);
    tip_timer_.setInterval(kTipDelayMs);
    tip_timer_.setSingleShot(true);  // the tip shows once per resting cursor
    connect(&tip_timer_, &QTimer::timeout, this, [this] {
        if (esc_check_running()) {
            tip_timer_.start();  // not over a draw that is still running
            return;
        }
        if (view_services().snap_tip) {
            ClientDc dc(this);
            view_services().snap_tip(dc);
            viewport()->update();
        }
    });
    drag_timer_.setSingleShot(true);
    drag_timer_.setInterval(30);
    connect(&drag_timer_, &QTimer::timeout, this, &CMvView::dragRepeat);

    set_view_host(this);
    install_program();
    // The object snap's worker posts to this window and runs on its timers.
    install_autosnap();
    set_snap_post_target(this);
    set_snap_tip_off_fn([](Dc* dc) { view_host().snap_tip_off(dc); });
    // The timer's number is not used: whichever timer fires, the tick goes to hover_timer_tick
    // with an open context.
    snap_timers_ = std::make_unique<QtSnapTimers>([this](int) {
        ClientDc dc(this);
        hover_timer_tick(dc);
    });
    // The host is handed over as a plain pointer while the view keeps ownership, so the destructor
    // has to withdraw it before it frees snap_timers_.
    set_snap_timer_host(snap_timers_.get());
    view_startup_load();
    setupScrollBars();
}

// Takes back what the constructor registered. The timers stop first, the snap pointers are cleared
// before snap_timers_ is freed, and the view host goes last, so that the steps before it,
// view_shutdown() among them, still find one.
CMvView::~CMvView() {
    redraw_timer_.stop();
    tip_timer_.stop();
    drag_timer_.stop();
    layer_slice_redraw.Clear();
    // The worker must not post to a view that is gone.
    uninstall_autosnap();
    set_snap_post_target(nullptr);
    set_snap_timer_host(nullptr);
    snap_timers_.reset();
    idle_pick_hooks() = IdlePickHooks{};
    view_services().zoom_at_cursor = nullptr;
    view_shutdown();
    cmd_hooks().center_scroll = nullptr;
    set_view_host(nullptr);
}

// Gives the bars the ranges 0 to 4000 (4800 - 800) and 0 to 2667 (3200 - 533) and starts them at
// 2400 and 1600. ignore_scroll_ is on meanwhile, since setting a value makes Qt call
// scrollContentsBy(), which would otherwise pass it on as a scroll by the user.
void CMvView::setupScrollBars() {
    ignore_scroll_ = true;
    horizontalScrollBar()->setRange(0, kScrollTotalW - kScrollPageW);
    horizontalScrollBar()->setPageStep(kScrollPageW);
    horizontalScrollBar()->setSingleStep(kScrollLineW);
    verticalScrollBar()->setRange(0, kScrollTotalH - kScrollPageH);
    verticalScrollBar()->setPageStep(kScrollPageH);
    verticalScrollBar()->setSingleStep(kScrollLineH);
    horizontalScrollBar()->setValue(kScrollTotalW / 2);
    verticalScrollBar()->setValue(kScrollTotalH / 2);
    ignore_scroll_ = false;
}

// Called after the window is shown, when the viewport has a real size. Until initialized_ is set,
// applyResize() does no more than size the canvas and paintEvent does not start a redraw.
void CMvView::initialUpdate() {
    ensureCanvas();
    view_initial_update(viewport()->width(), viewport()->height());
    initialized_ = true;
    invalidate();
}

void CMvView::ensureCanvas() {
    // A viewport with no width or height still gets a canvas of at least 1 x 1, as a QImage of
    // size zero is null and cannot be painted on.
    const QSize s = viewport()->size().expandedTo(QSize(1, 1));
    if (canvas_.size() != s) {
        canvas_ = QImage(s, QImage::Format_RGB32);
        canvas_.fill(to_qcolor(bg_color));
        // A new canvas holds nothing but background. This marks the picture as outdated but starts
        // no timer; the redraw comes from the caller or the next paint.
        dirty_ = true;
    }
}

void CMvView::redrawNow() {
    // paintEvent may have done the redraw before the timer fires; then there is nothing left to
    // do.
    if (!dirty_) return;
    if (dc_depth_ > 0) {
        redraw_timer_.start();  // a call that draws is still running
        return;
    }
    // Cleared before the drawing starts, so that an invalidate() made while view_on_draw runs
    // still brings another redraw.
    dirty_ = false;
    ensureCanvas();
    canvas_.fill(to_qcolor(bg_color));
    layer_slice_redraw.Clear();
    ClientDc dc(this);
    view_on_draw(dc);
}

// Puts the bars back in the middle, at 2000 and 1333 with the ranges set above, without moving the
// picture: ignore_scroll_ stops scrollContentsBy() from passing the change on.
void CMvView::centerScroll() {
    ignore_scroll_ = true;
    for (QScrollBar* b : {horizontalScrollBar(), verticalScrollBar()})
        if (b->maximum() > b->minimum()) b->setValue((b->minimum() + b->maximum()) / 2);
    ignore_scroll_ = false;
}

// --- commands --------------------------------------------------------------------------------------

bool CMvView::OnCommand(int id) {
    // The context stays open for the whole command, so a redraw asked for by a branch below waits
    // until the command has returned. The order of the tests decides who gets an id; false means
    // that none of them took it.
    ClientDc dc(this);
    layer_slice_redraw.Finish(dc);
    // The menu-command handlers of the view come first.
    if (view_cmd_handle(id, dc)) return true;
    if (id == ID_DISPLAY_REDRAW) {
        // The cancel goes out while cur_cmd still names the running command; only then is it set
        // to 0.
        send_event(CMD_CANCEL, dc);
        unselect_all(&draw_list);
        cur_cmd = 0;
        invalidate();
        return true;
    }
    if (cmd_in(id, ID_VIEW_PAN_RIGHT, ID_VIEW_PAN_DOWN)) {
        const double r = cfg_scroll_ratio;
        const int w = static_cast<int>(viewport()->width() * r), h = static_cast<int>(viewport()->height() * r);
        // The tables are indexed by the distance from ID_VIEW_PAN_RIGHT, so the four pan ids must
        // be consecutive. With a viewport 1000 wide and a ratio of 0.25, the first id moves the
        // horizontal bar by +250 and the third by -250.
        const int dx[4] = {w, 0, -w, 0}, dy[4] = {0, h, 0, -h};
        scroll_by(dx[id - ID_VIEW_PAN_RIGHT], dy[id - ID_VIEW_PAN_RIGHT]);
        return true;
    }
    if (cmd_in(id, ID_DISPLAY_ZOOMIN, ID_DISPLAY_DISTANCE)) {
        run_view_command(id, dc);
        return true;
    }
    if (id == ID_FILE_PRINT || id == ID_FILE_PRINT_PREVIEW) {
        OnFilePrint(id == ID_FILE_PRINT_PREVIEW);
        return true;
    }
    if (id >= ID_MODE_FIRST && id <= ID_MODE_LAST) {
        on_mode_menu_command(id);
        return true;
    }
    if (cmd_in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) {
        // A snap choice means something only while a command is waiting and auto-snap is on.
        // Otherwise the id is dropped, yet still counts as handled. The choice is the distance
        // from ID_OSNAP_NONE, which itself gives 0.
        if (cur_cmd != 0 && autosnap_on) {
            snap_choice = id - ID_OSNAP_NONE;
            input_point(CMD_SNAP_CHOICE, dc);
        }
        return true;
    }
    if (is_font_making_cmd(id)) {
        // The old command is cancelled before cur_cmd changes; CMD_START is then dispatched with
        // the new id in place.
        send_event(CMD_CANCEL, dc);
        last_cmd = cur_cmd = id;
        cmd_dispatch(CMD_START, dc);
        return true;
    }
    if (cmd_info(id)) {
        // Choosing the command that is already running neither restarts nor cancels it.
        if (id == cur_cmd) return true;
        start_command(id, dc);
        // The drawing counts as modified as soon as the command starts, whether or not it goes on
        // to change anything; the three ids named here are left out.
        if (id != ID_FILE_PLOT && id != ID_DISPLAY_OBJECTLIST && id != ID_MFONT_NEWFONT) drawing_modified = 1;
        return true;
    }
    return false;
}

// Ends the running command, asks for the print options, then prints or previews. The command stays
// ended even when the options are cancelled.
void CMvView::OnFilePrint(bool preview) {
    {
        ClientDc dc(this);
        send_event(CMD_CANCEL, dc);
    }
    cur_cmd = 0;
    if (print_options(this) == -1) return;
    QPrinter printer(QPrinter::HighResolution);
    if (preview) {
        QPrintPreviewDialog dlg(&printer, this);
        // The preview asks for its pages anew when, for example, the paper is turned, and each
        // request draws the view again for the printer it is given.
        connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [](QPrinter* p) { print_on(p); });
        dlg.exec();
    } else {
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() == QDialog::Accepted) print_on(&printer);
    }
    // When the call comes through OnCommand(), the context opened there is still held, so the
    // redraw follows after the command has returned.
    invalidate();
}

// --- ViewHost ----------------------------------------------------------------------------------------

void CMvView::show_prompt(const char* big5) {
    if (frame_) frame_->setPromptText(big5);
}

void CMvView::show_coords(const char* big5) {
    if (frame_) frame_->setCoordText(big5);
}

// Queues the command and returns at once; it runs later from the event loop, through the frame if
// there is one. As the view is the receiver, a call still queued when the view is destroyed is
// dropped.
void CMvView::post_command(int id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (esc_check_running()) {
                // A long draw asks for ESC: the command waits until it ends.
                QTimer::singleShot(20, this, [this, id] { post_command(id); });
                return;
            }
            if (frame_)
                frame_->onCommand(id);
            else
                OnCommand(id);
        },
        Qt::QueuedConnection);
}

// The direct counterpart of post_command(): the command is run before this returns, even if a long
// draw is on.
void CMvView::send_command(int id) {
    if (frame_)
        frame_->onCommand(id);
    else
        OnCommand(id);
}

// Does not draw. The timer is restarted by a repeated call, so three calls in one handler end in
// one redrawNow().
void CMvView::invalidate() {
    dirty_ = true;
    redraw_timer_.start();
}

// Moves the bars; Qt then calls scrollContentsBy() for each bar that moved, and that scrolls the
// view. The bars stop at their limits: from 3990, a dx of 250 ends at 4000 and gives true, while
// the same call at 4000 gives false unless the other bar moved.
bool CMvView::scroll_by(int dx, int dy) {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const int oh = h->value(), ov = v->value();
    h->setValue(oh + dx);
    v->setValue(ov + dy);
    return h->value() != oh || v->value() != ov;
}

void CMvView::capture_mouse(bool on) {
    // The mouse is released only if the viewport holds it, so that a grab by another widget is not
    // disturbed.
    if (on)
        viewport()->grabMouse();
    else if (QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
}

void CMvView::set_hand_cursor(bool on) {
    hand_cursor_ = on;
    update_cursor();
}

void CMvView::update_cursor() {
    // The hand goes before cursor_kind. The cross set here is what remains for a kind of 3 or
    // above that finds the pan hand still showing, so the hand does not outlast the panning.
    Qt::CursorShape shape = Qt::CrossCursor;
    if (hand_cursor_)
        shape = Qt::OpenHandCursor;
    else if (cursor_kind == 0)
        shape = cfg_large_cursor ? Qt::BlankCursor : Qt::CrossCursor;
    else if (cursor_kind == 1)
        shape = Qt::PointingHandCursor;
    else if (cursor_kind == 2)
        shape = Qt::SizeAllCursor;
    else if (viewport()->cursor().shape() != Qt::OpenHandCursor)
        return;  // kinds 3 and above keep the cursor that is shown (not the pan hand)
    if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

void CMvView::take_focus() { setFocus(Qt::MouseFocusReason); }
bool CMvView::has_focus() const { return hasFocus(); }

// The position is relative to the viewport and can be negative or beyond the client size when the
// pointer is outside it.
POINT CMvView::cursor_pos() const {
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    return POINT{p.x(), p.y()};
}

void CMvView::set_cursor_pos(POINT p) {
    // Moving the pointer is only possible where the window system allows it.
    if (QGuiApplication::platformName() == "xcb") QCursor::setPos(viewport()->mapToGlobal(QPoint(p.x, p.y)));
}

// These give the size of the viewport, which can differ from that of canvas_ while a resize is
// being put off.
int CMvView::client_width() const { return viewport()->width(); }
int CMvView::client_height() const { return viewport()->height(); }

void CMvView::snap_tip_off(Dc* dc) {
    // Stopped even when no tip is showing, so that one still waiting for its delay does not appear
    // afterwards.
    tip_timer_.stop();
    if (!snap_tip_shown()) return;
    if (dc) {
        snap_tip_remove(dc);
    } else {
        // A caller without a context gets one just for the removal, as the tip is drawn into the
        // canvas.
        ClientDc own(this);
        snap_tip_remove(own);
    }
    viewport()->update();
}
// Starting again restarts the delay, so the tip comes 200 ms after the last call.
void CMvView::start_tip_timer() { tip_timer_.start(); }

// Qt keeps override cursors on a stack, so each call with true needs one with false to bring the
// normal cursor back.
void CMvView::set_wait_cursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CMvView::send_view_event(int event) {
    {
        ClientDc dc(this);
        on_view_cmd_event(event, dc);
    }
    // If an outer context is open, the end of the inner one queues no repaint, so it is asked for
    // here.
    viewport()->update();
}

// --- Qt events ------------------------------------------------------------------------------------------

// --- dropped files ------------------------------------------------------------------------------

namespace {

// Collects the paths of dropped local files, in the order given and as UTF-8. Other URLs are
// skipped: a file and a web link dropped together give one path. Missing data or data without URLs
// gives an empty list.
std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty()) paths.push_back(u.toLocalFile().toStdString());
    return paths;
}

}  // namespace

// Entering, moving and dropping all use this test, so the cursor shown during a drag agrees with
// what the drop will do.
bool CMvView::acceptsDrag(const QMimeData* data) { return !local_files(data).empty(); }

void CMvView::dropFiles(const QMimeData* data) {
    std::vector<std::string> paths = local_files(data);
    if (paths.empty()) return;
    // The files are opened from the event loop, after the drop event is over. The paths are copied
    // beforehand because the mime data belongs to the event and may be gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, paths = std::move(paths)] {
            ClientDc dc(this);
            view_drop_files(paths, dc);
            if (frame_) frame_->updatePanes();
        },
        Qt::QueuedConnection);
}

void CMvView::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptsDrag(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CMvView::dragMoveEvent(QDragMoveEvent* e) {
    if (acceptsDrag(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CMvView::dropEvent(QDropEvent* e) {
    if (!acceptsDrag(e->mimeData())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    dropFiles(e->mimeData());
}

bool CMvView::event(QEvent* e) {
    if (e->type() == snap_mark_event_type()) {
        // The auto-snap worker has a new mark.
        ClientDc dc(this);
        hover_timer_arm(dc);
        return true;
    }
    const bool r = QAbstractScrollArea::event(e);
    // A key may have switched snap, grid or ortho, or moved the command on:
    // the status panes show it at once.
    if (e->type() == QEvent::KeyPress && frame_) frame_->updatePanes();
    return r;
}

void CMvView::paintEvent(QPaintEvent*) {
    // A new size (a bar hidden or shown) can be painted before the redraw
    // timer runs: the picture is finished first, so that the window never
    // shows an empty or outdated canvas.
    if (canvas_.size() != viewport()->size() && dc_depth_ == 0 && !esc_check_running()) applyResize();
    // The end of redrawNow()'s context queues one more paint. By then dirty_ is off, so that paint
    // merely copies the canvas and the cycle ends.
    if (dirty_ && initialized_ && dc_depth_ == 0 && !esc_check_running()) redrawNow();
    QPainter p(viewport());
    p.drawImage(0, 0, canvas_);
    // Outside the canvas (only while a draw that is still running keeps the
    // old size) the background colour shows, never the window's grey.
    const QRect rest = QRegion(viewport()->rect()).subtracted(QRegion(canvas_.rect())).boundingRect();
    if (!rest.isEmpty()) p.fillRect(rest, to_qcolor(bg_color));
}

void CMvView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    applyResize();
}

void CMvView::applyResize() {
    if (esc_check_running()) {
        // A long draw is painting into the canvas: it is replaced later.
        QTimer::singleShot(20, this, &CMvView::applyResize);
        return;
    }
    // A command that holds the view's device context (one waiting in a
    // dialog of its own) draws into the canvas when it goes on: the canvas
    // stays until that context ends, whose end repaints the view, and the
    // paint takes the new size.
    if (dc_depth_ > 0) return;
    // The canvas takes the new size first, view_on_size() then works with that size, and the full
    // redraw is queued last.
    ensureCanvas();
    if (!initialized_) return;
    {
        ClientDc dc(this);
        layer_slice_redraw.Finish(dc);
        view_on_size(viewport()->width(), viewport()->height(), dc);
    }
    invalidate();
}

// Packs buttons and modifiers into MK_ bits: left button with Shift gives MK_LBUTTON | MK_SHIFT.
// Alt and extra buttons have no bit here and are left out.
int CMvView::mouseFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) const {
    int f = 0;
    if (b & Qt::LeftButton) f |= MK_LBUTTON;
    if (b & Qt::RightButton) f |= MK_RBUTTON;
    if (b & Qt::MiddleButton) f |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) f |= MK_SHIFT;
    if (m & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

void CMvView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const int flags = mouseFlags(e->buttons(), e->modifiers());
    ClientDc dc(this);
    layer_slice_redraw.Finish(dc);
    switch (e->button()) {
    case Qt::LeftButton:
        view_on_lbutton_down(p.x(), p.y(), flags, dc);
        break;
    case Qt::RightButton:
        view_on_rbutton_down(p.x(), p.y(), flags, dc);
        break;
    case Qt::MiddleButton:
        view_on_mbutton_down(p.x(), p.y(), flags, dc);
        break;
    default:
        break;
    }
    e->accept();
    if (frame_) frame_->updatePanes();
}

// A second press in quick succession is a press like any other.
void CMvView::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// Left and right buttons act on the press alone; only the middle button has something to do on
// release.
void CMvView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        const QPoint p = e->position().toPoint();
        ClientDc dc(this);
        view_on_mbutton_up(p.x(), p.y(), dc);
    }
    e->accept();
}

void CMvView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    {
        ClientDc dc(this);
        layer_slice_redraw.Finish(dc);
        view_on_mouse_move(p.x(), p.y(), mouseFlags(e->buttons(), e->modifiers()), dc);
    }
    // While part of the drag image is still undrawn, each move restarts the 30 ms timer, so
    // dragRepeat() runs once the cursor has come to rest. The position is kept for the comparison
    // made there.
    if (drag_list.no > 0 && drag_next) {
        drag_pos_ = p;
        drag_timer_.start();
    }
    e->accept();
}

// While the cursor rests, the command draws more of its drag image.
void CMvView::dragRepeat() {
    const QPoint now = viewport()->mapFromGlobal(QCursor::pos());
    // On xcb, a pointer that is no longer where the last move left it is not resting, so nothing
    // more is drawn now. Elsewhere the position is not compared.
    if (QGuiApplication::platformName() == "xcb" && now != drag_pos_) return;
    ClientDc dc(this);
    while (drag_list.no > 0 && drag_next && drag_drawn < drag_list.no) {
        // A CMD_REPEAT that draws nothing more would make this loop endless: with 40 of 100 drawn
        // before and after the call, the loop stops.
        const int before = drag_drawn;
        send_event(CMD_REPEAT, dc);
        if (drag_drawn == before) break;
    }
}

void CMvView::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    // A purely sideways wheel movement has no vertical part and is not passed on.
    if (delta == 0) return;
    const QPoint p = e->position().toPoint();
    ClientDc dc(this);
    layer_slice_redraw.Finish(dc);
    view_on_wheel(p.x(), p.y(), delta, dc);
    e->accept();
}

// Text an input method commits reaches the view as typed characters, in
// the system's code page (GB2312 in GB mode, else Big5).
void CMvView::inputMethodEvent(QInputMethodEvent* e) {
    const QString text = e->commitString();
    // While the user is still composing, the event carries no committed text, and nothing is
    // typed.
    if (!text.isEmpty()) {
        ClientDc dc(this);
        for (char ch : ttf_utf8_to_ansi(text.toStdString())) {
            // A two-byte character arrives as two calls, lead byte first. The cast matters where
            // char is signed: the byte 0xA4 has to be 164, not a negative number.
            const unsigned c = static_cast<unsigned char>(ch);
            if (c >= 32) view_on_char(c, dc);
        }
    }
    e->accept();
}

void CMvView::keyPressEvent(QKeyEvent* e) {
    ClientDc dc(this);
    layer_slice_redraw.Finish(dc);
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int vk = vk_of(e->key());
    // Digits count as keys only for the slot-store mode.
    if (vk && (vk >= VK_LEFT || slot_store_mode)) {
        // A key that view_on_key_down() does not take goes on to the switch below and can still
        // arrive as a character.
        if (view_on_key_down(vk, ctrl, dc)) {
            e->accept();
            return;
        }
    } else if (slot_store_mode) {
        // In slot-store mode a key without a virtual key code is passed on as the low 16 bits of
        // Qt's code, so A stays 0x41. It is used up here and types nothing.
        view_on_key_down(e->key() & 0xFFFF, ctrl, dc);
        e->accept();
        return;
    }
    // These four keys are sent as control codes by hand, because the default branch drops all
    // codes below 32.
    switch (e->key()) {
    case Qt::Key_Backspace:
        view_on_char(8, dc);
        break;
    case Qt::Key_Tab:
        view_on_char(9, dc);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        view_on_char(13, dc);
        break;
    case Qt::Key_Escape:
        view_on_char(27, dc);
        break;
    default: {
        const QString text = e->text();
        if (text.isEmpty()) break;
        // Codes of the system's code page: GB2312 in GB mode, else Big5.
        const std::string bytes = gb_big5_switch.IsOn() ? ttf_utf8_to_ansi(text.toStdString()) : big5_of(text);
        for (char ch : bytes) {
            const unsigned c = static_cast<unsigned char>(ch);
            if (c < 32) continue;  // control characters of Ctrl combinations
            view_on_char(c, dc);
        }
        break;
    }
    }
    e->accept();
}

// Refusing to move the focus lets Tab reach keyPressEvent(), where it becomes character 9.
bool CMvView::focusNextPrevChild(bool) { return false; }

// Climbs from the widget through its parents, so a dialog whose parent is the frame counts as
// well. A null widget, as when another program has the focus, gives false.
bool CMvView::isOwnWindow(QWidget* w) const {
    for (; w; w = w->parentWidget())
        if (w == frame_) return true;
    return false;
}

void CMvView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    ClientDc dc(this);
    view_on_set_focus(dc);
}

void CMvView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    ClientDc dc(this);
    // Tells the view whether the focus stays within the program: it went to a widget under the
    // frame, or a popup such as a menu took it.
    view_on_kill_focus(isOwnWindow(QApplication::focusWidget()) || e->reason() == Qt::PopupFocusReason, dc);
}

// Accepted so that it does not travel on to the parent widget; the right button has already been
// handled as a press.
void CMvView::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

// Reached whenever a bar changes, by the user or by scroll_by(). A bar going from 2000 to 2250
// comes in as dx = -250 and is passed on as +250.
void CMvView::scrollContentsBy(int dx, int dy) {
    if (ignore_scroll_) return;
    ClientDc dc(this);
    layer_slice_redraw.Finish(dc);
    // Qt gives the movement of the contents; the view window moves the other way.
    view_on_scrolled(-dx, -dy, dc);
}
