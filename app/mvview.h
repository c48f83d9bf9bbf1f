// CMvView: the view window.  A scroll area that owns a persistent canvas
// image; every drawing (the repaint, commands, rubber bands) goes into the
// canvas through a device context, and the paint event only shows the
// canvas.  Mouse, keyboard (as Big5 bytes), wheel, focus, size and scroll
// events become the calls of viewlogic.h, which turn them into events for
// the running command.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>
#include <memory>

#include "app/viewlogic.h"

class CMainFrame;
class QMimeData;
class Dc;
class QtSnapTimers;

class CMvView : public QAbstractScrollArea, public ViewHost {
    Q_OBJECT
public:
    // The first half of the start-up runs here (settings, tool table ...).
    explicit CMvView(CMainFrame* frame, QWidget* parent = nullptr);
    // Writes the environment file and frees the drawing.
    ~CMvView() override;

    // The second half of the start-up, once the window has its size.
    void initialUpdate();
    bool initialized() const { return initialized_; }
    QImage& canvas() { return canvas_; }
    // Repaints the canvas now when it is out of date.
    void redrawNow();
    bool redrawPending() const { return dirty_; }

    // The view's command handler: commands started from menus and buttons,
    // view commands, panning, printing.  True when the id was handled.
    bool OnCommand(int id);
    // Printing (57607) and print preview (57609).
    void OnFilePrint(bool preview);

    // A device context on the canvas for the duration of a call; nested
    // uses share one.
    class ClientDc {
    public:
        explicit ClientDc(CMvView* v);
        ~ClientDc();
        ClientDc(const ClientDc&) = delete;
        ClientDc& operator=(const ClientDc&) = delete;
        Dc* get() const;
        operator Dc*() const { return get(); }

    private:
        CMvView* v_;
    };

    // ViewHost.
    void show_prompt(const char* big5) override;
    void show_coords(const char* big5) override;
    void post_command(int id) override;
    void send_command(int id) override;
    void invalidate() override;
    bool scroll_by(int dx, int dy) override;
    void capture_mouse(bool on) override;
    void set_hand_cursor(bool on) override;
    void update_cursor() override;
    void take_focus() override;
    bool has_focus() const override;
    POINT cursor_pos() const override;
    void set_cursor_pos(POINT p) override;
    int client_width() const override;
    int client_height() const override;
    void snap_tip_off(Dc* dc) override;
    void start_tip_timer() override;
    void set_wait_cursor(bool on) override;
    void send_view_event(int event) override;

    // Centres the scroll bars without moving the drawing (zoom all/extents).
    void centerScroll();

    // Files dragged over the view or the frame: whether they can be
    // dropped (local files), and the drop itself.  The first file opens as
    // the Open command opens it, once the drop is over (the close question
    // may run a dialog of its own).
    static bool acceptsDrag(const QMimeData* data);
    void dropFiles(const QMimeData* data);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void setupScrollBars();
    void ensureCanvas();
    // The canvas and the mapping follow the viewport's size.
    void applyResize();
    void dragRepeat();
    int mouseFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) const;
    bool isOwnWindow(QWidget* w) const;

    CMainFrame* frame_;
    QImage canvas_;
    std::unique_ptr<Dc> dc_;
    std::unique_ptr<QtSnapTimers> snap_timers_;
    int dc_depth_ = 0;
    bool dirty_ = true;
    bool initialized_ = false;
    bool ignore_scroll_ = false;
    bool hand_cursor_ = false;
    QTimer redraw_timer_;
    QTimer tip_timer_;
    QTimer drag_timer_;
    QPoint drag_pos_;
};
