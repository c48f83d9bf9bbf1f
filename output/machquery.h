// Asking the plotter about its medium: the hard-clip area (the part of the
// loaded sheet the machine can reach), asked before each plot job, and the
// measure-media command, which takes the measured width and height as the
// sheet size of the settings and moves the work-area frame to it.
//
// A machine on a serial port is asked with its query text and answers with
// numbers; a reader thread collects the reply while the user-interface
// thread waits with a time limit.  A cutter on a USB printer port is asked
// through its cutter driver library, named by item 50 of the user plotter
// definition.
#pragma once

#include <string>

class Dc;

// The hard-clip area of the current job in drawing units: x0, y0, x1, y1.
extern double hard_clip[4];

// Result codes of the exchange.
enum : int {
    QUERY_OK = 0,
    QUERY_NOT_SERIAL = -1,   // the plotter port is not a serial port (nothing opened)
    QUERY_TIMEOUT = -2,
    QUERY_NO_THREAD = -4,    // the reader thread could not be started
    QUERY_READ_ERROR = 0x8000,
};

// What the query needs of the view and the window (null: nothing happens).
struct MachineQueryHooks {
    // Moves the work-area frame (view/workarea.h resize_work_frame).
    int (*resize_work_frame)(double x, double y, double width, double height, Dc* dc) = nullptr;
    // The wait cursor on and off while the machine is asked.
    void (*wait_cursor)(bool on) = nullptr;
    // Called between the polls of a running query, so the window keeps
    // painting the count-down of the prompt line.
    void (*idle)() = nullptr;
    // The clock the time limit of a query and its count-down are measured
    // by, in milliseconds; null: the system's steady clock.  Tests let the
    // stand-in machine keep it, so a limit runs out by the machine's
    // silence and never by the speed of the computer.
    long (*clock_ms)() = nullptr;
};
MachineQueryHooks& machine_query_hooks();

// The time limit of a query asked with time-out 0 or less, in milliseconds
// (5000; tests shorten it).  set_query_time_limit(0) puts 5000 back.
int query_time_limit();
void set_query_time_limit(int ms);

// Reads up to four numbers of a reply into out (x0, y0, x1, y1); returns
// how many were found.  Outputs without a number are 0, 0, 1, 1.  Leading
// tabs, line ends, blanks and semicolons are skipped; each number is the
// next run of digits and signs.
int parse_reply_numbers(const char* reply, double out[4]);

// Sends query over the plotter's serial port (`cur_port` and the [Plot]
// line settings), or a USB port's device node from the ports table, and
// waits up to timeout_ms (0 or less: the query time limit) for a complete
// reply, which goes to reply (size bytes, always ended).  A parallel port,
// and a USB port that reaches a print queue, cannot carry a reply:
// QUERY_NOT_SERIAL.  Returns QUERY_OK, QUERY_NOT_SERIAL, QUERY_TIMEOUT,
// QUERY_NO_THREAD, the port's open error (serial.h) or QUERY_READ_ERROR.
// The reader thread has ended and the port is closed when it returns.
int port_query(const char* query, char* reply, int size, int timeout_ms);

// The hard-clip area of a plot job for the plotter model, in drawing units.
// Machines that report their reach are asked; the others, and a machine
// whose origin is its corner, take the configured sheet (Width, Height).
// 0, or a nonzero code that ends the calling command.
int query_hard_clip(int model, double* x0, double* y0, double* x1, double* y1);

// The cutter on the USB printer port `cur_port`, asked through its driver
// library (a bare library name) for its hard clip in its own steps: rect
// receives lower-left x, y and upper-right x, y.  The driver's result (0
// success), or -1 when no printer queue serves the port or the library
// cannot be bound.
int cutter_driver_query(const char* library, int rect[4], double steps_per_mm);

// The measure-media command (33705): asks the plotter for its medium,
// stores the size as [Plot] Width and Height and moves the work-area frame
// to (0, 0)-(width, height).  0 when measured, 2 when the model cannot be
// asked, -1, -2 or an exchange or driver code otherwise.
int cmd_set_checkpaper(Dc* dc);
