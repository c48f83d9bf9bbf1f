/*
 * Runs one V-tool carving job, from the parameter dialog to the cleared flat bottoms.
 * run_corner_lift confirms the parameters, builds the island tree, optionally wraps it for outward
 * carving, flattens it and hands it to carve_contour_list once per depth pass. Parameters travel
 * through the lift_ globals rather than arguments, so depth, radius and clear mode are altered for
 * a pass and put back afterwards. Flat-bottom outlines gather in lift_path_list, which the
 * clearing step reads and the run then frees. A checkpoint taken before carving starts is what a
 * failed or interrupted run returns to.
 */
#include "toolpath/vcarve_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/geom.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/pocketguard.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/vcarve_guard.h"
#include "view/attrs.h"

int lift_outward = 0;
int lift_angle_by_length = 0;
double lift_tool_length = 5.0;
int lift_multi_on = -1;
double lift_multi_step = 0;
LiftRunReport lift_run_report;
LiftDialogRunner lift_dialog_runner = nullptr;
int (*lift_run_esc_poll)() = nullptr;

namespace {

constexpr int STR_WORKING = 4004;
constexpr int STR_USER_BREAK = 2008;
constexpr const char* kSection = "Mv3d";
constexpr const char* kPassesOn = "Mv3dZFeedOn";
constexpr const char* kPassStep = "Mv3dZFeed";
constexpr const char* kTraceName = "pocket.lst";

// Has to repeat the initial values given at the definitions above; a new parameter added there
// needs its line here too, or it keeps its old value across a reset.
void reset_lift_run() {
    lift_outward = 0;
    lift_angle_by_length = 0;
    lift_tool_length = 5.0;
    lift_multi_on = -1;
    lift_multi_step = 0;
    lift_run_report = LiftRunReport{};
    lift_dialog_runner = nullptr;
    lift_run_esc_poll = nullptr;
}
const bool registered_ = register_reset(&reset_lift_run);

// Takes the full tip angle in degrees, hence 360 rather than 180: 90 degrees gives tan 45 = 1, so
// the cone is as wide in radius as it is deep.
double tan_half(double angle) { return std::tan(angle * GEOM_PI / 360.0); }

bool asked_to_stop() { return lift_run_esc_poll && lift_run_esc_poll(); }

// The pass keys of the profile; numbers are read and written with a
// decimal point whatever the locale.
void read_pass_keys() {
    // Leaves lift_multi_on at 0 or 1, so the -1 test in lift_dialog_values does not read the
    // profile again until a reset.
    lift_multi_on = profile_get_int(kSection, kPassesOn, 0) == 1 ? 1 : 0;
    const std::string s = profile_get_string(kSection, kPassStep, "0.0");
    double v = 0;
    const char* b = s.data();
    while (b < s.data() + s.size() && *b == ' ') ++b;
    // from_chars does not skip leading blanks itself, which is why the loop above does. On a parse
    // error v becomes 0, and the test below then turns the passes off.
    const auto r = std::from_chars(b, s.data() + s.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) v = 0;
    // The sign of the step is kept here; run_corner_lift takes its absolute value.
    if (!(std::fabs(v) > 0.0001)) {
        lift_multi_on = 0;
        v = 0;
    }
    lift_multi_step = v;
}

void write_pass_keys() {
    char buf[64];
    // Three decimals are stored, so 0.25 becomes 0.250. A number too long for the buffer is
    // written as an empty string, which reads back as no passes.
    const auto r = std::to_chars(buf, buf + sizeof buf, lift_multi_step, std::chars_format::fixed, 3);
    profile_write_int(kSection, kPassesOn, lift_multi_on);
    profile_write_string(kSection, kPassStep, std::string(buf, r.ec == std::errc() ? r.ptr : buf));
}

// Links c at the tail and keeps the count in step. c must already be out of its former list, since
// its old neighbours are not touched.
void append_contour(CHEAD* list, CONTOUR* c) {
    c->prev = list->last;
    c->next = nullptr;
    if (list->last)
        list->last->next = c;
    else
        list->first = c;
    list->last = c;
    ++list->no;
}

// Boxes are min x, min y, max x, max y. Edges that merely meet count as touching.
bool boxes_touch(const double a[4], const double b[4]) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// Material and hole alternate with each nesting level, so the flag of a contour follows from its
// depth and the value given for the top level.
void set_parity(CHEAD* list, bool material) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        if (material)
            c->flags |= CF_OUTER;
        else
            c->flags &= ~CF_OUTER;
        set_parity(&c->children, !material);
    }
}

