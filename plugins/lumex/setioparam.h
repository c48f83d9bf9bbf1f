// Editing the serial-link part of the I/O parameters: the values of the I/O
// parameter dialog, how they map onto the record, and the loop of
// SetIoParam (the dialog shown again after Load Prm. and Save Prm.).  The
// dialog itself is setioparam_dlg.h; here it is a function, so the loop is
// tested without a window.
#pragma once

#include <functional>
#include <string>

#include "plugins/io_param.h"

// One value per group of controls.
struct IoDlgValues {
    int code = 0;        // radios 1267-1270: code_type as is
    int port = 0;        // list 1300: COM1-COM16, port_index as is
    int speed = 6;       // list 1299: position of the speed among the twelve (4800)
    int parity = 0;      // radios 1279 Even, 1280 Odd, 1281 None: 2 - parity
    int word = 1;        // radios 1283 "7", 1284 "8": word_length - 7
    int stop = 0;        // radios 1286 "1", 1287 "2": stop_bits - 1
    int handshake = 0;   // radios 1289-1291: handshake as is
    int target = 0;      // radios 1293-1295: target as is
    int numbering = 0;   // check 1265: add_sequence
    int increment = 1;   // edit 1215: sequence_step
    int dc[4] = {17, 18, 147, 20};  // edits 1216-1219: dc1_code-dc4_code
};

// The dialog's values from a record (a speed not in the list shows 4800).
IoDlgValues io_dlg_values(const IO_PARAM& p);
// The values back into a record; every other field stays as it is.
void io_dlg_store(const IoDlgValues& v, IO_PARAM* p);

// How a run of the dialog ended.
enum : int { IODLG_OK = 1, IODLG_CANCEL = 2, IODLG_LOAD = 3, IODLG_SAVE = 4 };
struct IoDlgEnd {
    int button = 0;      // one of the four, or 0 when no dialog could be shown
    IoDlgValues values;  // as edited (OK and Save Prm.)
    std::string chosen;  // the file of Load Prm. or Save Prm.
};
// Shows the dialog with the values; `folder` is where its file dialogs
// start (its "PRM" sub-folder when there is one).
using IoDlgRunner = std::function<IoDlgEnd(const IoDlgValues& values, const std::string& folder)>;
// A message box with a text.
using IoBoxFn = std::function<void(const std::string& text)>;

// SetIoParam: loads the named file (a null name, or a file that cannot be
// read: "LUMEX.PRM" of its folder), runs the dialog until OK or Cancel,
// loads another file on Load Prm. (the edits dropped), saves to another
// file on Save Prm. ("file %s write error !" when that fails) and on OK
// saves to the first file.  Returns the result of the last load.
int set_io_param(const char* name, const IoDlgRunner& run, const IoBoxFn& box);
