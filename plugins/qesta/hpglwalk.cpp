/*
 * Walks the job's cut list and turns each record into calls of the HPGL output functions, in one
 * of three modes: the list once on the material, the list on every selected plate, or plate by
 * plate with the operator prompted in between. hpgl_run_mode picks the mode; each mode resets the
 * state, opens the output, sets window and placement, walks the list through hpgl_output_paths and
 * closes. The walk keeps its position, heights, feeds and pending actions in the shared hpgl,
 * while hpgl_job and hpgl_table must be filled beforehand. A non-zero result stops the walk and is
 * handed to hpgl_close_checked.
 */
#include "plugins/qesta/hpglwalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/messages.h"
#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "outkit/plotprogress.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpgltable.h"

namespace {

// Widens a window on each side, so that points lying on its edge are not lost to rounding.
constexpr double kWiden = 0.000001;

bool inside(DPT p) {
    return !hpgl.clip || (p.x >= hpgl.wx0 && p.x <= hpgl.wx1 && p.y >= hpgl.wy0 && p.y <= hpgl.wy1);
}

double job_scale() { return hpgl_job.scale > 0 ? hpgl_job.scale : 1.0; }

void material_window() {
    // The window is in the job's own coordinates, so the material size is divided by the scale:
    // base_x 10, mat_w 600 and scale 2 give a window from 10 to 310 in x.
    const double s = job_scale();
    hpgl_set_clip(true, hpgl_job.base_x - kWiden, hpgl_job.base_y - kWiden,
                  hpgl_job.base_x + hpgl_job.mat_w / s + kWiden, hpgl_job.base_y + hpgl_job.mat_h / s + kWiden);
}

// A plunge starts from the rapid-plunge level: at the first plunge, or
// when the tool stands above that level and the level above the depth.
int approach(double z) {
    const bool first = hpgl.first_plunge;
    hpgl.first_plunge = false;
    // With the tool at 20, the plunge level at 2 and the depth at -5, it goes to 2 first; a tool
    // already at 2 gets no extra move. job_z is not updated here, that is left to the caller.
    if (first || (hpgl.job_z > hpgl.plunge_z && hpgl.plunge_z > z)) return hpgl_z_up(hpgl.plunge_z);
    return 0;
}

// The kinds that advance the progress display, one step per record, whether or not the window let
// anything of it through.
bool is_drawing(uint32_t kind) { return kind <= CT_BEZIER4 || kind == CT_CIRCLE_CW || kind == CT_CIRCLE_CCW || kind == 30 || kind == CT_LINE3D; }

// The first value of a kind in the list, or def.
double first_value(const CUTHEAD* list, uint32_t kind, double def) {
    for (const CUTNODE* n = list->first; n; n = n->next)
        if (n->kind() == kind) return n->d.value;
    return def;
}

int node(const CUTNODE* n, const CPassTable* pass, int cyc) {
    const uint32_t kind = n->kind();
    // Cuts start from the tracked job position; the record's own start serves only while none is
    // known, as at the beginning of a plate.
    const DPT start = hpgl.job_pos_set ? hpgl.job_pos : n->d.seg.from;
    switch (kind) {
    case CT_RAPID: {
        // The first rapid of a plate goes to its place whatever stood before.
        const int moved = hpgl.job_pos_set ? hpgl_move_up(start, n->d.seg.to) : hpgl_up_to(n->d.seg.to);
        if (moved) return moved;
        hpgl.job_pos = n->d.seg.to;
        hpgl.job_pos_set = true;
        // State 1 holds feed and plunge speeds back until a rapid has been made, state 2 means
        // they have been released, and state 0 never holds them. In speed layout 2 the release
        // only marks the feed as due.
        if (hpgl.speeds_state == 1) {
            hpgl.speeds_state = 2;
            if (hpgl_table.SpeedLayout() == 2)
                hpgl.feed_due = true;
            else if (int r = hpgl_speeds(hpgl.feed, hpgl.plunge))
                return r;
        }
        return 0;
    }
    case CT_LINE: return hpgl_move_down(start, n->d.seg.to);
    case CT_ARC_CW:
    case CT_ARC_CCW: {
        // The sweep comes from the record as stored: its own start and end,
        // which meet exactly on a whole turn.  The pen's position may lie a
        // rounding off the start and must not decide it.
        const CutSeg& g = n->d.seg;
        const double sweep = hpgl_arc_sweep(static_cast<int>(kind), g.from, g.to, g.c1);
        return hpgl_arc_route(static_cast<int>(kind), start, g.to, g.c1, sweep);
    }
    case CT_CIRCLE:
    case CT_CIRCLE_CCW: {
        const DPT p = hpgl.job_pos_set ? hpgl.job_pos : n->d.circle.from;
        // Start and end are the same point, which alone could also mean no turn, so the full sweep
        // is passed along, positive here and negative for the clockwise circle.
        return hpgl_arc_route(3, p, p, n->d.circle.centre, 2 * 3.14159265358979323846);
    }
    case CT_CIRCLE_CW: {
        const DPT p = hpgl.job_pos_set ? hpgl.job_pos : n->d.circle.from;
        return hpgl_arc_route(2, p, p, n->d.circle.centre, -2 * 3.14159265358979323846);
    }
    case CT_DRILL: {
        const DPT to = n->d.drill.to;
        if (int r = hpgl_move_up(start, to)) return r;
        // The position is taken over before the window test, so a hole that is skipped still moves
        // the start of the next record.
        hpgl.job_pos = to;
        hpgl.job_pos_set = true;
        // With a pass table the depth of the current pass replaces the one in the record; spindle,
        // feeds and rapid level below are replaced likewise.
        const double depth = pass ? pass->GetDepth(cyc) : n->d.drill.z;
        if (hpgl.clip && !inside(to)) return 0;
        if (int r = approach(depth)) return r;
        return hpgl_drill(depth, pass ? pass->rapid_z : hpgl.rapid_z);
    }
    case CT_BEZIER3: {
        // The equivalent cubic of the quadratic curve.
        const DPT q = n->d.seg.c1, e = n->d.seg.to;
        // Each control point lies two thirds of the way from its end point to the quadratic's
        // control point: for x values 0, 3 and 6 they come to 2 and 4.
        const DPT c1{start.x + 2.0 / 3.0 * (q.x - start.x), start.y + 2.0 / 3.0 * (q.y - start.y)};
        const DPT c2{e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y)};
        return hpgl_curve(start, c1, c2, e);
    }
    case CT_BEZIER4: return hpgl_curve(start, n->d.seg.c1, n->d.seg.c2, n->d.seg.to);
    case CT_RAPID_Z:
        // The tool goes up again, so a plunge still waiting for a cut inside the window is
        // dropped.
        hpgl.plunge_pending = false;
        // Set by an origin that counts for X and Y only: the first rapid in Z after it is
        // swallowed, once, unless a plunge comes first and clears the flag.
        if (hpgl.skip_rapid_z) {
            hpgl.skip_rapid_z = false;
            return 0;
        }
        if (int r = hpgl_z_up(n->d.value)) return r;
        hpgl.job_z = n->d.value;
        return 0;
    case CT_FEED_Z: {
        const double z = pass ? pass->GetDepth(cyc) : n->d.value;
        hpgl.skip_rapid_z = false;
        hpgl.xy_only_next = false;
        if (hpgl.clip && hpgl.job_pos_set && !inside(hpgl.job_pos)) {
            // Outside the window: plunged at the start of the next cut inside.
            hpgl.plunge_pending = true;
            hpgl.plunge_depth = z;
            // job_z follows the job, not the pen: the plunge is only noted, yet later records see
            // its depth as reached.
            hpgl.job_z = z;
            return 0;
        }
        if (int r = approach(z)) return r;
        if (int r = hpgl_z_down(z)) return r;
        hpgl.job_z = z;
        return 0;
    }
    case 30:
    case CT_LINE3D: {
        const CutLine3d& l = n->d.line3d;
        // Both kinds share one record layout; the last argument tells them apart.
        return hpgl_move3(l.from, l.to, kind == CT_LINE3D);
    }
    case CT_ORIGIN: {
        // The list is walked again for each pass and plate and meets its origin every time. Only
        // the first may set the positions, otherwise the running output position would be lost in
        // mid-output.
        if (hpgl.origin_seen) return 0;
        hpgl.origin_seen = true;
        const DPT3 o = n->d.origin;
        if (hpgl_table.origin_xy_only) hpgl.xy_only_next = hpgl.skip_rapid_z = true;
        // Both rapid levels start at the origin's height and hold until records of their own
        // change them.
        hpgl.rapid_z = hpgl.plunge_z = o.z;
        hpgl.job_pos = {o.x, o.y};
        hpgl.job_pos_set = true;
        hpgl.job_z = o.z;
        hpgl.pen_off_grid = false;
        // Relative output counts from zero at the origin; absolute output starts from the origin
        // converted to output units.
        if (hpgl_table.relative) {
            hpgl.lx = hpgl.ly = hpgl.lz = 0;
        } else {
            hpgl_units({o.x, o.y}, &hpgl.lx, &hpgl.ly);
            hpgl.lz = hpgl_z_units(o.z);
        }
        return 0;
    }
    case CT_TOOL:
        // After a tool change the speeds are held back again until the next rapid.
        if (hpgl.speeds_state == 2) hpgl.speeds_state = 1;
        return hpgl_tool(hpgl_table.MapTool(n->d.ivalue));
    case CT_SPINDLE:
        hpgl.spindle = pass ? pass->GetSpindle(cyc) : n->d.value;
        return hpgl_spindle(hpgl.spindle);
    case CT_FEED:
        hpgl.feed = pass ? pass->GetFeed(cyc) : n->d.value;
        // Only stored while the speeds are held back; the next rapid releases them.
        if (hpgl.speeds_state == 1) return 0;
        if (hpgl_table.SpeedLayout() == 2) {
            hpgl.feed_due = true;
            return 0;
        }
        return hpgl_speeds(hpgl.feed, hpgl.plunge);
    case CT_PLUNGE_FEED:
        hpgl.plunge = pass ? pass->GetPlungeFeed(cyc) : n->d.value;
        // In layout 2 a new plunge speed is stored without marking anything as due, unlike a new
        // feed.
        if (hpgl.speeds_state == 1 || hpgl_table.SpeedLayout() == 2) return 0;
        return hpgl_speeds(hpgl.feed, hpgl.plunge);
    case CT_Z_RAPID: hpgl.rapid_z = pass ? pass->rapid_z : n->d.value; return 0;
    case CT_Z_RAPID_PLUNGE: hpgl.plunge_z = n->d.value; return 0;
    default: return 0;
    }
}

