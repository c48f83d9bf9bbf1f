// The machine I/O parameter library: loads and saves the I/O parameter
// record of a serial link in its text file "LUMEX.PRM", and lets the
// operator edit its serial-link part in a dialog; sends an NC program to a
// controller or a tape puncher over a serial line, and receives one into a
// file.  The dialogs run in the host's application object; the library
// makes none.
#include "outkit/ioparam.h"
#include "plugins/exports.h"
#include "plugins/io_param.h"
#include "plugins/lumex/dnc_dlg.h"
#include "plugins/lumex/setioparam.h"
#include "plugins/lumex/setioparam_dlg.h"
#include "plugins/mv_export.h"

// Loads the record from the named file; a null name, or a file that cannot
// be read, means "LUMEX.PRM" in the folder of the name (the current folder
// for a null name).  0 read, 1 no file (defaults), 2 a value was rejected.
MV_EXPORT int LoadIoParam(IO_PARAM* dest, const char* name) { return load_io_param(dest, name); }

// Saves the record to the named file (null: "LUMEX.PRM"): 0, or 1 when it
// cannot be written.
MV_EXPORT int SaveIoParam(const IO_PARAM* src, const char* name) { return save_io_param(src, name); }

// Edits the named file (null, or a file that cannot be read: "LUMEX.PRM" of
// its folder) in the I/O parameter dialog; OK saves it.  Returns the result
// of the last load: the first, or the last Load Prm.
MV_EXPORT int SetIoParam(const char* name) { return set_io_param(name, &run_io_param_dialog, &io_param_box); }

// Sends the NC file named in the argument list (items of an id byte, a
// 32-bit length and data, ended by 0xFF: 0x20 the address of the path,
// 0x50 a 32-bit flag, 1 to show "Transmit complete") in the tape code of
// LUMEX.PRM, showing the "Transmit" dialog.  0 sent, 3 interrupted, 4 no
// file, 1 or 2 the parameter file's reading result, the port's negative
// code, or -32 when the path is missing.
MV_EXPORT int lumex(void* /*unused*/, const void* args) { return dnc_transmit(args); }

// Receives an NC program into the file in the "Receive" dialog: 1 when it
// ended with OK (the program's end came, or the operator pressed OK), 2
// otherwise.
MV_EXPORT int lumexr(const char* path) { return dnc_receive(path); }

MV_EXPORT_CHECK(lumex, lumex_fn);
MV_EXPORT_CHECK(lumexr, lumexr_fn);
MV_EXPORT_CHECK(LoadIoParam, LoadIoParam_fn);
MV_EXPORT_CHECK(SaveIoParam, SaveIoParam_fn);
MV_EXPORT_CHECK(SetIoParam, SetIoParam_fn);
