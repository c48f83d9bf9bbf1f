/*
 * Turns drawing lines, moves and arcs into text commands for pen plotters and knife cutters in
 * seven command languages. A job starts with plot_job_init, which fixes language, scale, window
 * and start-up text; drawing calls before it would run on the defaults. Geometry then flows
 * through optional half-cut splitting, window clipping and rounding to plotter steps before a
 * command is written. The shared job state remembers pen state, current prefix and last position
 * sent, so that repeated commands are dropped and connected lines run on without lifting the pen.
 * Functions returning int pass on a nonzero write result at once, and the callers stop there.
 */
#include "output/plotlang.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/geom.h"
#include "output/cutmods.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/userplot.h"
#include "platform/reset.h"

// Indexed by model number, in the same order as the table in plot_model_language; a new model
// needs an entry in both.
const char* const plot_model_names[kPlotModels] = {
    "HPGL 7475",     "HPGL 7580B",          "HPGL-I",        "CAMM-1 CAMM-GL3-2", "MIMAKI MGL-2C",
    "DXY-880",       "GRAPHTEC MP-4100 GL", "Houston DM/56", "CALCOMP M81/M84",   "BBC-GOERZ SE",
    "user-defined",
};

int plot_language = 0;
XFORM plot_xform{1, 0, 0, 1, 0, 0};
double steps_per_unit = 40;
double plot_steps = 40;
double plot_scale_job = 1;
int plot_clip_on = 0;
double plot_win[4] = {0, 0, 0, 0};

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr int32_t kUnknown = INT32_MIN;  // no step coordinate equals it

// Rows of the command table.
enum Row {
    // The order must match the rows of kTable and kUserItems. R_LT0 to R_LT3 must stay
    // consecutive, because PCMD_LINE_TYPE adds the line type to R_LT0.
    R_PEN_UP,
    R_PEN_DOWN,
    R_DRAW,
    R_MOVE,
    R_PEN,
    R_VELOCITY,
    R_END,
    R_LT0,
    R_LT1,
    R_LT2,
    R_LT3,
    R_SEP,
    R_TERM,
    kRows
};

// Columns follow PlotLanguage. Where draw and move have different letters, as D and M or D and U,
// the prefix itself tells the plotter whether to draw; in the PA, PR and K columns both rows are
// alike and the separate pen commands decide.
const char* const kTable[kRows][6] = {
    {"PU;", "PU;", "", "", "", "H;"},
    {"PD;", "PD;", "", "", "", "I;"},
    {"PA", "PR", "D", "D", "D", "K"},
    {"PA", "PR", "M", "M", "U", "K"},
    {"SP", "SP", "J", "J", "P", "F"},
    {"VS", "VS", "^VS", "!", "V", "F 10 "},
    {"PU;SP;", "PU;SP;", "J0\rH\r", "J0\rH\r", "U @ ", "H;F0;U42;"},
    {"LT;", "LT;", "L0\r", "L0\r", "L0 ", "L0;"},
    {"LT2;", "LT2;", "L1\r", "L1\r", "L4 ", "L2;"},
    {"LT-5;", "LT-5;", "L4\r", "L6\r", "L9 ", "L4;"},
    {"LT1;", "LT1;", "L1\r", "L3\r", "L1 ", "L1;"},
    {",", ",", ",", ",", ",", ","},
    {";", ";", "\r", "\r", " ", ";"},
};
const double kStepsPerMm[6] = {40, 40, 10, 10, 40, 10};
// Items of the user's column, by row (0: none).
const int kUserItems[kRows] = {12, 13, 10, 11, 14, 15, 3, 40, 0, 0, 0, 20, 21};

// Everything that lives for one job; plot_job_init and the reset replace it whole. The last_
// fields start at -1, a value no accepted command has, so the first pen, velocity, line type or
// force is not taken for a repeat.
struct Job {
    std::string prefix = "PA", sep = ",", term = ";";
    int last_pen = -1, last_velocity = -1, last_line_type = -1, last_force = -1;
    int32_t sent_x = kUnknown, sent_y = kUnknown;
    PlotJobState st{-1, 0, 0, 1, 0, 0, 0, 0, 0, {-1e30, -1e30}};
    double steps_per_mm = 40;
};
Job g;

// Puts the exported variables back to the values they are defined with above, so both places must
// change together.
void reset_plot_language() {
    g = Job{};
    plot_language = 0;
    plot_xform = XFORM{1, 0, 0, 1, 0, 0};
    steps_per_unit = plot_steps = 40;
    plot_scale_job = 1;
    plot_clip_on = 0;
    for (double& w : plot_win) w = 0;
}
// The initialiser runs for its side effect: it registers the reset during static initialisation,
// before any job can start.
const bool registered_ = register_reset(&reset_plot_language);

