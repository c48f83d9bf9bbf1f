// Whole plot jobs: the three bodies a plot worker runs.  A single plot sends
// a window of the drawing, with copies laid out on the sheet; a tiled plot
// cuts a drawing larger than the plotter into tiles sent one after the
// other (each to its own file when plotting to a file); a fitted plot scales
// the marked entities to the sheet.  Each opens the channel, starts the job
// in the model's language, places the drawing with the transform from
// drawing units to plotter steps, walks the entities once per copy or tile,
// sends the end sequence and closes the channel with the job's result.
//
// The bodies run in the plot worker thread and never show anything
// themselves: the question asked before each tile goes to the user-interface
// thread through the running progress dialog, and the names of tile files
// reach the owner window by a queued message.
#pragma once

#include <string>
#include <vector>

#include "core/entity.h"

struct PlotWorkerParam;

// Settings of the plot road kept for the session (not in the environment
// file): the range 0 window, 1 whole sheet, 2 tiles, 3 fit to the sheet; a
// border around the output; the scale (sheet units per drawing unit); the
// output turned by 90 degrees; the copies; placing the sheet on the drawing
// before plotting; a pause before each tile; tiles of equal size.
extern int plot_range;
extern int plot_border;
extern double plot_scale;
extern int plot_rotate;
extern int plot_copies;
extern int plot_place_on_screen;
extern int plot_tile_pause;
extern int plot_tile_equal;

// The tiles of a tiled plot of the drawing rectangle (a, b)-(c, d) on a
// clip area, in drawing units.  Tiles run row by row from the bottom, each
// row from left to right.
struct TileGrid {
    int nx = 0, ny = 0;
    double pitch_x = 0, pitch_y = 0;   // window size of all but the last column and row
    double step_x = 0, step_y = 0;     // start of one tile to the next (pitch less overlap)
    double x0 = 0, y0 = 0;             // lower-left corner of the first tile
    double last_x1 = 0, last_y1 = 0;   // far edges of the last column and row
    // The window of tile (ix, iy): x0, y0, x1, y1.
    void window(int ix, int iy, double w[4]) const;
};

// The tile grid of a drawing rectangle: clip is the hard-clip area in sheet
// units (its right edge is taken in by the gap), scale the sheet units per
// drawing unit; in continuous mode the tiles do not overlap.  0, or -3 when
// the tiles cannot be laid out (an overlap not below the tile size, a gap
// not below the clip area, a scale not above 0, or an absurd tile count).
int plot_tile_grid(double a, double b, double c, double d, const double clip[4], double scale, int rotate,
                   int continuous, int equal, double gap, double overlap, TileGrid* grid);

// The check of a tile layout's gap and overlap against the tile area
// (width and height in sheet units before the gap is taken off): true when
// the overlap is at least 0 and below both tile sides.
bool plot_tile_sizes_ok(double area_w, double area_h, double gap, double overlap, int rotate, int continuous);
// The same check with its message (string 2758) for the operator: 0 when
// the layout is sound, else -3 after the message.  The tile settings page
// and the job runner call it before a tiled job starts.
int plot_check_tile_sizes(double area_w, double area_h, double gap, double overlap, int rotate, int continuous);

// Whether a tiled job asks if its pages follow on in X (not rotated, model
// 3 or the user model with a page-advance text).
bool plot_tiles_ask_continuous();
// The question 2755 on the user-interface thread: 1 for Yes, 0 for No; Yes
// is the default button when it was the last answer.  0 without asking when
// the model does not ask.
int plot_ask_continuous();

// Sends the four sides of a rectangle as lines from (x1, y0) to (x0, y0),
// (x0, y1), (x1, y1) and back to (x1, y0).
int plot_rect(double x1, double y0, double x0, double y1);

// The three job bodies; each returns the job's code (output/plotchan.h).
// The single plot sends the window (x0, y0)-(x1, y1) at the scale; the
// tiled plot covers (x0, y0)-(x1, y1) at `plot_scale`, owner receives the
// names of tile files, continuous is the answer asked before the job.
int plot_single(double x0, double y0, double x1, double y1, double scale);
// The single plot of the first `copies` copies the sheet takes (at most
// `copies`; the one above plots `plot_copies`).
int plot_single(double x0, double y0, double x1, double y1, double scale, int copies);
int plot_tiled(double x0, double y0, double x1, double y1, void* owner, int continuous);
int plot_fitted();

// The message a tiled plot sends its owner for each tile file: the code
// 1056 and the command name, a blank and the file name.  The default
// handler does nothing; the program puts the text on the prompt line.
constexpr int kPlotTileFileMsg = 1056;
using PlotOwnerHandler = void (*)(void* owner, int code, const std::string& text);
// Installs the handler (run on the user-interface thread when a job runs
// under its progress dialog); returns the previous one.
PlotOwnerHandler set_plot_owner_handler(PlotOwnerHandler h);
PlotOwnerHandler plot_owner_handler();

