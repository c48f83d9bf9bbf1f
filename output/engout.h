// The engraving output (command 34511): the state it keeps between runs and
// the rules it follows without a window.
//
// The post table "TVIX-MV.DRV" of the working folder names the post
// plug-in in the fourth field of its header line; a name beginning with
// "KO" (any case) is the G-code post, which gets the NC file dialog and the
// machine I/O parameter file "LUMEX.PRM" kept in step with the [MvIo]
// settings; any other name is the plotter-language post, which gets the
// engraving output settings dialog.
#pragma once

#include <string>

#include "plugins/io_param.h"

// The post plug-in of the last run; "qesta.dll" until a post table names one.
extern std::string post_plugin_name;
// The material of the G-code post: thickness in mm and the base name of
// the cutting-data file (a file name, so UTF-8 like every file name, as the
// material plug-in lists them); read from the profile on the first run only.
extern double mat_thickness;
extern std::string kbf_name;
extern int out_settings_unread;

// Results of reading the post table's header.
enum : int { POST_HEADER_OK = 0, POST_HEADER_BAD = -2 };
// The plug-in named by the post table at path: its header line must hold
// the marker and at least four fields ended by "/".  0 with the name, or
// -2 (the name untouched).
int read_post_plugin_name(const std::string& path, std::string* name);
// Whether a plug-in name takes the G-code branch: its first two characters
// are "KO" in any case.
bool is_gcode_post_name(const std::string& name);

// The record of "LUMEX.PRM" brought in line with the [MvIo] settings: the
// port (only a serial port COM1-COM16 has a place in the record), speed,
// parity, data bits, stop bits and handshake.  True when a field changed.
bool io_record_from_mvio(IO_PARAM* p);
// The [MvIo] settings taken from the record after its dialog changed it.
void mvio_from_io_record(const IO_PARAM& p);
// The value the [MvIo] port setting stores for a port code: the old list
// position where the code has one (100-101 0-1, 200-201 2-3, 102-103 4-5,
// 300-307 6-13, 400-431 14), any other valid code itself, 0 for an invalid
// one.
int mvio_port_setting(int code);

// Keeps "LUMEX.PRM" at path in step with the settings before the NC file
// dialog: read, changed where the settings differ, and written back whole
// (every key survives) when anything changed.  Returns the load result.
int sync_io_file_from_mvio(const std::string& path);
// After the dialog edited the file: the settings from the file when it
// reads cleanly.  Returns the load result.
int sync_mvio_from_io_file(const std::string& path);

// What the program shows after the post plug-in returned `result` with its
// error text and code: nothing for a result that is not negative, the
// plug-in's text, else its code named with the plug-in, else nothing (the
// plug-in showed its own box).  Texts are Big5 bytes.
std::string post_failure_text(int result, const char* text, int code, const std::string& plugin);