// Looks up a command row for the current language, so plot_language must be set first. The user's
// language reads its texts through item numbers; item 0 and an unknown language give an empty
// text, which callers treat as nothing to send.
const char* cmd_text(int row) {
    if (plot_language == PLANG_USER) {
        const int item = kUserItems[row];
        return item ? user_text(item).c_str() : "";
    }
    if (plot_language < 0 || plot_language > 5) return "";
    return kTable[row][plot_language];
}

// Joins command, number and the job's terminator: "SP" with 3 becomes "SP3;" in HPGL.
std::string format_num_cmd(const char* text, int32_t v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId32, v);
    return std::string(text) + buf + g.term;
}

// 2.5 gives 3 and -2.5 gives -3. Values too large are held at plus or minus INT32_MAX, which keeps
// INT32_MIN free for kUnknown.
int32_t round_away(double v) {
    const double r = std::round(v);  // halves away from zero
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483647.0) return -INT32_MAX;
    return static_cast<int32_t>(r);
}

// Sends a point with the current prefix; it becomes the last position.
int send_point(double x, double y) {
    // The position is recorded before the write, so it stands even if the write fails.
    int32_t sx, sy;
    to_plot_steps(x, y, &sx, &sy);
    int32_t ox = sx, oy = sy;
    // The offset is the difference of two rounded absolute positions, so rounding errors do not
    // add up along a path. From (100, 100) to (130, 90) the text is "PR30,-10;". An unknown last
    // position counts as the origin.
    if (g.st.relative) {
        ox = sx - (g.sent_x == kUnknown ? 0 : g.sent_x);
        oy = sy - (g.sent_y == kUnknown ? 0 : g.sent_y);
    }
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%" PRId32 "%s%" PRId32 "%s", g.prefix.c_str(), ox, g.sep.c_str(), oy,
                  g.term.c_str());
    g.sent_x = sx;
    g.sent_y = sy;
    g.st.reached = DPT{x, y};
    return plot_write(buf);
}

// The pen-up must come first: it also switches the prefix to the move command that send_point then
// uses.
int move_to(double x, double y) {
    int r = plot_command(PCMD_PEN_UP, 0);
    if (r == 0) r = send_point(x, y);
    return r;
}

bool inside(double x, double y) {
    return x >= plot_win[0] && x <= plot_win[2] && y >= plot_win[1] && y <= plot_win[3];
}

// One bit for each side the point lies beyond: 8 left, 4 right, 2 below, 1 above, so left and
// below gives 10. Points on an edge count as inside, as they do in inside().
int region(double x, double y) {
    int c = 0;
    if (x < plot_win[0]) c |= 8;
    if (x > plot_win[2]) c |= 4;
    if (y < plot_win[1]) c |= 2;
    if (y > plot_win[3]) c |= 1;
    return c;
}

// The crossing of the segment with the window for the outside point p
// (the other end q): false when there is none.
bool clip_point(double& px, double& py, double qx, double qy) {
    const int c = region(px, py);
    if (c == 0) return true;
    const double dx = qx - px, dy = qy - py;
    // The left or right edge is tried first. With a window from 0 to 10, p (-5, 2) and q (5, 4),
    // the crossing is y = 2 + 2 * 5 / 10 = 3, so p becomes (0, 3). If y misses the window, the
    // lower or upper edge is tried below.
    if (c & 12) {
        const double ex = (c & 8) ? plot_win[0] : plot_win[2];
        if (dx != 0) {
            const double y = py + dy * (ex - px) / dx;
            if (y >= plot_win[1] && y <= plot_win[3]) {
                px = ex;
                py = y;
                return true;
            }
        }
    }
    // 1e30 marks a vertical segment, whose x is kept as it is instead of being divided by the
    // slope. A segment flatter than 1e-6 is not cut at the lower or upper edge.
    const double slope = std::fabs(dx) < 1e-300 ? 1e30 : dy / dx;
    if (std::fabs(slope) >= 1e-6 && (c & 3)) {
        const double ey = (c & 1) ? plot_win[3] : plot_win[1];
        const double x = (slope == 1e30) ? px : px + (ey - py) / slope;
        if (x >= plot_win[0] && x <= plot_win[2]) {
            px = x;
            py = ey;
            return true;
        }
    }
    return false;
}

double deg_of(double dx, double dy) { return std::atan2(dy, dx) * kRadToDeg; }

