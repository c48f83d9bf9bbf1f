/*
 * Keeps the current variant of thirteen parent commands and answers which parent a variant id
 * belongs to. The table ties a range of ids to its parent and to the address of that parent's mode
 * variable, so code holding a row can read or store the mode through the row. The variables get
 * their first values while the program's static objects are being set up, and the same function
 * serves later resets.
 */
#include "view/cmdmodes.h"

#include "platform/reset.h"
#include "view/cmdids.h"

int text_h_mode, text_v_mode, text_a_mode, sym_arrange, size_mode, reverse_mode, arc_mode, circle_mode,
    pline_seg_mode, change_mode, copy_mode, scale_mode, join_mode;

namespace {

const ModeRow kModes[] = {
    {ID_TEXT_HTEXT_LEFT, ID_TEXT_HTEXT_SPACE, ID_TEXT_HTEXT, &text_h_mode, MODE_RESTART},
    {ID_TEXT_VTEXT_TOP, ID_TEXT_VTEXT_SPACE, ID_TEXT_VTEXT, &text_v_mode, MODE_RESTART},
    {ID_TEXT_ATEXT_CENTER, ID_TEXT_ATEXT_SER_CCW, ID_TEXT_ATEXT, &text_a_mode, MODE_RESTART},
    {ID_TEXT_SYMBOL_SINGLE, ID_TEXT_SYMBOL_BOUND, ID_TEXT_SYMBOL, &sym_arrange, MODE_POPUP},
    {ID_SHAPE_SIZE_DEFINE, ID_SHAPE_SIZE_SEPARATE, ID_SHAPE_SIZE, &size_mode, MODE_SWITCH},
    {ID_SHAPE_REVERSE_HOR, ID_SHAPE_REVERSE_STRING, ID_SHAPE_REVERSE, &reverse_mode, MODE_SWITCH},
    {ID_DRAW_ARC_3P, ID_DRAW_ARC_CONT, ID_DRAW_ARC, &arc_mode, MODE_RESTART},
    {ID_DRAW_CIRCLE_RAD, ID_DRAW_CIRCLE_TTT, ID_DRAW_CIRCLE, &circle_mode, MODE_RESTART},
    {ID_DRAW_PLINE_LINE, ID_DRAW_PLINE_BEZIER4_CONT, ID_DRAW_PLINE, &pline_seg_mode, MODE_POPUP},
    {ID_EDIT_CHANGE_LAYER, ID_EDIT_CHANGE_FILLCOLOR, ID_EDIT_CHANGE, &change_mode, MODE_PROPERTY},
    {ID_EDIT_COPY_SINGLE, ID_EDIT_COPY_POLAR, ID_EDIT_COPY, &copy_mode, MODE_COPY},
    {ID_EDIT_SCALE_SAME, ID_EDIT_SCALE_DWINDOW, ID_EDIT_SCALE, &scale_mode, MODE_POPUP},
    {ID_PEDIT_CHAIN_ONE, ID_PEDIT_CHAIN_MANUAL, ID_PEDIT_JOIN, &join_mode, MODE_POPUP},
};

}  // namespace

const ModeRow* mode_row(int id) {
    // Both ends count as variants, so the ranges of two rows must not overlap: the earlier row
    // would win. A parent's own id lies outside its range and gives null.
    for (const ModeRow& r : kModes)
        if (id >= r.first && id <= r.last) return &r;
    return nullptr;
}

void reset_cmd_modes() {
    text_h_mode = ID_TEXT_HTEXT_LEFT;
    text_v_mode = ID_TEXT_VTEXT_TOP;
    text_a_mode = ID_TEXT_ATEXT_CENTER;
    sym_arrange = ID_TEXT_SYMBOL_SINGLE;
    size_mode = ID_SHAPE_SIZE_DEFINE;
    reverse_mode = ID_SHAPE_REVERSE_HOR;
    arc_mode = ID_DRAW_ARC_3P;
    circle_mode = ID_DRAW_CIRCLE_RAD;
    pline_seg_mode = ID_DRAW_PLINE_LINE;
    change_mode = ID_EDIT_CHANGE_COLOR;
    copy_mode = ID_EDIT_COPY_SINGLE;
    scale_mode = ID_EDIT_SCALE_DBOX;
    join_mode = ID_PEDIT_CHAIN_ONE;
}

namespace {
// The comma operator runs the reset before registering it, so the modes do not stay 0, which is no
// variant id.
const bool registered_ = (reset_cmd_modes(), register_reset(&reset_cmd_modes));
}  // namespace
