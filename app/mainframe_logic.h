// What the main frame decides, apart from its widgets: the texts of the
// status panes, what a double-click on a pane does, the bar registry, the
// question on close, which menu commands can run, and the redraw of one
// layer's entities in slices on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"

class Dc;

// --- status panes ------------------------------------------------------------------
enum : int {
    PANE_COORDS = 0,
    PANE_VALUE = 59147,
    PANE_PICKMODE = 59148,
    PANE_SNAP = 59143,
    PANE_GRID = 59144,
    PANE_ORTHO = 59145,
};
// The Big5 text of a pane (not of pane 0, which the view writes).  grid_shown
// is the state of the grid display.
std::string status_pane_text(int pane, int grid_shown);

// What a double-click on a pane asks for.
struct PaneAction {
    int key = 0;      // a key to post to the view (VK_F7, VK_F8, VK_F9), or 0
    int command = 0;  // a command to post, or 0
    bool input_box = false;  // open the input box for the running command's value
};
PaneAction status_pane_double_click(int pane);
// The input box of pane 59147: its prompt, the running command's option
// text (the value's name when it has none), and the value's text without
// its name.
struct PaneValueBox {
    std::string prompt;
    std::string text;
};
PaneValueBox pane_value_box();
// After OK in the input box of pane 59147: stores the typed Big5 text in the
// running command's value and sends it the event 39180.  1 stored, 0 not.
int store_pane_value(const char* big5, Dc* dc);

// A double-click on one of the first twelve buttons of the object-snap
// toolbar (35001-35012) while automatic snapping is allowed: without Ctrl
// the running snap set starts empty; 35001 clears it, the others toggle
// their mode.  When no mode is left the point input is told at once.
// 1 when handled (the double-click is swallowed), 0 otherwise.
int osnap_button_double_click(int command, bool ctrl, Dc* dc);

// --- bar registry --------------------------------------------------------------------
constexpr int BAR_REGISTRY_MAX = 40;
struct BarRow {
    void* bar;
    int command;
    int resource;
};
// Appends a row; false when 40 rows exist already.
bool register_bar(void* bar, int command, int resource);
// The bar of a View-menu command, null when none.
void* find_bar(int command);
const std::vector<BarRow>& bar_registry();
void clear_bar_registry();

// --- closing -----------------------------------------------------------------------------
// The save command (32802) as the close question runs it: 0 when the drawing
// was saved.  Null while no save command exists: the question then offers
// No and Cancel only.
using SaveDrawingFn = int (*)();
void set_save_drawing_fn(SaveDrawingFn fn);
// The close question.  Nothing to ask (not modified, or only system-layer
// entities): 1.  Otherwise the Yes/No/Cancel box 2004 titled with the window
// title (No/Cancel without a save function): No 1; Cancel 0; Yes saves and
// gives 1 only when the save succeeded and left the drawing unmodified,
// else 0 (the program keeps running, the drawing is not lost).
int frame_close_query(const char* title);

// --- menu commands -------------------------------------------------------------------------
// 1 when the command of a menu item or toolbar button can run now.
int menu_command_enabled(int id);

// --- layer redraw in slices --------------------------------------------------------------------
// Entities of one layer drawn a slice at a time on the user-interface
// thread, in list order, each forced even on a hidden layer.  A new request
// first finishes the one still running, and the view finishes any pending
// drawing before it hands the next event to a command, so no entity is
// drawn from a list that a command changed meanwhile.
class LayerSliceRedraw {
public:
    // Queues the entities (their addresses are taken now).
    void Start(ENODE* const* list, int n, uint32_t mode, Dc* dc);
    // Draws at most n queued entities; returns how many remain.
    int Step(int n, Dc* dc);
    // Draws everything still queued.
    void Finish(Dc* dc);
    int Pending() const { return static_cast<int>(queue_.size() - next_); }
    void Clear();

private:
    struct Item {
        ENODE* e;
        uint32_t mode;
    };
    std::vector<Item> queue_;
    size_t next_ = 0;
};
extern LayerSliceRedraw layer_slice_redraw;
