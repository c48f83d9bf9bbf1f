/*
 * Turns the stored colour, line type and width of an entity into values that can be drawn, and
 * keeps the current attributes given to new entities together with a stack for changing them
 * temporarily. Colour and line type use 255 for "from the layer" and 254 for the default, and
 * negative widths are codes too, so raw values pass through the entity functions before use. The
 * push functions save the whole current set and then replace part of it; each successful push
 * needs one pop, in reverse order. A new drawing starts with reset_layers, which rebuilds the
 * layer table and the current values that depend on it.
 */
#include "view/attrs.h"

#include <cmath>
#include <cstdio>

#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/reset.h"
#include "view/mapping.h"
#include "view/pen.h"

// Indexed by colour number. Entries 254 and 255 are not reached as entity colours, since
// usable_color_index replaces those numbers with default_color.
const COLORREF color_palette[256] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,  // 0
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,  // 8
    0x000000, 0x171717, 0x232323, 0x2F2F2F, 0x3B3B3B, 0x474747, 0x535353, 0x636363,  // 16
    0x737373, 0x838383, 0x939393, 0xA3A3A3, 0xB7B7B7, 0xCBCBCB, 0xE3E3E3, 0xFFFFFF,  // 24
    0xFF0000, 0xFF0043, 0xFF007F, 0xFF00BF, 0xFF00FF, 0xBF00FF, 0x7F00FF, 0x4300FF,  // 32
    0x0000FF, 0x0043FF, 0x007FFF, 0x00BFFF, 0x00FFFF, 0x00FFBF, 0x00FF7F, 0x00FF43,  // 40
    0x00FF00, 0x43FF00, 0x7FFF00, 0xBFFF00, 0xFFFF00, 0xFFBF00, 0xFF7F00, 0xFF4300,  // 48
    0xFF7F7F, 0xFF7F9F, 0xFF7FBF, 0xFF7FDF, 0xFF7FFF, 0xDF7FFF, 0xBF7FFF, 0x9F7FFF,  // 56
    0x7F7FFF, 0x7F9FFF, 0x7FBFFF, 0x7FDFFF, 0x7FFFFF, 0x7FFFDF, 0x7FFFBF, 0x7FFF9F,  // 64
    0x7FFF7F, 0x9FFF7F, 0xBFFF7F, 0xDFFF7F, 0xFFFF7F, 0xFFDF7F, 0xFFBF7F, 0xFF9F7F,  // 72
    0xFFB7B7, 0xFFB7C7, 0xFFB7DB, 0xFFB7EB, 0xFFB7FF, 0xEBB7FF, 0xDBB7FF, 0xC7B7FF,  // 80
    0xB7B7FF, 0xB7C7FF, 0xB7DBFF, 0xB7EBFF, 0xB7FFFF, 0xB7FFEB, 0xB7FFDB, 0xB7FFC7,  // 88
    0xB7FFB7, 0xC7FFB7, 0xDBFFB7, 0xEBFFB7, 0xFFFFB7, 0xFFEBB7, 0xFFDBB7, 0xFFC7B7,  // 96
    0x730000, 0x73001F, 0x73003B, 0x730057, 0x730073, 0x570073, 0x3B0073, 0x1F0073,  // 104
    0x000073, 0x001F73, 0x003B73, 0x005773, 0x007373, 0x007357, 0x00733B, 0x00731F,  // 112
    0x007300, 0x1F7300, 0x3B7300, 0x577300, 0x737300, 0x735700, 0x733B00, 0x731F00,  // 120
    0x733B3B, 0x733B47, 0x733B57, 0x733B63, 0x733B73, 0x633B73, 0x573B73, 0x473B73,  // 128
    0x3B3B73, 0x3B4773, 0x3B5773, 0x3B6373, 0x3B7373, 0x3B7363, 0x3B7357, 0x3B7347,  // 136
    0x3B733B, 0x47733B, 0x57733B, 0x63733B, 0x73733B, 0x73633B, 0x73573B, 0x73473B,  // 144
    0x735353, 0x73535B, 0x735363, 0x73536B, 0x735373, 0x6B5373, 0x635373, 0x5B5373,  // 152
    0x535373, 0x535B73, 0x536373, 0x536B73, 0x537373, 0x53736B, 0x537363, 0x53735B,  // 160
    0x537353, 0x5B7353, 0x637353, 0x6B7353, 0x737353, 0x736B53, 0x736353, 0x735B53,  // 168
    0x430000, 0x430013, 0x430023, 0x430033, 0x430043, 0x330043, 0x230043, 0x130043,  // 176
    0x000043, 0x001343, 0x002343, 0x003343, 0x004343, 0x004333, 0x004323, 0x004313,  // 184
    0x004300, 0x134300, 0x234300, 0x334300, 0x434300, 0x433300, 0x432300, 0x431300,  // 192
    0x432323, 0x43232B, 0x432333, 0x43233B, 0x432343, 0x3B2343, 0x332343, 0x2B2343,  // 200
    0x232343, 0x232B43, 0x233343, 0x233B43, 0x234343, 0x23433B, 0x234333, 0x23432B,  // 208
    0x234323, 0x2B4323, 0x334323, 0x3B4323, 0x434323, 0x433B23, 0x433323, 0x432B23,  // 216
    0x432F2F, 0x432F33, 0x432F37, 0x432F3F, 0x432F43, 0x3F2F43, 0x372F43, 0x332F43,  // 224
    0x2F2F43, 0x2F3343, 0x2F3743, 0x2F3F43, 0x2F4343, 0x2F433F, 0x2F4337, 0x2F4333,  // 232
    0x2F432F, 0x33432F, 0x37432F, 0x3F432F, 0x43432F, 0x433F2F, 0x43372F, 0x43332F,  // 240
    0xF300F3, 0x7B00F3, 0xFFFF00, 0xFF8300, 0xFF0000, 0xFF0083, 0xFF00FF, 0xFFFFFF,  // 248
};

