/*
 * Asks a question in a modal message box and turns the button pressed into a small code. The
 * public functions differ in the button set and in which two ids ask_box counts as first and
 * second.
 */
#include "view/confirm.h"

#include "core/messages.h"
#include "platform/msgbox.h"

// --- confirmation boxes ----------------------------------------------------

namespace {

int ask_box(const char* caption, const char* text, int kind, int buttons, int first_id, int second_id) {
    beep_error();
    MsgBoxRequest r;
    r.title = caption ? caption : "";
    r.text = text ? text : "";
    r.icon = MB_ICON_QUESTION;
    r.buttons = buttons;
    r.modal_task = true;
    // Values of kind other than 2 leave the first button as default.
    r.default_button = kind == 2 ? 2 : 1;
    const int answer = show_msg_box(r);
    if (answer == first_id) return 1;
    if (answer == second_id) return 2;
    return -1;
}

}  // namespace

int ask_yes_no_cancel(const char* caption, const char* text, int kind) {
    return ask_box(caption, text, kind, MB_YESNOCANCEL_, ID_YES, ID_NO);
}

int ask_yes_no(const char* caption, const char* text, int kind) {
    return ask_box(caption, text, kind, MB_YESNO_, ID_YES, ID_NO);
}

int ask_ok_cancel(const char* caption, const char* text, int kind) {
    return ask_box(caption, text, kind, MB_OKCANCEL_, ID_OK, ID_CANCEL);
}

int ask_no_cancel(const char* caption, const char* text) {
    // ask_box reports No as 1 here because it is the first button; it becomes 2, and Cancel's 2
    // becomes -1.
    return ask_box(caption, text, 2, MB_NOCANCEL_, ID_NO, ID_CANCEL) == 1 ? 2 : -1;
}