HpglXform translation(double dx, double dy) {
    HpglXform m;
    m.dx = dx;
    m.dy = dy;
    return m;
}

// The selected plates of the layout, in order.
std::vector<const PLATE_REC*> selected_plates(const PlateLayout* layout) {
    // Empty without a layout or plate data, so the loops over the result may use layout without
    // testing it. The pointers refer to the layout's own array, which must stay unchanged while
    // they are in use.
    std::vector<const PLATE_REC*> out;
    if (!layout || !layout->plates.data) return out;
    for (int32_t i = 0; i < layout->plates.count; ++i)
        if (layout->plates.data[i].selected == 1) out.push_back(&layout->plates.data[i]);
    return out;
}

int begin_output() {
    // The reset comes before the opening and takes its starting flags from hpgl_table and
    // hpgl_job.
    hpgl_walk_reset();
    const int r = open_hpgl_output();
    // A 1 from the opening means go on and becomes 0, the callers' sign for no error; other values
    // pass through as the result.
    return r == 1 ? 0 : r;
}

int start_text() {
    if (int r = hpgl_begin()) return r;
    return hpgl_table.extra_when == 0 ? hpgl_extra() : 0;
}

// The operator is asked to place the material or mark it (strings 4014:
// left-top corner to the tool, 4015: left-bottom corner, 4016: the mark to
// the tool, 4017: mark the material), in the string table's Big5.
void tell_operator(int id) {
    // Prompts appear only with long_prompt set to 1 and destination 0; in other cases the output
    // runs on without asking.
    if (!hpgl_job.layout || hpgl_job.layout->long_prompt != 1 || hpgl_job.dest != 0) return;
    if (hpgl_hooks().wait_operator && id >= 4014 && id <= 4017) hpgl_hooks().wait_operator(load_str(id));
}

