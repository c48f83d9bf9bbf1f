// The change command (33203): gives the selected entities a new layer,
// colour, line type, line width or fill, the property chosen by change_mode
// (33241-33245, view/cmdmodes.h).  While it runs, entities of locked and
// point-only layers can be picked, so that they can be moved to another
// layer.  The value is asked with the dialog of the property once the
// selection ends; a cancelled dialog changes nothing and records no step.
//
// The dialogs belong to the application; it installs them in the hook table
// below.  Without a hook the dialog counts as cancelled.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

struct ChangeDialogHooks {
    // The layer picker: the index in layer_table of the chosen layer, -1
    // when cancelled.
    int (*pick_layer)() = nullptr;
    // The colour dialog on cur_color: a colour number (255 by layer), -1
    // when cancelled.
    int (*choose_color)() = nullptr;
    // The line-type dialog from the current type: the chosen index, -1
    // when cancelled.
    int (*line_type)(int current) = nullptr;
    // The line-width dialog: 0 and the chosen width, -1 when cancelled.
    int (*line_width)(double* width) = nullptr;
    // The fill dialog on *fill (-2 the outline's colour, -1 none, else a
    // colour): 0 and the new value, -1 when cancelled.
    int (*fill)(int* fill) = nullptr;
};
ChangeDialogHooks& change_dialog_hooks();

// The dialogs through the hooks, as the command runs them.
int run_ltype_dlg(int current);
int run_width_dlg(double* width);
int run_fill_dlg(int* fill);

// Gives the selected entities of list the layer, colour or line type
// (kind 33241-33243) or the fill (33245; circles, polylines and instances
// only) value, in one undo step; each is drawn again normally and its state
// cleared.  Entities moved to a hidden layer are erased first.  With fills
// shown, a fill that appears or goes repaints the whole view.  Returns the
// number changed, -1 for a null list.
int set_selected_property(EHEAD* list, int kind, int value, Dc* dc);
// The same for the width in millimetres.
int set_selected_width(EHEAD* list, double width, Dc* dc);

// The CMD_HANDLER of 33203.
int cmd_change_props(int event, Dc* dc);