// Makes the sweep a1 - a0 positive for kind 3 and negative otherwise, since atan2 angles jump at
// half a turn. Kind 3 from 170 to -170 degrees becomes 170 to 190, a sweep of 20. Equal angles
// become a full turn, which is how a closed circle arrives.
void adjust_sweep(int kind, double& a0, double& a1, double full) {
    if (kind == 3) {
        if (a1 <= a0) a1 += full;
    } else {
        if (a0 <= a1) a0 += full;
    }
}

bool arc_commands_on() {
    if (!g.st.arc_mode) return false;
    if (plot_language == PLANG_HPGL || plot_language == PLANG_HPGL_REL) return true;
    return plot_language == PLANG_USER && !user_text(17).empty();
}

// "x sep y sep" of the start point after item 17 with item 206.
std::string user_start_point(int32_t sx, int32_t sy) {
    // In relative mode the pen already stands on the start point, so its offset is written as 0
    // and 0.
    if (!user_plotter.start_point) return "";
    char buf[96];
    if (g.st.relative)
        std::snprintf(buf, sizeof buf, "0%s0%s", g.sep.c_str(), g.sep.c_str());
    else
        std::snprintf(buf, sizeof buf, "%" PRId32 "%s%" PRId32 "%s", sx, g.sep.c_str(), sy, g.sep.c_str());
    return buf;
}

}  // namespace

const PlotJobState& plot_job_state() { return g.st; }
int plot_arc_commands_on() { return arc_commands_on() ? 1 : 0; }
int plot_send_point(double x, double y) { return send_point(x, y); }
// Both outputs are written in either case; when the result is false x holds the marker kUnknown,
// not a usable coordinate.
bool plot_last_sent(int32_t* x, int32_t* y) {
    *x = g.sent_x;
    *y = g.sent_y;
    return g.sent_x != kUnknown;
}
// The next relative offset and the test in line_cut for a needed move both count from this
// position, so it must match where the pen really is.
void plot_set_sent(int32_t x, int32_t y, DPT reached) {
    g.sent_x = x;
    g.sent_y = y;
    g.st.reached = reached;
}
// The pointer reaches into the job's string and must not be kept across a language change, job
// start or reset.
const char* plot_separator() { return g.sep.c_str(); }
const char* plot_terminator() { return g.term.c_str(); }

int plot_model_language(int model) {
    // Several models share a language: models 0, 1, 3 and 4 use column 0, and 8 and 9 use column
    // 5.
    static const int lang[kPlotModels] = {0, 0, 1, 0, 0, 2, 3, 4, 5, 5, 6};
    return (model >= 0 && model < kPlotModels) ? lang[model] : -1;
}

void to_plot_steps(double x, double y, int32_t* sx, int32_t* sy) {
    const XFORM& m = plot_xform;
    *sx = round_away(x * m.a + y * m.c + m.e);
    *sy = round_away(x * m.b + y * m.d + m.f);
}

double update_chord_step(double r) {
    // Any quality from 1 to 5 has the same effect. The chord grows with the square root of the
    // radius: at r = 10 the factor is 1, at r = 40 it is 2, and below r = 0.1 it stays at 0.1. The
    // result is also left in plot_chord_len.
    if (cfg_plot_quality >= 1 && cfg_plot_quality <= 5)
        plot_chord_len = plot_chord_base * std::max(0.1, std::sqrt(0.1 * r));
    else
        plot_chord_len = plot_chord_base;
    return plot_chord_len;
}

