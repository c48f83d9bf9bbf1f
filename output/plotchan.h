// The output channel of a plot or cut job: the plotter's command text goes
// to a serial or parallel port written directly (way 0), a raw job on a
// printer queue (way 1) or a file (way 2), chosen by the port code
// `cur_port` and the way `plot_way` ([Plot] "PlotTo").  The channel is
// opened at the start of a job, written with flow control and cancel
// polling, and closed; all of it runs in the plot worker thread.
#pragma once

#include <string>

#include "outkit/portprinter.h"

// Result codes of the channel functions.
enum : int {
    PLOT_OK = 0,
    PLOT_CANCEL = 3,
    PLOT_OPEN_FAILED = -1,    // a file or parallel port could not be opened
    PLOT_NO_QUEUE = -2,       // no printer queue could be opened or started
    PLOT_PORT_FAILED = -3,    // cancelled in a dialog; serial port or named printer unavailable
    PLOT_WRITE_FAILED = -5,
    PLOT_QUEUE_REFUSED = -10, // duplicate-port choice aborted, or a queue that is not raw
};

// The output name: the file of way 2, the device of a parallel port, or
// the printer name that failed.
extern std::string plot_path;
// The operator's text of the last failed open where the output name alone
// would say too little (a printer queue, a port's device), or of a serial
// line that failed while the job wrote to it (the port, the cause and the
// bytes sent); empty after a failed file.
extern std::string plot_fail_text;
// The job's chord length for arcs, in drawing units, and the current one.
extern double plot_chord_base;
extern double plot_chord_len;
// Millimetres per plot unit (millimetre, centimetre, inch).
extern const double unit_factors[3];

// Hooks of the user interface, asked before the channel opens (null:
// accepted).  The user plotter set-up of a model asking before each job,
// and the printer choice when the configured printer is missing: 1 with
// *name set, or 2 for Cancel.
struct PlotChannelHooks {
    int (*user_setup)() = nullptr;
    int (*pick_printer)(const std::string& current, std::string* chosen) = nullptr;
};
PlotChannelHooks& plot_channel_hooks();

// What opening the channel may ask the operator, asked on the
// user-interface thread before a job's worker starts: the user plotter's
// set-up (a model asking before each job) and the printer choice when the
// configured printer is missing.  0, or -3 when the operator cancelled.
// The next plot_open asks neither again.
int plot_open_prepare();
int plot_open();
// Writes a zero-terminated text (null: nothing).  0, 3 or -5.
int plot_write(const char* text);
// A file channel goes on in another file (the next tile of a tiled job):
// the file written so far is put in place whole and the new one begun.  0;
// -1 when the channel is not a file or the new file cannot be opened; -5
// when the file written so far could not be put in place.  After a failure
// no file is open.
int plot_switch_file(const std::string& path);
// Ends the channel; a nonzero result cancels a printer job instead of
// ending it.  A plot to a file takes the place of the file only when the
// result is 0 and it was written whole; otherwise the file stays as it
// was.  The job's result, or -5 when a plot to a file could not be put in
// place.
int plot_close(int result);
// Opens and sets up a serial port of a job; 0 or -1 (the operator gave up).
int open_plot_serial(int port, int baud, int parity, int data, int stop);
// The chord length of "Quality" 1-5 in millimetres, or "DivideLen" for 0,
// in drawing units; at least 1e-6.
double plot_chord_for_settings();
