/*
 * Runs the view commands (zoom window, previous view, whole work area, zoom at the cursor) and the
 * inquiries about points, distances, objects and the system. The handlers are event-driven: the
 * dispatcher calls them with CMD_START, clicks, moves and cancels, and file-level variables hold
 * the step between calls. The two-point zoom and the point and distance inquiries may run on top
 * of a suspended command, so they must start with zoom_begin, which saves that command's state,
 * and leave through zoom_end, which restores it. Inquiry results are built as vectors of text
 * lines in Big5 and joined for a message box.
 */
#include "view/zoom.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/entity_view_ops.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/view_hist.h"

// 1 while a view command runs over a suspended one. zoom_begin sets it, and zoom_end reads it to
// choose between restoring the suspended command and ending the current one.
int zoom_on_top;
char saved_cmd_name[64];

namespace {

// Ids of texts fetched by load_str. Many of the texts are printf formats, so the arguments given
// to fmt_id must agree with the loaded text in number and type; the compiler cannot check that.
constexpr int STR_FIRST_POINT = 2721;   // "第一點"
constexpr int STR_SECOND_POINT = 2722;  // "第二點"
constexpr int STR_POINT_COORDS = 2723;  // "輸入點座標"
constexpr int STR_BY_LAYER = 2421;
constexpr int STR_THINNEST = 2433;
constexpr int STR_FILL_AS_EDGE = 2462;
constexpr int STR_NO_FILL = 2463;
constexpr int STR_START = 2681, STR_END = 2682, STR_DELTA = 2683, STR_LENGTH = 2684;
constexpr int STR_CENTRE = 2685, STR_ANGLES = 2686, STR_RADIUS = 2687, STR_CONTROL = 2688;
constexpr int STR_POINT = 2680, STR_LAYER_COLOR = 2679, STR_LTYPE_WIDTH = 2705, STR_FILL = 2706;
// Bases to which a type or kind is added: entity type 1 gives 2661 and type 11 gives 2671, while
// dimension kinds start at 1 and so use 2672 to 2678.
constexpr int STR_TYPE_BASE = 2660, STR_DIM_KIND_BASE = 2671;
constexpr int STR_CODE = 2689, STR_INSERT_PT = 2690, STR_SCALES = 2691, STR_SLANT_ROT = 2692;
constexpr int STR_MIN = 2693, STR_MAX = 2694, STR_OPEN = 2695, STR_CLOSED = 2696;
constexpr int STR_PLINE_START = 2697, STR_PLINE_END = 2698, STR_PLINE_LEN = 2707;
constexpr int STR_DIM_P1 = 2699, STR_DIM_P2 = 2700, STR_DIM_TEXT_PT = 2701, STR_DIM_TEXT = 2704;
constexpr int STR_ST_COUNT = 2651, STR_ST_COLOR = 2652, STR_ST_LAYER = 2653, STR_ST_MEMORY = 2654;
constexpr int STR_ST_DISK = 2655, STR_ST_DATE = 2656, STR_ST_LTYPE = 2657, STR_ST_WIDTH = 2658;
constexpr int STR_ST_FILL = 2659;

constexpr double kDeg = 57.29577951308232;
constexpr double kZeroWindow = 1e-6;
constexpr int kInfoLineBytes = 79;  // a line of the information box, without its line feed
// Bit n-1 admits type n: 1919 is 1024 + 512 + 256 + 127, so bit 7, type 8, is the one left out
// below type 11.
constexpr int kObjectInfoMask = 1919;  // types 1-7, 9, 10 and dimensions

// What a view command on top keeps of the suspended command.
DPT g_keep_base_pt;
int g_keep_base_pt_set;
int g_keep_input_state;
DPT g_keep_rb[3];  // rb_anchor, rb_mid, rb_end
int g_keep_rb_drawn;

// The zoom window: its step, corners and band.
int g_zw_step;
// World coordinates. While the band is on screen these must stay as they were when it was drawn,
// because erasing draws the same rectangle again.
DPT g_zw_p1, g_zw_p2;
int g_zw_band;

// The distance inquiry: its step, first point and the copy kept while suspended.
int g_dist_step;
DPT g_dist_p1;
// Holds the first point over a suspension; CMD_REPAINT feeds it back through distance_first_point.
DPT g_dist_saved;

// Puts the state above back to its starting values. A new state variable has to be added here too,
// or it would survive a reset.
void reset_zoom() {
    zoom_on_top = 0;
    saved_cmd_name[0] = '\0';
    g_keep_base_pt = DPT{};
    g_keep_base_pt_set = 0;
    g_keep_input_state = 0;
    for (DPT& p : g_keep_rb) p = DPT{};
    g_keep_rb_drawn = 0;
    g_zw_step = 0;
    g_zw_p1 = g_zw_p2 = DPT{};
    g_zw_band = 0;
    g_dist_step = 0;
    g_dist_p1 = g_dist_saved = DPT{};
}
// The variable exists for its initialiser, which registers the reset during static initialisation.
const bool registered_ = register_reset(&reset_zoom);

// --- small services ------------------------------------------------------------------

std::string str(int id) { return load_str(id); }

// Text beyond 511 bytes is cut by vsnprintf, which still ends the buffer with a zero.
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::string fmt_id(int id, ...) {
    // The loaded format is held in a string of its own so that the pointer given to vsnprintf
    // stays valid during the call.
    const std::string f = str(id);
    char buf[512];
    va_list ap;
    va_start(ap, id);
    std::vsnprintf(buf, sizeof buf, f.c_str(), ap);
    va_end(ap);
    return buf;
}

std::string pt_text(int id, DPT p) { return fmt_id(id, p.x, p.y); }

void invalidate_view() {
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
}

// size is the whole buffer including the terminator and must be at least 1, since size - 1 is
// unsigned and would wrap at 0. The cut position comes from big5_prefix_len, so that the text ends
// on a character boundary.
void copy_cut(char* dst, const char* src, size_t size) {
    const size_t n = big5_prefix_len(src, std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void info_box(const char* caption, const std::string& text) {
    MsgBoxRequest r;
    r.title = caption ? caption : "";
    r.text = text;
    r.icon = MB_ICON_INFO;
    show_msg_box(r);
}

// The XOR rectangle of the zoom window.
void zoom_band(Dc* dc) {
    // In XOR mode a second drawing of the same rectangle restores the pixels, so this one function
    // both draws and erases.
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_rect_world(g_zw_p1.x, g_zw_p1.y, g_zw_p2.x, g_zw_p2.y, dc);
}
// Without a usable device context the flag is left alone, so it keeps telling what is really on
// the screen. Drawing twice in a row would wipe the band out, hence the test of g_zw_band.
void zoom_band_draw(Dc* dc) {
    if (!dc || dc->isNull() || g_zw_band) return;
    zoom_band(dc);
    g_zw_band = 1;
}
void zoom_band_erase(Dc* dc) {
    if (!dc || dc->isNull() || !g_zw_band) return;
    zoom_band(dc);
    g_zw_band = 0;
}

// The first point of the distance inquiry taken (or taken again after a
// view command): prompt, base point and rubber line come back.
void distance_first_point(DPT p, Dc* dc) {
    g_dist_p1 = p;
    base_pt = p;
    base_pt_set = 1;
    rb_anchor = p;
    rb_end = p;
    // No line is on the screen at this point; a flag left at 1 would make the next move "erase" a
    // line that is not there and so draw it.
    rb_drawn = 0;
    g_dist_step = 1;
    prompt(STR_SECOND_POINT);
    input_point(CMD_START, dc);
}

// The middle mouse button cancels just as Esc does.
bool is_cancel(int event) { return event == CMD_CANCEL || event == WM_MBUTTONDOWN || event == CMD_ESC; }

// --- object information ----------------------------------------------------------------

std::string width_text(const ENODE* e) {
    char w[64];
    width_table.Format(w, sizeof w, e->width);
    // A width of -1 means the layer's width. The comparison has a tolerance because the width is a
    // floating value, and the layer's own width follows in brackets.
    if (std::fabs(e->width + 1.0) <= 0.0001) {
        char lw[64];
        width_table.Format(lw, sizeof lw, layer_width(e->layer));
        return fmt("%s(%s)", w, lw);
    }
    return w;
}

std::string fill_of(const ENODE* e) {
    // Starts as the "no fill" value, which fill_text knows how to name.
    int f = -1;
    get_fill_index(e, &f);
    return fill_text(f);
}

std::string type_name(int type) {
    // Type 8 has no name here, and neither does a number outside 1 to 11; both give an empty text.
    if (type < 1 || type > 11 || type == 8) return {};
    return str(STR_TYPE_BASE + type);
}

// The length line: the text of 2684 up to its comma.
std::string length_line(double len) {
    std::string f = str(STR_LENGTH);
    // The part after the comma formats an angle, which the callers of this function do not pass.
    // Leaving it in would make vsnprintf read an argument that does not exist.
    const size_t comma = f.find(',');
    if (comma != std::string::npos) f.resize(comma);
    return fmt(f.c_str(), len);
}

// Cut (not rounded) to three decimals; the nudge keeps a binary artefact
// such as 12.2999999 from losing a whole unit of the last decimal.
double cut3(double v) { return std::trunc(v * 1000.0 + 1e-7) / 1000.0; }

// The property lines of one primitive (a segment of a polyline, or a simple
// entity), by type.

void line_lines(const ENODE* e, std::vector<std::string>& out) {
    const SNODE* s = as_seg(e);
    const DPT d{s->ep.x - s->sp.x, s->ep.y - s->sp.y};
    out.push_back(pt_text(STR_START, s->sp));
    out.push_back(pt_text(STR_END, s->ep));
    out.push_back(pt_text(STR_DELTA, d));
    // Length and direction: a delta of (3, 4) gives 5 and about 53.13 degrees.
    out.push_back(fmt_id(STR_LENGTH, std::hypot(d.x, d.y), angle_deg(d.x, d.y)));
}

void arc_lines(const ENODE* e, std::vector<std::string>& out) {
    const SNODE* s = as_seg(e);
    const double sweep = arc_sweep(e->type, s->sp, s->ep, s->cp);
    out.push_back(pt_text(STR_CENTRE, s->cp));
    out.push_back(pt_text(STR_START, s->sp));
    out.push_back(pt_text(STR_END, s->ep));
    out.push_back(fmt_id(STR_ANGLES, angle_deg(s->sp.x - s->cp.x, s->sp.y - s->cp.y),
                         angle_deg(s->ep.x - s->cp.x, s->ep.y - s->cp.y)));
    out.push_back(fmt_id(STR_RADIUS, pt_dist(s->sp, s->cp)));
    // The second value of the length text is the swept angle here, not a direction as for a line.
    // The sweep may be signed, so its size is shown.
    out.push_back(fmt_id(STR_LENGTH, arc_len(e->type, s->sp, s->ep, s->cp), std::fabs(sweep) * kDeg));
}

void circle_lines(const ENODE* e, std::vector<std::string>& out) {
    const CNODE* c = as_circle(e);
    out.push_back(fmt_id(STR_FILL, fill_text(c->fill).c_str()));
    out.push_back(pt_text(STR_CENTRE, c->cp));
    out.push_back(fmt_id(STR_RADIUS, c->rad));
}

void point_lines(const ENODE* e, std::vector<std::string>& out) { out.push_back(pt_text(STR_POINT, as_seg(e)->sp)); }

// The words before a control's angles.
std::string angle_word() { return utf8_to_big5(",角度 ="); }

void bezier3_lines(const ENODE* e, std::vector<std::string>& out) {
    const SNODE* s = as_seg(e);
    out.push_back(pt_text(STR_START, s->sp));
    out.push_back(pt_text(STR_END, s->ep));
    // The single control point gets two angles, seen from the start and from the end of the curve.
    // They are cut, not rounded: 12.3456 is shown as 12.345.
    out.push_back(pt_text(STR_CONTROL, s->cp) + angle_word() +
                  fmt("%.3f", cut3(angle_deg(s->cp.x - s->sp.x, s->cp.y - s->sp.y))) + "," +
                  fmt("%.3f", cut3(angle_deg(s->cp.x - s->ep.x, s->cp.y - s->ep.y))));
    out.push_back(length_line(bezier3_length(s->sp, s->ep, s->cp)));
}

void bezier4_lines(const ENODE* e, std::vector<std::string>& out) {
    const SNODE* s = as_seg(e);
    out.push_back(pt_text(STR_START, s->sp));
    out.push_back(pt_text(STR_END, s->ep));
    out.push_back(pt_text(STR_CONTROL, s->cp) + angle_word() +
                  fmt("%.4f", angle_deg(s->cp.x - s->sp.x, s->cp.y - s->sp.y)));
    // Each control point is measured from its own end of the curve: the first from the start
    // point, this one from the end point.
    out.push_back(pt_text(STR_CONTROL, s->cp2) + angle_word() +
                  fmt("%.4f", angle_deg(s->cp2.x - s->ep.x, s->cp2.y - s->ep.y)));
    out.push_back(length_line(bezier4_length(s->sp, s->ep, s->cp, s->cp2)));
}

void insert_lines(const INSERT* in, std::vector<std::string>& out) {
    out.push_back(fmt_id(STR_FILL, fill_text(in->fill).c_str()));
    // When the block cannot be resolved, the question marks and the code stored in the instance
    // itself are shown.
    const BLOCK* b = resolve_block(in->block);
    std::string ch = "????", font = "????";
    int code = in->code;
    if (b) {
        code = b->code;
        // A code of 256 or more is a double-byte character written high byte first: 0xA440 becomes
        // the bytes A4 and 40. Code 0 gives an empty text, as its byte ends the string.
        ch = code < 256 ? fmt("%c", code) : fmt("%c%c", (code >> 8) & 0xFF, code & 0xFF);
        // One byte longer than the stored field, so that a name filling the whole field still gets
        // a terminator.
        char name[sizeof b->font + 1];
        std::memcpy(name, b->font, sizeof b->font);
        name[sizeof b->font] = '\0';
        char display[32];
        // The index is not needed, just the display name. It comes back empty when the font is not
        // found, and that empty text then replaces the question marks.
        font_index_by_name(display, code, name);
        font = display;
    }
    out.push_back(fmt_id(STR_CODE, code, ch.c_str(), font.c_str()));
    out.push_back(pt_text(STR_INSERT_PT, DPT{in->x, in->y}));
    // The sign of a scale is dropped, so a mirrored instance shows the same numbers as an
    // unmirrored one.
    out.push_back(
        fmt_id(STR_SCALES, std::fabs(static_cast<double>(in->xscale)), std::fabs(static_cast<double>(in->yscale))));
    out.push_back(fmt_id(STR_SLANT_ROT, in->slant * kDeg, in->angle * kDeg));
    out.push_back(fmt_id(STR_MIN, static_cast<double>(in->box[0]), static_cast<double>(in->box[1])));
    out.push_back(fmt_id(STR_MAX, static_cast<double>(in->box[2]), static_cast<double>(in->box[3])));
}

void dim_info_lines(const DIMENSION* d, std::vector<std::string>& out) {
    const int kind = static_cast<int>((d->flags & EF_DIM_KIND_MASK) >> EF_DIM_KIND_SHIFT);
    // The kind is added to the type line, so the caller must have pushed that line before calling.
    if (kind >= 1 && kind <= 7) out[0] += fmt(" (%s)", str(STR_DIM_KIND_BASE + kind).c_str());
    const std::string text = d->text ? d->text : "";
    switch (kind) {
    // These kinds keep two measured points followed by the text point. Kinds 4 and 5 put a centre
    // first, which moves the text point to index 3 for kind 4 and leaves it at 2 for kind 5.
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
        out.push_back(pt_text(STR_DIM_P1, d->pts[0]));
        out.push_back(pt_text(STR_DIM_P2, d->pts[1]));
        out.push_back(pt_text(STR_DIM_TEXT_PT, d->pts[2]));
        out.push_back(fmt_id(STR_DIM_TEXT, text.c_str()));
        break;
    case 4:
        out.push_back(pt_text(STR_CENTRE, d->pts[0]));
        out.push_back(pt_text(STR_DIM_P1, d->pts[1]));
        out.push_back(pt_text(STR_DIM_P2, d->pts[2]));
        out.push_back(pt_text(STR_DIM_TEXT_PT, d->pts[3]));
        out.push_back(fmt_id(STR_DIM_TEXT, text.c_str()));
        break;
    case 5:
        out.push_back(pt_text(STR_CENTRE, d->pts[0]));
        out.push_back(pt_text(STR_DIM_P1, d->pts[1]));
        out.push_back(pt_text(STR_DIM_TEXT_PT, d->pts[2]));
        out.push_back(fmt_id(STR_DIM_TEXT, text.c_str()));
        break;
    default:
        break;
    }
}

// Case-insensitive comparison of two Big5 texts: the two bytes of a
// double-byte character are compared as they are, single bytes without case.
bool big5_name_equal(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p && *q) {
        // The test of the second byte keeps the step of two from jumping over the terminator.
        // Second bytes can have the values of ASCII letters, such as 0x41 and 0x61, and folding
        // their case would make two different characters equal.
        if (*p >= 0x81 && p[1]) {
            if (p[0] != q[0] || p[1] != q[1]) return false;
            p += 2;
            q += 2;
            continue;
        }
        if (std::tolower(*p) != std::tolower(*q)) return false;
        ++p;
        ++q;
    }
    // True when both texts ended together; a mere prefix leaves one side non-zero.
    return *p == *q;
}

// --- the object information command --------------------------------------------------

void show_picked(Dc* dc) {
    // Shows the entity highlighted while its information is up, then gives it its normal look
    // again. Nothing happens when the last pick hit nothing.
    ENODE* e = pick_hit.ent;
    if (!e) return;
    draw_entity(e, highlight_mode(), dc, 0);
    show_object_info(pick_hit);
    // The low four flag bits are cleared before the entity is redrawn, so the normal drawing
    // already sees them at zero.
    e->flags &= ~0xFu;
    // A filled entity on a view that displays fills is restored by repainting the whole view; for
    // the others redrawing the entity itself is enough.
    if (fill_display && has_fill(e))
        invalidate_view();
    else
        draw_entity(e, DRAW_MODE_NORMAL, dc, 0);
}

}  // namespace

// Publishes the line builders of the unnamed namespace through the table indexed by entity type.
// object_info_lines calls through these rows, so they must be filled before it runs. Instances and
// dimensions have no row here because that function handles them directly.
void fill_property_rows(EntityViewOps* rows) {
    rows[ET_LINE].property_lines = line_lines;
    rows[ET_ARC_CW].property_lines = arc_lines;
    rows[ET_ARC_CCW].property_lines = arc_lines;
    rows[ET_CIRCLE].property_lines = circle_lines;
    rows[ET_POINT].property_lines = point_lines;
    rows[ET_BEZIER3].property_lines = bezier3_lines;
    rows[ET_BEZIER4].property_lines = bezier4_lines;
}

// --- the frame of a view command --------------------------------------------------------

void zoom_begin() {
    // SUSPEND_DONE means that the running command has agreed to wait. In any other state there is
    // nothing to return to, and the command state is reset instead.
    zoom_on_top = cmd_suspended == SUSPEND_DONE ? 1 : 0;
    if (zoom_on_top) {
        // Has to come before set_cmd_name below, which replaces the name being saved.
        copy_cut(saved_cmd_name, cmd_name, sizeof saved_cmd_name);
        // The suspended command's input state may have kept its prompt
        // already (and emptied the line); an empty text does not replace it.
        if (prompt_text[0]) copy_cut(saved_prompt, prompt_text, sizeof saved_prompt);
        g_keep_base_pt = base_pt;
        g_keep_base_pt_set = base_pt_set;
        g_keep_input_state = input_state;
        g_keep_rb[0] = rb_anchor;
        g_keep_rb[1] = rb_mid;
        g_keep_rb[2] = rb_end;
        g_keep_rb_drawn = rb_drawn;
        // The view command starts without a base point; the suspended command's point comes back
        // in zoom_end.
        base_pt_set = 0;
    } else {
        reset_cmd_state(0);
    }
    g_zw_step = 0;
    g_zw_band = 0;
    // Comes last in both branches, after the old name has been saved or the state reset.
    set_cmd_name();
}

// Ends a view command. repaint is 1 when the view has changed and needs redrawing as a whole, and
// 0 when the screen still holds the old view, so that just the suspended command has to be woken.
void zoom_end(Dc* dc, int repaint) {
    if (zoom_on_top) {
        zoom_on_top = 0;
        copy_cut(cmd_name, saved_cmd_name, sizeof cmd_name);
        // An empty saved prompt leaves the current prompt line as it is.
        if (saved_prompt[0]) {
            copy_cut(prompt_text, saved_prompt, sizeof prompt_text);
            set_prompt(prompt_text);
        }
        base_pt = g_keep_base_pt;
        base_pt_set = g_keep_base_pt_set;
        input_state = g_keep_input_state;
        rb_anchor = g_keep_rb[0];
        rb_mid = g_keep_rb[1];
        rb_end = g_keep_rb[2];
        rb_drawn = g_keep_rb_drawn;
        // Makes the suspended command current again, so that the CMD_REPAINT below goes to it and
        // not to the view command.
        cur_cmd = last_cmd;
        cmd_suspended = SUSPEND_ENDED;
    } else {
        end_command_nodc();
    }
    if (repaint) {
        // cmd_suspended stays at SUSPEND_ENDED on this path, since the command is not woken here.
        invalidate_view();
    } else if (cmd_suspended != 0) {
        // Cleared before the dispatch, so the resumed command runs as one that is no longer
        // suspended.
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, dc);
    }
}

