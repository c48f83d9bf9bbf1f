/*
 * Bends the selected shapes through a mapping defined by a frame whose handles the operator drags.
 * selection_done copies the selection into g.src and lays the frame around its box; then
 * pick_handle, follow and release take turns, each release rebuilding g.preview from g.src, until
 * Enter makes apply replace the selected shapes. Modes 3 and 4 place a split line first, and mode
 * 12 runs through curve_event on a free curve instead of a FrameOps table. Table frames are drawn
 * in exclusive-or, so a frame must be drawn again unchanged before g.frame may change.
 */
#include "effects/deform_cmd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/editsel.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "commands/pedit.h"
#include "commands/pedit_marks.h"
#include "effects/deform_cut.h"
#include "effects/deform_frames.h"
#include "effects/deform_map.h"
#include "effects/effect_modes.h"
#include "effects/modepick_dlg.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/keys.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/typed.h"
#include "view/viewinput.h"
#include "view/workarea.h"

namespace {

constexpr int STR_MOVE_POINT = 2407;
constexpr int STR_CONFIRM_OR_MOVE = 2761;
constexpr int STR_END_POINT = 2404;
constexpr int STR_END_OR_RADIUS = 2763;

constexpr int kMenuByPosition = 1024;
constexpr uint32_t kDrawNormal = DRAW_MODE_NORMAL;

constexpr int STR_BASE_POINT = 2401;

// Steps: 0 the selection; six sides: 1 picking the side that gets the split
// line, 2 placing it; then picking a handle (or Enter), and dragging it.
enum Step { STEP_SELECT = 0, STEP_SPLIT_PICK = 1, STEP_SPLIT_PLACE = 2 };

struct DeformState {
    EHEAD src{0, nullptr, nullptr};      // the shapes being bent (a copy, instances exploded)
    EHEAD preview{0, nullptr, nullptr};  // the bent shapes on the screen
    // The box of the selection when the frame was laid around it; dragging does not change it, and
    // each mapping takes it as its source box.
    DeformBox ext{0, 0, 0, 0};
    DeformFrame frame{};
    // The last committed frame. Each mouse move is worked out from this one and not from the frame
    // on the screen, so a drag does not add up its own steps, and dropping it is a plain
    // assignment.
    DeformFrame saved{};
    // Index into frame.p of the picked handle, negative before the first pick and after a missed
    // one.
    int handle = -1;
    // True from draw_preview to erase_preview. It decides which prompt is shown, whether a repaint
    // draws the preview or the selected shapes, and, except in mode 12, whether Enter may apply.
    bool previewed = false;
    DEFORM_MAP map;
    PNODE* curve = nullptr;  // the free frame of mode 12 (in no list)
    int node = -1, part = 0;  // mode 12: the first pick of a range
};
DeformState g;
// Mode 12 picks one node at a time, or ranges and windows ('M'); kept
// between runs.
bool curve_multiple = false;
void reset_curve_mode() { curve_multiple = false; }
const bool curve_mode_registered_ = register_reset(&reset_curve_mode);

// Leaves an empty list behind, so it may be called again on the same head.
void free_list(EHEAD* h) {
    ehead_free(h);
    ehead_init(h);
}

void free_curve() {
    if (g.curve) free_enode(g.curve);
    g.curve = nullptr;
}

// Runs as a reset hook and again at each start once a mode is chosen, so lists left from an
// earlier run do not reach the new one. The box and the frames are left alone because
// selection_done sets them before use.
void reset_deform() {
    free_curve();
    free_list(&drag_list);
    free_list(&g.src);
    free_list(&g.preview);
    g.previewed = false;
    g.handle = -1;
    g.map = DEFORM_MAP{};
}
const bool registered_ = register_reset(&reset_deform);

bool perspective() { return distortion_mode == 2; }
bool circle() { return distortion_mode == 9; }
bool six_sides() { return distortion_mode == 3 || distortion_mode == 4; }
// For six sides steps 1 and 2 belong to the split line, so a handle is picked at step 3 and
// dragged at step 4; in the other table modes these are steps 1 and 2.
int pick_step() { return six_sides() ? 3 : 1; }
int drag_step() { return pick_step() + 1; }

// The colour is masked so that no other bit of rb_color can get into the drawing flags.
uint32_t frame_flags() { return DF_XOR | DF_DRAW | (rb_color & DF_COLOR_MASK); }
uint32_t handle_flags() { return DF_XOR | DF_DRAW | (hl_color & DF_COLOR_MASK); }
uint32_t marker_flags() { return DF_XOR | DF_DRAW | (rb_color & DF_COLOR_MASK); }

// A closed outline through n points in the frame colour.
void draw_outline(const DPT* p, int n, Dc* dc) {
    set_draw_mode(frame_flags(), dc);
    // n points give n - 1 lines. The outline closes only because callers repeat the first point at
    // the end; with n below 2 nothing is drawn.
    for (int i = 0; i + 1 < n; ++i) draw_line(p[i], p[i + 1], dc);
}

// --- the frames of the modes ----------------------------------------------------------

void quad_draw(const DeformFrame& f, Dc* dc) {
    const DPT* p = f.p;
    const DPT outline[5] = {p[0], p[1], p[2], p[3], p[0]};
    draw_outline(outline, 5, dc);
    // Points 0 to 3 are the corners in outline order and 4 to 7 the side handles. Points 8 and 9
    // are vanishing points and are shown only while their bits are set.
    for (int i = 0; i < 8; ++i) draw_handle_square(p[i], handle_flags(), dc);
    if (f.bits & QUAD_VP_LR) draw_handle_marker(p[8], marker_flags(), 0, dc);
    if (f.bits & QUAD_VP_BT) draw_handle_marker(p[9], marker_flags(), 0, dc);
}
int quad_rule(const DeformFrame& s, int h, DPT q, DPT ref, int mods, DeformFrame* out) {
    return quad_move(s, h, q, ref, mods, perspective(), out);
}
void quad_map(const DeformFrame& f, DEFORM_MAP* m) { quad_prepare_map(f, perspective(), m); }
DeformFrame quad_init(const DeformBox& b) { return quad_frame_init(b); }

// The ellipse as 24 chords of 15 degrees, then the five handles.
void ellipse_draw(const DeformFrame& f, Dc* dc) {
    const double rx = f.p[1].x - f.p[0].x, ry = f.p[2].y - f.p[0].y;
    DPT pts[25];
    for (int i = 0; i <= 24; ++i) {
        // The last point takes angle 0 instead of 24 steps, so it equals the first one exactly and
        // rounding leaves no gap. For i = 6 the angle is 90 degrees and the point lies ry above
        // the centre.
        const double a = i == 24 ? 0 : i * 0.2617993877991495;
        pts[i] = DPT{f.p[0].x + rx * std::cos(a), f.p[0].y + ry * std::sin(a)};
    }
    draw_outline(pts, 25, dc);
    for (int i = 0; i < 5; ++i) draw_handle_square(f.p[i], handle_flags(), dc);
}
// The unnamed parameters fill the common signature of FrameOps::move: neither the reference point
// nor the modifier keys affect an ellipse.
int ellipse_rule(const DeformFrame& s, int h, DPT q, DPT, int, DeformFrame* out) {
    return ellipse_move(s, h, q, circle(), out);
}
DeformFrame ellipse_init(const DeformBox& b) { return ellipse_frame_init(b, circle()); }

void wave_draw(const DeformFrame& f, Dc* dc) {
    const DPT* p = f.p;
    // Here the corners are the even points, unlike the four-sided frame, whose corners are points
    // 0 to 3.
    const DPT rect[5] = {p[0], p[2], p[4], p[6], p[0]};
    draw_outline(rect, 5, dc);
    for (int i = 0; i < 8; ++i) draw_handle_square(p[i], handle_flags(), dc);
    // Points 8 to 10 and 12 to 14 get markers of different kinds; index 11 is passed over and gets
    // none.
    for (int i = 8; i <= 10; ++i) draw_handle_marker(p[i], marker_flags(), 1, dc);
    for (int i = 12; i <= 14; ++i) draw_handle_marker(p[i], marker_flags(), 3, dc);
    draw_handle_marker(p[15], marker_flags(), 4, dc);
    draw_handle_marker(p[16], marker_flags(), 2, dc);
    DPT outline[51];
    // wave_outline runs while the arguments are evaluated, so the array is filled before
    // draw_outline reads it. The count it returns must not exceed the 51 points held here.
    draw_outline(outline, wave_outline(f, outline), dc);
}
int wave_rule(const DeformFrame& s, int h, DPT q, DPT, int mods, DeformFrame* out) {
    return wave_move(s, h, q, mods, out);
}

// Six sides while the split is chosen: the box, the candidate split lines
// and squares at the side midpoints; afterwards the outline, the split
// line, all handles and the vanishing points of the halves.
void hexa_draw(const DeformFrame& f, Dc* dc) {
    const DPT* p = f.p;
    const bool vertical = f.bits & HEXA_VERTICAL, horizontal = f.bits & HEXA_HORIZONTAL;
    // Before placement both direction bits may be set, one for each candidate line. Only the odd
    // points get squares, which matches split_pick refusing the even ones.
    if (!(f.bits & HEXA_PLACED)) {
        const DPT box[5] = {p[0], p[2], p[4], p[6], p[0]};
        draw_outline(box, 5, dc);
        if (vertical) draw_line(p[1], p[5], dc);
        if (horizontal) draw_line(p[3], p[7], dc);
        for (int i = 1; i < 8; i += 2) draw_handle_square(p[i], handle_flags(), dc);
        return;
    }
    const DPT outline[9] = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[0]};
    draw_outline(outline, 9, dc);
    // Once the split is placed a single line is drawn, so a frame that is not vertical is taken as
    // horizontal.
    if (vertical)
        draw_line(p[1], p[5], dc);
    else
        draw_line(p[3], p[7], dc);
    for (int i = 0; i < 8; ++i) draw_handle_square(p[i], handle_flags(), dc);
    if (f.bits & QUAD_VP_LR) draw_handle_marker(p[8], marker_flags(), vertical ? 4 : 1, dc);
    if (f.bits & QUAD_VP_BT) draw_handle_marker(p[9], marker_flags(), vertical ? 2 : 3, dc);
}
int hexa_rule(const DeformFrame& s, int h, DPT q, DPT, int mods, DeformFrame* out) { return hexa_move(s, h, q, mods, out); }
// Needs g.ext as well as the frame, so it can run only after selection_done has stored the box.
void hexa_map(const DeformFrame& f, DEFORM_MAP* m) { hexa_prepare_map(f, g.ext, distortion_mode == 4, m); }