int boundary_lines() {
    const PlateLayout* layout = hpgl_job.layout;
    const CPassTable* bound = hpgl_job.bound_pass;
    if (!layout || layout->lines.count <= 0 || !layout->lines.data || !bound) return 0;
    // The lines are not part of a plate, so the last plate's window and placement must not act on
    // them.
    hpgl_set_clip(false);
    hpgl_set_transform(HpglXform{});
    hpgl.reverse_nearest = true;
    // A count of 0 still gives one pass, and the upper limit keeps the index inside the pass
    // array.
    const int passes = std::clamp<int>(bound->count, 1, CPassTable::kMaxPasses);
    for (int p = 0; p < passes; ++p) {
        if (int r = hpgl_pen(1)) return r;
        if (bound->GetPause(p) == 1) hpgl.pause_pending = true;
        hpgl.feed = bound->GetFeed(p);
        hpgl.plunge = bound->GetPlungeFeed(p);
        hpgl.spindle = bound->GetSpindle(p);
        const double depth = bound->GetDepth(p);
        if (int r = hpgl_spindle(hpgl.spindle)) return r;
        // Layout 2 gets no speed command here; the values stored above stand ready in hpgl.
        if (hpgl_table.SpeedLayout() != 2)
            if (int r = hpgl_speeds(hpgl.feed, hpgl.plunge)) return r;
        for (int32_t i = 0; i < layout->lines.count; ++i) {
            const PLATE_LINE& l = layout->lines.data[i];
            DPT a{l.x1, l.y1}, b{l.x2, l.y2};
            if (hpgl.job_pos_set) {
                const DPT j = hpgl.job_pos;
                // Each line is begun at its nearer end: from (0,0), a line from (10,0) to (2,0) is
                // cut starting at 2. Squared distances are enough for comparing.
                if ((b.x - j.x) * (b.x - j.x) + (b.y - j.y) * (b.y - j.y) <
                    (a.x - j.x) * (a.x - j.x) + (a.y - j.y) * (a.y - j.y))
                    std::swap(a, b);
            }
            // A line starting within 1e-6 of the current position continues the cut; any other is
            // reached by lifting, moving and plunging.
            if (!hpgl.job_pos_set || std::fabs(hpgl.job_pos.x - a.x) >= 1e-6 || std::fabs(hpgl.job_pos.y - a.y) >= 1e-6) {
                if (int r = hpgl_z_up(hpgl.rapid_z)) return r;
                if (int r = hpgl_up_to(a)) return r;
                if (int r = hpgl_z_down(depth)) return r;
            }
            if (int r = hpgl_move_down(a, b)) return r;
        }
    }
    // Not reached when an output call fails; the flag is then cleared by the next hpgl_walk_reset.
    hpgl.reverse_nearest = false;
    return 0;
}

}  // namespace

