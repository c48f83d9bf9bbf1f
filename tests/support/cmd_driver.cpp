/*
 * Feeds test input into the view's own handlers and keeps the prompt lines that come back. World
 * points are first mapped to device points, and every call passes on the same canvas context. The
 * command state is global, shared with the view code, so drivers are not independent of each
 * other.
 */
#include "tests/support/cmd_driver.h"

#include "core/entity.h"
#include "core/messages.h"
#include "platform/msgbox.h"
#include "toolpath/cutpath.h"
#include "view/keys.h"
#include "view/mapping.h"
#include "view/promptline.h"
#include "view/viewinput.h"

CmdDriver::CmdDriver(int width, int height)
    : canvas_(width, height, QImage::Format_RGB32), dc_(&canvas_, Dc::Canvas) {
    canvas_.fill(Qt::white);
    set_view_host(this);
    install_prompt_line();
}

CmdDriver::~CmdDriver() {
    // A driver made later may have become the host; it must not be unset here.
    if (&view_host() == this) set_view_host(nullptr);
}

void CmdDriver::show_prompt(const char* big5) {
    line_ = big5 ? big5 : "";
    prompts_.push_back(line_);
}

// The typed text is the last typed_len bytes of the line.
std::string CmdDriver::typed() const { return std::string(prompt_line + line_len - typed_len, typed_len); }

int CmdDriver::start(int id) { return start_command(id, &dc_); }

int CmdDriver::view_command(int id) { return run_view_command(id, &dc_); }

void CmdDriver::click_dev(int x, int y) { view_on_lbutton_down(x, y, MK_LBUTTON, &dc_); }

void CmdDriver::click(double x, double y) { click_dev(world_to_dev_x(x), world_to_dev_y(y)); }

void CmdDriver::move_dev(int x, int y) {
    // Stored even when no event is sent, because right_button clicks at this position.
    cursor_dev_x = x;
    cursor_dev_y = y;
    if (cmd_suspended != SUSPEND_ENDED) send_event(CMD_MOVE, &dc_);
}

void CmdDriver::move(double x, double y) { move_dev(world_to_dev_x(x), world_to_dev_y(y)); }

void CmdDriver::type(const std::string& big5) {
    // Big5 lead bytes are above 127 and would turn negative where char is signed.
    for (char ch : big5) view_on_char(static_cast<unsigned char>(ch), &dc_);
}

void CmdDriver::enter() { view_on_char(VK_RETURN, &dc_); }

void CmdDriver::esc() { view_on_char(VK_ESCAPE, &dc_); }

void CmdDriver::right_button() { view_on_rbutton_down(cursor_dev_x, cursor_dev_y, MK_RBUTTON, &dc_); }

void CmdDriver::repaint() {
    if (cmd_suspended != 0) {
        // Cleared first, so a second repaint sends nothing unless the command is suspended again.
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, &dc_);
    }
}

void CmdDriver::send_view_event(int event) { on_view_cmd_event(event, &dc_); }

int CmdDriver::send(int event) { return send_event(event, &dc_); }

EHEAD& CmdDriver::drawing() { return draw_list; }
CUTHEAD& CmdDriver::cuts() { return cut_list; }
MsgCapture& CmdDriver::messages() { return msg_capture(); }

void set_test_view(double x0, double y0, double x1, double y1) {
    // Edges -1 to 801 and -1 to 601 span 802 by 602; the bottom edge is dev_org_y.
    dev_org_x = -1;
    dev_top_y = -1;
    dev_right_x = 801;
    dev_org_y = 601;
    view_dev_w = 802;
    view_dev_h = 602;
    set_view_window(x0, y0, x1, y1);
}