// The pocket trace file for one run, in the working folder.
struct TraceFile {
    TraceFile() {
        // Without a working folder there is no trace.
        const std::string& dir = working_folder();
        lift_list_file = dir.empty() ? nullptr : std::fopen((dir + "/" + kTraceName).c_str(), "wb");
    }
    ~TraceFile() {
        if (lift_list_file) std::fclose(lift_list_file);
        lift_list_file = nullptr;
    }
};

}  // namespace

// --- dialog 341 --------------------------------------------------------------------

double lift_angle_of_length(double diameter, double length) {
    return 2 * std::atan(diameter / 2 / length) * 180.0 / GEOM_PI;
}

LiftDialogValues lift_dialog_values() {
    if (lift_multi_on == -1) read_pass_keys();
    // An unset depth gets the depth at which the cone reaches the full tool radius: radius 5 at 90
    // degrees gives 5 / 1 = 5. With an angle near zero the division would blow up, so the radius
    // itself is taken.
    if (!(lift_max_depth > 1e-8)) {
        if (lift_outward) {
            lift_max_depth = lift_tool_length;
        } else {
            const double t = tan_half(lift_tip_angle);
            lift_max_depth = t > 1e-8 ? tool_radius(cur_tool) / t : tool_radius(cur_tool);
        }
    }
    LiftDialogValues v;
    v.clear_mode = lift_clear_mode;
    v.max_depth = lift_max_depth;
    v.clear_step = lift_clear_step;
    v.outward = lift_outward;
    v.angle_mode = lift_angle_by_length;
    v.tip_angle = tool_angle(cur_tool);
    v.tool_length = lift_tool_length;
    v.overcut_on = lift_overcut_on;
    v.twice = lift_twice;
    v.overcut_height = lift_overcut_height;
    v.tool = cur_tool;
    v.tool_diameter = 2 * tool_radius(cur_tool);
    v.plunge_feed = cut_plunge_feed;
    v.spindle = cut_spindle;
    v.feed = cut_feed;
    v.multi_step = lift_multi_step;
    v.multi_on = lift_multi_on;
    return v;
}

void lift_dialog_apply(const LiftDialogValues& v) {
    // The small tolerance keeps a value that only went through the dialog's fields from being
    // marked as a change.
    if (std::fabs(v.feed - cut_feed) > 1e-6) {
        cut_feed = v.feed;
        mark_modal_pending(CT_FEED);
    }
    if (std::fabs(v.plunge_feed - cut_plunge_feed) > 1e-6) {
        cut_plunge_feed = v.plunge_feed;
        mark_modal_pending(CT_PLUNGE_FEED);
    }
    if (v.spindle != cut_spindle) {
        cut_spindle = v.spindle;
        mark_modal_pending(CT_SPINDLE);
    }
    lift_clear_mode = std::clamp(v.clear_mode, 0, 3);
    lift_max_depth = v.max_depth;
    lift_clear_step = v.clear_step;
    lift_outward = v.outward ? 1 : 0;
    lift_angle_by_length = v.angle_mode ? 1 : 0;
    lift_tip_angle = v.tip_angle;
    lift_tool_length = v.tool_length;
    lift_overcut_on = v.overcut_on ? 1 : 0;
    lift_twice = v.twice ? 1 : 0;
    lift_overcut_height = v.overcut_height;
    // Written as a negated comparison so that a NaN height also switches the overcut off.
    if (!(lift_overcut_height > 1e-6)) {
        lift_overcut_on = 0;
        lift_overcut_height = 0;
    }
    lift_multi_step = v.multi_step;
    lift_multi_on = v.multi_on != 0 ? 1 : 0;
    write_pass_keys();
}

int lift_param_dialog() {
    // A cancelled dialog stores none of its fields, but the defaults filled in by
    // lift_dialog_values stay in the globals.
    LiftDialogValues v = lift_dialog_values();
    if (lift_dialog_runner && lift_dialog_runner(v) != 1) return -1;
    lift_dialog_apply(v);
    return 1;
}

