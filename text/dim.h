// Dimension entities: the record's construction, the layout of the seven
// kinds (horizontal, vertical, aligned, angular, radius, diameter, leader)
// into lines, arcs, arrows and a text, and the build that turns a
// dimension's points, kind and text into its drawn parts.
//
// A dimension (type 11) stores only its points, kind (flag bits 16-23) and
// text; its parts are derived and made anew by BuildDimension whenever the
// dimension is created, read, copied or transformed.  The parts lie on
// layer "*B" in colour 254 (drawn in the dimension's own pen).  Texts are
// the system's Big5 bytes (GB2312 in GB mode).
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

enum : int {
    DIM_HORZ = 1,
    DIM_VERT = 2,
    DIM_ALIGN = 3,
    DIM_ANGLE = 4,
    DIM_RADIUS = 5,
    DIM_DIAMETER = 6,
    DIM_LEADER = 7,
};

// The value new_dimension puts into flag bits 8-11.
constexpr uint32_t DIM_MADE_FLAG = 0x100;
// Degrees per radian, as the dimension texts use it.
constexpr double DIM_DEG_PER_RAD = 57.29577951308232;

struct DIM_SEG {
    DPT sp;
    DPT ep;
};
struct DIM_ARC {
    DPT sp;
    DPT ep;
    DPT cp;
};
struct DIM_ARROW {
    DPT tip;
    DPT toward;  // a point that gives the direction of the arrow's body
};

// A dimension laid out, on the caller's stack.
struct DIM_LAYOUT {
    int kind;
    double value;         // a length, or for the angular kind the angle in radians
    DPT text_pos;
    double text_angle;    // radians
    double label_width;   // width of the placed text
    uint32_t text_align;  // bits 0-1: 0 centred on text_pos, 1 starting there, 2 ending there
    int line_count;
    DIM_SEG lines[3];
    int arc_count;
    int arc_dir;          // 2 clockwise, 3 counter-clockwise
    DIM_ARC arcs[2];
    int arrow_count;
    DIM_ARROW arrows[2];
};

// The kind of a dimension (flag bits 16-23).
int dim_kind(const DIMENSION* d);

// text_align and the three counts to 0 (the other fields to 0 as well).
void dim_reset(DIM_LAYOUT* l);
// Fills a reset layout by kind (1-7) or by the command id of the kind
// (34021-34026, 34029); other values leave it untouched.  Returns the kind
// laid out, 0 for none.
int layout_dimension(DIM_LAYOUT* l, int kind, const DPT* pts);

// out = b + d times the unit direction from a to b (a direction of (1, 0)
// when a and b coincide).
void pt_beyond(DPT a, DPT b, double d, DPT* out);

// The arrow head as a filled closed polyline appended to list: the
// triangle from tip to the base a size further toward `toward`, of half
// width size / 6.
PNODE* new_arrow_pnode(EHEAD* list, DPT tip, DPT toward, double size);
// Appends the layout's lines, arcs and arrows to list.
void dim_layout_emit(const DIM_LAYOUT* l, EHEAD* list);
// Lays text out at the origin with the dimension fonts and size.  Returns 1.
int dim_text_to_list(EHEAD* list, const char* text);
// Places the text on the layout's text point and direction and appends its
// characters to parts; label_width becomes its width.  Nothing for a null
// or empty text.
void dim_place_text(DIM_LAYOUT* l, EHEAD* parts, const char* text);

// The default text of a layout: the measured value with the [Dimension]
// decimals; radius "R" before it, diameter the diameter sign.  Empty for
// the leader.  out receives at most size - 1 bytes.
void dim_default_text(const DIM_LAYOUT* l, char* out, int size);
// The diameter sign as two bytes (Big5 0xA358, its GB2312 code in GB mode).
void dim_diameter_sign(char out[2]);

// Rebuilds the text (when null) and the parts of a dimension.  Returns 1.
int BuildDimension(DIMENSION* d);
// A new dimension of the kind on the current layer and colour: points
// copied (four for the angular kind, three otherwise), the text copied,
// built when points were given, appended to list when given.  Null when
// memory is exhausted.
DIMENSION* new_dimension(EHEAD* list, int kind, const DPT* pts, const char* text);
// The measured value for display: lengths in millimetres, the angular kind
// in degrees; 0 for other kinds.
double dimension_value(const DIMENSION* d, double* out);

// --- screen forms ------------------------------------------------------------------
// The arrow as a filled triangle in the current pen.
void draw_arrow(DPT tip, DPT toward, double size, Dc* dc);
// Lines, arcs and arrows of a layout in the current pen state (no text).
void dim_layout_draw(const DIM_LAYOUT* l, Dc* dc);