// Narrows the usable numbers further when below 254: with 16, index 20 is drawn in default_color.
// Larger values change nothing, because 253 is the upper limit anyway.
int palette_count = 256;
int default_color = 0;
// depth is both the number of saved sets and the index of the next free slot.
AttrStack attr_stack{};

namespace {

// Drops saved sets without restoring them; the current layer, colour, line type and fill are not
// touched here.
void reset_attrs() {
    palette_count = 256;
    default_color = 0;
    attr_stack = AttrStack{};
}
// The constant exists for its initialiser, which registers the reset during static initialisation.
const bool registered_ = register_reset(&reset_attrs);

// The current layer of new entities, kept equal to the table's current
// layer.  A layer the table does not hold leaves both as they are.
void set_cur_layer(int layer) {
    if (!layer_table.IsValid(layer)) return;
    cur_layer = layer;
    layer_table.SetCurrent(layer);
}

// Entity widths are single precision: compare them with the table's widths
// at the precision they were entered with.
double entered_width(double w) { return std::round(w * 1e6) / 1e6; }

// Rounding to six decimals makes the lookup match: 0.13 held in single precision reads back as
// about 0.129999995, and becomes 0.13 again before Find.
void select_width(double width_mm) { width_table.Select(width_table.Find(entered_width(width_mm))); }

bool stack_full() { return attr_stack.depth >= ATTR_STACK_DEPTH; }

// Does not check for room, so callers test stack_full first. The width is kept as a table index,
// not in millimetres.
void save_current() {
    AttrSet& s = attr_stack.sets[attr_stack.depth++];
    s.layer = cur_layer;
    s.color = cur_color;
    s.ltype = cur_ltype;
    s.width_index = width_table.GetCurrentIndex();
    s.fill = cur_fill;
}

// The -1 set beforehand is the result whenever get_fill_index stores nothing.
int entity_fill(const ENODE* e) {
    int fill = -1;
    get_fill_index(e, &fill);
    return fill;
}

}  // namespace

// --- resolution ------------------------------------------------------------

int entity_color_index(const ENODE* e) {
    // The result may still be no palette number, for instance when the layer's own colour is 254;
    // entity_color passes it through usable_color_index for that reason.
    if (!e) return default_color;
    if (e->color == 255) return layer_color(e->layer);
    if (e->color == 254) return default_color;
    return e->color;
}

// default_color itself is returned unchecked, so it has to be a valid palette index.
int usable_color_index(int index) {
    if (index < 0 || index > 253 || index >= palette_count) return default_color;
    return index;
}

int entity_color(const ENODE* e) { return usable_color_index(entity_color_index(e)); }

// Same codes as for colours, with line type 0 as the default. The layer's value is returned as it
// is, without being resolved again.
int entity_ltype(const ENODE* e) {
    if (!e) return 0;
    if (e->ltype == 255) return layer_ltype(e->layer);
    if (e->ltype == 254) return 0;
    return e->ltype;
}

// Returns 1 to 2048 device units. The codes are -3 for the table's default, -2 for no width and -1
// for the layer's width; the limits lie slightly above them so that an inexact float still
// matches. For example, -1 fails the -1.9999 test, passes -0.9999 and takes the layer's width.
int entity_width_px(const ENODE* e) {
    if (!e) return 1;
    const double w = e->width;
    double mm;
    if (w <= -2.9999)
        mm = width_table.GetDefault();
    else if (w <= -1.9999)
        mm = 0.0;
    else if (w <= -0.9999)
        mm = layer_width(e->layer);
    else
        mm = w;
    // No width is one unit at every scale (0 converts to 0 units, or to 0
    // for a scale that is no number): the division is saved.
    if (mm == 0.0) return 1;
    // Depends on the current view scale, so the result must not be kept across a zoom.
    const int px = world_to_dev_len(mm);
    if (px <= 0) return 1;
    if (px > 2048) return 2048;
    return px;
}