// The block a job's worker receives: mode 1 single, 2 tiles, 3 fit; the
// window corners and the scale; for tiles the answer to the continuous
// question and the owner of the tile-file messages.
struct PlotJobBlock {
    int mode = 1;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, scale = 1.0;
    int continuous = 0;
    void* owner = nullptr;
    // The window of a single plot is the operator's own (picked by two
    // corners, or the sheet he placed on the drawing): what lies wholly
    // outside it is left out by his choice, what crosses its sides is
    // asked about as the medium's cuts are.  Otherwise
    // the window is the sheet, and whatever lies beyond it does not fit.
    int window_chosen = 0;
    // The copies a single plot sends: those of `plot_copies` that the
    // sheet takes, as the operator agreed before the job started; -1 for
    // `plot_copies` as it stands.
    int copies = -1;
};
// The worker: runs the body of the mode and hands its code to the progress
// dialog, which ends with it.
void plot_worker(PlotWorkerParam* param);

// The copies of a single plot laid out on the sheet, in sheet units (the
// sides exchanged when the output is turned): each copy covers w x h, its
// drawing starting ox, oy into the window; `rows` copies go up a column
// pitch_y apart, then the next column starts pitch_x to the right (the
// pitches hold the gap, twice it with a border).  The first column always
// goes out, a further one only when it ends within the clip area's x1;
// a column holds the copies the room in front of the origin takes;
// `placed` is how many of the copies asked for the sheet takes.
struct CopyLayout {
    double w = 0, h = 0, ox = 0, oy = 0, pitch_x = 0, pitch_y = 0;
    int rows = 1;
    int placed = 0;
    // The offset of copy i (from 0) from the first one.
    void offset(int i, double* x, double* y) const;
};
// The layout of `copies` copies of the marked entities plotted from the
// window corner (x0, y0) at the scale on `hard_clip`: 0, or -1 when
// nothing is marked.
int plot_copy_layout(double x0, double y0, double scale, int copies, CopyLayout* out);
// The question when the sheet takes fewer copies than asked: how many were
// asked, the part of the clip area from the origin on (the whole of it
// where the origin is its corner), how many it takes and how many are
// left out; Yes
// plots those it takes, No (the default) nothing.
std::string plot_copies_text(int asked, int placed);

// The room a single plot has on the sheet, in sheet units: from the
// plotter's origin, where the window's corner goes, to the clip area's x1
// and y1.  On a plotter whose clip area starts at its origin this is the
// whole clip area; on one whose origin is the middle of the sheet
// (negative x0, y0) only the part in front of the origin.
void plot_single_room(double* w, double* h);

// The window a single plot sends: (x0, y0) stays and the far corner comes
// in to what the room in front of the origin takes at the scale (its
// sides exchanged when the output is turned).
void plot_single_window(double x0, double y0, double* x1, double* y1, double scale);

// The shapes of a single plot that the window it sends would cut: each
// marked entity that reaches beyond that window, with its extents; for a
// chosen window only those with a part inside it (the operator left the
// others out), a shape across its sides named as one the window cuts.
struct PlotMisfit {
    const ENODE* e;
    double box[4];
    bool by_window = false;  // it crosses the sides of the operator's window
};
struct PlotFit {
    double window[4] = {0, 0, 0, 0};  // the window the job sends
    bool window_cut = false;          // the medium took a part of the operator's window
    int sendable = 0;                 // marked shapes with a part inside it
    std::vector<PlotMisfit> cut;      // shapes it would cut
};
PlotFit plot_single_fit(const PlotJobBlock& job);
// The name a question gives a shape: the word for a character of a text
// and the character itself (Big5), else the name of its type.
std::string plot_shape_name(const ENODE* e);
// How many marked shapes a job has to send: 0 means nothing goes out.
int plot_marked_count();
// The question naming the shapes a single plot would cut (up to eight of
// them, then their number), with the sheet's window and the other ranges
// that take the whole drawing; Yes goes on, No (the default) sends nothing.
std::string plot_misfit_text(const PlotFit& fit);

// What a job asks before its worker starts, on the user-interface thread:
// a job with nothing to send says so and ends; a single plot whose window
// would cut shapes names them and goes on only when the operator says so,
// and one whose copies the sheet cannot all take says how many it takes
// and sends those only when the operator says so;
// for tiles the continuous question and the layout check against the hard
// clip; then what opening the channel may ask.  0, or the code that ends
// the job without a worker (-3).
int plot_job_questions(PlotJobBlock* job);

// The message of a job's result: 3 string 2008, -5 2025, -4 2042, -1 and -2
// 2021 with the output name; other codes none.
void plot_result_message(int code);