int plot_job_init(int model, double x0, double y0, double x1, double y1, double scale) {
    g = Job{};
    plot_win[0] = x0;
    plot_win[1] = y0;
    plot_win[2] = x1;
    plot_win[3] = y1;
    plot_scale_job = scale;
    // By now the old job state, window and scale have been replaced, even when the model is
    // refused.
    if (model < 0 || model > 10) return 1;

    std::string text;
    if (model <= 4) {
        char hs[64];
        if (cfg_plot_hand_shake == 0)
            std::snprintf(hs, sizeof hs, "\033.(;\033.I;;%d:\033.N;%d:", 17, 19);
        else
            std::snprintf(hs, sizeof hs, "\033.@;1:");
        static const char* const base[5] = {"IN;SC;PU;LT;", "DF;SC;PU;LT;", "DF;SC;PU;PR;LT;", "IN;SC;PU;LT;",
                                            "IN;SC;PU;LT;"};
        text = std::string(hs) + base[model];
        if (model == 4) {
            const int unit = (plot_unit >= 0 && plot_unit <= 2) ? plot_unit : 0;
            // The chord length in millimetres, at least 0.1; an invalid plot_unit falls back to
            // the first unit factor.
            const double mm = std::max(0.1, plot_chord_base * unit_factors[unit]);
            char zd[96];
            std::snprintf(zd, sizeof zd, "ZD0,%.1f;ZW5,%.1f;", mm, mm);
            text += zd;
        }
    } else if (model == 5) {
        text = "H\rR0,0\rL0\r";
    } else if (model == 6) {
        text = "H\rO0,0\rL0\r";
    } else if (model == 7) {
        text = ";:H A L0 ECN U ";
    } else if (model <= 9) {
        text = "H;L0;F0;K0,0;";
    } else {
        text = user_text(cfg_plot_hand_shake == 0 ? 1 : 2);
    }
    // Relative output needs a known base, so the first offset counts from step (0, 0).
    if (model == 2) {
        g.st.relative = 1;
        g.sent_x = g.sent_y = 0;
    }
    if (model == 3 || model == 4) g.st.arc_mode = 1;
    // For the user's model these choices come from its description, and whether a curve command
    // exists is judged by whether its text is filled in.
    if (model == 10) {
        g.st.relative = user_plotter.relative == 1 ? 1 : 0;
        if (g.st.relative) g.sent_x = g.sent_y = 0;
        g.st.arc_mode = user_plotter.arc_mode;
        g.st.curves_as_arcs = user_plotter.curve_arcs;
        g.st.pen_number = user_plotter.start_pen;
        g.st.max_arc_radius = user_plotter.max_arc_radius;
        g.st.circle_threshold = user_plotter.half_circle_radius;
        g.st.has_cubic_cmd = !user_text(19).empty();
        g.st.has_points_cmd = !user_text(31).empty();
    }
    // This must come before the scale below, because it sets steps_per_mm, and it also loads
    // prefix, separator and terminator. It writes nothing itself.
    plot_command(PCMD_LANGUAGE, plot_model_language(model));
    // With the state unknown, the first pen-up or pen-down is written whichever it is.
    g.st.pen_state = -1;
    g.st.reached = DPT{-1e30, -1e30};
    const int unit = (plot_unit >= 0 && plot_unit <= 2) ? plot_unit : 0;
    // At 40 steps per millimetre, a unit factor of 1 and a scale of 2, one drawing unit becomes 80
    // steps.
    steps_per_unit = g.steps_per_mm * unit_factors[unit];
    plot_steps = steps_per_unit * scale;
    plot_xform = XFORM{plot_steps, 0, 0, plot_steps, 0, 0};
    // The window holds what lies on its edges.  A stroke along an edge (a
    // letter's flat foot or upright stem where the window is the drawing's
    // extents) is placed by the plot's own sums, or measured into a stored
    // box of floats, and can come out a rounding outside the window: the
    // clip then dropped it whole, millimetres of a letter.  The edges move
    // out by a millionth of the window's reach, at most a hundredth of a
    // step, far below what the plotter draws.
    const double reach = 1 + std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)});
    // At 40 steps per unit the cap is 0.01 / 40 = 0.00025. A window reaching to 100 gets a slack
    // of 0.000101; one reaching to 1000 would get 0.001001 and is held at the cap.
    double slack = 1e-6 * reach;
    if (plot_steps > 0) slack = std::min(slack, 0.01 / plot_steps);
    plot_win[0] -= slack;
    plot_win[1] -= slack;
    plot_win[2] += slack;
    plot_win[3] += slack;
    return plot_write(text.c_str());
}

int plot_command(int kind, int value) {
    switch (kind) {
    case PCMD_LANGUAGE:
        plot_language = value;
        // Forgets what was sent, so pen, velocity, line type and force go out again after a
        // language change.
        g.last_pen = g.last_velocity = g.last_line_type = g.last_force = -1;
        g.prefix = cmd_text(R_MOVE);
        g.sep = cmd_text(R_SEP);
        g.term = cmd_text(R_TERM);
        g.steps_per_mm = value == PLANG_USER ? user_plotter.steps_per_mm
                                             : (value >= 0 && value <= 5 ? kStepsPerMm[value] : 40);
        return 0;
    case PCMD_PEN_UP:
        // No text is needed when the pen is already up, and the prefix is still the right one,
        // since the prefix changes only together with the pen state or the language.
        if (g.st.pen_state == 1) return 0;
        g.st.pen_state = 1;
        g.prefix = cmd_text(R_MOVE);
        return plot_write(cmd_text(R_PEN_UP));
    case PCMD_PEN_DOWN:
        if (g.st.pen_state == 2) return 0;
        g.st.pen_state = 2;
        g.prefix = cmd_text(R_DRAW);
        return plot_write(cmd_text(R_PEN_DOWN));
    case PCMD_PEN_SELECT: {
        // Values of zero or less, repeats, and languages without a pen command are passed over as
        // success.
        if (value <= 0 || value == g.last_pen || !*cmd_text(R_PEN)) return 0;
        g.last_pen = value;
        // The pen is raised before the change, so the new pen is not selected while the old one is
        // down.
        int r = plot_command(PCMD_PEN_UP, 0);
        if (r == 0) r = plot_write(format_num_cmd(cmd_text(R_PEN), value).c_str());
        return r;
    }
    case PCMD_VELOCITY:
        if (value <= 0 || value == g.last_velocity || !*cmd_text(R_VELOCITY)) return 0;
        g.last_velocity = value;
        return plot_write(format_num_cmd(cmd_text(R_VELOCITY), value).c_str());
    case PCMD_LINE_TYPE:
        // The range test comes first because the value is used as a table row. The user's language
        // has an item for type 0 only, so types 1 to 3 send nothing there.
        if (value < 0 || value > 3 || value == g.last_line_type || !*cmd_text(R_LT0 + value)) return 0;
        g.last_line_type = value;
        return plot_write(cmd_text(R_LT0 + value));
    case PCMD_END:
        return plot_write(cmd_text(R_END));
    case PCMD_FORCE:
        if (value < 1 || value == g.last_force || user_text(30).empty()) return 0;
        g.last_force = value;
        return plot_write(format_num_cmd(user_text(30).c_str(), value).c_str());
    default:
        return 0;
    }
}

