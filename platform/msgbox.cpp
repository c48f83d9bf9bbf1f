/*
 * Routes message boxes and beeps to replaceable handlers; with none set, a box goes to stderr as
 * UTF-8 and a beep does nothing.
 */
#include "platform/msgbox.h"

#include <cstdio>

#include "platform/encoding.h"

namespace {

// Built on first call, so a handler can be set even during static initialisation.
MsgBoxHandler& box_handler() {
    static MsgBoxHandler h;
    return h;
}
BeepHandler& beep_handler() {
    static BeepHandler h;
    return h;
}

}  // namespace

int show_msg_box(const MsgBoxRequest& req) {
    if (box_handler()) return box_handler()(req);
    std::fprintf(stderr, "[%s] %s\n", big5_to_utf8(req.title).c_str(), big5_to_utf8(req.text).c_str());
    // Nobody can choose here, so any box offering more than OK counts as cancelled.
    return req.buttons == MB_OK_ ? ID_OK : ID_CANCEL;
}

void platform_beep(int hz, int ms) {
    if (beep_handler()) beep_handler()(hz, ms);
}

void set_msg_box_handler(MsgBoxHandler h) { box_handler() = std::move(h); }
void set_beep_handler(BeepHandler h) { beep_handler() = std::move(h); }

MsgCapture& msg_capture() {
    static MsgCapture c;
    return c;
}

void install_msg_capture() {
    set_msg_box_handler([](const MsgBoxRequest& r) {
        auto& c = msg_capture();
        c.boxes.push_back(r);
        // With one answer queued, the second box gets ID_OK whatever its buttons.
        if (c.answers.empty()) return static_cast<int>(ID_OK);
        int a = c.answers.front();
        c.answers.pop_front();
        return a;
    });
    set_beep_handler([](int hz, int ms) { msg_capture().beeps.push_back({hz, ms}); });
}
