// The current attributes that every new record takes, and their stack.
#include <cmath>

#include "plugins/importkit/import_kit.h"

namespace {

// Keeps the layer, colour, line type, width and fill in force, with a fixed-depth stack for
// changing them temporarily. The setters change one shared current set, and stamp_attribs copies
// it, except the fill, into a record header. The push functions save that set before changing it,
// so each successful push needs a pop_attribs to bring it back.
struct Attribs {
    int layer = 0;
    int colour = 0;
    int ltype = 0;
    double width = -1.0;
    int fill = 0;
};

constexpr int kStackMax = 20;

Attribs g_cur;
Attribs g_stack[kStackMax];
int g_depth = 0;

}  // namespace

void import_attr_reset() {
    g_cur = Attribs{};
    g_depth = 0;
}

void stamp_attribs(IMPORT_NODE* n) {
    n->layer = g_cur.layer;
    // The setters admit only 0 to 255, so the narrowing loses nothing.
    n->colour = static_cast<uint8_t>(g_cur.colour);
    n->ltype = static_cast<uint8_t>(g_cur.ltype);
    n->width = g_cur.width;
}

int set_cur_layer(int index) {
    if (index >= 0 && index < layer_count()) {
        layer_set_current(index);
    } else if (!(index == 0 && layer_count() == 0)) {
        // Index 0 is accepted while the table is still empty; any other index outside the table
        // changes nothing.
        return -1;
    }
    g_cur.layer = index;
    return index;
}

int get_cur_layer() { return g_cur.layer; }
int get_cur_colour() { return g_cur.colour; }
int get_cur_ltype() { return g_cur.ltype; }
double get_cur_width() { return g_cur.width; }
int get_cur_fill() { return g_cur.fill; }
void set_cur_fill(int fill) { g_cur.fill = fill; }

int set_cur_colour(int c) {
    if (c < 0 || c > 255) return -1;
    g_cur.colour = c;
    return c;
}

int set_cur_ltype(int t) {
    if (t < 0 || t > 255) return -1;
    g_cur.ltype = t;
    return t;
}

// Snaps a width within 0.01 of a code to that code; -99 marks an ordinary width.
int classify_width(double w) {
    if (std::fabs(w + 1) <= 0.01) return -1;
    if (std::fabs(w + 2) <= 0.01) return -2;
    if (std::fabs(w + 3) <= 0.01) return -3;
    if (std::fabs(w) <= 0.01) return 0;
    return -99;
}

int set_cur_width(double w) {
    int cls = classify_width(w);
    int result;
    if (cls != -99) {
        g_cur.width = cls;
        result = cls;
    } else {
        g_cur.width = w;
        // The result is in hundredths, rounded: 0.25 is stored as it is and returns 25.
        result = static_cast<int>(w * 100 + 0.5);
    }
    // Below the codes nothing is valid: -5 ends as width 0.
    if (w <= -3.01) {
        g_cur.width = 0;
        result = 0;
    }
    return result;
}

int set_cur_width_code(int n) {
    if (n >= -3 && n <= -1) {
        g_cur.width = n;
        return n;
    }
    if (n >= 0) {
        // Codes from 0 up are hundredths: 25 gives 0.25.
        g_cur.width = n * 0.01;
        return n;
    }
    g_cur.width = 0;
    return 0;
}

int push_attribs() {
    if (g_depth >= kStackMax) return -1;
    g_stack[g_depth++] = g_cur;
    return 0;
}

int pop_attribs() {
    if (g_depth <= 0) return -1;
    const Attribs& a = g_stack[--g_depth];
    // Goes through the setter so that the layer table's current layer moves back too.
    set_cur_layer(a.layer);
    g_cur.colour = a.colour;
    g_cur.ltype = a.ltype;
    g_cur.width = a.width;
    g_cur.fill = a.fill;
    return 0;
}

// Fails only when the stack is full; an out-of-range layer, colour or line type leaves the saved
// value in force.
int push_attribs_set(int layer, int colour, int ltype, double width, int fill) {
    if (push_attribs() < 0) return -1;
    set_cur_layer(layer);
    set_cur_colour(colour);
    set_cur_ltype(ltype);
    set_cur_width(width);
    g_cur.fill = fill;
    return 0;
}

namespace {

bool has_fill(const IMPORT_NODE* n) { return n->kind == IK_CIRCLE || n->kind == IK_ELLIPSE || n->kind == IK_PLINE; }

int fill_of(const IMPORT_NODE* n) {
    switch (n->kind) {
    case IK_CIRCLE: return static_cast<const IMPORT_CIRCLE*>(n)->fill;
    case IK_ELLIPSE: return static_cast<const IMPORT_ELLIPSE*>(n)->fill;
    case IK_PLINE: return static_cast<const IMPORT_PLINE*>(n)->fill;
    default: return g_cur.fill;
    }
}

}  // namespace

int push_attribs_of(const IMPORT_NODE* n) {
    // 0 means nothing was pushed, so the caller must not pop.
    if (!n || push_attribs() < 0) return 0;
    set_cur_layer(n->layer);
    set_cur_colour(n->colour);
    set_cur_ltype(n->ltype);
    set_cur_width(n->width);
    if (has_fill(n)) g_cur.fill = fill_of(n);
    return 1;
}

int push_attribs_inherit(const IMPORT_NODE* n) {
    if (!n || push_attribs() < 0) return 0;
    static const char16_t zero[] = u"0";
    int layer0 = layer_find(zero, 1);
    // Layer "0" is found by name, as its index may differ; a record on it keeps the layer already
    // current, just as by-block values below keep theirs.
    if (n->layer != layer0) set_cur_layer(n->layer);
    if (n->colour != IMPORT_BY_BLOCK) set_cur_colour(n->colour);
    if (n->ltype != IMPORT_BY_BLOCK) set_cur_ltype(n->ltype);
    if (classify_width(n->width) != -2) set_cur_width(n->width);
    if (has_fill(n)) g_cur.fill = fill_of(n);
    return 1;
}

int attrib_stack_depth() { return g_depth; }