// --- zoom commands ----------------------------------------------------------------------

int cmd_zoom_window(int event, Dc* dc) {
    // g_zw_step is 0 while the first corner is awaited and 1 while the second is. The view changes
    // on the second click alone.
    switch (event) {
    case CMD_START:
        zoom_begin();
        prompt(STR_FIRST_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (g_zw_step == 0) {
            // Both corners start at the click, so the band has no size until the mouse moves.
            g_zw_p1 = g_zw_p2 = input_pt;
            draw_mark_pt(g_zw_p1, dc);
            prompt(STR_SECOND_POINT);
            input_point(CMD_START, dc);
            g_zw_step = 1;
            return 0;
        }
        // Must precede the change of g_zw_p2, since the band can be erased only with the corner it
        // was drawn with.
        zoom_band_erase(dc);
        g_zw_p2 = input_pt;
        // A second click on the first corner is refused with a beep. The step stays at 1, so the
        // first corner is kept and another second one can be given.
        if (std::fabs(g_zw_p2.x - g_zw_p1.x) <= kZeroWindow && std::fabs(g_zw_p2.y - g_zw_p1.y) <= kZeroWindow) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        // Stores the old view before it is replaced; zoom_previous takes it back from there.
        push_view();
        // The corners may be clicked in any order: (10, 2) and (4, 8) give left 4, bottom 2, right
        // 10 and top 8.
        set_view_window(std::min(g_zw_p1.x, g_zw_p2.x), std::min(g_zw_p1.y, g_zw_p2.y), std::max(g_zw_p1.x, g_zw_p2.x),
                        std::max(g_zw_p1.y, g_zw_p2.y));
        zoom_end(dc, 1);
        return 0;
    case CMD_MOVE:
        if (g_zw_step == 1) {
            // The order is erase, move the corner, draw. Moving the corner first would leave the
            // old band on the screen.
            zoom_band_erase(dc);
            dev_to_world_xy(cursor_dev_x, cursor_dev_y, &g_zw_p2.x, &g_zw_p2.y);
            zoom_band_draw(dc);
        }
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    default:
        // The view is unchanged and zoom_end is asked for no repaint, so the band has to be
        // removed by hand first.
        if (is_cancel(event)) {
            zoom_band_erase(dc);
            zoom_end(dc, 0);
        }
        return 0;
    }
}

// Does its whole work on CMD_START and waits for no input, so it needs neither zoom_begin nor
// zoom_end.
int zoom_previous(int event, Dc*) {
    if (event != CMD_START) return 0;
    double l, b, r, t;
    if (pop_view(&l, &b, &r, &t)) {
        set_view_window(l, b, r, t);
        invalidate_view();
    } else if (cmd_suspended != 0) {
        // With no earlier view to return to, a suspended command still has to get its repaint.
        invalidate_view();
    }
    view_command_done();
    return 0;
}

int zoom_all(int event, Dc*) {
    if (event != CMD_START) return 0;
    // Looks for the first polyline on a system layer whose flag bits 16 to 23 hold 1, the
    // work-area frame. Without one the view stays as it is.
    PNODE* frame = nullptr;
    ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no && !frame; ++i, e = e->next)
        if (e->type == ET_PLINE && is_sys_layer(e->layer) && (e->flags & 0xFF0000u) == 0x10000u) frame = as_pline(e);
    bool changed = false;
    if (frame) {
        float* b = frame->box;
        // The box holds min x, min y, max x and max y. The negated comparisons also catch a box
        // that contains NaN.
        if (!(b[2] - b[0] > 0.0f) || !(b[3] - b[1] > 0.0f)) measure_entity(frame);  // a box never measured
        const double w = b[2] - b[0], h = b[3] - b[1];
        if (w > 0.0 && h > 0.0) {
            push_view();
            // Leaves a margin of 5 percent on each side: a frame from 0 to 100 is shown from -5 to
            // 105.
            set_view_window(b[0] - 0.05 * w, b[1] - 0.05 * h, b[2] + 0.05 * w, b[3] + 0.05 * h);
            changed = true;
        }
    }
    // A suspended command gets its repaint even when nothing changed.
    if (changed || cmd_suspended != 0) invalidate_view();
    view_command_done();
    return 0;
}