// Each side a line or the arc through its three points (three points in
// line draw nothing).
void draw_frame_sides(const DeformFrame& f, Dc* dc) {
    const DPT* p = f.p;
    set_draw_mode(frame_flags(), dc);
    for (int k = 0; k < 4; ++k) {
        // Side k runs from point 2k to point 2k + 2, with its side point between them. The
        // remainder closes the ring: side 3 goes from p[6] through p[7] to p[0].
        const DPT a = p[2 * k], b = p[(2 * k + 2) % 8];
        DPT c;
        if (f.kind[k] == 0)
            draw_line(a, b, dc);
        else if (arc_by_3pts(a, p[2 * k + 1], b, &c))
            draw_arc(a, b, c, f.kind[k] == ET_ARC_CW ? 1 : 0, dc);
    }
}

// Arc sides: the sides, then squares at the corners and side points.
void arcframe_draw(const DeformFrame& f, Dc* dc) {
    draw_frame_sides(f, dc);
    for (int i = 0; i < 8; ++i) draw_handle_square(f.p[i], handle_flags(), dc);
}
int arcframe_rule(const DeformFrame& s, int h, DPT q, DPT, int mods, DeformFrame* out) {
    return arcframe_move(s, h, q, mods, distortion_mode == 8, out);
}
void arcframe_map(const DeformFrame& f, DEFORM_MAP* m) { arcframe_prepare_map(f, distortion_mode == 8, m); }