int clip_line(const double in[4], double out[4]) {
    double x1 = in[0], y1 = in[1], x2 = in[2], y2 = in[3];
    const int c1 = region(x1, y1), c2 = region(x2, y2);
    // Both ends lie beyond the same side, so the segment cannot touch the window.
    if (c1 & c2) return -1;
    if (c1 == 0 && c2 == 0) {
        for (int i = 0; i < 4; ++i) out[i] = in[i];
        return 0;
    }
    // The second end is clipped against the original first end, so both crossings are computed
    // from the same line. With a window from 0 to 10, (-5, 5) to (15, 5) becomes (0, 5) to (10,
    // 5). On -1 out is left untouched.
    const double ox1 = x1, oy1 = y1;
    if (!clip_point(x1, y1, x2, y2)) return -1;
    if (!clip_point(x2, y2, ox1, oy1)) return -1;
    out[0] = x1;
    out[1] = y1;
    out[2] = x2;
    out[3] = y2;
    return 1;
}

namespace {

int line_cut(double x1, double y1, double x2, double y2) {
    if (plot_clip_on) {
        const double in[4] = {x1, y1, x2, y2};
        double out[4];
        // A line wholly outside still lifts the pen, but sends no point.
        if (clip_line(in, out) < 0) return plot_command(PCMD_PEN_UP, 0);
        x1 = out[0];
        y1 = out[1];
        x2 = out[2];
        y2 = out[3];
    }
    int32_t sx, sy, ex, ey;
    to_plot_steps(x1, y1, &sx, &sy);
    to_plot_steps(x2, y2, &ex, &ey);
    int r = 0;
    // The comparison is made in steps, so a line starting where the last one ended continues with
    // the pen down, even if the drawing coordinates differ by a rounding.
    if (sx != g.sent_x || sy != g.sent_y) {
        r = move_to(x1, y1);
        if (r) return r;
    }
    // Shorter than a step: nothing is drawn and the pen is not lowered, yet the exact end is
    // recorded for the start test in plot_arc.
    if (ex == sx && ey == sy) {
        g.st.reached = DPT{x2, y2};
        return 0;
    }
    r = plot_command(PCMD_PEN_DOWN, 0);
    if (r == 0) r = send_point(x2, y2);
    return r;
}

// One stretch of a half-cut path: cut, or travelled with the knife up.
int half_stretch(DPT a, DPT b) {
    if (!halfcut_lifted()) return line_cut(a.x, a.y, b.x, b.y);
    // A travel of no length would only repeat the position.
    if (std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12) return 0;
    return plot_move(a.x, a.y, b.x, b.y);
}

}  // namespace

int plot_line(double x1, double y1, double x2, double y2) {
    if (!halfcut_active()) return line_cut(x1, y1, x2, y2);
    DPT s{x1, y1};
    const DPT e{x2, y2};
    int r = halfcut_path_start(s);
    if (r == 0) r = halfcut_check();
    if (r) return r;
    // Starting the path or the check may have switched half-cutting off, so it is asked again
    // before the line is split.
    if (!halfcut_active()) return line_cut(x1, y1, x2, y2);
    // Each round takes what is left of the current phase: with 3 remaining on a line of 10, the
    // first stretch ends at t = 0.3 and the phase toggles there. The loop relies on halfcut_toggle
    // giving a new positive length or ending half-cutting; otherwise s would not advance.
    for (;;) {
        const double d = std::hypot(e.x - s.x, e.y - s.y);
        if (d <= halfcut_remaining()) {
            halfcut_use(d);
            return half_stretch(s, e);
        }
        const double t = halfcut_remaining() / d;
        const DPT p{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t};
        r = half_stretch(s, p);
        if (r == 0) r = halfcut_toggle();
        if (r) return r;
        s = p;
        if (!halfcut_active()) return line_cut(s.x, s.y, e.x, e.y);
    }
}