// Magnifies n times around the cursor. Returns 1, or -1 when n is below 1, the cursor is outside
// the view or the running command refuses to be suspended.
int zoom_at_cursor(Dc* dc, int n) {
    if (n < 1) return -1;
    // Device y grows downwards, so the top edge is the smaller number and the origin the larger.
    if (cursor_dev_x < dev_org_x || cursor_dev_x > dev_right_x || cursor_dev_y < dev_top_y || cursor_dev_y > dev_org_y)
        return -1;
    // The value is set beforehand so that a command which ignores CMD_SUSPEND can be told from one
    // that answers.
    cmd_suspended = SUSPEND_NO_ANSWER;
    cmd_dispatch(CMD_SUSPEND, dc);
    if (cmd_suspended == SUSPEND_REFUSED) return -1;
    // A command that gave no answer cannot be resumed and is cancelled, through the point input
    // when that is active and otherwise directly.
    if (cmd_suspended == SUSPEND_NO_ANSWER) {
        if (input_state != 0)
            input_point(CMD_CANCEL, dc);
        else
            cmd_dispatch(CMD_CANCEL, dc);
    }
    DPT c;
    dev_to_world_xy(cursor_dev_x, cursor_dev_y, &c.x, &c.y);
    // Half the new width: a view 100 wide with n = 2 gives 25, so 50 units are shown around the
    // cursor.
    const double hw = (view_right - view_left) / (2.0 * n);
    const double hh = (view_top - view_bottom) / (2.0 * n);
    push_view();
    set_view_window(c.x - hw, c.y - hh, c.x + hw, c.y + hh);
    invalidate_view();
    // A command still suspended is marked for resumption; otherwise no command is left current.
    if (cmd_suspended != 0)
        cmd_suspended = SUSPEND_ENDED;
    else
        cur_cmd = 0;
    return 1;
}