// Fans: the sides, the centre's plus once a side is bent, squares at the
// side points only (the corners follow the side points).
void deform_fan_draw(const DeformFrame& f, Dc* dc) {
    draw_frame_sides(f, dc);
    if (f.kind[0] != 0 || f.kind[1] != 0 || f.kind[2] != 0 || f.kind[3] != 0)
        draw_handle_marker(f.p[9], marker_flags(), 0, dc);
    for (int i = 1; i < 8; i += 2) draw_handle_square(f.p[i], handle_flags(), dc);
}
void fan_map(const DeformFrame& f, DEFORM_MAP* m) { deform_fan_map(f, distortion_mode == 7, m); }

// What a mode's frame does: built from the box, drawn in exclusive-or,
// picked, moved by a handle rule, and made into the mapping.
struct FrameOps {
    DeformFrame (*init)(const DeformBox& b);
    // Must be its own inverse, because callers remove a frame by drawing it a second time.
    void (*draw)(const DeformFrame& f, Dc* dc);
    // Gives the index of the handle found near q within tol, or a negative number when there is
    // none.
    int (*pick)(const DeformFrame& f, DPT q, double tol);
    // Works from the committed frame and writes the new one to out; a result of 0 means that the
    // move was refused.
    int (*move)(const DeformFrame& saved, int h, DPT q, DPT ref, int mods, DeformFrame* out);
    void (*map)(const DeformFrame& f, DEFORM_MAP* m);
    // Shown while a handle is dragged. The ellipse has a prompt of its own because a radius may be
    // typed there.
    int drag_prompt;
};

const FrameOps kQuadOps{&quad_init, &quad_draw, &quad_pick, &quad_rule, &quad_map, STR_END_POINT};
const FrameOps kEllipseOps{&ellipse_init, &ellipse_draw, &ellipse_pick, &ellipse_rule, &ellipse_prepare_map,
                           STR_END_OR_RADIUS};
const FrameOps kHexaOps{&hexa_frame_init, &hexa_draw, &quad_pick, &hexa_rule, &hexa_map, STR_END_POINT};
const FrameOps kArcOps{&arcframe_init, &arcframe_draw, &arcframe_pick, &arcframe_rule, &arcframe_map, STR_END_POINT};
const FrameOps kFanOps{&arcframe_init, &deform_fan_draw, &deform_fan_pick, &deform_fan_move, &fan_map, STR_END_POINT};
const FrameOps kWaveOps{&wave_frame_init, &wave_draw, &wave_pick, &wave_rule, &wave_prepare_map, STR_END_POINT};

// The frame of the running mode; null for a mode without one yet.
const FrameOps* frame_ops() {
    // Mode 12 ends in the default branch, as its frame is g.curve. selection_done admits it by a
    // separate test and refuses any other mode without a table, so the later steps use the result
    // without testing for null.
    switch (distortion_mode) {
    case 1:
    case 2: return &kQuadOps;
    case 3:
    case 4: return &kHexaOps;
    case 5:
    case 8: return &kArcOps;
    case 6:
    case 7: return &kFanOps;
    case 9:
    case 10: return &kEllipseOps;
    case 11: return &kWaveOps;
    default: return nullptr;
    }
}

// The frame in exclusive-or: drawing it twice removes it.
void draw_frame(Dc* dc) {
    if (dc && frame_ops()) frame_ops()->draw(g.frame, dc);
}

// --- the selection ------------------------------------------------------------------

