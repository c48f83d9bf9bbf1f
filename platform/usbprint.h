// The folder of the USB printing support file and the renames that switch
// it.  This platform has no such system file: the folder is the one the
// environment variable MORVANE_USBPRINT_DIR names, else "UsbPrint" in the
// working folder, and switching only renames "UsbPrint.inf" and
// "UsbPrint.iii" there.  The system's own USB printer driver is never
// touched.
#pragma once

#include <string>

// The folder MORVANE_USBPRINT_DIR names; when it is unset or empty,
// "UsbPrint" in the working folder (the folder the program names in
// MORVANE_PROGRAM_DIR, else $XDG_DATA_HOME/morvane or
// ~/.local/share/morvane).  Empty only when no working folder can be found.
std::string usbprint_dir();
// True when usbprint_dir() is the working folder's, not the variable's.
bool usbprint_dir_is_default();

// The folder with a '/' at its end.
std::string usbprint_folder_path(const std::string& dir);

// Renames `from` to `to` without replacing an existing `to` (a rename that
// would overwrite fails, as the file the switch restores must never be
// clobbered).  0 on success, -1 on failure.
int rename_no_replace(const std::string& from, const std::string& to);

// Restores the USB printing support file: `name` (found in any letter
// case) in usbprint_dir() gets the extension `new_ext` ("UsbPrint.iii",
// ".inf" gives "UsbPrint.inf").  -2 when the folder is unknown, -1 when the
// file is missing or not writable or the rename fails, 0 when renamed.
int install_usbprint_inf(const char* name, const char* new_ext);