// --- the run -------------------------------------------------------------------------

void wrap_outermost_contours(CHEAD* tree) {
    const double g = 2 * lift_max_radius;
    CHEAD groups;
    chead_init(&groups);
    while (CONTOUR* first = tree->first) {
        contour_unlink(tree, first);
        CONTOUR* w = new_contour(&groups);
        if (!w) {
            // Out of memory: the rest stays as it is.
            append_contour(tree, first);
            break;
        }
        w->flags = CF_LIFT_WRAP;
        contour_add_child(first, w);
        double box[4] = {first->min_x - g, first->min_y - g, first->max_x + g, first->max_y + g};
        // Each merge widens the box and relinks c, so the scan starts over from the head: a
        // contour passed over earlier may touch the larger box now.
        for (bool moved = true; moved;) {
            moved = false;
            for (CONTOUR* c = tree->first; c; c = c->next) {
                const double cb[4] = {c->min_x - g, c->min_y - g, c->max_x + g, c->max_y + g};
                if (!boxes_touch(box, cb)) continue;
                contour_unlink(tree, c);
                contour_add_child(c, w);
                box[0] = std::min(box[0], cb[0]);
                box[1] = std::min(box[1], cb[1]);
                box[2] = std::max(box[2], cb[2]);
                box[3] = std::max(box[3], cb[3]);
                moved = true;
                break;
            }
        }
        w->min_x = static_cast<float>(box[0]);
        w->min_y = static_cast<float>(box[1]);
        w->max_x = static_cast<float>(box[2]);
        w->max_y = static_cast<float>(box[3]);
        ++lift_run_report.wraps;
    }
    // Whatever could not be grouped stays on the top level after the groups.
    while (CONTOUR* c = tree->first) {
        contour_unlink(tree, c);
        append_contour(&groups, c);
    }
    *tree = groups;
    // With wrappers now on top as material, the former outermost contours become holes and the
    // levels below them flip as well.
    set_parity(tree, true);
}

int carve_contour_list(CHEAD* contours, Dc* dc) {
    EHEAD collected;
    ehead_init(&collected);
    // Outlines already present are set aside first, because lift_path_list serves as the work list
    // of each single contour below and is emptied after it.
    ehead_splice(&collected, &lift_path_list);
    int res = 0;
    lift_run_report.regions = 0;
    for (CONTOUR* c = contours ? contours->first : nullptr; c; c = c->next) {
        if (asked_to_stop()) {
            res = 3;
            break;
        }
        // One millimetre in the current unit, set afresh before each contour.
        lift_seg_step = work_in_inch ? 1 / 25.4 : 1.0;
        res = carve_contour(c, dc);
        ++lift_run_report.regions;
        CHEAD one;
        CONTOUR* prev = c->prev;
        CONTOUR* next = c->next;
        // The contour is cut out of its list for a moment so that freeing the outlines is confined
        // to it. The links must be restored before the loop steps on through c->next.
        c->prev = c->next = nullptr;
        chead_single(&one, c);
        free_contour_outlines(&one);
        c->prev = prev;
        c->next = next;
        // The flat bottoms of this contour, when they are to be cleared.
        if (res == 0 && lift_clear_mode != 0 && (c->flags & CF_OUTER) && !(c->flags & 0xC))
            ehead_splice(&collected, &lift_path_list);
        else
            ehead_free(&lift_path_list);
        if (res != 0) break;
    }
    ehead_free(&lift_path_list);
    lift_path_list = collected;
    return res;
}