// Copies the selected entities of source into dest, instances exploded into
// their shapes.  0, -1 when a copy failed, -2 for an instance without its
// definition (what was copied stays).
int copy_selection(EHEAD* source, EHEAD* dest) {
    copy_count = 0;
    int result = 0;
    ENODE* e = source->first;
    for (int i = 0; e && i < source->no; ++i, e = e->next) {
        // The whole mask has to equal EF_SELECTED; an entity with a further bit of the mask set is
        // passed over.
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED) continue;
        if (e->type == ET_INSERT) {
            INSERT* ins = as_insert(e);
            BLOCK* b = resolve_block(ins->block);
            if (!b) {
                result = -2;
                break;
            }
            XFORM x;
            const int mirrored = insert_xform(ins, &x);
            // The pushed attributes are for the shapes of this instance alone, so they are popped
            // again before the next entity is copied.
            push_attrs_entity_fill(ins, -1);
            xform_copy_ehead(definition_shapes(b), &x, mirrored, (ins->flags & EF_DISTORTED) ? 1 : 0, dest);
            pop_attrs();
        } else if (!copy_enode(dest, e)) {
            result = -1;
            break;
        }
    }
    measure_ehead(dest);
    // The copies lose their selection bits. The walk stops at dest->last as well as at a null
    // link.
    for (ENODE* c = dest->first; c; c = c == dest->last ? nullptr : c->next) c->flags &= ~EF_SEL_MASK;
    return result;
}

// --- preview and apply ------------------------------------------------------------------

void prepare_map() {
    // Starts from an empty map each time, so that nothing of an earlier frame position stays
    // behind.
    g.map = DEFORM_MAP{};
    if (distortion_mode == 12) {
        // Four cubic sides with one corner and two control points each make 4 x 3 = 12 nodes.
        // Editing moves nodes but does not add or remove them, so the number holds for the whole
        // run.
        g.map.node_count = 12;
        g.map.curve_mask = 0xFF;
        nodes_from_curve_loop(g.curve, g.map.nodes);
    } else {
        frame_ops()->map(g.frame, &g.map);
    }
    deform_set_box(&g.map, g.ext);
}

void erase_preview(Dc* dc) {
    // Without a preview nothing happens, so callers need not ask first. The shapes must be drawn
    // in the erase mode before the list is freed, since they are what tells which pixels to clear.
    if (!g.previewed) return;
    if (dc) draw_ehead(&g.preview, bg_erase_mode(), dc);
    free_list(&g.preview);
    g.previewed = false;
}

void draw_preview(Dc* dc) {
    // Frees the old preview without clearing it from the screen, so release and curve_release call
    // erase_preview first. The new one is mapped from g.src and not from the last preview, so
    // repeated drags do not bend shapes that are already bent.
    free_list(&g.preview);
    prepare_map();
    deform_map_list(g.map, &g.src, &g.preview);
    if (dc) draw_ehead(&g.preview, kDrawNormal, dc);
    g.previewed = true;
}

// The common way back to picking after the frame is laid, a split is placed, or a drag is released
// or dropped. The base point of the last drag no longer counts, and the prompt offers confirming
// once a preview exists.
void prompt_pick(Dc* dc) {
    view_set_cursor(0);
    prompt(g.previewed ? STR_CONFIRM_OR_MOVE : STR_MOVE_POINT);
    input_point(CMD_START, dc);
    base_pt_set = 0;
    cmd_step = pick_step();
}

void curve_erase(Dc* dc);

// After a repaint: the preview in place of the selected shapes once there
// is one, else the selected shapes.
void repaint_shapes(Dc* dc) {
    if (g.previewed) {
        // The selected shapes stay in draw_list until apply, so a repaint that has drawn them must
        // be followed by wiping them before the preview is shown.
        draw_selected(&draw_list, bg_erase_mode(), dc);
        draw_ehead(&g.preview, kDrawNormal, dc);
    } else {
        draw_selected(&draw_list, kDrawNormal, dc);
    }
}

void apply(Dc* dc) {
    // Frame and preview come off in the reverse of the order in which they were drawn, the frame
    // having been drawn last.
    if (distortion_mode == 12)
        curve_erase(dc);
    else
        draw_frame(dc);
    erase_preview(dc);
    EHEAD result;
    ehead_init(&result);
    // Must come before free_curve, because in mode 12 the map takes its nodes from g.curve.
    prepare_map();
    deform_map_list(g.map, &g.src, &result);
    free_list(&g.src);
    free_curve();
    free_list(&drag_list);
    if (dc) draw_ehead(&result, kDrawNormal, dc);
    stamp_ehead_record(&result);
    // The originals are deleted while the new shapes are still in a list of their own; splicing
    // them in and clearing their selection comes afterwards, so this call cannot touch them.
    undo_delete_selected(&draw_list);
    undo_step_set_flag();
    unselect_all(&result);
    ehead_splice(&draw_list, &result);
    end_command_nodc();
}

void cancel(Dc* dc) {
    // Takes off whatever the current step has on the screen: the window rectangle at step 2 and
    // the dragged nodes at step 4, which are CURVE_WINDOW and CURVE_MOVE written as numbers, so
    // renumbering CurveStep must change these tests too.
    if (distortion_mode == 12) {
        if (cmd_step == 2) rubber_rect_erase(dc);
        if (cmd_step == 4) node_drag_erase(marker_flags(), dc);
        free_list(&drag_list);
        if (cmd_step >= 1) curve_erase(dc);
        free_curve();
    } else if (cmd_step >= 1) {
        // The frame has been on the screen since step 1, so one more drawing removes it.
        draw_frame(dc);
    }
    if (g.previewed) erase_preview(dc);
    free_list(&g.src);
    end_command(dc);
}

// --- the steps ------------------------------------------------------------------------

// --- the free curve frame (mode 12) ----------------------------------------------------

