// The drawing-file services the view and the application call: opening and
// saving drawings, importing and exporting, the file remarks and the image
// window's state.
//
// The native drawing and cut-path files are read and written by files/
// (save_wrd_file, save_wrd120_file, load_wrd_file, save_clf_file,
// load_clf_file), the older drawing file by files/cpffile.h (save_cpf_file,
// load_cpf_file), the imports through the plug-ins (files/import_file.h) and
// the DXF export by files/dxfout.h.  A menu entry whose service cannot run
// on the present drawing is disabled (file_command_available).
#pragma once

#include "core/entity.h"
#include "files/clffile.h"
#include "files/cpffile.h"
#include "files/dxfout.h"
#include "files/import_file.h"
#include "files/remark.h"
#include "files/wrdfile.h"

class Dc;

// --- opening ------------------------------------------------------------------
// Opens a drawing as what its bytes say it is, else by its extension (any
// letter case): 1 WRD, 3 CLF opened, 2 CPF; 0 when the file cannot be
// read, is of no kind opened here (text, DXF ...) or its
// reader failed (the reader has shown why; the title stays).  A damaged
// drawing or cut-path file gives 1 or 3 with what could be read, the
// reader having said so, and leaves the title and the drawing's file as
// they were.  A drawing that holds shapes is merged with the file.
int open_drawing_file(const char* path, void* view);
// The save type that writes an opened file again as it was (the open types:
// 0 CLF, 1 WRD, 2 CPF, 3 text): 0, 1 or 3 (a drawing file below version
// 200 keeps the older layout), 2; -1 for a text file.
int save_type_of_opened(int open_type, const char* path);
// After a load that replaced the line-type table: the replaced mark is
// cleared and the attribute bar's line-type list refilled.
void line_types_after_load();
int import_text_file(const char* path, Dc* dc);

// --- saving and exporting (0 success, 3 cancelled, other codes failure) --------
int export_ai(const char* path);

// --- the image window -----------------------------------------------------------
void free_image_state();

// --- installation --------------------------------------------------------------------
// The program's side of the drawing files: the autosave writes "####MV.CLF"
// through save_clf_file, the settings section carries [Dimension] DimScale,
// a load that replaces the layers refills the layer box.
// The file dialogs of Open, Save As and DXF out (files/filedlg.h) become
// the view's dialogs; install_drawing_files does it too.
void install_file_dialogs();
void install_drawing_files();
void uninstall_drawing_files();

// --- menu commands -------------------------------------------------------------------
// 1 when the menu command id can run: saving drawings (32802) can; a recent
// file (57616-57631) while the list holds that entry; opening (32801), save
// as (32803), import (32804) and DXF out (32805) once their file dialog is
// installed (view_cmd_dialogs); the image window 32809 waits for its own.
// Any other id: 1.
int file_command_available(int id);
// 1 for the ids above (the commands that need the drawing-file services).
int is_file_command(int id);