int ehead_extents(EHEAD* list, double* x, double* y, double* w, double* h) {
    // An empty list leaves the four results untouched, whereas a list with nothing visible sets
    // them to a unit square at the origin. Both return -1.
    if (!list || list->no <= 0 || !list->first) return -1;
    ext_reset();
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        // Entities on a layer that is switched off do not count towards the extents.
        if (layer_table.GetState(e->layer) == LAYER_OFF) continue;
        // Curves in six steps: the zoom frame needs no finer box.  An
        // instance by the members it shows: its stored box holds its members
        // on every layer, also those on a layer switched off since.
        ext_add_box(e->type == ET_INSERT ? entity_box_shown(e) : entity_box(e, 6));
    }
    if (ext_min_x < 1e29 && ext_min_y < 1e29) {
        *x = ext_min_x;
        *y = ext_min_y;
        *w = ext_max_x - ext_min_x;
        *h = ext_max_y - ext_min_y;
        // A flat or single-point drawing would give a size of zero. Such a side becomes 1, with x
        // and y still at the lower left of the entities.
        if (*w < 1e-6) *w = 1.0;
        if (*h < 1e-6) *h = 1.0;
        return 0;
    }
    *x = *y = 0.0;
    *w = *h = 1.0;
    return -1;
}

// --- inquiries ----------------------------------------------------------------------------

