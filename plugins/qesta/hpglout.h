// The writer of the HPGL post: the output channel (a file, a raw job on a
// printer queue, a serial port or a parallel port's device), job positions
// turned into integer output units, and every command of the output
// language built from the strings of the post table.
//
// One output runs at a time, in the post's worker thread; its state is
// the plug-in's.  Waits for the operator, questions and the printer choice
// go through the hooks below, which the plug-in's shell points at the
// user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/cutrec.h"       // DPT, DPT3, CUTHEAD
#include "plugins/post_param.h"     // POST_REBUILD_FN

class CPassTable;
struct PlateLayout;

// Results of the writer (0 is success).
enum : int {
    HPGL_CANCEL = 3,
    HPGL_FILE_FAILED = -1,     // the file or the parallel port's device cannot be opened
    HPGL_NO_PRINTER = -2,      // no printer queue could be opened or started
    HPGL_PORT_REFUSED = -3,    // the printer or serial port refused, or the choice was cancelled
    HPGL_NO_USB_PRINTER = -4,  // no queue prints to the USB port
    HPGL_WRITE_FAILED = -5,
    HPGL_ABORTED = -10,        // the duplicate-port question aborted, or the queue is not raw
};

// What an output takes from the job record and the I/O settings.
struct HpglSettings {
    // 0 the port of `port` directly, 1 a printer queue, 2 the file out_path.
    int dest = 2;
    std::string out_path;
    std::string title;  // Big5
    int port = 100;      // port code, normalised
    int handshake = 0;   // 0 XON/XOFF, 1 CTS and DSR, else none
    int baud = 0, word_length = 1, parity = 0, stop_bits = 0;
    std::string printer_name;

    int unit = 0;        // 1: inch machine
    double scale = 1.0;
    double table_w = 0, table_h = 0;
    int arc_level = 0;
    double divide_len = 0.1;
    int end_pos = 0;
    int first_cut_pause = 0;
    int reset_cut = 0;
    const CPassTable* reset_pass = nullptr;
    const CPassTable* bound_pass = nullptr;
    int mode = 0;
    double base_x = 0, base_y = 0, mat_w = 0, mat_h = 0;
    const PlateLayout* layout = nullptr;
    CUTHEAD* cut_list = nullptr;
    POST_REBUILD_FN rebuild = nullptr;
};
extern HpglSettings hpgl_job;

// The six numbers of an affine map: x' = m11 x + m21 y + dx,
// y' = m12 x + m22 y + dy.
struct HpglXform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    DPT apply(DPT p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    // This map followed by o.
    HpglXform then(const HpglXform& o) const;
};

constexpr int32_t kHpglUnset = INT32_MIN;  // a last position no output takes

// The state of the running output.
struct HpglState {
    int pen = 0;                 // 0 unset, 1 up, 2 down
    int32_t lx = kHpglUnset, ly = kHpglUnset, lz = kHpglUnset;  // last written, output units
    // Where the pen stands after an arc command whose whole-degree end lies
    // off the grid and got no move to the written end (output units); the
    // next arc turns from there.  Unset by every written position.
    bool pen_off_grid = false;
    double pen_ox = 0, pen_oy = 0;
    bool z_due = false;          // the Z command is due (key 301)
    int32_t last_zcmd = kHpglUnset;
    double last_feed = 0, last_plunge = 0, last_spindle = 0, last_speed1 = 0;
    bool rapid_in_force = false, feed_in_force = false;
    double sx = 1, sy = 1, sz = 1;  // output units per job unit
    HpglXform xf;                   // job position to output units (before rounding)
    bool clip = false;
    double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    DPT job_pos{};                  // last job position (before the transform)
    bool job_pos_set = false;
    double job_z = 0;
    double chord_base = 0.1;
    int arc_sign = 1;               // -1: sweeps written reversed (one axis mirrored)
    bool arcs_ok = true;            // X and Y units agree: native arcs possible
    bool pause_pending = false;     // the first-cut pause
    bool reverse_nearest = false;   // boundary lines: a line may be cut from its end
    bool xy_only_next = false;      // key 502: the next rapid carries X and Y only
    bool skip_rapid_z = false;      // key 502: the next rapid Z record is passed over

    // State of the job walk: the current heights, feeds and what has been sent.
    double rapid_z = 1e30, plunge_z = 1e30;
    double feed = 0, plunge = 0, spindle = 0;
    bool origin_seen = false;
    bool first_plunge = true;
    int speeds_state = 0;           // key 406: 1 waiting for the first rapid, 2 sent
    bool feed_due = false;          // switched speeds: the feed is sent with the next cut
    // A plunge where the tool stands outside the clip window waits for the
    // start of the next cut inside it.
    bool plunge_pending = false;
    double plunge_depth = 0;
};
extern HpglState hpgl;