constexpr int STR_CURVE_PROMPT = 2762;
constexpr int STR_SECOND_POINT = 2402;
// The values cmd_step takes in mode 12. They overlap the steps of the other modes: 2 is a window
// here, the placing of the split in modes 3 and 4, and a drag elsewhere, so cmd_step means nothing
// without the mode.
enum CurveStep { CURVE_MARK = 1, CURVE_WINDOW = 2, CURVE_BASE = 3, CURVE_MOVE = 4, CURVE_RANGE = 5 };

// The frame for editing: its segments and node markers.
void curve_draw(Dc* dc) {
    if (dc && g.curve) draw_pnode_edit(g.curve, highlight_color(), dc);
}
// Paints over in the background colour. Unlike draw_frame, a second call does not bring the curve
// back; that takes curve_draw.
void curve_erase(Dc* dc) {
    if (!dc || !g.curve) return;
    draw_pnode_edit(g.curve, bg_color, dc);
    draw_entity(g.curve, (bg_color & DF_COLOR_MASK) | DF_DRAW, dc, 1);
}

// Returns to marking from the other curve steps. The letter in brackets shows the way of picking,
// M or S, and pick_add is set back to 1, so the next window marks nodes unless pick_add changes
// before it is closed.
void curve_prompt(Dc* dc) {
    view_set_cursor(0);
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s (%c)", load_str(STR_CURVE_PROMPT), curve_multiple ? 'M' : 'S');
    prompt(buf);
    pick_add = 1;
    cmd_step = CURVE_MARK;
    base_pt_set = 0;
    input_point(CMD_START, dc);
}

// A closed frame of four cubics along the box, control points at the
// thirds of each side.
void curve_start(Dc* dc) {
    const DeformBox& b = g.ext;
    const DPT c[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    free_curve();
    g.curve = new_pline(nullptr, c[0], c[0]);
    for (int k = 0; g.curve && k < 4; ++k) {
        // The remainder leads the fourth side back to corner 0. On a side from x = 0 to x = 9 the
        // control points lie at 3 and 6, which makes the cubic a straight line run through at even
        // speed, so the frame starts without any bend.
        const DPT a = c[k], e = c[(k + 1) % 4];
        CREAT_SET_PBEZ4(g.curve, e, DPT{a.x + (e.x - a.x) / 3, a.y + (e.y - a.y) / 3},
                        DPT{a.x + (e.x - a.x) * 2 / 3, a.y + (e.y - a.y) * 2 / 3});
    }
    // Reached when the curve could not be made; the copied shapes are given back and the command
    // ends with the drawing unchanged.
    if (!g.curve) {
        free_list(&g.src);
        end_command(dc);
        return;
    }
    g.curve->flags |= EF_CLOSED;
    measure_entity(g.curve);
    curve_draw(dc);
    curve_prompt(dc);
}

// The marked parts of the frame become the drag image.
int curve_copy_marked() {
    // build_node_drag wants a list and the curve is in none, so a head for one entry is put around
    // it on the stack. The curve counts as selected only during the call, and the result tells
    // curve_enter_mark whether any node was marked.
    EHEAD one{1, g.curve, g.curve};
    g.curve->flags = (g.curve->flags & ~EF_SEL_MASK) | EF_SELECTED;
    const int n = build_node_drag(&one, &drag_list);
    g.curve->flags &= ~EF_SEL_MASK;
    return n;
}

void curve_take_base(Dc* dc) {
    // The drag is measured from ref_pt: curve_follow and curve_release both use the current point
    // minus this one.
    ref_pt = input_pt;
    base_pt = input_pt;
    base_pt_set = 1;
    prompt(STR_END_POINT);
    cmd_step = CURVE_MOVE;
    input_point(CMD_START, dc);
}

// Enter while marking has three meanings, tried in this order: a typed M or S changes the way of
// picking, marked nodes lead on to a base point and a move, and with nothing marked the
// deformation is applied.
void curve_enter_mark(Dc* dc) {
    const int c = peek_upper(typed_text);
    if (c == 'M' || c == 'S') {
        curve_multiple = c == 'M';
        curve_prompt(dc);
        return;
    }
    if (curve_copy_marked() > 0) {
        prompt(STR_BASE_POINT);
        cmd_step = CURVE_BASE;
        input_point(CMD_START, dc);
        return;
    }
    free_list(&drag_list);
    apply(dc);
}

void curve_click_mark(Dc* dc) {
    int part = 0;
    const int n = find_pnode_node_at(g.curve, input_pt, &part);
    if (n < 0) {
        // A click that hits no node is an error when picking single nodes, but the first corner of
        // a window when picking several.
        if (!curve_multiple) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return;
        }
        rb_anchor = input_pt;
        rb_end = input_pt;
        // No rectangle is on the screen yet, and curve_follow erases before it draws.
        rb_drawn = 0;
        ref_pt = input_pt;
        base_pt = input_pt;
        prompt(STR_SECOND_POINT);
        cmd_step = CURVE_WINDOW;
        input_point(CMD_START, dc);
        return;
    }
    if (curve_multiple) {
        g.node = n;
        g.part = part;
        prompt(STR_SECOND_POINT);
        cmd_step = CURVE_RANGE;
        input_point(CMD_START, dc);
        return;
    }
    // A range that begins and ends at the same node marks just that node. The drag starts at once,
    // with the click itself as base point.
    mark_pnode_node_range(g.curve, n, part, n, part, dc);
    curve_copy_marked();
    curve_take_base(dc);
}