double angle_deg(double dx, double dy) {
    // Two points that coincide have no direction and get 0. Otherwise the result lies from 0 up to
    // 360: atan2 gives -90 for (0, -1), which becomes 270.
    if (!(std::fabs(dx) > 1e-6 || std::fabs(dy) > 1e-6)) return 0.0;
    double a = std::atan2(dy, dx) * kDeg;
    if (a < 0.0) a += 360.0;
    return a;
}

// From (1, 1) to (4, 5) the delta is (3, 4), the length 5 and the angle about 53.13 degrees.
std::vector<std::string> distance_lines(DPT p1, DPT p2) {
    const DPT d{p2.x - p1.x, p2.y - p1.y};
    return {pt_text(STR_START, p1), pt_text(STR_END, p2), pt_text(STR_DELTA, d),
            fmt_id(STR_LENGTH, std::hypot(d.x, d.y), angle_deg(d.x, d.y))};
}

int cmd_point_coords(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        zoom_begin();
        prompt(STR_POINT_COORDS);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN: {
        const std::string text = fmt(" X=%5.4f Y=%5.4f", input_pt.x, input_pt.y);
        // On top of another command the prompt line goes back to that command, so the result needs
        // a box. The box comes before zoom_end, while cmd_name is still the name of this inquiry.
        if (zoom_on_top) {
            info_box(cmd_name, text);
            zoom_end(dc, 0);
        } else {
            // The command is ended first, so that the text set afterwards is the last thing
            // written to the prompt line.
            zoom_end(dc, 0);
            set_prompt(text.c_str());  // stays on the prompt line after the command
        }
        return 0;
    }
    case CMD_ENTER:
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    case CMD_SUSPEND:
        if (zoom_on_top) {
            // There is a single set of saved variables, and it already holds the command below
            // this one.
            cmd_suspended = SUSPEND_REFUSED;  // no view command on top of this one
        } else {
            input_point(CMD_SUSPEND, dc);
            cmd_suspended = SUSPEND_DONE;
        }
        return 0;
    case CMD_REPAINT:
        if (!zoom_on_top) {
            input_point(CMD_REPAINT, dc);
            cmd_suspended = 0;
        }
        return 0;
    default:
        if (is_cancel(event)) zoom_end(dc, 0);
        return 0;
    }
}