// What the writer asks the operator; set by the plug-in's shell.  Both run
// on the user-interface thread and wait for the answer.
struct HpglHooks {
    // A message that waits for the operator (OK).
    void (*wait_operator)(const std::string& text) = nullptr;
    // The printer choice when the named printer is missing: 1 with *chosen
    // set, 2 when cancelled.
    int (*pick_printer)(const std::string& current, std::string* chosen) = nullptr;
    // Runs the job's rebuild call on the user-interface thread.
    int32_t (*rebuild)(POST_REBUILD_FN fn, CUTHEAD* list) = nullptr;
};
HpglHooks& hpgl_hooks();

// The name the failure of an opening is reported with: the file, device or
// queue name, or the port name for a missing USB printer.
const std::string& hpgl_failed_name();
// The whole message of the last failure when it gave one (Big5), else empty.
const std::string& hpgl_failed_text();

// The channel.  open: 1 ready, else a negative code above; a file is
// written beside its target and takes its place only through
// hpgl_close_checked with a result of 0.  write: 0, -5 or 3.  close: a
// printer job is aborted when result is not 0, a file left as it was; a
// serial port's output leaves whole before the port closes (0), or the
// operator cancelled meanwhile (3), or it could not leave: -5 with the
// failure's text.
int open_hpgl_output();
int hpgl_write(const std::string& text);
int close_hpgl_output(int result);
// Closes the channel at the end of an output: a file that cannot be
// written whole and put in place or a printer job the server refuses to
// end turns a result of 0 into -5.  Returns the result.
int hpgl_close_checked(int result);

// Commands.
int hpgl_begin();
int hpgl_pen(int state);  // 1 up, 2 down, 5 end, 6 pause
int hpgl_move_up(DPT from, DPT to);
int hpgl_move_down(DPT from, DPT to);
// A straight move in three dimensions (3-D rapid with down false).
int hpgl_move3(DPT3 from, DPT3 to, bool down);
int hpgl_z_up(double z);
int hpgl_z_down(double z);
// An arc of type 2 (clockwise) or 3 from `from` to `to` about the centre
// through the signed sweep (radians, negative clockwise): the sweep is
// given, since ends that meet within a rounding cannot tell a whole turn
// from none.  The plotted arc keeps within budget (drawing units; 0 for
// the output's resolution, 0.01 mm or one step) of the true one: the
// written centre, and where need be the start, are chosen on the grid so
// that the radius the machine takes from the pen holds, else it is written
// as chords.
int hpgl_post_arc(int type, DPT from, DPT to, DPT centre, double sweep, double budget = 0);
int hpgl_curve(DPT p0, DPT c1, DPT c2, DPT p3);
// An arc of the job: with native arcs (key 202) and wholly inside the clip
// window it goes to hpgl_post_arc, otherwise it is written as segments.
int hpgl_arc_route(int type, DPT from, DPT to, DPT centre, double sweep);
// The signed sweep of a stored arc record of type 2 or 3: ends equal within
// a relative 1e-12 close the arc (a whole turn when whole_when_closed, else
// no sweep); any other arc runs in its own direction from its start to its
// end, however near they are.
double hpgl_arc_sweep(int type, DPT from, DPT to, DPT centre, bool whole_when_closed = true);
int hpgl_drill(double z);  // retract to the rapid Z
int hpgl_drill(double z, double retract);
int hpgl_speeds(double feed, double plunge);
int hpgl_speed1(double value);
int hpgl_tool(int number);
int hpgl_spindle(double value);
int hpgl_end(int end_pos);
// A pen-up move to a job position wherever the pen stands (a pending
// first-cut pause follows).
int hpgl_up_to(DPT to);
// The key 304 command.
int hpgl_extra();

// Helpers the walk shares.
// Sets the transform: placement, then the key 700 offset, the key 201
// mirror and the scaling.
void hpgl_set_transform(const HpglXform& placement);
void hpgl_set_clip(bool on, double x0 = 0, double y0 = 0, double x1 = 0, double y1 = 0);
// The output units of a job position and of a Z value.
void hpgl_units(DPT p, int32_t* x, int32_t* y);
int32_t hpgl_z_units(double z);
// The chord tolerance for an arc or curve of radius or length r (at least
// 1e-6).
double hpgl_tolerance(double r);
// Speeds and spindle values as written: fixed point with the given
// decimals, trailing zeros after the first decimal dropped.
std::string hpgl_number(double v, int decimals);