int run_corner_lift(EHEAD* list, Dc* dc) {
    lift_run_report = LiftRunReport{};
    lift_bottoms_given_up = GivenUp{};
    lift_carve_guard = PathGuardReport{};
    if (lift_param_dialog() != 1) return -1;
    // The trace is made only once the run is confirmed.
    TraceFile trace;
    // Must come before anything is added to the cut list; the calls with 0 below are its
    // counterpart on the failing paths.
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    cut_z = z_cut_depth;
    prompt(STR_WORKING);
    if (lift_angle_by_length) lift_tip_angle = lift_angle_of_length(2 * tool_radius(cur_tool), lift_tool_length);
    // The widest reach of the cone at full depth. It has to follow the angle computed above and
    // precede the wrapping, which grows its boxes by it.
    lift_max_radius = tan_half(lift_tip_angle) * lift_max_depth;

    CHEAD tree;
    chead_init(&tree);
    IslandStatus st = ISLAND_OK;
    if (build_island_tree(list, &tree, 1, 1, &st) <= 0) {
        report_island_status(st == ISLAND_OK ? ISLAND_NO_SHAPES : st);
        checkpoint_cut_list(0, dc);
        return -2;
    }
    // Wrapping works on the nested tree, so it cannot be moved behind the flattening.
    if (lift_outward) wrap_outermost_contours(&tree);
    flatten_contour_tree(&tree);
    if (!(lift_overcut_height > 1e-6)) lift_overcut_on = 0;
    push_attrs_b_layer();

    // Depth passes.
    int n = 1;
    double step = 0;
    if (lift_multi_on == 1) {
        step = std::fabs(lift_multi_step);
        // The 1e-6 avoids an extra pass when the step divides the depth exactly. Depth 6 with step
        // 2 gives q just under 3, so 3 passes at 2, 4 and 6; depth 5 gives q about 2.5, so also 3
        // passes at 2, 4 and 5.
        const double q = step > 0 ? (lift_max_depth - 1e-6) / step : -1;
        if (!(q >= 0) || !std::isfinite(q)) {
            // Reached for a zero step, a depth below 1e-6 or a value that is not finite; the run
            // then goes on as a single pass.
            lift_multi_on = 0;
        } else if (q >= 9999) {
            // Caps the pass count, which also keeps the conversion to int below in range; the step
            // is stretched to a ten-thousandth of the depth.
            n = 10000;
            step = lift_max_depth * 0.0001;
        } else {
            n = static_cast<int>(std::floor(q)) + 1;
        }
    }
    if (n == 1) step = 0;
    lift_run_report.passes = n;
    lift_run_report.pass_step = step;
    ehead_free(&lift_path_list);
    int res = 0;
    const double kept_depth = lift_max_depth, kept_radius = lift_max_radius;
    const int kept_clear = lift_clear_mode;
    if (n == 1) {
        lift_run_report.passes_run = 1;
        res = carve_contour_list(&tree, dc);
    } else {
        const double t = tan_half(lift_tip_angle);
        // Earlier passes collect no flat bottoms, as the next pass cuts deeper; the clear mode
        // returns for k == n.
        lift_clear_mode = 0;
        for (int k = 1; k <= n && res == 0; ++k) {
            if (k == n) {
                // The last pass takes the exact saved depth instead of k * step, which may
                // overshoot it.
                lift_max_depth = kept_depth;
                lift_max_radius = kept_radius;
                lift_clear_mode = kept_clear;
            } else {
                lift_max_depth = k * step;
                lift_max_radius = lift_max_depth * t;
            }
            if (asked_to_stop()) {
                res = 3;
                break;
            }
            lift_run_report.passes_run = k;
            res = carve_contour_list(&tree, dc);
        }
        // Also needed when the loop ended early, since the globals would otherwise keep the values
        // of an unfinished pass.
        lift_max_depth = kept_depth;
        lift_max_radius = kept_radius;
        lift_clear_mode = kept_clear;
    }
    pop_attrs();

    if (res == 0) {
        // What the last looks at the carving took out, told once for all
        // its contours and passes.
        say_path_guard(lift_carve_guard);
        add_rapid_z(z_rapid);
        // Counted before the clearing gets hold of the list.
        lift_run_report.bottoms = lift_path_list.no;
        if (lift_path_list.no > 0) {
            switch (lift_clear_mode) {
            case 1: res = clear_bottom_zigzag(&lift_path_list, dc); break;
            case 2: res = clear_bottom_rings(&lift_path_list, dc); break;
            case 3: bottom_to_group(&draw_list, &lift_path_list, dc); break;
            default: break;
            }
        }
        if (res == 0 && lift_bottoms_given_up.count > 0) say_given_up(lift_bottoms_given_up);
    }
    ehead_free(&lift_path_list);
    free_contour_tree(&tree);
    // Clearing can fail too, so this rollback covers both the carving and the clearing moves.
    if (res != 0) {
        checkpoint_cut_list(0, dc);
        if (res == 3) error_id(STR_USER_BREAK);
    }
    cut_z = z_cut_depth;
    return res;
}
