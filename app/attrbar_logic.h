// The logic of the attribute bar, without widgets: what each of its eight
// lists holds, what choosing a row does (set the current attribute for new
// entities, or apply the value to the picked entities as one undo step), the
// typed line width, the font lists and the tooltips.
//
// Texts are the system's Big5 bytes.
#pragma once

#include <string>
#include <vector>

#include "core/fontcat.h"

// The lists by control id.
enum AttrCtl : int {
    ATTR_LAYER = 1035,
    ATTR_COLOR = 1036,
    ATTR_LTYPE = 1037,
    ATTR_WIDTH = 1038,
    ATTR_FILL = 1039,
    ATTR_CH_FONT = 1040,
    ATTR_EN_FONT = 1041,
    ATTR_SYM_FONT = 1042,
};
// Messages of the main frame for the bar (WM_USER + 16 and + 17).
constexpr int ATTR_SELECT_MSG = 1040;  // wParam 1035/1036: select row; 1042: symbol font row
constexpr int ATTR_REFILL_MSG = 1041;  // wParam 1035: layer (0xFFFF current); 1037: line type row
// String ids of the special colour rows.
constexpr int STR_BY_LAYER = 2421;
constexpr int STR_FILL_SAME = 2462;
constexpr int STR_FILL_NONE = 2463;

// The models of the three font lists (Chinese, English, symbol).
extern FontComboMru ch_font_combo_mru;
extern FontComboMru en_font_combo_mru;
extern FontComboMru sym_font_combo_mru;
// The model of a font list id, or null.
FontComboMru* font_model_of(int ctl);
// The catalogue a font list shows.
FontCatalog* font_catalog_of(int ctl);

// The rows of a list: the item data of each row (layer index, colour number
// or string id, font row ...), its text, and the row to select (-1 none).
struct ComboRows {
    std::vector<int> data;
    std::vector<std::string> texts;
    int selected = -1;
};

// Layer list for layer n (n < 0: the layer table's current layer): every
// layer except the system ones; layer n becomes the table's current layer.
ComboRows layer_combo_rows(int n);
// Colour list for colour k: "by layer", then the colours 0..253.
ComboRows color_combo_rows(int k);
// Fill list for fill f: "same as the outline", "no fill", then 0..253.
ComboRows fill_combo_rows(int f);
// Line-width list: the default width, "by layer" with the current layer's
// width, the hairline, then the widths of the table.
ComboRows width_combo_rows();
// Line-type list: the description of every line type, row t selected.
ComboRows ltype_combo_rows(int t);
// Font list rows of a model: its recently used fonts, a separator row when
// it has some, then the whole catalogue; the model's current row selected.
ComboRows font_combo_rows(FontComboMru& m);
// Starts a font model afresh on its catalogue (the font lists' fill): the
// catalogue's current font becomes the one recently used row.
void font_model_reset(FontComboMru& m, FontCatalog& cat);

// The value of row r of list ctl (1035: the item data; 1036: 255 for row 0,
// else r - 1; 1039: r - 2; 1037 and 1038: r).
int attr_row_value(int ctl, int row, int item_data);

enum AttrChoice : int {
    ATTR_NOTHING = 0,      // nothing changed (no row, or nothing to apply to)
    ATTR_SET_CURRENT = 1,  // the value became the current attribute
    ATTR_APPLIED = 2,      // the picked entities took the value; the picks are cleared
};
// Row r of list ctl (1035-1039) was chosen.  While a command runs or nothing
// is picked, the value becomes the current attribute (cur_layer with the
// layer table's current layer, cur_color, cur_fill, cur_ltype, or the width
// table's current index).  Otherwise every picked entity takes the value in
// one undo step, the picks are cleared and the view is invalidated; the
// current attribute stays.  Fills go to circles, polylines and instances
// only; with none of them picked nothing happens and the picks stay.
int attr_choose(int ctl, int row, int item_data);

// A row of a font list was chosen.  1: the row became current (the list is
// refilled and shows row 0); 0: nothing changed (no row, or a TrueType font
// refused while a font-making command runs, with warning 3140).
int attr_choose_font(int ctl, int row);
// 1 while one of the font-making commands runs.
int font_making_command_running();

// The text typed into the line-width field was left: the row to select and
// whether the list must be refilled first.  The number is the leading one
// of the text, or the one after "=" (so a row's text with its number
// replaced works); below 1e-8 the current width stays.  A new width is added
// to the width table; the row becomes the table's current index.
struct TypedWidth {
    int row;
    bool refill;
};
TypedWidth attr_typed_width(const char* text);

// The tooltip of a list: the second "\n" part of the string with the list's
// id (the first when the second is empty), for font lists followed by " : "
// and the current font's name; at most 79 bytes.
std::string attr_tooltip(int ctl);

// Hooks of the main frame; a null hook does nothing.  Hooks are wiring, not
// state: reset_all_globals leaves them alone.
struct AttrBarHooks {
    void (*invalidate_view)() = nullptr;     // repaint the view later
    void (*refill_layer_watch)() = nullptr;  // refill the layer watch bar (the frame skips it inside its notification)
    void (*focus_main)() = nullptr;          // give the keyboard focus back to the main window
};
void set_attr_bar_hooks(const AttrBarHooks& h);
const AttrBarHooks& attr_bar_hooks();