void hpgl_walk_reset() {
    hpgl = HpglState{};
    // Needs the loaded table: speeds_after_rapid decides whether speeds start out held back.
    hpgl.speeds_state = hpgl_table.speeds_after_rapid ? 1 : 0;
    hpgl.pause_pending = hpgl_job.first_cut_pause == 1;
}

int hpgl_output_paths(const CUTHEAD* list, const CPassTable* pass) {
    if (!list) return 0;
    // Without a pass table the list is walked once, with the values of its own records.
    const int cycles = pass ? std::clamp<int>(pass->count, 1, CPassTable::kMaxPasses) : 1;
    for (int cyc = 0; cyc < cycles; ++cyc) {
        if (pass && pass->GetPause(cyc) == 1) hpgl.pause_pending = true;
        // The pass's feeds stand from its start; without a pass table the
        // first walk takes the list's first feeds.
        if (pass) {
            hpgl.feed = pass->GetFeed(cyc);
            hpgl.plunge = pass->GetPlungeFeed(cyc);
        } else if (!hpgl.origin_seen) {
            // Looked up only until an origin has been met; later walks keep the feeds the previous
            // one ended with.
            hpgl.feed = first_value(list, CT_FEED, hpgl.feed);
            hpgl.plunge = first_value(list, CT_PLUNGE_FEED, hpgl.plunge);
        }
        // Every pass, and so every plate, makes its first plunge by way of the plunge level.
        hpgl.first_plunge = true;
        for (const CUTNODE* n = list->first; n; n = n->next) {
            if (int r = node(n, pass, cyc)) return r;
            if (is_drawing(n->kind())) plot_progress_step();
        }
    }
    return 0;
}

int hpgl_post_mode0() {
    if (int r = begin_output()) return r;
    material_window();
    int r = start_text();
    // Each step runs only while r is 0, so the first failure is the one reported, and the closing
    // call runs either way.
    if (!r) r = hpgl_output_paths(hpgl_job.cut_list, hpgl_job.reset_cut == 1 ? hpgl_job.reset_pass : nullptr);
    if (!r) r = hpgl_z_up(hpgl.rapid_z);
    if (!r) r = hpgl_end(hpgl_job.end_pos);
    return hpgl_close_checked(r);
}