int plot_move(double x1, double y1, double x2, double y2) {
    // The pen goes up before clipping, so it is raised even when the whole move is outside and no
    // point is sent.
    int r = plot_command(PCMD_PEN_UP, 0);
    if (r) return r;
    // Only the target matters: if it is inside, the move goes straight there wherever it starts.
    // The first point serves just to find the crossing with the window.
    if (plot_clip_on && !inside(x2, y2)) {
        const double in[4] = {x1, y1, x2, y2};
        double out[4];
        if (clip_line(in, out) < 0) return 0;
        x2 = out[2];
        y2 = out[3];
    }
    return send_point(x2, y2);
}

int plot_arc_chords(int kind, DPT sp, DPT ep, DPT cp) {
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    // Without a radius, or with the end on the centre, there is no direction to sweep, and nothing
    // is drawn.
    if (r < 1e-8) return 0;
    if (std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) < 0.00001) return 0;
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x), a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    adjust_sweep(kind, a0, a1, 2 * M_PI);
    double sweep = a1 - a0;
    // Start and end coincide but their angles differ by a tiny amount, which adjust_sweep leaves
    // as a tiny sweep; it is taken as a full circle in the direction of kind.
    if (std::fabs(sp.x - ep.x) < 1e-8 && std::fabs(sp.y - ep.y) < 1e-8 && std::fabs(sweep) < 1e-6)
        sweep = kind == 3 ? 2 * M_PI : -2 * M_PI;
    const double c = update_chord_step(r);
    // The angle of one chord in radians. Dividing by the scale keeps the chord length as it is on
    // the plot: with c = 1, r = 10 and scale 1 it is 0.1, and a quarter turn gets int(15.7) + 1 =
    // 16 chords; at scale 2 it gets 32.
    const double per = c / r / plot_scale_job;
    const int n = static_cast<int>(std::fabs(sweep / per)) + 1;
    const double step = sweep / n;

    // A user model with a point-list command sends an arc inside the window
    // as one command.
    bool as_points = false;
    if (plot_language == PLANG_USER && g.st.has_points_cmd) {
        as_points = true;
        // One point outside the window is enough to fall back to single lines, since the point
        // list is not clipped.
        for (int i = 0; i <= n && as_points; ++i) {
            const double a = a0 + step * i;
            as_points = inside(cp.x + r * std::cos(a), cp.y + r * std::sin(a));
        }
    }
    int res = 0;
    DPT prev = sp;
    if (as_points) {
        int32_t sx, sy;
        to_plot_steps(sp.x, sp.y, &sx, &sy);
        if (sx != g.sent_x || sy != g.sent_y) {
            if ((res = move_to(sp.x, sp.y))) return res;
        }
        if ((res = plot_command(PCMD_PEN_DOWN, 0))) return res;
        char buf[96];
        // The command holds the start point and then all n chord ends, the last followed by the
        // terminator instead of a separator.
        std::snprintf(buf, sizeof buf, "%s%" PRId32 ",%" PRId32 ",", user_text(31).c_str(), sx, sy);
        std::string text = buf;
        for (int i = 1; i <= n; ++i) {
            const double a = a0 + step * i;
            prev = DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)};
            int32_t px, py;
            to_plot_steps(prev.x, prev.y, &px, &py);
            std::snprintf(buf, sizeof buf, "%" PRId32 ",%" PRId32 "%s", px, py, i == n ? g.term.c_str() : g.sep.c_str());
            text += buf;
            g.sent_x = px;
            g.sent_y = py;
        }
        g.st.reached = prev;
        if ((res = plot_write(text.c_str()))) return res;
    } else {
        for (int i = 1; i <= n; ++i) {
            const double a = a0 + step * i;
            const DPT p{cp.x + r * std::cos(a), cp.y + r * std::sin(a)};
            if ((res = plot_line(prev.x, prev.y, p.x, p.y))) return res;
            prev = p;
        }
    }
    // The radius is measured at the start point, so an end at another distance from the centre is
    // not met by the chords. With r = 10 and an end at 10.5, the gap of 0.5 is closed by a line.
    if (std::fabs(prev.x - ep.x) > 0.001 || std::fabs(prev.y - ep.y) > 0.001)
        res = plot_line(prev.x, prev.y, ep.x, ep.y);
    return res;
}

