#include "text/dtext.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/media.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textdraw.h"
#include "view/dispatch.h"
#include "view/pointinput.h"
#include "view/promptline.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

int dtext_vertical = 0;

namespace {

constexpr int STR_HORIZONTAL_BASE = 3105;
constexpr int STR_VERTICAL_BASE = 3106;
constexpr int STR_TYPING = 3139;

// One line (or column) typed: its string id, its start, its codes and
// where its next character goes (x along a line, y down a column, from the
// start).
struct TypedLine {
    uint32_t group;
    DPT base;
    std::vector<uint16_t> codes;
    double end;
};

EHEAD g_typed;                  // the characters typed in this run
std::vector<TypedLine> g_lines;  // the lines of this run, the current last

// The cursor box: one character cell at the pen, slanted and turned as the
// characters are, drawn in exclusive-or so that drawing it again removes it.
DPT g_cursor_at;
int g_cursor_drawn = 0;

void reset_dtext() {
    dtext_vertical = 0;
    ehead_free(&g_typed);
    g_lines.clear();
    g_cursor_at = DPT{0.0, 0.0};
    g_cursor_drawn = 0;
}

// The four corners of the cursor box at p.
void cursor_corners(DPT p, DPT out[4]) {
    XFORM x;
    make_place_xform(p.x, p.y, 1.0, 1.0, text_slant, text_rotation, &x, nullptr);
    xform_apply(0.0, 0.0, &x, &out[0]);
    xform_apply(text_width, 0.0, &x, &out[1]);
    xform_apply(text_width, text_height, &x, &out[2]);
    xform_apply(0.0, text_height, &x, &out[3]);
}

void cursor_xor(Dc* dc) {
    DPT c[4];
    cursor_corners(g_cursor_at, c);
    set_draw_mode(DF_XOR + rb_color, dc);
    for (int i = 0; i < 4; ++i) draw_line(c[i], c[(i + 1) % 4], dc);
}

void cursor_draw(Dc* dc) {
    if (!dc || dc->isNull() || g_cursor_drawn) return;
    cursor_xor(dc);
    g_cursor_drawn = 1;
}

void cursor_erase(Dc* dc) {
    if (!dc || dc->isNull() || !g_cursor_drawn) return;
    cursor_xor(dc);
    g_cursor_drawn = 0;
}
const bool registered_ = (ehead_init(&g_typed), register_reset(&reset_dtext));

void erase_line_chars(uint32_t group, Dc* dc) {
    for (ENODE* e = g_typed.first; e;) {
        ENODE* next = e->next;
        if (e->type == ET_INSERT && (static_cast<INSERT*>(e)->group & 0xFFFFF) == (group & 0xFFFFF)) {
            if (dc) draw_entity(e, bg_color + 0x8000000u, dc, 1);
            ehead_unlink(&g_typed, e);
            free_enode(e);
        }
        e = next;
    }
}

// Lays the line out again as a whole, so every character stands where the
// layout engine puts it, and draws it.
void relayout(TypedLine& l, Dc* dc) {
    erase_line_chars(l.group, dc);
    if (l.codes.empty()) {
        l.end = dtext_vertical ? -text_height : 0.0;
        return;
    }
    EHEAD laid;
    ehead_init(&laid);
    const uint32_t serial = group_serial;
    const int n = static_cast<int>(l.codes.size());
    if (dtext_vertical)
        layout_text_vertical(&laid, text_width, text_height, text_slant, text_rotation, char_spacing, l.codes.data(), n);
    else
        layout_text_horizontal(&laid, text_width, text_height, text_slant, text_rotation, char_spacing,
                               eng_char_spacing, text_kerning, l.codes.data(), n);
    group_serial = serial;
    l.end = layout_end_pen;
    XFORM x;
    xform_identity(&x);
    xform_translate(l.base.x, l.base.y, &x);
    xform_ehead(&laid, &x, 0, 0.0);
    for (ENODE* e = laid.first; e; e = e->next)
        if (e->type == ET_INSERT) static_cast<INSERT*>(e)->group = l.group;
    draw_ehead(&laid, DRAW_NORMAL_EXT, dc);
    ehead_splice(&g_typed, &laid);
}

// Where the next character goes: where laying out the line puts the
// character after its last one.
DPT pen_of(const TypedLine& l) {
    return dtext_vertical ? DPT{l.base.x, l.base.y + l.end} : DPT{l.base.x + l.end, l.base.y};
}

// The cursor box must lie inside the work area (the work-area frame, or
// without one the plotter's media from the origin); else a beep.
void check_frame() {
    double b[4] = {0.0, 0.0, media_size, cfg_plot_height};
    ENODE* frame = find_work_frame();
    if (frame && frame->type == ET_PLINE) {
        measure_entity(frame);
        const float* fb = static_cast<PNODE*>(frame)->box;
        for (int i = 0; i < 4; ++i) b[i] = fb[i];
    }
    DPT c[4];
    cursor_corners(g_cursor_at, c);
    double x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
    for (const DPT& p : c) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    if (x0 < b[0] || y0 < b[1] || x1 > b[2] || y1 > b[3]) beep_error();
}

// The cursor goes to the pen of the current line, is drawn there (unless
// show is false) and checked against the work area.
void place_cursor(Dc* dc, bool show = true) {
    cursor_erase(dc);
    g_cursor_at = pen_of(g_lines.back());
    if (show) cursor_draw(dc);
    check_frame();
}

// Whether the last character of the line got no glyph of its own (the
// default BLOCK stands in for it).
bool last_glyph_missing(const TypedLine& l) {
    const INSERT* last = nullptr;
    for (ENODE* e = g_typed.first; e; e = e->next)
        if (e->type == ET_INSERT && (static_cast<INSERT*>(e)->group & 0xFFFFF) == (l.group & 0xFFFFF))
            last = static_cast<INSERT*>(e);
    return last && last->block == default_block();
}

void begin_typing(DPT base, Dc* dc) {
    text_insert_pt = base;
    ehead_free(&g_typed);
    g_lines.clear();
    g_lines.push_back(TypedLine{group_serial, base, {}, dtext_vertical ? -text_height : 0.0});
    reset_kern_profile();
    cmd_step = 1;
    prompt(STR_TYPING);
    text_entry_mode = 1;
    place_cursor(dc);
}

// The step to the next line (horizontal) or column (vertical).
void next_base() {
    if (dtext_vertical)
        text_insert_pt.x += (line_spacing * text_height + text_width) * next_vline_dir;
    else
        text_insert_pt.y -= (line_spacing + 1.0) * text_height * next_hline_dir;
}

void finish_typing(Dc* dc) {
    cursor_erase(dc);
    text_entry_mode = 0;
    if (g_typed.first) {
        if (add_boundary) add_text_frame(&g_typed, boundary_offset, dc);
        stamp_ehead_record(&g_typed);
        ehead_splice(&draw_list, &g_typed);
    }
    g_lines.clear();
    end_command_nodc();
}

// One typed code: 0 going on, -1 the end.  The cursor is off the screen
// while the characters change and comes back at the new pen.
int take_char(int code, Dc* dc) {
    cursor_erase(dc);
    TypedLine& l = g_lines.back();
    switch (code) {
    case 8:
        if (!l.codes.empty()) {
            l.codes.pop_back();
            relayout(l, dc);
        } else if (g_lines.size() > 1) {
            // Back to the end of the line before; typing goes on there.
            g_lines.pop_back();
            --group_serial;
            text_insert_pt = g_lines.back().base;
        }
        place_cursor(dc);
        return 0;
    case 13:
    case 27:
        if (!l.codes.empty()) ++group_serial;
        next_base();
        if (code == 27) {
            if (l.codes.empty()) text_insert_pt = l.base;
            return -1;
        }
        if (l.codes.empty()) {
            l.base = text_insert_pt;
        } else {
            g_lines.push_back(TypedLine{group_serial, text_insert_pt, {}, dtext_vertical ? -text_height : 0.0});
        }
        reset_kern_profile();
        place_cursor(dc);
        return 0;
    default:
        if (l.codes.size() >= 255) {
            beep_error();
            cursor_draw(dc);
            return 0;
        }
        l.codes.push_back(static_cast<uint16_t>(code));
        relayout(l, dc);
        // After a character without a glyph the cursor stays off the
        // screen until the next key.
        place_cursor(dc, !last_glyph_missing(l));
        return 0;
    }
}

}  // namespace

