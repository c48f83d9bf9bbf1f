// The logic of the layer dialog and of the layer watch bar's requests,
// without any widget: the working copy of the drawing's layers that the
// dialog edits, the rebuilding of layer_table after OK with the renumbering
// of every stored entity, and the frame's answers to the watch bar.
//
// Texts (layer names) are the system's Big5 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/layer.h"

struct ENODE;
struct EHEAD;

// --- which layers hold entities ---------------------------------------------
// One flag per layer of t: the layer named "0", and the layer of every entity
// of draw_list, of each list of the undo ring and of redo_list.  Layer
// indexes at or above the count are ignored.
std::vector<uint8_t> layers_in_use(const CLayerTable& t);

// Gives every entity of draw_list, of the undo ring and of redo_list the
// layer map[layer]; entities whose layer is at or above map.size() are left
// alone.  The segments of polylines and the parts of dimensions follow their
// entity, so that "by layer" attributes stay consistent.  Returns the number
// of entities whose layer changed.
int renumber_entity_layers(const std::vector<int>& map);

// --- names --------------------------------------------------------------------
constexpr int LAYER_NAME_MAX = 8;  // bytes of a layer name
// Cleans a typed layer name: leading and trailing blanks and tabs go; the
// name is cut to LAYER_NAME_MAX bytes without splitting a two-byte
// character.  Returns 1 when the result is a usable name, 0 when it is empty
// or still holds a blank or a tab.
int clean_layer_name(std::string& name);

// --- the working copy of the layer dialog ------------------------------------
struct LayerDlgModel {
    CLayerTable work;            // copies of the drawing's non-system layers, in order
    std::vector<int> row_map;    // per working row: index in layer_table, -1 for a new row
    std::vector<uint8_t> in_use; // per layer of layer_table
    int current = 0;             // current working row
    int chosen_color = 0;        // palette colour chosen in the dialog, 0..253
    bool changed = false;        // a state went to off or on, or a colour was set

    // Fills the model from layer_table and cur_layer.
    void open();
    int count() const { return work.GetCount(); }
    // 1 when the row's layer holds entities (new rows never do).
    int row_in_use(int row) const;
    // The state of the row moves on in the cycle off, on, locked, point.
    // Returns the new state, -1 for a bad row.
    int cycle_state(int row);
    // The row takes the chosen colour.  0 for a bad row.
    int set_row_color(int row);
    // Makes the row current; 0 for a bad row.
    int set_current(int row);
    // Adds a layer named name (cleaned in place).  1 added; 0 refused name
    // (error box 2471 with the beep); -1 duplicate (error box 2472).
    int add_layer(std::string& name);
    // Deletes the current row unless its layer is in use.  1 deleted, 0 not.
    // A current row past the end moves to the last row.
    int delete_current();
};

// Rebuilds layer_table from the dialog's working copy after OK, renumbers the
// stored entities when layers moved, and returns the new current layer (also
// made cur_layer and the table's current layer).  Layers coming from the
// drawing are copied whole: line type, width and reserved values stay; only
// the state and colour edited in the dialog change.
int apply_layer_dialog(const LayerDlgModel& m);

// --- hooks of the main frame and the view ---------------------------------------
// Installed by the main frame; a null hook does nothing.  Hooks are wiring,
// not state: reset_all_globals leaves them alone.
struct LayerUiHooks {
    // The attribute bar's layer list (and the watch bar) are filled again.
    void (*refill_layer_box)() = nullptr;
    // The attribute bar's layer list is repainted (the current layer changed look).
    void (*repaint_layer_box)() = nullptr;
    // The whole view is repainted later.
    void (*invalidate_view)() = nullptr;
    // Draws the given entities on the view in the given draw mode, in order.
    // Null: each entity goes through the renderer installed with
    // set_entity_draw_fn with no device context.
    void (*draw_entities)(ENODE* const* list, int n, uint32_t mode) = nullptr;
    // The draw mode that erases (the background colour).  Null: white.
    uint32_t (*erase_mode)() = nullptr;
    // The colour dialog on a layer's colour without its "by layer" choice:
    // the chosen colour 0..253, or -1.
    int (*choose_layer_color)(int initial) = nullptr;
};
void set_layer_ui_hooks(const LayerUiHooks& hooks);
const LayerUiHooks& layer_ui_hooks();

// Draws every entity of draw_list on the layer, in list order, with mode.
// Returns the number of entities drawn.
int redraw_layer_entities(int layer, uint32_t mode);

// --- the layer dialog's command ------------------------------------------------
// What the layer command does with the dialog's result: the layer becomes
// cur_layer, the layer list is refilled, message 2484 warns when that layer
// is off, and the view is repainted when changed.
void finish_layer_command(int layer, bool changed);

// --- requests of the layer watch bar ---------------------------------------------
// The message number of the watch bar's requests to the main window.
constexpr int LAYERBAR_NOTIFY_MSG = 0x430;  // WM_USER + 0x30
enum LayerBarAction : int {
    LBA_SELECT = 1,     // lparam: layer; the layer becomes current
    LBA_STATE = 2,      // lparam: layer + state << 16
    LBA_COLOR = 3,      // lparam: layer + colour << 16
    LBA_ASK_COLOR = 4,  // lparam: row + colour << 16; result the chosen colour or -1
    LBA_CAN_CHANGE = 16 // result 1 when no interactive command runs
};
// The main frame's answer to a watch-bar request (action = wParam).  States
// and colours change in layer_table, and only the entities of that layer are
// drawn again: erased when a shown layer is hidden, drawn when a hidden
// layer is shown or a shown layer changes colour.
intptr_t layer_bar_action(int action, intptr_t lparam);