int set_rop_cur_color(Dc* dc) {
    const int c = cur_color == 255 ? layer_color(cur_layer) : cur_color;
    // 254, and a layer colour that is no palette number, stand for the
    // default colour as they do for entities.
    return set_draw_mode(color_palette[usable_color_index(c)], dc);
}

// --- layer shortcuts -------------------------------------------------------

int layer_add(const char* name, int state, int color, int ltype) { return layer_table.Add(name, state, color, ltype); }
int layer_state(int layer) { return layer_table.GetState(layer); }
int layer_color(int layer) { return layer_table.GetColor(layer); }
int layer_ltype(int layer) { return layer_table.GetLineType(layer); }
double layer_width(int layer) { return layer_table.GetWidth(layer); }
// The limit of 9 is fixed here, so buf needs room for at least 9 characters.
char* layer_name(int layer, char* buf) { return layer_table.GetName(layer, buf, 9); }
void layer_name_str(int layer, std::string& out) { layer_table.GetName(layer, out); }
int find_layer(const char* name) { return layer_table.Find(name); }
int sys_layer_index() { return layer_table.FindSys(); }
int is_sys_layer(int layer) { return layer_table.IsSys(layer); }
void set_layer_state(int layer, int state) { layer_table.SetState(layer, state); }
void set_layer_color(int layer, int color) { layer_table.SetColor(layer, color); }
void set_sys_layer_state(int state) { layer_table.SetSysState(state); }

// --- attribute stack -------------------------------------------------------

int push_attrs() {
    // After -1 nothing was saved or changed, and the caller must not pop: that would take off the
    // set of an outer push.
    if (stack_full()) return -1;
    save_current();
    return 0;
}

// Codes such as 255 are copied unresolved, so "from the layer" then refers to the entity's layer,
// which becomes current as well.
int push_attrs_entity_fill(const ENODE* e, int fill) {
    if (stack_full() || !e) return -1;
    save_current();
    set_cur_layer(e->layer);
    cur_color = e->color;
    cur_ltype = e->ltype;
    select_width(e->width);
    cur_fill = static_cast<int16_t>(fill);
    return 0;
}

int push_attrs_entity(const ENODE* e) { return push_attrs_entity_fill(e, entity_fill(e)); }

// Width and fill keep their current values, but are saved too, so changes made to them before the
// pop are undone.
int push_attrs_layer_color_ltype(int layer, int color, int ltype) {
    if (stack_full()) return -1;
    save_current();
    set_cur_layer(layer);
    cur_color = color;
    cur_ltype = ltype;
    return 0;
}

int push_attrs_layer_color(int layer, int color) {
    if (stack_full()) return -1;
    save_current();
    set_cur_layer(layer);
    cur_color = color;
    return 0;
}

// With 254 for both, drawing uses default_color and line type 0 whatever the layer's own settings
// are.
int push_attrs_b_layer() { return push_attrs_layer_color_ltype(find_layer("*B"), 254, 254); }

int push_attrs_all(int layer, int color, int ltype, double width_mm, int fill) {
    if (stack_full()) return -1;
    save_current();
    set_cur_layer(layer);
    cur_color = color;
    cur_ltype = ltype;
    select_width(width_mm);
    cur_fill = static_cast<int16_t>(fill);
    return 0;
}

// Layer and width come back by index, so their tables must not be renumbered between push and pop.
// A layer no longer in the table leaves the current layer unchanged, while the other values are
// still restored.
int pop_attrs() {
    if (attr_stack.depth <= 0) return -1;
    const AttrSet& s = attr_stack.sets[--attr_stack.depth];
    set_cur_layer(s.layer);
    cur_color = s.color;
    cur_ltype = s.ltype;
    width_table.Select(s.width_index);
    cur_fill = static_cast<int16_t>(s.fill);
    return 0;
}

// --- a new drawing ---------------------------------------------------------

void reset_layers() {
    // The table is emptied first, so that "0" is the first layer added and index 0 below refers to
    // it. The attribute stack and the selected width are left alone.
    layer_table.RemoveAll();
    layer_add("0", LAYER_ON, default_color, 0);
    layer_add("*SYS", LAYER_ON, 1, 0);
    layer_add("*B", LAYER_ON, default_color, 0);
    layer_add("1", LAYER_ON, 1, 0);
    // Name and colour number agree: i = 7 adds layer "7" with colour 7. The 12 bytes hold any
    // 32-bit int with its sign and terminator.
    for (int i = 2; i <= 15; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "%d", i);
        layer_add(name, LAYER_ON, i, 0);
    }
    // The table's current layer and cur_layer are set together, as they must stay equal. New
    // entities then take their colour from the layer (255), but line type 0 directly.
    layer_table.SetCurrent(0);
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    cur_fill = -1;
}

void init_line_types() {
    // The built-in set follows whatever the table holds; a table that already
    // holds entries (a second view) keeps them, so nothing is listed twice.
    if (ltype_table.GetCount() == 0) ltype_table.AddBuiltins();
}
