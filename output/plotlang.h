// The command languages of the plotters and cutters: the model list, the
// command table of each language, the job start, single commands with the
// pen state, coordinates in plotter steps, lines and pen-up moves clipped to
// the job's window, and circular arcs as arc commands or as chords.  All
// text goes out through plot_write (output/plotchan.h).
#pragma once

#include <cstdint>

#include "core/entity.h"

// Languages (columns of the command table).
enum PlotLanguage {
    PLANG_HPGL = 0,
    PLANG_HPGL_REL = 1,
    PLANG_DXY = 2,
    PLANG_GPGL = 3,
    PLANG_DMPL = 4,
    PLANG_CALCOMP = 5,
    PLANG_USER = 6,
};
constexpr int kPlotModels = 11;
extern const char* const plot_model_names[kPlotModels];
// The language of a model (0-10); -1 for any other.
int plot_model_language(int model);

// Kinds of plot_command.
enum PlotCommand {
    PCMD_LANGUAGE = 0,
    PCMD_PEN_UP = 1,
    PCMD_PEN_DOWN = 2,
    PCMD_PEN_SELECT = 3,
    PCMD_VELOCITY = 4,
    PCMD_LINE_TYPE = 5,
    PCMD_END = 6,
    PCMD_FORCE = 7,
};

extern int plot_language;
// Drawing units to plotter steps; plot_job_init makes it the scale by
// plot_steps, the job modes place it.
extern XFORM plot_xform;
extern double steps_per_unit;  // steps per millimetre x millimetres per unit
extern double plot_steps;      // steps_per_unit x the job's scale
extern double plot_scale_job;  // the job's scale
// Clipping to the job's window (x0, y0, x1, y1 in drawing units).
extern int plot_clip_on;
extern double plot_win[4];

// Resets the job state, builds and writes the initialisation text; the
// write's result, or 1 without writing for a model above 10.
int plot_job_init(int model, double x0, double y0, double x1, double y1, double scale);
int plot_command(int kind, int value);
// A cut or drawn line, and a pen-up move to the second point.
int plot_line(double x1, double y1, double x2, double y2);
int plot_move(double x1, double y1, double x2, double y2);
// -1 wholly outside the window, 0 inside, 1 clipped into out.
int clip_line(const double in[4], double out[4]);
// kind 2 clockwise, 3 counter-clockwise.
int plot_arc(int kind, DPT sp, DPT ep, DPT cp);
int plot_arc_chords(int kind, DPT sp, DPT ep, DPT cp);
// Pen select, line type, velocity and (user model with "OutputPenForce")
// the cutting force.
int plot_pen_setup(int pen, int line_type, int velocity);
// Pen-up move without clipping to the "EndPos" corner of the rectangle.
int plot_end_move(int end_pos, double x0, double y0, double x1, double y1);
// The chord length for an arc of radius r (drawing units): the job's,
// grown with the radius when "Quality" is set.
double update_chord_step(double r);

// Drawing point to steps, halves rounded away from zero.
void to_plot_steps(double x, double y, int32_t* sx, int32_t* sy);

// 1 when arcs go out as arc commands (arc mode on, and a language that has
// them).
int plot_arc_commands_on();
// Sends a point with the current prefix (pen state unchanged); it becomes
// the last position.
int plot_send_point(double x, double y);
// The last position sent in steps; false when unknown.
bool plot_last_sent(int32_t* x, int32_t* y);
// Records the last position sent (a command that moved the pen itself).
void plot_set_sent(int32_t x, int32_t y, DPT reached);
// The separator and terminator of the job's language.
const char* plot_separator();
const char* plot_terminator();

// What the job start chose (for the senders).
struct PlotJobState {
    int pen_state;         // -1 unknown, 1 up, 2 down
    int relative;
    int arc_mode;          // 0 none, 1 centre and angle, 2 three points
    int pen_number;
    int curves_as_arcs;    // item 203
    int has_cubic_cmd;     // item 19 given
    int has_points_cmd;    // item 31 given
    long max_arc_radius;   // item 600
    long circle_threshold; // item 601
    DPT reached;           // last position in drawing units (-1e30 unknown)
};
const PlotJobState& plot_job_state();
