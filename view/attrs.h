// Colours and drawing attributes: the fixed colour palette, the rules that
// turn an entity's colour, line type and width (each of which may refer to
// its layer) into concrete values, thin shortcuts to the layer table, and
// the stack on which commands save the current drawing attributes while they
// create entities with other ones.
#pragma once

#include <string>

#include "core/entity.h"
#include "platform/devtypes.h"

class Dc;

// 256 colours as 0x00BBGGRR.  Colour numbers 0..253 index it directly; in
// entity and layer records 254 is the default colour and 255 "by layer".
extern const COLORREF color_palette[256];
extern int palette_count;  // usable colour numbers (256)
extern int default_color;  // the colour number that 254 and unusable numbers stand for

// --- resolution ------------------------------------------------------------
int entity_color_index(const ENODE* e);
int usable_color_index(int index);
int entity_color(const ENODE* e);
int entity_ltype(const ENODE* e);
int entity_width_px(const ENODE* e);
// set_draw_mode in the palette colour of cur_color (255: the colour of the
// current layer).
int set_rop_cur_color(Dc* dc);

// --- layer shortcuts -------------------------------------------------------
int layer_add(const char* name, int state, int color, int ltype);
int layer_state(int layer);
int layer_color(int layer);
int layer_ltype(int layer);
double layer_width(int layer);
// The name into buf, which holds 9 bytes (8 and the terminating zero).
char* layer_name(int layer, char* buf);
void layer_name_str(int layer, std::string& out);
int find_layer(const char* name);
int sys_layer_index();
int is_sys_layer(int layer);
void set_layer_state(int layer, int state);
void set_layer_color(int layer, int color);
void set_sys_layer_state(int state);

// --- attribute stack -------------------------------------------------------
// Saved sets of {layer, colour, line type, width index, fill index}.  Every
// push returns 0, or -1 when 10 sets are already saved (then nothing at all
// changes); pop returns 0, or -1 when the stack is empty.
constexpr int ATTR_STACK_DEPTH = 10;
struct AttrSet {
    int layer;
    int color;
    int ltype;
    int width_index;
    int fill;
};
struct AttrStack {
    AttrSet sets[ATTR_STACK_DEPTH];
    int depth;
};
extern AttrStack attr_stack;

int push_attrs();
int push_attrs_entity(const ENODE* e);
int push_attrs_entity_fill(const ENODE* e, int fill);
int push_attrs_layer_color(int layer, int color);
int push_attrs_layer_color_ltype(int layer, int color, int ltype);
int push_attrs_b_layer();
int push_attrs_all(int layer, int color, int ltype, double width_mm, int fill);
int pop_attrs();

// --- a new drawing ---------------------------------------------------------
// The layers of a new drawing: "0", "*SYS", "*B", then "1" to "15" in their
// own colours; layer 0 current with colour "by layer", line type 0, no fill.
void reset_layers();
// The built-in line types, unless the table already holds entries (a
// second view), so nothing is listed twice.
void init_line_types();
