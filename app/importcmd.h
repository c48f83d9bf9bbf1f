// Import (32804): a foreign drawing (DXF, IGES, HPGL, NC, AI) joins the
// drawing through its import plug-in as one undo step.
#pragma once

#include "files/aiopts.h"

class Dc;

// The AI options as the profile keeps them (section "Settings"), with the
// unit following the plot unit; and storing them back.
AiImportOptions read_ai_options();
void write_ai_options(const AiImportOptions& o);

// The command: asks for the file (view_cmd_dialogs().ask_import_path), runs
// the AI options dialog for AI files, imports, moves the entities into the
// drawing and reports the reader's result.  Returns the importer's result
// (0 imported; -1 when nothing could be imported), or 1 when the operator
// cancelled.
int file_import_cmd(Dc* dc);
