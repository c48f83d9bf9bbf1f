/*
 * Keeps one byte buffer holding a command's prompt followed by what the operator has typed, and
 * routes each incoming character to that buffer, to the running command, or to both. The typed
 * part is the last typed_len bytes of the first line_len, so both counters must change together.
 * Setting or clearing a prompt resets them and redraws through the view host. Outside text entry,
 * Enter moves the typed part to typed_text before sending the event; in text entry the buffer is
 * bypassed and characters go out as typed_char.
 */
#include "view/promptline.h"

#include <cstring>

#include "core/messages.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/keys.h"
#include "view/viewhost.h"

char prompt_line[PROMPT_LINE_SIZE];
int line_len;
int typed_len;
int prompt_kind;
int text_entry_mode;
int dbcs_lead;

namespace {

// Resets the state only: nothing is redrawn, and typed_text is left alone.
void reset_prompt_line() {
    std::memset(prompt_line, 0, sizeof prompt_line);
    line_len = typed_len = prompt_kind = 0;
    text_entry_mode = dbcs_lead = 0;
}
const bool registered_ = register_reset(&reset_prompt_line);

void prompt_sink(const char* text, bool append) {
    if (append) {
        // Through the view's own append: a transient note after the line.
        const char* t = text ? text : "";
        // Writes past line_len without advancing it, so the note is shown once and the next typed
        // byte overwrites it.
        int pos = line_len;
        if (pos < PROMPT_LINE_MAX) {
            prompt_line[pos++] = ' ';
            int n = static_cast<int>(std::strlen(t));
            if (pos + n > PROMPT_LINE_MAX) n = PROMPT_LINE_MAX - pos;
            std::memcpy(prompt_line + pos, t, static_cast<size_t>(n));
            prompt_line[pos + n] = '\0';
        }
        // Whatever was typed before the note now counts as prompt: Backspace cannot remove it and
        // Enter does not hand it over.
        typed_len = 0;
        show_prompt_line(prompt_line);
        // Cuts the note off again after it has been shown.
        prompt_line[line_len] = '\0';
        return;
    }
    set_prompt_ex(text, 1);
}

void hook_clear_prompt() { clear_prompt(); }

}  // namespace

// --- the prompt line -----------------------------------------------------------------

void show_prompt_line(const char* text) { view_host().show_prompt(text ? text : ""); }

void set_prompt_ex(const char* text, int kind) {
    const char* t = text ? text : "";
    size_t n = std::strlen(t);
    if (n > PROMPT_LINE_MAX) n = PROMPT_LINE_MAX;
    std::memcpy(prompt_line, t, n);
    prompt_line[n] = '\0';
    line_len = static_cast<int>(n);
    typed_len = 0;
    prompt_kind = kind;
    show_prompt_line(prompt_line);
    typed_text[0] = '\0';
}

void set_prompt_cs(int string_id) { set_prompt_ex(load_str(string_id), 1); }

// Leaves prompt_kind 0, so outside text entry printable characters and Backspace are ignored until
// a new prompt is set.
void clear_prompt() {
    typed_len = 0;
    line_len = 0;
    prompt_line[0] = '\0';
    prompt_kind = 0;
    show_prompt_line(prompt_line);
    typed_text[0] = '\0';
}

void append_prompt_cs(int string_id) { prompt_sink(load_str(string_id), true); }

// Walks from the start because a trail byte may look like a lead byte or like ASCII. Bytes A4 40
// 41 step 2 then 1, giving 1; A4 40 alone gives 2. A lead byte with nothing after it counts as 1.
int last_char_size(const char* text, int len) {
    if (!text || len <= 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0, size = 0;
    while (i < len) {
        size = (s[i] > 160 && i + 1 < len) ? 2 : 1;
        i += size;
    }
    return size;
}

int last_char_size(const char* text) { return text ? last_char_size(text, static_cast<int>(std::strlen(text))) : 0; }

void install_prompt_line() {
    set_prompt_sink(&prompt_sink);
    cmd_hooks().clear_prompt = &hook_clear_prompt;
}

// --- characters ------------------------------------------------------------------------

void view_on_char(unsigned c, Dc* dc) {
    c &= 0xFF;
    switch (c) {
    case 8:
        if (text_entry_mode) {
            typed_char = 8;
            cmd_dispatch(WM_CHAR, dc);
            return;
        }
        if (prompt_kind == 0) return;
        if (typed_len > 0) {
            // With a 3-byte prompt and 2 typed bytes, line_len is 5 and the scan starts at offset
            // 3, so it never reaches into the prompt.
            const int n = last_char_size(prompt_line + line_len - typed_len, typed_len);
            typed_len -= n;
            line_len -= n;
            prompt_line[line_len] = '\0';
            show_prompt_line(prompt_line);
        }
        return;
    case 9:
        return;
    case 13:
        if (text_entry_mode) {
            typed_char = 13;
            cmd_dispatch(WM_CHAR, dc);
            return;
        }
        if (cur_cmd == 0) {
            if (last_cmd != 0) repeat_last_command_direct(dc);
            return;
        }
        if (prompt_kind != 0) {
            std::memcpy(typed_text, prompt_line + line_len - typed_len, static_cast<size_t>(typed_len));
            typed_text[typed_len] = '\0';
            // The line is emptied before the event goes out, so a prompt the command sets in
            // response stays.
            typed_len = 0;
            line_len = 0;
            prompt_line[0] = '\0';
            show_prompt_line(prompt_line);
        }
        send_event(CMD_ENTER, dc);
        return;
    case 27:
        if (!text_entry_mode || cur_cmd == ID_MFONT_CHP || cur_cmd == ID_MFONT_ENP || cur_cmd == ID_MFONT_KERN ||
            cur_cmd == ID_MFONT_CHP_SINGLE || cur_cmd == ID_MFONT_ENP_SINGLE) {
            send_event(cur_cmd == ID_DRAW_PLINE ? CMD_BREAK : CMD_ESC, dc);
        } else {
            typed_char = 27;
            cmd_dispatch(WM_CHAR, dc);
        }
        return;
    default:
        break;
    }
    if (text_entry_mode) {
        // The first high byte waits for its partner: A4 then 40 reaches the command as one
        // typed_char, 0xA440.
        if (c >= 0x80 && dbcs_lead == 0) {
            dbcs_lead = static_cast<int>(c);
            return;
        }
        if (dbcs_lead != 0) {
            typed_char = dbcs_lead * 256 + static_cast<int>(c);
            dbcs_lead = 0;
        } else {
            typed_char = static_cast<int>(c);
        }
        cmd_dispatch(WM_CHAR, dc);
        return;
    }
    if (prompt_kind == 0) return;
    // A full line drops the byte, and the command is not told of it.
    if (line_len >= PROMPT_LINE_MAX) {
        beep_error();
        return;
    }
    prompt_line[line_len++] = static_cast<char>(c);
    prompt_line[line_len] = '\0';
    ++typed_len;
    typed_char = static_cast<int>(c);
    show_prompt_line(prompt_line);
    cmd_dispatch(WM_CHAR, dc);
}