void curve_window_done(Dc* dc) {
    rubber_rect_erase(dc);
    // pick_add decides whether the window sets or clears marks. A window that changes nothing
    // beeps, but marking goes on all the same.
    const int changed = pick_add ? mark_pnode_nodes_in_window(g.curve, ref_pt, input_pt, dc)
                                 : unmark_pnode_nodes_in_window(g.curve, ref_pt, input_pt, dc);
    if (!changed) beep_error();
    curve_prompt(dc);
}

void curve_follow(Dc* dc) {
    DPT q;
    cur_input_point(&q);
    if (cmd_step == CURVE_WINDOW) {
        rubber_rect_erase(dc);
        rb_end = q;
        rubber_rect_draw(dc);
    } else if (cmd_step == CURVE_MOVE) {
        node_drag_erase(marker_flags(), dc);
        // The shift is taken from the base point and not from the last position, so rounding does
        // not build up. With the base at (10, 5) and the cursor at (13, 4) it is 3 and -1.
        drag_xform.e = q.x - ref_pt.x;
        drag_xform.f = q.y - ref_pt.y;
        for (int i = 0; i < drag_list.no; ++i) node_drag_step(marker_flags(), dc);
    }
}

// The marked nodes move by the drag; the marks go, the preview follows.
void curve_release(Dc* dc) {
    node_drag_erase(marker_flags(), dc);
    free_list(&drag_list);
    // The old curve has to be wiped before its nodes move, since erasing draws it where it stands
    // at that moment.
    curve_erase(dc);
    if (g.previewed)
        erase_preview(dc);
    else if (dc)
        draw_selected(&draw_list, bg_erase_mode(), dc);
    // Moves the nodes by the total shift; until this point the drag has changed only the image in
    // drag_list, so dropping it needs no restoring.
    move_marked_pnode_nodes(g.curve, input_pt.x - ref_pt.x, input_pt.y - ref_pt.y);
    measure_entity(g.curve);
    draw_preview(dc);
    curve_draw(dc);
    curve_prompt(dc);
}

int curve_event(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case CURVE_MARK: curve_click_mark(dc); break;
        case CURVE_WINDOW: curve_window_done(dc); break;
        case CURVE_RANGE: {
            int part = 0;
            const int n = find_pnode_node_at(g.curve, input_pt, &part);
            if (n < 0) {
                reprompt_beep();
                input_point(CMD_START, dc);
                break;
            }
            // Closes the range that began at g.node and g.part. A miss, handled above, keeps the
            // first pick and asks again.
            mark_pnode_node_range(g.curve, g.node, g.part, n, part, dc);
            curve_prompt(dc);
            break;
        }
        case CURVE_BASE: curve_take_base(dc); break;
        case CURVE_MOVE: curve_release(dc); break;
        default: break;
        }
        return 0;
    case CMD_MOVE: curve_follow(dc); return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        switch (cmd_step) {
        case CURVE_MARK: curve_enter_mark(dc); break;
        case CURVE_WINDOW:
            // The window is given up and Enter is then handled as at the marking step, so a typed
            // letter, a move or the final apply works from here too.
            rubber_rect_erase(dc);
            curve_enter_mark(dc);
            break;
        case CURVE_RANGE: curve_prompt(dc); break;
        case CURVE_BASE:
            reprompt_beep();
            input_point(CMD_START, dc);
            break;
        case CURVE_MOVE:
            // Enter drops the move. The nodes were not yet changed, so drawing the curve afresh is
            // enough.
            node_drag_erase(marker_flags(), dc);
            free_list(&drag_list);
            curve_erase(dc);
            curve_draw(dc);
            curve_prompt(dc);
            break;
        default: break;
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC: cancel(dc); return 0;
    case CMD_SUSPEND:
        // The rectangle must not stay behind while the command is suspended; the next mouse move
        // draws it again.
        if (cmd_step == CURVE_WINDOW) rubber_rect_erase(dc);
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        repaint_shapes(dc);
        curve_draw(dc);
        if (dc && g.curve) draw_pnode_node_marks(g.curve, dc);
        input_point(event, dc);
        return 0;
    default: return 0;
    }
}

// Enter at the selection step: the frame goes around the selection.
void selection_done(Dc* dc) {
    if (!has_selected(&draw_list)) {
        end_command_nodc();
        return;
    }
    g.previewed = false;
    // Clicks on handles leave no markers behind.
    cmd_blip = 0;
    draw_selected(&draw_list, kDrawNormal, dc);
    free_list(&g.src);
    copy_limit_on = 0;
    copy_selection(&draw_list, &g.src);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ext_of_selected(&draw_list, &x0, &y0, &x1, &y1);
    g.ext = DeformBox{x0, y0, x1, y1};
    // A box without width or height cannot be mapped onto a frame.
    if (!(x1 > x0) || !(y1 > y0) || !(frame_ops() || distortion_mode == 12)) {
        // A single vertical line has x1 equal to x0 and ends here. The tests are written as
        // negated comparisons, so an extent that is not a number is refused as well.
        beep_error();
        free_list(&g.src);
        end_command(dc);
        return;
    }
    g.map = DEFORM_MAP{};
    if (distortion_mode == 12) {
        curve_start(dc);
        return;
    }
    g.frame = frame_ops()->init(g.ext);
    // The first drag or split placement starts from the committed frame, so it has to equal the
    // one drawn next.
    g.saved = g.frame;
    draw_frame(dc);
    // Six sides ask for the split line first; prompt_pick follows only from split_place, after the
    // shapes have been cut there.
    if (six_sides()) {
        view_set_cursor(0);
        prompt(STR_BASE_POINT);
        input_point(CMD_START, dc);
        base_pt_set = 0;
        cmd_step = STEP_SPLIT_PICK;
        return;
    }
    prompt_pick(dc);
}