int cmd_text_dtext(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        ehead_free(&g_typed);
        g_lines.clear();
        cmd_step = 0;
        prompt_pt_default(dtext_vertical ? STR_VERTICAL_BASE : STR_HORIZONTAL_BASE, text_insert_pt.x,
                          text_insert_pt.y);
        input_point(CMD_START, dc);
        g_cursor_drawn = 0;
        g_cursor_at = text_insert_pt;
        cursor_draw(dc);
        return 0;
    case CMD_MOVE:
        // Before the base point the cursor box follows the mouse.
        if (cmd_step == 0) {
            cursor_erase(dc);
            cur_input_point(&g_cursor_at);
            cursor_draw(dc);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0) {
            cursor_erase(dc);
            begin_typing(input_pt, dc);
        }
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step != 0) return 0;
        if (wants_default_start(event)) {
            cursor_erase(dc);
            begin_typing(text_insert_pt, dc);
            return 0;
        }
        {
            // A keyword switches the direction of typing.
            const char* t = typed_text;
            while (*t == ' ') ++t;
            const char k = static_cast<char>(*t >= 'a' && *t <= 'z' ? *t - 32 : *t);
            if (k == 'V' || k == 'H') {
                dtext_vertical = k == 'V' ? 1 : 0;
                prompt_pt_default(dtext_vertical ? STR_VERTICAL_BASE : STR_HORIZONTAL_BASE, text_insert_pt.x,
                                  text_insert_pt.y);
            } else {
                reprompt_beep();
            }
            input_point(CMD_START, dc);
        }
        return 0;
    case WM_CHAR:
        if (cmd_step == 1 && take_char(typed_char, dc) < 0) finish_typing(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        if (cmd_step == 1) {
            take_char(27, dc);
            finish_typing(dc);
        } else {
            cursor_erase(dc);
            end_command_nodc();
        }
        return 0;
    case CMD_SUSPEND:
        cursor_erase(dc);
        if (cmd_step == 0) input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // The view was drawn anew: the cursor is no longer on it.
        g_cursor_drawn = 0;
        if (cmd_step == 0)
            input_point(CMD_REPAINT, dc);
        else
            draw_ehead(&g_typed, DRAW_NORMAL_EXT, dc);
        cursor_draw(dc);
        return 0;
    default:
        return 0;
    }
}
