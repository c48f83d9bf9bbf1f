// Drives interactive commands the way the view does: starts a command by its
// id and feeds it clicks and mouse moves (at device points, or at world
// points through the view mapping), typed text, Enter, ESC, the right button
// and repaints, with a device context on an offscreen canvas.  Characters,
// Enter and ESC go through the view's own prompt line (view_on_char), the
// clicks and the right button through the view's mouse handlers; the driver
// is the view host while it lives and records the prompt line it is shown.
// Tests then read draw_list, cut_list, the prompts shown and the captured
// message boxes.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/viewhost.h"

struct EHEAD;
struct CUTHEAD;
struct MsgCapture;

class CmdDriver : private ViewHost {
public:
    explicit CmdDriver(int width = 800, int height = 600);
    ~CmdDriver();
    CmdDriver(const CmdDriver&) = delete;
    CmdDriver& operator=(const CmdDriver&) = delete;

    Dc* dc() { return &dc_; }
    QImage& canvas() { return canvas_; }

    // start_command (the menu road); -1 when the command has no handler.
    int start(int id);
    // A view command on top of the running command (zoom, inquiry).
    int view_command(int id);
    // A left click / a mouse move at a device point or a world point.
    void click_dev(int x, int y);
    void click(double x, double y);
    void move_dev(int x, int y);
    void move(double x, double y);
    // Characters typed on the prompt line (Big5 bytes; 8 is Backspace), as
    // the view takes them: a prompt that accepts no typed input ignores them.
    void type(const std::string& big5);
    // Enter: while a command runs the typed part goes to typed_text and the
    // command gets CMD_ENTER; while idle the last command restarts.
    void enter();
    void enter(const std::string& big5) {
        type(big5);
        enter();
    }
    // ESC (CMD_BREAK for the polyline command).
    void esc();
    // The right button: 519 while a command runs, else the repeat of the last
    // command.
    void right_button();
    // A repaint of the view: a command resumed after a view command gets
    // CMD_REPAINT.
    void repaint();
    // Any event through send_event.
    int send(int event);

    // The prompt line as last shown, and every line shown (Big5; each typed
    // character shows the line again).  typed(): the typed part of the line.
    const std::string& prompt() const { return line_; }
    const std::vector<std::string>& prompts() const { return prompts_; }
    std::string typed() const;

    static EHEAD& drawing();
    static CUTHEAD& cuts();
    static MsgCapture& messages();

private:
    void show_prompt(const char* big5) override;
    // Events of modeless dialogs go to the running command with the driver's
    // device context.
    void send_view_event(int event) override;

    QImage canvas_;
    Dc dc_;
    std::string line_;
    std::vector<std::string> prompts_;
};

// The view's device area as the driver's canvas (800 x 600, edges one
// pixel out) showing the world box (x0, y0)-(x1, y1), so that world points
// map to the clicks the tests make.
void set_test_view(double x0, double y0, double x1, double y1);