int hpgl_post_mode1() {
    if (int r = begin_output()) return r;
    material_window();
    int r = start_text();
    const CPassTable* reset = hpgl_job.reset_cut == 1 ? hpgl_job.reset_pass : nullptr;
    const int cycles = reset ? std::clamp<int>(reset->count, 1, CPassTable::kMaxPasses) : 1;
    const PlateLayout* layout = hpgl_job.layout;
    const std::vector<const PLATE_REC*> plates = selected_plates(layout);
    // The passes are the outer loop: all plates get pass 1 before any of them gets pass 2.
    for (int cyc = 0; cyc < cycles && !r; ++cyc) {
        CPassTable one;
        if (reset) {
            one.count = 1;
            one.rapid_z = reset->rapid_z;
            // The current pass is copied into a table of one, because hpgl_output_paths would
            // otherwise run all passes on one plate before the next.
            one.pass[0] = reset->pass[cyc];
            if (one.pass[0].pause == 1) hpgl.pause_pending = true;
        }
        r = hpgl_pen(1);
        for (const PLATE_REC* plate : plates) {
            if (r) break;
            HpglXform place;
            if (plate->rotated == 1) {
                // A turn by -90 degrees about the reference piece's corner.
                place.m11 = 0;
                place.m21 = 1;
                place.m12 = -1;
                place.m22 = 0;
                // These shifts keep the corner where it is: for the corner (10,4) they are 6 and
                // 14, and the turned point comes to 4 + 6 = 10 and -10 + 14 = 4.
                place.dx = layout->first_x - layout->first_y;
                place.dy = layout->first_y + layout->first_x;
            }
            // The turn comes first, then the shift to the plate's place; the other way round, the
            // shift itself would be turned.
            hpgl_set_transform(place.then(translation(plate->dx, plate->dy)));
            // Job positions of the last plate mean nothing on this one.
            hpgl.job_pos_set = false;
            r = hpgl_output_paths(hpgl_job.cut_list, reset ? &one : nullptr);
            // Runs after every successful plate, the last one included. A rebuild hook, when set,
            // is given the function and the list instead of the function being called directly.
            if (!r && hpgl_job.rebuild && hpgl_job.cut_list) {
                if (hpgl_hooks().rebuild)
                    hpgl_hooks().rebuild(hpgl_job.rebuild, hpgl_job.cut_list);
                else
                    hpgl_job.rebuild(hpgl_job.cut_list);
            }
        }
    }
    // The boundary lines come after all passes on all plates.
    if (!r) r = boundary_lines();
    if (!r) r = hpgl_pen(1);
    if (!r) r = hpgl_z_up(hpgl.rapid_z);
    if (!r) r = hpgl_end(hpgl_job.end_pos);
    return hpgl_close_checked(r);
}

int hpgl_post_mode2() {
    if (int r = begin_output()) return r;
    int r = start_text();
    const PlateLayout* layout = hpgl_job.layout;
    const std::vector<const PLATE_REC*> plates = selected_plates(layout);
    for (size_t i = 0; i < plates.size() && !r; ++i) {
        const PLATE_REC& p = *plates[i];
        hpgl_set_clip(true, p.x1 - kWiden, p.y1 - kWiden, p.x2 + kWiden, p.y2 + kWiden);
        // Every plate is brought to the same place: with first_x 0, a plate starting at x1 500 is
        // shifted by -500. Its window, set just above, is still given in job coordinates.
        hpgl_set_transform(translation(layout->first_x - p.x1, layout->first_y - p.y1));
        if (i > 0) {
            hpgl.pause_pending = true;
            // The window is switched off for this positioning move alone, so that it cannot
            // suppress the move, and is back on before the plate is cut.
            hpgl.clip = false;
            r = hpgl_up_to({p.x1, p.y1});
            hpgl.clip = true;
            if (r) break;
        }
        tell_operator(i == 0 ? (hpgl_table.mirror ? 4014 : 4015) : 4016);
        // This mode passes no pass table, so depths and feeds come from the list even when
        // reset_cut is set.
        r = hpgl_output_paths(hpgl_job.cut_list, nullptr);
        if (!r && i + 1 < plates.size()) {
            hpgl.pause_pending = true;
            hpgl.clip = false;
            // With a single row the mark lies one overlap back from the plate's right edge: x2 500
            // and overlap 20 give 480. Otherwise it is set back from y2, in the direction y_sign
            // gives.
            const DPT mark = layout->rows == 1 ? DPT{p.x2 - layout->overlap, p.y1}
                                               : DPT{p.x1, p.y2 - layout->overlap * layout->y_sign};
            // Clipping stays off after this move; the next plate turns it on again with its own
            // window.
            r = hpgl_up_to(mark);
            if (!r) tell_operator(4017);
        }
    }
    if (!r) r = hpgl_pen(1);
    // Unlike the other two modes, this one finishes with pen calls and does not call hpgl_end.
    if (!r) r = hpgl_pen(5);
    return hpgl_close_checked(r);
}

int hpgl_run_mode() {
    switch (hpgl_job.mode) {
    case 0: return hpgl_post_mode0();
    case 1: return hpgl_post_mode1();
    case 2: return hpgl_post_mode2();
    // An unknown mode opens nothing and reports no error.
    default: return 0;
    }
}