int cmd_distance(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        zoom_begin();
        g_dist_step = 0;
        rb_drawn = 0;
        prompt(STR_FIRST_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN: {
        if (g_dist_step == 0) {
            distance_first_point(input_pt, dc);
            return 0;
        }
        // The line is removed before the box appears and while rb_end still holds the point it was
        // drawn to.
        rubber_line_erase(dc);
        std::string text;
        for (const std::string& l : distance_lines(g_dist_p1, input_pt)) text += l + "\n";
        info_box(cmd_name, text);
        zoom_end(dc, 0);
        return 0;
    }
    case CMD_MOVE:
        if (g_dist_step == 1) {
            rubber_line_erase(dc);
            // The end point may change only between erasing and drawing, as the erasure needs the
            // old one.
            cur_input_point(&rb_end);
            rubber_line_draw(dc);
        }
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    case CMD_SUSPEND:
        if (zoom_on_top) {
            cmd_suspended = SUSPEND_REFUSED;
            return 0;
        }
        if (g_dist_step == 1) {
            rubber_line_erase(dc);
            g_dist_saved = g_dist_p1;
        }
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (zoom_on_top) return 0;
        // The screen has been repainted, so no rubber line is left on it to erase.
        rb_drawn = 0;
        if (g_dist_step == 1) {
            // Puts the first point back as the latest input, as if it had just been clicked, and
            // then repeats the step that follows such a click.
            input_pt = g_dist_saved;
            distance_first_point(g_dist_saved, dc);
        } else {
            input_point(CMD_REPAINT, dc);
        }
        cmd_suspended = 0;
        return 0;
    default:
        if (is_cancel(event)) {
            rubber_line_erase(dc);
            zoom_end(dc, 0);
        }
        return 0;
    }
}

