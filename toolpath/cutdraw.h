// Drawing of cut_list over the drawing: each record in the toolpath colours
// (rapids and drills in palette colour 2, cuts in colour 4), optionally at
// the width of the tool (a V tool's width follows its depth), with arrows on
// rapids and on the first cut after each plunge and marks at plunges.  The
// same walk re-chains the start points of rapids after an edit, and
// cut_path_stats sums the lengths and extents of a list.
//
// Installing (install_cut_drawing) hands the view its cut-list drawer and
// the builders their drawing of new records.
#pragma once

#include <cstdint>

#include "toolpath/cutpath.h"

class Dc;

// Flag words of a drawing call (beside the colour in bits 0-23 and a pen
// style in bits 24-26).
enum : uint32_t {
    CUT_DRAW_ON_DC = 0x08000000,
    CUT_DRAW_RELINK = 0x10000000,
    CUT_DRAW_TYPE_COLOURS = 0x20000000,
    CUT_DRAW_XOR = 0x40000000,
    CUT_DRAW_NORMAL = 0x28000000,
};

// The walk's own state; the position, tool, width and angle carry over
// from one call to the next.
struct CutDrawState {
    DPT3 pos{};          // drawn position
    int tool = 0;        // drawn tool
    double width = 0;    // drawn width in mm
    double angle = 0;    // drawn tip angle, radians
    bool drawing = true;
    bool summing = false;
    bool arrow_armed = false;
    double cut_len = 0;
    double move_len = 0;
    int drills[2] = {0, 0};  // type-5 records of drill kind 1 and of kind 0
};
CutDrawState& cut_draw_state();

// The display switches of the "DrawClfFlag" setting.
struct ClfDrawSwitches {
    bool rapids = false;        // bit 0: rapid moves shown
    bool rapid_arrows = false;  // bit 1: arrows on rapid moves
    bool start_arrow = false;   // bit 5: an arrow on the first cut after a plunge
    bool plunge_marks = false;  // bit 8: marks at plunges
};
ClfDrawSwitches decode_clf_draw_flags(int value);

// Draws (and with summing on, sums) every record of the list; afterwards
// cut_pos is the drawn position, so that the builders continue from the end
// of the list.  Returns the count.
int draw_cut_list(CUTHEAD* list, uint32_t flags, Dc* dc);
// One record.
void draw_cut_node(CUTNODE* n, uint32_t flags, Dc* dc);

// Sums a list without drawing.  out (when given): move length, cut length,
// minimum x, minimum y, width, height; counts (when given): drill records of
// kind 1 and of kind 0.  -1 when the list is null or holds no motion, else 1.
int cut_path_stats(const CUTHEAD* list, double out[6], int counts[2]);
// Signed sweep of an arc record of type 2 or 3 (negative clockwise) as the
// drawing and the statistics take it: an arc back to its own start is a
// full turn.
double cut_arc_sweep(int type, DPT sp, DPT ep, DPT cp);

// Installs the view's cut-list drawer and the builders' drawing hooks.
void install_cut_drawing();
