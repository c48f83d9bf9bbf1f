// Message boxes and the error beep behind one service.  The program shows
// them with Qt; tests capture them.  Texts are Big5 bytes.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

enum MsgIcon { MB_ICON_ERROR = 0x10, MB_ICON_QUESTION = 0x20, MB_ICON_WARNING = 0x30, MB_ICON_INFO = 0x40 };
// MB_NOCANCEL_ is ours: a Yes/No/Cancel question whose Yes cannot be
// carried out (saving before closing while no save command exists) offers
// No and Cancel only.
enum MsgButtons {
    MB_OK_ = 0,
    MB_OKCANCEL_ = 1,
    MB_ABORTRETRYIGNORE_ = 2,
    MB_YESNOCANCEL_ = 3,
    MB_YESNO_ = 4,
    MB_RETRYCANCEL_ = 5,
    MB_NOCANCEL_ = 0x100
};
enum MsgResult { ID_OK = 1, ID_CANCEL = 2, ID_ABORT = 3, ID_RETRY = 4, ID_IGNORE = 5, ID_YES = 6, ID_NO = 7 };

struct MsgBoxRequest {
    std::string title;  // empty for a box without title
    std::string text;
    int icon = MB_ICON_ERROR;
    int buttons = MB_OK_;
    bool modal_task = false;  // task-modal in the original; shown application-modal here
    int default_button = 1;   // 1-based position of the default button
};

// Shows a box and returns the button pressed (ID_OK ...).  Any thread may
// ask: the program shows the box on the user-interface thread.
int show_msg_box(const MsgBoxRequest& req);
// The error beep: a tone of the given frequency and length.
void platform_beep(int hz, int ms);

using MsgBoxHandler = std::function<int(const MsgBoxRequest&)>;
using BeepHandler = std::function<void(int hz, int ms)>;
// Installs the handlers; an empty handler restores the default (stderr).
void set_msg_box_handler(MsgBoxHandler h);
void set_beep_handler(BeepHandler h);

// Capture sink for tests: every box and beep is recorded; boxes answer from
// a queue of results (ID_OK when empty).
struct CapturedBeep {
    int hz;
    int ms;
};
struct MsgCapture {
    std::vector<MsgBoxRequest> boxes;
    std::vector<CapturedBeep> beeps;
    std::deque<int> answers;
    void clear() {
        boxes.clear();
        beeps.clear();
        answers.clear();
    }
};
MsgCapture& msg_capture();
void install_msg_capture();
