#include "tests/support/cmd_driver.h"

#include <cstdio>

#include "core/entity.h"
#include "core/messages.h"
#include "platform/msgbox.h"
#include "toolpath/cutpath.h"
#include "view/mapping.h"

namespace {
CmdDriver* g_active;
constexpr int kMaxLine = 159;  // the prompt line's limit
constexpr int ID_DRAW_PLINE = 33108;
}  // namespace

CmdDriver::CmdDriver(int width, int height)
    : canvas_(width, height, QImage::Format_RGB32), dc_(&canvas_, Dc::Canvas) {
    canvas_.fill(Qt::white);
    g_active = this;
    set_prompt_sink(&CmdDriver::prompt_sink);
}

CmdDriver::~CmdDriver() {
    if (g_active == this) {
        g_active = nullptr;
        set_prompt_sink(nullptr);
    }
}

void CmdDriver::prompt_sink(const char* text, bool append) {
    if (!g_active) return;
    std::string t = text ? text : "";
    if (append)
        g_active->line_ += " " + t;
    else
        g_active->line_ = t;
    g_active->typed_.clear();
    g_active->prompts_.push_back(g_active->line_);
}

int CmdDriver::start(int id) { return start_command(id, &dc_); }

int CmdDriver::view_command(int id) { return run_view_command(id, &dc_); }

void CmdDriver::click_dev(int x, int y) {
    cursor_dev_x = x;
    cursor_dev_y = y;
    send_event(WM_LBUTTONDOWN, &dc_);
}

void CmdDriver::click(double x, double y) { click_dev(world_to_dev_x(x), world_to_dev_y(y)); }

void CmdDriver::move_dev(int x, int y) {
    cursor_dev_x = x;
    cursor_dev_y = y;
    if (cmd_suspended != SUSPEND_ENDED) send_event(CMD_MOVE, &dc_);
}

void CmdDriver::move(double x, double y) { move_dev(world_to_dev_x(x), world_to_dev_y(y)); }

void CmdDriver::type(const std::string& big5) {
    for (char ch : big5) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 8) {
            if (!typed_.empty()) {
                // A two-byte character goes as a whole.
                size_t n = typed_.size() >= 2 && static_cast<unsigned char>(typed_[typed_.size() - 2]) > 160 ? 2 : 1;
                typed_.resize(typed_.size() - n);
                line_.resize(line_.size() - n);
            }
            continue;
        }
        if (static_cast<int>(line_.size()) >= kMaxLine) {
            beep_error();
            continue;
        }
        line_ += ch;
        typed_ += ch;
        typed_char = c;
        cmd_dispatch(WM_CHAR, &dc_);
    }
}

void CmdDriver::enter() {
    if (cur_cmd == 0) {
        typed_.clear();
        repeat_last_command_direct(&dc_);
        return;
    }
    std::snprintf(typed_text, sizeof typed_text, "%s", typed_.c_str());
    line_.resize(line_.size() - typed_.size());
    typed_.clear();
    send_event(CMD_ENTER, &dc_);
}

void CmdDriver::esc() { send_event(cur_cmd == ID_DRAW_PLINE ? CMD_BREAK : CMD_ESC, &dc_); }

void CmdDriver::right_button() {
    if (cur_cmd != 0)
        send_event(WM_MBUTTONDOWN, &dc_);
    else
        repeat_last_command(&dc_);
}

void CmdDriver::repaint() {
    if (cmd_suspended != 0) {
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, &dc_);
    }
}

int CmdDriver::send(int event) { return send_event(event, &dc_); }

EHEAD& CmdDriver::drawing() { return draw_list; }
CUTHEAD& CmdDriver::cuts() { return cut_list; }
MsgCapture& CmdDriver::messages() { return msg_capture(); }
