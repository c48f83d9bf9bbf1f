// The view's menu-command handlers: how a menu item, a toolbar button or an
// accelerator reaches the command dispatcher or a handler of its own (undo,
// redo, clearing, saving, the mode variants of the drawing commands, the
// selection modes, view slots, panning, the object-snap menu, dropped
// files), and the update handlers that enable and check the menu items.
//
// One routing table holds a row per id range: the handler that runs the
// command (the start route: restart unless running, start from the menu,
// start unmarked, the font-making start, or a handler of its own) and the
// predicates that enable and check its item.  install_view_commands()
// switches the routing on at view start-up.  The view's command handler
// first offers every id to view_cmd_handle(); the frame asks
// view_cmd_update() for the enabled and checked state of an id before its
// own rules.
//
// Texts are Big5 bytes.  Everything runs on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "view/cmdmodes.h"
#include "view/selectby_logic.h"
#include "view/snaptip.h"

class Dc;
struct EHEAD;

// --- file state --------------------------------------------------------------------------
extern int open_file_type;    // 0 CLF, 1 WRD, 2 CPF, 3 TXT/CHN
extern int save_file_type;    // 0 CLF, 1 WRD, 2 CPF, 3 WRD (older layout), 4 AI
// import_file_type (0 DXF/DWG, 1 IGES, 2 HPGL, 3 CNC/NC, 4 AI/EPS) is a
// setting of the view (view/viewcfg.h).
extern int open_preview_on;

// --- view slots -------------------------------------------------------------------------------
constexpr int VIEW_SLOT_COUNT = 16;
struct ViewSlot {
    double left, bottom, right, top;
    int stored;
};
extern ViewSlot view_slots[VIEW_SLOT_COUNT];

// --- save types ---------------------------------------------------------------------------------
constexpr int SAVE_TYPE_COUNT = 5;
struct SaveTypeInfo {
    const char* ext;         // ".CLF"
    const char* backup_ext;  // ".BAK"
    int clears_modified;     // a successful save clears drawing_modified and appends the remark
};
// The row of a save type; null outside 0..4.
const SaveTypeInfo* save_type_info(int type);
// The writer of a save type: 0 success, 3 cancelled by the operator, other
// values failure.  Tests replace them; reset restores the file services.
using SaveWriterFn = int (*)(const char* path);
void set_save_writer(int type, SaveWriterFn fn);
// Writes the drawing as type to path.  An existing file becomes the type's
// backup (an older backup is deleted first); on failure the new file is
// deleted and the backup renamed back.  0 on success, else the writer's
// result (-1 for a bad type or when the old file could not be kept).
int save_as_type(int type, const char* path);
// Save (32802) and Save As (32803).  0 when the drawing was saved.
int file_save_cmd(int id, Dc* dc);

// --- dialogs the handlers open; tests replace them ---------------------------------------------
struct ViewCmdDialogs {
    // The clear dialog (285): 1 OK with the two check boxes, else Cancel.
    // Null: the Qt dialog.
    int (*clear_dialog)(int no_cut_paths, int* clear_drawing, int* clear_cuts) = nullptr;
    // The save dialog: type and path in and out; 1 OK.  Null: cancelled
    // (the dialog comes with the drawing-file services).
    int (*ask_save_path)(int* type, std::string* path) = nullptr;
    // The open dialog: type in and out, the chosen path; 1 OK.  Null: cancelled.
    int (*ask_open_path)(int* type, std::string* path) = nullptr;
    // The DXF-out dialog: the proposed name in, the chosen path out; 1 OK.
    // Null: cancelled.
    int (*ask_dxf_path)(std::string* path) = nullptr;
    // The import dialog: filter index (0 DXF/DWG, 1 IGES, 2 HPGL, 3 CNC/NC,
    // 4 AI/EPS) in and out, the chosen path; 1 OK.  Null: cancelled.
    int (*ask_import_path)(int* type, std::string* path) = nullptr;
    // Command 32809: shows the image window.  Null: the command is off.
    void (*open_image_window)() = nullptr;
};
ViewCmdDialogs& view_cmd_dialogs();

// --- routing ----------------------------------------------------------------------------------------
// Switches the routing on and installs the save that the close question
// runs.  Safe to call more than once.
void install_view_commands();
// Runs the handler of a menu command id.  1 when the id has a handler here
// (whatever it did), 0 when the caller should route it elsewhere.
int view_cmd_handle(int id, Dc* dc);
// True when the id has a handler here that does something: a handler of
// its own, or the start of a dispatcher command (or of a mode variant's
// parent) whose handler is registered.
bool view_cmd_runs(int id);
// The update handler of an id: true when it has one, with *enabled and
// *checked (checked false for ids that are never checked).
bool view_cmd_update(int id, bool* enabled, bool* checked);

// A command started from the menu: start_command, and the drawing counts as
// changed.
void start_menu_command(int id, Dc* dc);
// Files dropped on the view: only the first one counts.  A modified drawing
// is offered for saving first (2004); Cancel keeps everything.  Returns the
// opener's result, 0 when nothing was opened.
int view_drop_files(const std::vector<std::string>& paths, Dc* dc);
// The open command (32801).  1 when a file was loaded.
int file_open_cmd(Dc* dc);
// DXF out (32805): the shown drawing into a DXF file the dialog names; an
// existing file becomes its ".BAK" and comes back when the export fails.
// 0 when written.
int file_dxf_out_cmd(Dc* dc);