int cmd_object_info(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        // Set after reset_cmd_state, so that the reset cannot undo it.
        pick_type_mask = kObjectInfoMask;
        set_cmd_name();
        ENODE* one = sel_take_single(&pick_list, 0, kObjectInfoMask);
        // A single object selected beforehand is shown at once, provided the pick record refers to
        // it, because show_picked works from that record.
        if (one && one == pick_hit.ent) show_picked(dc);
        select_input(CMD_START, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (!pick_hit.ent) return 0;
        show_picked(dc);
        // Picking starts again after each object; the command runs until it is cancelled or Enter
        // is pressed.
        select_input(CMD_START, dc);
        return 0;
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
    case CMD_ESC:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}

// Colour 255 stands for the layer's colour.
std::string color_text(int color) { return color == 255 ? str(STR_BY_LAYER) : fmt("%d", color); }

std::string fill_text(int fill) {
    switch (fill) {
    case -3:
        return str(STR_BY_LAYER);
    case -2:
        return str(STR_FILL_AS_EDGE);
    case -1:
        return str(STR_NO_FILL);
    default:
        return fmt("%d", fill);
    }
}

std::vector<std::string> object_info_lines(const HIT_REC& hit) {
    std::vector<std::string> out;
    const ENODE* e = hit.ent;
    if (!e) return out;
    const bool pline = e->type == ET_PLINE;
    // For a polyline with a picked segment, the type and geometry lines describe the segment,
    // while layer, colour, line type and width come from the whole polyline.
    const ENODE* shown = pline && hit.sub ? hit.sub : e;
    out.push_back(type_name(shown->type));
    char layer[16];
    layer_name(e->layer, layer);
    out.push_back(fmt_id(STR_LAYER_COLOR, layer, color_text(e->color).c_str()));
    out.push_back(fmt_id(STR_LTYPE_WIDTH, ltype_table.GetName(e->ltype), width_text(e).c_str()));
    switch (shown->type) {
    case ET_INSERT:
        insert_lines(as_insert(shown), out);
        break;
    case ET_DIMENSION:
        dim_info_lines(as_dim(shown), out);
        break;
    default:
        // Relies on the rows set by fill_property_rows.
        entity_view_ops(shown->type).property_lines(shown, out);
        break;
    }
    if (pline) {
        const PNODE* p = as_pline(e);
        const bool closed = (e->flags & EF_CLOSED) != 0;
        // An empty line separates the segment from the data of the whole polyline.
        out.push_back("");
        out[0] += fmt("(%s)", str(closed ? STR_CLOSED : STR_OPEN).c_str());
        out.push_back(fmt_id(STR_FILL, fill_of(e).c_str()));
        out.push_back(pt_text(STR_PLINE_START, p->sp));
        // A closed polyline ends where it starts, so no end point is listed.
        if (!closed) out.push_back(pt_text(STR_PLINE_END, p->ep));
        out.push_back(fmt_id(STR_PLINE_LEN, pline_length(e)));
        out.push_back(fmt_id(STR_MIN, static_cast<double>(p->box[0]), static_cast<double>(p->box[1])));
        out.push_back(fmt_id(STR_MAX, static_cast<double>(p->box[2]), static_cast<double>(p->box[3])));
    }
    return out;
}

void show_object_info(const HIT_REC& hit) { show_info_lines(cmd_name, object_info_lines(hit)); }

// Climbs from the resolved path as long as the parent is on the same device. With /home on a file
// system of its own, /home/u/work gives /home, because / has another device number. Returns an
// empty text when the path cannot be resolved.
std::string mount_folder_of(const char* path) {
    char real[PATH_MAX];
    if (!path || !realpath(path, real)) return {};
    std::string p = real;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return {};
    while (p != "/") {
        const size_t slash = p.rfind('/');
        // A slash at position 0 means that the parent is the root, for which substr would give an
        // empty path.
        const std::string up = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
        struct stat su;
        if (stat(up.c_str(), &su) != 0 || su.st_dev != st.st_dev) break;
        p = up;
    }
    return p;
}

std::vector<std::string> system_status_lines() {
    std::vector<std::string> out;
    out.push_back("");
    out.push_back(fmt_id(STR_ST_COUNT, count_editable(&draw_list)));
    char layer[16];
    layer_name(cur_layer, layer);
    out.push_back(fmt_id(STR_ST_LAYER, layer));
    out.push_back(fmt_id(STR_ST_COLOR, color_text(cur_color).c_str()));
    out.push_back(fmt_id(STR_ST_LTYPE, ltype_table.GetName(cur_ltype)));
    const double width = width_table.GetCurrent();
    std::string wtext;
    // Width 0 is shown by a word instead of a number.
    if (std::fabs(width) <= 1e-6) {
        wtext = str(STR_THINNEST);
    } else {
        char w[64];
        wtext = width_table.Format(w, sizeof w, width);
    }
    out.push_back(fmt_id(STR_ST_WIDTH, wtext.c_str()));
    out.push_back(fmt_id(STR_ST_FILL, fill_text(cur_fill).c_str()));

    // The physical memory of the computer and the free space where the
    // program works, with the folder its file system is mounted on (where
    // a drive letter would be named).
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    // Multiplied as long long and then capped, because the text takes an int: 1048576 pages of
    // 4096 bytes are 4194304 KB. A failed query shows 0.
    long long kb = (pages > 0 && page > 0) ? static_cast<long long>(pages) * page / 1024 : 0;
    out.push_back(fmt_id(STR_ST_MEMORY, static_cast<int>(std::min<long long>(kb, INT_MAX))));
    struct statvfs st;
    int mb = 0;
    std::string drive = "?";
    if (statvfs(".", &st) == 0) {
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize. When the call
        // fails, 0 and a question mark are shown.
        const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
        mb = static_cast<int>(std::min<unsigned long long>(bytes / 1048576ull, INT_MAX));
        const std::string mount = mount_folder_of(".");
        if (!mount.empty()) drive = mount;
    }
    out.push_back(fmt_id(STR_ST_DISK, mb, drive.c_str()));
    char date[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    out.push_back(fmt_id(STR_ST_DATE, date));
    return out;
}

void show_system_status() {
    char caption[64];
    // The title is looked up by command id, since cmd_name may belong to some other command at
    // this moment.
    command_title(ID_DISPLAY_STATUS, caption);
    show_info_lines(caption, system_status_lines());
}

// Each line is cut to kInfoLineBytes on its own, and line feeds stand between lines with none
// after the last.
void show_info_lines(const char* caption, const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        const std::string& l = lines[i];
        text.append(l, 0, big5_prefix_len(l.c_str(), l.size(), kInfoLineBytes));
    }
    info_box(caption, text);
}

// The code chooses the catalogue: 0 for symbols, 32 to 255 for single-byte fonts, and above 41279,
// that is from 0xA140, where Big5 characters begin, for Chinese fonts. Other codes give -1.
int font_index_by_name(char* out, int code, const char* font_name) {
    if (out) out[0] = '\0';
    FontCatalog* cat = nullptr;
    if (code == 0)
        cat = &sym_font_catalog;
    else if (code >= 32 && code <= 255)
        cat = &en_font_catalog;
    else if (code > 41279)
        cat = &ch_font_catalog;
    if (!cat || !font_name || !out) return -1;
    for (int i = 0; i < cat->GetCount(); ++i) {
        if (big5_name_equal(cat->GetFileName(i), font_name)) {
            // Passes 17 as the size of out, so a caller must supply at least that many bytes.
            cat->CopyDisplayName(i, out, 17);
            return i;
        }
    }
    return -1;
}

// Ties the menu commands to their handlers. ID_DISPLAY_ZOOMIN starts the two-corner window, and
// ID_DISPLAY_ZOOMOUT goes back to the previous view instead of enlarging the window by a factor.
void install_zoom_commands() {
    register_cmd_handler(ID_DISPLAY_ZOOMIN, &cmd_zoom_window);
    register_cmd_handler(ID_DISPLAY_ZOOMOUT, &zoom_previous);
    register_cmd_handler(ID_DISPLAY_ZOOMALL, &zoom_all);
    register_cmd_handler(ID_DISPLAY_POINT, &cmd_point_coords);
    register_cmd_handler(ID_DISPLAY_DISTANCE, &cmd_distance);
    register_cmd_handler(ID_DISPLAY_OBJECTLIST, &cmd_object_info);
}