// --- the split line of the six sides ----------------------------------------------------

void split_pick(Dc* dc) {
    const int h = quad_pick(g.frame, input_pt, marker_size);
    // The even points are corners and carry no split line, so only 1, 3, 5 and 7 are taken.
    if (h < 0 || h % 2 == 0) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    // Drawn again before hexa_choose_split changes the frame, so that exactly the lines on the
    // screen are removed.
    draw_frame(dc);
    hexa_choose_split(&g.frame, h);
    g.saved = g.frame;
    g.handle = h;
    draw_frame(dc);
    ref_pt = g.frame.p[h];
    base_pt = ref_pt;
    base_pt_set = 1;
    prompt(STR_END_POINT);
    cmd_step = STEP_SPLIT_PLACE;
    input_point(CMD_START, dc);
}

void split_follow(Dc* dc) {
    draw_frame(dc);
    DPT q;
    cur_input_point(&q);
    // A refused position gives no beep while the cursor moves; split_place tests it again on the
    // click.
    hexa_place_split(g.saved, g.ext, q, &g.frame);
    draw_frame(dc);
}

// The split line placed at q: the shapes are cut there once, and the
// handles of the six sides follow.  Outside the box: a beep.
void split_place(DPT q, Dc* dc) {
    draw_frame(dc);
    if (!hexa_place_split(g.saved, g.ext, q, &g.frame)) {
        // Back to the frame from before the move, so that what is drawn next is also what the next
        // erase removes.
        g.frame = g.saved;
        draw_frame(dc);
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    g.frame.bits |= HEXA_PLACED;
    hexa_frame_update(&g.frame);
    g.saved = g.frame;
    // Changes g.src itself, so all later previews and the result are mapped from the cut shapes.
    // The step moves on to picking right after, which keeps this to one cut in a run.
    deform_cut_at_split((g.frame.bits & HEXA_VERTICAL) != 0, g.frame.split_at, &g.src);
    draw_frame(dc);
    prompt_pick(dc);
}

void pick_handle(Dc* dc) {
    g.handle = frame_ops()->pick(g.frame, input_pt, marker_size);
    if (g.handle < 0) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    // The reference is the handle's own position and not the click, which may lie as far off as
    // the pick tolerance.
    ref_pt = g.frame.p[g.handle];
    base_pt = ref_pt;
    base_pt_set = 1;
    prompt(frame_ops()->drag_prompt);
    cmd_step = drag_step();
    input_point(CMD_START, dc);
}

// Recomputes g.frame from g.saved for the point q. A refusal changes the reference point only for
// side handles 4 to 7 in mode 2.
void apply_rule(DPT q) {
    if (!frame_ops()->move(g.saved, g.handle, q, ref_pt, modifier_keys(), &g.frame) && perspective() && g.handle >= 4 &&
        g.handle < 8) {
        // A side moved in perspective and refused: the drag goes on from
        // where the side stands.
        ref_pt = g.saved.p[g.handle];
        base_pt = ref_pt;
    }
}

void follow(Dc* dc) {
    // The first drawing removes the frame at its old place and the second shows the new one;
    // g.frame may change only between the two.
    draw_frame(dc);
    DPT q;
    cur_input_point(&q);
    apply_rule(q);
    draw_frame(dc);
}

void release(Dc* dc) {
    draw_frame(dc);
    if (g.previewed)
        erase_preview(dc);
    else if (dc)
        draw_selected(&draw_list, bg_erase_mode(), dc);
    // Reads input_pt and not the cursor, which lets enter_while_dragging store a typed position
    // there and then release the drag through this same path.
    apply_rule(input_pt);
    g.saved = g.frame;
    draw_preview(dc);
    draw_frame(dc);
    prompt_pick(dc);
}

void drop_drag(Dc* dc) {
    draw_frame(dc);
    // The preview needs no new drawing: it was made from g.saved at the last release, and moving
    // the cursor does not touch it.
    g.frame = g.saved;
    draw_frame(dc);
    prompt_pick(dc);
}

// Enter while dragging: a number typed while dragging a handle of the
// ellipse is its radius (the centre: how far it moves up), and the drag is
// released there; a number the drawing cannot hold beeps and the drag goes
// on; anything else drops the drag.
void enter_while_dragging(Dc* dc) {
    double v = 0;
    // Typed numbers count only for the ellipse. For the other frames the result is -1, so Enter
    // drops the drag whatever was typed.
    const int typed = frame_ops() == &kEllipseOps ? typed_value(typed_text, &v) : -1;
    if (typed == -2) {
        reprompt_beep();
        return;
    }
    if (typed == 1 && v > 1e-6) {
        const DPT c = g.frame.p[0];
        // Handles 1 and 3 take the number along x, the others, the centre included, along y. With
        // the centre at (10, 5) and 4 typed, handle 1 is released at (14, 5) and handle 2 at (10,
        // 9).
        input_pt = (g.handle == 1 || g.handle == 3) ? DPT{c.x + v, c.y} : DPT{c.x, c.y + v};
        release(dc);
        return;
    }
    drop_drag(dc);
}

}  // namespace

