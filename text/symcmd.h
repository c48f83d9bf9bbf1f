// The symbol border command (32905): a symbol of a symbol font placed as a
// character instance, once or four times around a rectangle (at its
// corners, or centred on the middles of its edges, each copy turned a
// further quarter turn).  The operator first chooses the font, the symbol
// and the arrangement in the symbol insertion dialog, then gives the base
// point, the width, the height, the slant and the rotation, as far as the
// dialog did not fix them, and for four copies the opposite corner.
//
// The arrangement is sym_arrange (view/cmdmodes.h): 32951 single, 32952
// four corners, 32953 middles of the edges; F1 pops menu 361 up.  The
// settings below live as long as the program runs.
#pragma once

class Dc;

constexpr int MENU_SYMBOL_ARRANGE = 361;

// The steps of the command (cmd_step).
enum SymbolStep : int {
    SYM_STEP_BASE = 0,
    SYM_STEP_WIDTH = 1,
    SYM_STEP_HEIGHT = 2,
    SYM_STEP_SLANT = 3,
    SYM_STEP_ROTATION = 4,
    SYM_STEP_CORNER = 5,
};

extern int sym_index;         // the symbol, zero-based (its number minus 1)
extern int sym_size_given;    // the dialog fixed the size
extern int sym_angle_given;   // the dialog fixed the slant and rotation
extern int sym_fixed_ratio;   // the width follows the height in the dialog
extern double sym_height;     // y scale, drawing units
extern double sym_width;      // x scale
extern double sym_slant;      // radians
extern double sym_rotation;   // radians

// Runs the symbol insertion dialog on sym_font_catalog with the current
// settings; on OK writes the font index and the symbol index back and
// takes the settings: 1; cancelled: -1.
int run_symbol_insert_dlg(int* font_index, int* symbol_index);

int cmd_symbol_border(int event, Dc* dc);

// What the main window does when the command chose a symbol font: shows
// it in the attribute bar's symbol font list.  Null: nothing.
using SymbolFontShownFn = void (*)(int catalog_index);
void set_symbol_font_shown_fn(SymbolFontShownFn fn);

// Registers the command with the dispatcher.
void install_symbol_command();
