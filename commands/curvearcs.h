// The curve to arcs command (33218): replaces the selected three- and
// four-point curves by circular arcs, and the curve segments of selected
// polylines by arcs, so that later output sees only lines and arcs.  The
// accuracy is curve_fit_tol (core/bezier_arcs.h), which the operator sees
// and sets as a level from 1 to 100 (keyword C; core/pline_util.h converts).
// The whole conversion is one undo step; each replacement keeps the id and
// the place in the drawing order of the entity it replaces.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

constexpr int STR_CURVE_ARCS_SELECT = 2625;
constexpr int STR_CURVE_ARCS_LEVEL = 2626;

// Three-point curves, four-point curves and polylines.
constexpr int CURVE_ARCS_PICK_MASK = 0x160;

// The input box of one line of text, installed by the application: 1 after
// OK with the text (Big5) in buf, -1 after Cancel.  Without it the box
// counts as cancelled.
struct CurveArcsHooks {
    int (*input_box)(const char* prompt, char* buf, int capacity) = nullptr;
};
CurveArcsHooks& curve_arcs_hooks();

// Converts every selected curve and curved polyline of the list (selection
// state bits 0-1 set) in one undo step; polylines of lines and arcs only
// are drawn normally and unselected.  The number of entities replaced.
int convert_curves_to_arcs(EHEAD* list, Dc* dc);

int cmd_curve_to_arcs(int event, Dc* dc);