int plot_arc(int kind, DPT sp, DPT ep, DPT cp) {
    if (!arc_commands_on()) return plot_arc_chords(kind, sp, ep, cp);
    if (std::fabs(ep.x - cp.x) < 1e-8 && std::fabs(ep.y - cp.y) < 1e-8) return 0;
    if (std::fabs(sp.x - cp.x) < 1e-8 && std::fabs(sp.y - cp.y) < 1e-8) return plot_arc_chords(kind, sp, ep, cp);
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    const double r_steps = r * plot_steps;
    // A limit below 1 means no limit; it is compared in plotter steps, not drawing units.
    if (plot_language == PLANG_USER && g.st.max_arc_radius >= 1 && r_steps >= g.st.max_arc_radius)
        return plot_arc_chords(kind, sp, ep, cp);
    double a0 = deg_of(sp.x - cp.x, sp.y - cp.y), a1 = deg_of(ep.x - cp.x, ep.y - cp.y);
    adjust_sweep(kind, a0, a1, 360);
    const double sweep = a1 - a0;
    const double chord_steps = std::hypot(ep.x - sp.x, ep.y - sp.y) * plot_steps;
    // Small arcs go out as chords. At 40 steps per unit a radius of 2 is 80 steps and too small; a
    // quarter turn of radius 5 has a radius of 200 and a chord of about 283 steps and becomes a
    // command.
    if (std::fabs(sweep) < 3 || r_steps <= 99 || !(chord_steps > 99 || std::fabs(sweep) >= 180))
        return plot_arc_chords(kind, sp, ep, cp);

    int res = 0;
    int32_t cx, cy, sx, sy, ex, ey;
    to_plot_steps(cp.x, cp.y, &cx, &cy);
    to_plot_steps(sp.x, sp.y, &sx, &sy);
    to_plot_steps(ep.x, ep.y, &ex, &ey);
    // The angles are taken again from the rounded points, because the command is given in those
    // steps.
    double s = deg_of(sx - cx, sy - cy), e = deg_of(ex - cx, ey - cy);
    adjust_sweep(kind, s, e, 360);
    // Rounding can carry the end of a nearly full circle past its start: a true sweep of 359.9 may
    // come out as 0.2. Being far below the true sweep, it gets a turn added and becomes 360.2;
    // kind 2 does the same with negative sweeps.
    if (kind == 3 && 1.2 * (e - s) < sweep) e += 360;
    if (kind == 2 && 1.2 * (e - s) > sweep) s += 360;
    // Rounding to tenths first keeps a sweep just short of a whole degree: 89.96 becomes 900 / 10
    // = 90, where plain truncation would give 89.
    int whole = static_cast<int>((std::lround(e * 10) - std::lround(s * 10)) / 10.0);
    // The whole-degree sweep must not run past the true end; one degree is taken off, and the line
    // after the command covers the rest.
    if (std::fabs(static_cast<double>(whole)) > std::fabs(sweep)) whole += whole > 0 ? -1 : 1;
    if (std::abs(whole) <= 2) return plot_line(sp.x, sp.y, ep.x, ep.y);

    const bool three_points =
        (plot_language == PLANG_HPGL && plot_model == 4) || (plot_language == PLANG_USER && g.st.arc_mode == 2);
    if (three_points && std::fabs(sweep) > 360.000001) {
        DPT mid;
        arc_mid_pt(kind, sp, ep, cp, &mid, nullptr);
        if ((res = plot_arc(kind, sp, mid, cp))) return res;
        return plot_arc(kind, mid, ep, cp);
    }
    // Half-cut: an arc at least as long as what remains of the phase goes
    // out as chords cut in stretches; a shorter one is taken from it.
    if (halfcut_active()) {
        res = halfcut_path_start(sp);
        if (res == 0) res = halfcut_check();
        if (res) return res;
        if (halfcut_active()) {
            // The arc's length is its sweep in radians times the radius: 90 degrees at radius 10
            // is about 15.7 drawing units. When it becomes chords, plot_line does the phase
            // accounting for each of them.
            if (!halfcut_take_command(std::fabs(sweep) / kRadToDeg * r, true)) return plot_arc_chords(kind, sp, ep, cp);
            if (halfcut_lifted()) return plot_move(sp.x, sp.y, ep.x, ep.y);
        }
    }
    const DPT& at = g.st.reached;
    // A distance above 0.001 drawing units needs a move. The unknown position of -1e30 is far from
    // any drawing point, so the first arc moves too.
    if ((at.x - sp.x) * (at.x - sp.x) + (at.y - sp.y) * (at.y - sp.y) > 1e-6) {
        if ((res = move_to(sp.x, sp.y))) return res;
    }
    if ((res = plot_command(PCMD_PEN_DOWN, 0))) return res;

    char buf[256];
    if (three_points) {
        DPT mid;
        arc_mid_pt(kind, sp, ep, cp, &mid, nullptr);
        int32_t mx, my;
        to_plot_steps(mid.x, mid.y, &mx, &my);
        if (plot_language == PLANG_HPGL) {
            std::snprintf(buf, sizeof buf, "ZC%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ";", mx, my, ex, ey);
        } else {
            int32_t ox = 0, oy = 0;
            // Both the middle and the end point are offsets from the start, not from each other:
            // from (100, 0) over (150, 50) to (200, 0) the numbers are 50, 50, 100, 0.
            if (g.st.relative) {
                ox = g.sent_x;
                oy = g.sent_y;
            }
            std::snprintf(buf, sizeof buf, "%s%s%" PRId32 "%s%" PRId32 "%s%" PRId32 "%s%" PRId32 "%s",
                          user_text(17).c_str(), user_start_point(sx, sy).c_str(), mx - ox, g.sep.c_str(), my - oy,
                          g.sep.c_str(), ex - ox, g.sep.c_str(), ey - oy, g.term.c_str());
        }
        g.sent_x = ex;
        g.sent_y = ey;
        g.st.reached = ep;
        return plot_write(buf);
    }
    if (plot_language == PLANG_USER) {
        int32_t ox = 0, oy = 0;
        if (g.st.relative) {
            ox = g.sent_x;
            oy = g.sent_y;
        }
        std::string text = user_text(17) + user_start_point(sx, sy);
        // The centre is relative to the pen in relative mode, and the sign of the whole-degree
        // sweep gives the direction, negative for clockwise.
        std::snprintf(buf, sizeof buf, "%" PRId32 "%s%" PRId32 "%s%d", cx - ox, g.sep.c_str(), cy - oy, g.sep.c_str(),
                      whole);
        text += buf;
        if (user_plotter.chord_angle) {
            const double c = update_chord_step(r);
            // The chord angle in whole degrees, held between 1 and 60: c = 1 and r = 10 at scale 1
            // give 5.73 + 0.5, so 6.
            int angle = static_cast<int>(c / r / plot_scale_job * kRadToDeg + 0.5);
            angle = std::min(60, std::max(1, angle));
            std::snprintf(buf, sizeof buf, "%s%d", g.sep.c_str(), angle);
            text += buf;
        }
        text += g.term;
        res = plot_write(text.c_str());
    } else {
        std::snprintf(buf, sizeof buf, "AA%" PRId32 ",%" PRId32 ",%d;", cx, cy, whole);
        res = plot_write(buf);
    }
    if (res) return res;
    // The plotter stops where the whole-degree sweep ends.
    const double rs = std::hypot(static_cast<double>(sx - cx), static_cast<double>(sy - cy));
    const double end_a = (s + whole) / kRadToDeg;
    const int32_t rx = round_away(cx + rs * std::cos(end_a)), ry = round_away(cy + rs * std::sin(end_a));
    // The real stopping point is recorded first, so that a relative closing offset counts from it.
    // The pen is still down with the draw prefix, so send_point draws the missing piece up to ep.
    g.sent_x = rx;
    g.sent_y = ry;
    if (std::abs(rx - ex) >= 1 || std::abs(ry - ey) >= 1) return send_point(ep.x, ep.y);
    g.sent_x = ex;
    g.sent_y = ey;
    g.st.reached = ep;
    return 0;
}

// Unchanged values send nothing, so this can be called before each object. The first failure skips
// the remaining settings.
int plot_pen_setup(int pen, int line_type, int velocity) {
    int r = plot_command(PCMD_PEN_SELECT, pen);
    if (r == 0) r = plot_command(PCMD_LINE_TYPE, line_type);
    if (r == 0) r = plot_command(PCMD_VELOCITY, velocity);
    if (r == 0 && plot_model == 10 && cfg_plot_output_pen_force) r = plot_command(PCMD_FORCE, cfg_normal_cut_pressure);
    return r;
}

int plot_end_move(int end_pos, double x0, double y0, double x1, double y1) {
    if (end_pos == 0) return 0;
    // End positions other than 0 and 2 to 5 go to the drawing's origin, which passes through
    // plot_xform like the corners.
    DPT p{0, 0};
    switch (end_pos) {
    case 2: p = {x0, y0}; break;
    case 3: p = {x1, y0}; break;
    case 4: p = {x0, y1}; break;
    case 5: p = {x1, y1}; break;
    default: break;
    }
    const int saved = plot_clip_on;
    plot_clip_on = 0;
    const int r = move_to(p.x, p.y);
    plot_clip_on = saved;
    return r;
}