int modifier_keys() {
    int m = 0;
    if (mouse_flags & MK_SHIFT) m |= DEFORM_SHIFT;
    if (mouse_flags & MK_CONTROL) m |= DEFORM_CTRL;
    return m;
}

void draw_handle_square(DPT p, uint32_t flags, Dc* dc) {
    if (!dc) return;
    const int x = world_to_dev_x(p.x), y = world_to_dev_y(p.y);
    // A handle whose centre lies outside the drawing area is left out whole. Device y grows
    // downward here, so dev_top_y is the smaller bound.
    if (x < dev_org_x || x > dev_right_x || y < dev_top_y || y > dev_org_y) return;
    // The far edges are exclusive: x - 4 to x + 5 covers nine pixels with the handle in the
    // middle.
    fill_rect_dev(x - 4, x + 5, y - 4, y + 5, flags | DF_XOR, dc);
}

void draw_handle_marker(DPT p, uint32_t flags, int kind, Dc* dc) {
    // kind is an index into kBars, so values outside 0 to 4 must be turned away before it is used.
    if (!dc || kind < 0 || kind > 4) return;
    const int x = world_to_dev_x(p.x), y = world_to_dev_y(p.y);
    if (x <= dev_org_x || x >= dev_right_x || y <= dev_top_y || y >= dev_org_y) return;
    // Inclusive ranges of the horizontal bar (x) and the vertical bar (y).
    static const int kBars[5][4] = {{-4, 4, -4, 4}, {-4, 4, -4, -2}, {-4, -2, -4, 4}, {-4, 4, 2, 4}, {2, 4, -4, 4}};
    const int* b = kBars[kind];
    flags |= DF_XOR;
    // The horizontal bar is three pixels high, from y - 1 to y + 1. The added 1 turns the
    // inclusive table values into the exclusive far edge that fill_rect_dev takes.
    fill_rect_dev(x + b[0], x + b[1] + 1, y - 1, y + 2, flags, dc);
    if (kind == 0) {
        // The plus: the vertical bar without the part the horizontal one
        // covers, so that no pixel is inverted twice.
        fill_rect_dev(x - 1, x + 2, y - 4, y - 1, flags, dc);
        // The horizontal bar ends at y + 1, so the lower arm starts at y + 2.
        fill_rect_dev(x - 1, x + 2, y + 2, y + 5, flags, dc);
    } else {
        // The table keeps the two bars from overlapping. For kind 1 the vertical one spans y - 4
        // to y - 2, just above the horizontal one; for kind 4 the horizontal one starts at x + 2,
        // next to the vertical one, which ends at x + 1.
        fill_rect_dev(x - 1, x + 2, y + b[2], y + b[3] + 1, flags, dc);
    }
}

int cmd_effect_distortion(int event, Dc* dc) {
    if (event == CMD_START) {
        sel_set_clear();
        reset_cmd_state1();
        // Leaving the dialog without a choice ends the command before reset_deform or any
        // selection input.
        if (run_distortion_mode_dlg(&distortion_mode) != 1) {
            end_command_nodc();
            return 0;
        }
        reset_deform();
        // Menu positions count from 0 while modes count from 1, so mode 1 is entry 0.
        set_cmd_name_menu(DEFORM_MODE_MENU, distortion_mode - 1, kMenuByPosition);
        if (keep_preselection(false, pick_type_mask, dc)) {
            selection_done(dc);
            return 0;
        }
        select_input(CMD_START, dc);
        return 0;
    }
    // The selection step is the same for all modes, so it is dealt with before mode 12 goes its
    // own way.
    if (cmd_step == STEP_SELECT) {
        const int r = selection_step_event(event, dc);
        if (r == 1) selection_done(dc);
        return 0;
    }
    if (distortion_mode == 12) return curve_event(event, dc);
    // True only in modes 3 and 4 at steps 1 and 2, where the same step numbers mean picking and
    // dragging a handle in the other modes.
    const bool choosing_split = six_sides() && cmd_step < pick_step();
    switch (event) {
    case WM_LBUTTONDOWN:
        if (choosing_split && cmd_step == STEP_SPLIT_PICK)
            split_pick(dc);
        else if (choosing_split)
            split_place(input_pt, dc);
        else if (cmd_step == pick_step())
            pick_handle(dc);
        else
            release(dc);
        return 0;
    case CMD_MOVE:
        if (choosing_split && cmd_step == STEP_SPLIT_PLACE)
            split_follow(dc);
        else if (cmd_step == drag_step())
            follow(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (choosing_split && cmd_step == STEP_SPLIT_PLACE) {
            // Enter without a click places the split at the side point that was picked, taken from
            // the committed frame and not from the cursor.
            split_place(g.saved.p[g.handle], dc);
        } else if (choosing_split) {
            reprompt_beep();
            input_point(CMD_START, dc);
        } else if (cmd_step == drag_step()) {
            enter_while_dragging(dc);
        } else if (g.previewed && typed_text[0] == '\0') {
            // Applying needs a preview and an empty input line, so a stray number or an untouched
            // frame gets a beep instead.
            apply(dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC: cancel(dc); return 0;
    case CMD_SUSPEND:
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        repaint_shapes(dc);
        // The repaint has wiped the frame, so a single drawing puts it back and the next follow or
        // release can remove it again.
        draw_frame(dc);
        input_point(event, dc);
        return 0;
    default: return 0;
    }
}
