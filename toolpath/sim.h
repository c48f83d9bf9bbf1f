// Playback of cut_list record by record: the plane simulation (34523) in the
// plan view and the isometric simulation (34524), both driven by the
// modeless simulation panel.  In continuous play the panel's timer asks for
// one record per tick, at least the dwell apart; in single-step play each
// "next step" shows one record.  Every shown record is drawn over the view
// in the simulation pens and the panel shows position, lengths, tool and
// speeds as they change.
//
// The playback reaches its panel only through SimPanel, so that it runs and
// is tested without a window; the Qt panel lives in simdlg.h.  Everything
// runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"

class Dc;

// Events the panel hands to the running simulation command (beside 16,
// cancel), and the id of its step timer (the plane simulation's command id).
enum : int {
    SIM_EV_MODE = 1553,  // the step mode changed
    SIM_EV_STEP = 1554,  // one step
};
constexpr int SIM_TIMER_ID = ID_MVCUT_SIMU2D;
constexpr int SIM_DWELL_MAX = 999999;

// --- the panel as the playback sees it -----------------------------------------
class SimPanel {
public:
    virtual ~SimPanel() = default;
    virtual int dwell() const = 0;
    // 0 continuous, 1 single step.
    virtual int step_mode() const = 0;
    // The start of a dwell: now, returned.
    virtual int64_t mark_time() = 0;
    // -1 while the dwell since the last shown record is not over; else the
    // next dwell starts now and 1.
    virtual int dwell_elapsed() = 0;
    virtual void stop_timer() = 0;
    // 0 while a replay redraws the simulated part: timer ticks then send nothing.
    virtual void set_ready(int flag) = 0;
    // A value control (1116-1123, 1126) shows text.
    virtual void show_text(int control, const char* text) = 0;
    // The panel becomes the active window; the main window does.
    virtual void activate() = 0;
    virtual void activate_main() = 0;
    // Closes the window; the object goes once control is back in the event loop.
    virtual void destroy() = 0;
};
// The panel of the running simulation; null while none is open.
extern SimPanel* sim_dialog;
// Makes and shows a panel with the given dwell (null when it cannot be made).
using SimPanelFactory = SimPanel* (*)(int dwell);
extern SimPanelFactory sim_panel_factory;

// --- time ----------------------------------------------------------------------
// The monotonic clock of the dwell, in milliseconds (64 bits: no wrap).
// Tests set a fake one; null is the steady clock.
using SimClock = int64_t (*)();
void set_sim_clock(SimClock fn);
int64_t sim_now_ms();

// The panel's pacing: the start of the current dwell, the dwell, and
// whether ticks may step.
struct SimPace {
    int64_t last = 0;
    int dwell = 300;
    int ready = 1;
    int64_t mark() { return last = sim_now_ms(); }
    int elapsed() {
        const int64_t now = sim_now_ms();
        if (now - last < dwell) return -1;
        last = now;
        return 1;
    }
};

// --- simulation state ------------------------------------------------------------
struct SimState {
    CUTNODE* node = nullptr;    // next record to simulate; null after the end
    DPT3 pos{};                 // the simulated tool position
    DPT proj{};                 // the position projected (isometric view)
    int tool = 1;               // tool of the last tool record
    double tool_r = 0;          // its radius
    double half_angle = 0;      // half the tip angle of a V tool, radians
    int vtool = 0;              // 1: a V tool whose width is shown
    int show_width = 0;         // 1: the tool radius is at least 2 device units
    int arrow_armed = 0;        // a rapid was shown: the next cut draws its arrow
    DPT arrow_pt{}, arrow_dir{};
    double work_z = 0;          // reference Z height of the last 123 record
    double rapid_plunge_z = 0;  // isometric view: below it a plunge is drawn cutting
    double cut_len = 0;
    double move_len = 0;
};
extern SimState sim_state;
// The panel's step mode as the command last took it (1 single step); kept
// between simulations, as is the dwell.
extern int sim_no_wait;
extern int sim_saved_dwell;

// Half width of a V cut whose tip is at z.
double sim_v_radius(double z);

// The state at the start of a playback: node = the list's first record,
// tool 1, everything else zero.
void sim_reset(CUTHEAD* list);

// --- plane view -----------------------------------------------------------------
// One step: records that show nothing pass at once; a record whose dwell is
// not over stays for the next step.  At the end of the list the timer stops,
// message 4033 is shown and the command ends.  Returns the last record's
// result (1 shown, 0 nothing to show, -1 dwell not over).
int sim_step_plane(Dc* dc);
// Draws the simulated part again after a repaint: the records before stop,
// from a fresh playback state, without waiting.
void sim_replay_plane(CUTHEAD* list, CUTNODE* stop, Dc* dc);
int sim_node_plane(CUTNODE* n, int no_wait, Dc* dc);
// -1 when a panel exists, no_wait is 0 and the dwell is not over; else 0.
int sim_wait_dwell(int no_wait);

// The area the tool sweeps along pieces of the path (every point within its
// radius, for a V tool the radius at its depth), painted filled with the
// current pen's colour.
void sim_tool_line(DPT from, DPT to, Dc* dc);
void sim_tool_arc(int dir, DPT from, DPT to, DPT centre, Dc* dc);
void sim_tool_bezier3(DPT start, DPT end, DPT control, Dc* dc);
void sim_tool_bezier4(DPT start, DPT end, DPT c1, DPT c2, Dc* dc);
void sim_vtool_line(DPT from, double z1, DPT to, double z2, Dc* dc);
void sim_arrow(Dc* dc);
void sim_arrow_sized(double size, Dc* dc);

// The values shown on the panel (nothing while none is open).
void sim_show_state();
void sim_show_value(int control, double value);
void sim_show_tool(int number);

// --- isometric view ----------------------------------------------------------------
void iso_project(double x, double y, double z, double* px, double* py);
void iso_move_to(double x, double y, double z);
void iso_line_to(double x, double y, double z, Dc* dc);
void iso_arc_to(int dir, DPT end, DPT centre, double z, Dc* dc);
// Segments of a projected arc of radius r and the given sweep: more the
// larger the radius is on the screen, at least 24 a full turn.
long iso_arc_segments(double r, double sweep);
void iso_curve_to(DPT start, DPT end, DPT c1, DPT c2, double z, int sum, Dc* dc);
// The drawing's entities flat at height 0.
void iso_draw_drawing(EHEAD* list, Dc* dc);
int sim_step_iso(Dc* dc);
void sim_replay_iso(CUTHEAD* list, CUTNODE* stop, Dc* dc);
int sim_node_iso(CUTNODE* n, int no_wait, Dc* dc);

// --- the commands ---------------------------------------------------------------------
int cmd_mvcut_simu2d(int event, Dc* dc);
int cmd_mvcut_simu3d(int event, Dc* dc);
