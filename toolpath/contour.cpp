// Contour cut: settings, pass plan, the offset contour tree, the order of
// the contours and the whole build of a run.
#include "toolpath/contour.h"

#include <cmath>
#include <optional>

#include "core/bezier_arcs.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "core/offsets.h"
#include "platform/hookguard.h"
#include "platform/reset.h"
#include "toolpath/contour_band.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/tooltable.h"

int contour_cut_reverse = 0;
int contour_end_lift_on = 0;
double contour_end_lift_z = -1.0;
int contour_multi_on = 0;
double contour_pass_step = 1.0;
double contour_cut_allowance = 0.0;
// Bit 31 of -1 is set, so until a real angle is stored the dialog shows the entry-angle
// restriction as off.
int cut_in_cir_angle = -1;
double contour_cut_offset = 0.0;
ContourReport contour_report{};
ContourDialogRunner contour_dialog_runner = nullptr;

namespace {

constexpr int STR_WORKING = 4004;
constexpr int STR_NARROW_UNCUT = 4092;

// Repeats the starting values of the definitions above, so a changed default has to be changed in
// both places. The dialog runner is dropped too and must be installed again after a reset.
void reset_contour_settings() {
    contour_cut_reverse = 0;
    contour_end_lift_on = 0;
    contour_end_lift_z = -1.0;
    contour_multi_on = 0;
    contour_pass_step = 1.0;
    contour_cut_allowance = 0.0;
    cut_in_cir_angle = -1;
    contour_cut_offset = 0.0;
    contour_report = ContourReport{};
    contour_dialog_runner = nullptr;
}
// The constant exists for its initializer, which registers the reset while the program's static
// objects are set up.
const bool registered_ = register_reset(&reset_contour_settings);

void measure_sources(CHEAD* list) {
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        if (c->source) measure_entity(c->source);
        measure_sources(&c->children);
    }
}

// Regions the tool cannot enter are left uncut, and the operator told how
// many.
void say_too_narrow(int count) {
    char text[200];
    format_str_id(text, sizeof text, STR_NARROW_UNCUT, count);
    warn_text(text);
}

}  // namespace

// Starts from one pass over the whole signed depth, which stands when multi-pass is off. Planning
// can also write to the settings, so a second call may start from different values.
ContourPassPlan plan_contour_passes() {
    ContourPassPlan p{1, z_cut_depth - z_work_plane, 0, 0};
    const double depth = z_work_plane - z_cut_depth;
    if (contour_multi_on) {
        contour_pass_step = std::fabs(contour_pass_step);
        double inc = contour_pass_step;
        // The small margin keeps an exact multiple from gaining a pass: depth 3 with increment 1
        // gives 2.999999, cut to 2, so 3 passes; a plain 3 would give 4.
        const double top = depth - 1e-6;
        // The integer part of top / inc, kept clear of overflow.
        double q = 0;
        if (inc > 0)
            q = top / inc;
        else if (top > 0)
            q = HUGE_VAL;
        else if (top < 0)
            q = -HUGE_VAL;
        // A NaN would fail both range tests below and reach the cast to int, which is undefined
        // for it.
        if (std::isnan(q)) q = 0;
        int n;
        // Tested before the cast, so a huge or infinite quotient is never converted. The increment
        // is stretched to still reach the full depth: depth 20 with increment 0.001 becomes 10000
        // passes of 0.002. A zero increment with a positive depth ends here too.
        if (q >= 9999) {
            n = 10000;
            inc = depth * 0.0001;
        } else if (q <= -1) {
            // The depth lies an increment or more above the plane.
            contour_multi_on = 0;
            n = 1;
        } else {
            // The cast cuts toward zero, so a quotient between -1 and 1 gives a single pass.
            n = static_cast<int>(q) + 1;
        }
        p.count = n;
        p.step = -inc;
    }
    double o = tool_radius(cur_tool);
    // A single pass ignores the allowance and runs at the exact radius. The sign is applied after
    // the sum, so the allowance widens the distance on either side: radius 2 and allowance 0.5
    // give 2.5, or -2.5 when reversed.
    if (p.count >= 2 && contour_cut_allowance > 1e-8) {
        o += contour_cut_allowance;
        p.first = 1;
    }
    p.offset = contour_cut_reverse == 1 ? -o : o;
    return p;
}

// Works in two rounds: a tree of the drawn outlines is offset into loose shapes, then those shapes
// are nested afresh, since offsetting can change which outline lies in which.
int build_contour_cut_tree(CHEAD* out, EHEAD* drawing, int reverse, double offset, int* narrow,
                           IslandStatus* status) {
    chead_init(out);
    if (narrow) *narrow = 0;
    // The outlines' curves are made arcs once, the first time the island
    // tree reads them, for the offsets and for the check of the offsets
    // against the outlines; a curve read again as it stands is fitted once.
    // Both close before the outlines are freed: a record must not outlive
    // the polyline it was kept for.
    std::optional<CurveReuse> reuse(std::in_place);
    reuse->adopt(true);
    std::optional<CurveArcMemo> memo(std::in_place);
    CHEAD src;
    IslandStatus st = ISLAND_OK;
    const int built = build_island_tree(drawing, &src, 1, 0, &st);
    if (status) *status = st;
    // Letters it cannot read as outlines are not cut round as if absent.
    if (built <= 0 || st == ISLAND_TEXT_UNREAD) {
        memo.reset();
        reuse.reset();
        // Unread text can be reported along with a tree that was built, and that tree still has to
        // be freed.
        if (built > 0) free_contour_tree(&src);
        return 0;
    }
    measure_sources(&src);
    EHEAD shapes;
    ehead_init(&shapes);
    offset_contour_set(&shapes, &src, offset, 1, nullptr);
    // The sign travels apart from the distance: an offset of -2.5 is passed as side 1 and distance
    // 2.5.
    const int tight = keep_contour_offsets_clear(&shapes, &src, offset < 0 ? 1 : 0, std::fabs(offset));
    if (narrow) *narrow = tight;
    memo.reset();
    reuse.reset();
    free_contour_tree(&src);
    for (ENODE* e = shapes.first; e; e = e->next) {
        e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        measure_entity(e);
    }
    int made = 0;
    if (shapes.no > 0 && build_island_tree(&shapes, out, 0, 0) > 0) {
        // Must come before the shapes list is freed below, because the contours go on using these
        // shapes after the return.
        own_sources(out, &shapes);
        orient_contour_tree(out, nullptr, reverse);
        made = 1;
    }
    ehead_free(&shapes);
    return made;
}

// Each hole is taken from the head of the child list and put directly before its contour, so the
// order is kept: A with holes h1 and h2, then B, becomes h1, h2, A, B. The loop goes on from A, so
// moved holes are not visited and keep their own children.
void hoist_contour_holes(CHEAD* tree) {
    for (CONTOUR* c = tree ? tree->first : nullptr; c; c = c->next) {
        while (CONTOUR* h = c->children.first) {
            contour_unlink(&c->children, h);
            h->parent = nullptr;
            h->prev = c->prev;
            h->next = c;
            if (c->prev)
                c->prev->next = h;
            else
                tree->first = h;
            c->prev = h;
            ++tree->no;
        }
    }
}

int cut_contour_tree_passes(CHEAD* tree, int first, int count, double step, Dc* dc) {
    for (CONTOUR* c = tree ? tree->first : nullptr; c; c = c->next) {
        int r = cut_contour_tree_passes(&c->children, first, count, step, dc);
        if (r < 0) return r;
        // Checked after the children are cut, since the last of them may have left the slow-down
        // pending. One left by the final contour of the tree is still pending on return.
        if (cut_pending & CUT_PEND_FEED) {
            // A slow-down of the contour before: back to the feed.
            add_modal_real(CT_FEED, cut_feed);
            cut_pending &= ~CUT_PEND_FEED;
        }
        r = cut_contour_passes(c, first, count, step, dc);
        if (r < 0) return r;
    }
    return 0;
}

int contour_cut_build(EHEAD* drawing, Dc* dc) {
    checkpoint_cut_list(1, dc);
    // Follows the checkpoint so that these records are also taken back if the run fails.
    flush_cut_modal();
    prompt(STR_WORKING);
    contour_report = ContourReport{};
    const ContourPassPlan plan = plan_contour_passes();
    contour_report.passes = plan.count - plan.first;
    // Entered at a corner, the outlines are offset without corner arcs;
    // the setting is back however the building ends.
    const bool corner = cfg_cut_in_method == CUTIN_CORNER;
    const int corner_arc = corner ? 0 : oft_corner_arc;
    // From here on, both ways out must call contour_clearance_end.
    contour_clearance_begin(drawing);
    CHEAD tree;
    contour_cut_offset = plan.offset;
    int narrow = 0;
    IslandStatus status = ISLAND_OK;
    int made;
    {
        const HookGuard<int> arcs(oft_corner_arc, corner_arc);
        made = build_contour_cut_tree(&tree, drawing, contour_cut_reverse, plan.offset, &narrow, &status);
    }
    if (!made) {
        contour_clearance_end();
        if (status == ISLAND_TEXT_UNREAD)
            report_island_status(status);
        else if (narrow > 0)
            say_too_narrow(narrow);
        else
            report_island_status(ISLAND_NO_SHAPES);
        checkpoint_cut_list(0, dc);
        return -2;
    }
    hoist_contour_holes(&tree);
    cut_contour_tree_passes(&tree, plan.first, plan.count, plan.step, dc);
    if (plan.first) {
        // The roughing contours lie at the radius plus the allowance, so the last pass needs a new
        // tree at the radius alone. The old one is freed first because building reinitializes the
        // head.
        free_contour_tree(&tree);
        const double r = tool_radius(cur_tool);
        contour_cut_offset = contour_cut_reverse == 1 ? -r : r;
        {
            const HookGuard<int> arcs(oft_corner_arc, corner_arc);
            // The count of narrow regions is overwritten here, so the closing message speaks of
            // the exact radius, not of the wider roughing offset.
            build_contour_cut_tree(&tree, drawing, contour_cut_reverse, contour_cut_offset, &narrow);
        }
        hoist_contour_holes(&tree);
        cut_z = z_cut_depth;
        cut_contour_tree_passes(&tree, 0, 1, z_cut_depth - z_work_plane, dc);
    }
    free_contour_tree(&tree);
    contour_clearance_end();
    add_rapid_z(z_rapid);
    if (narrow > 0) say_too_narrow(narrow);
    return 0;
}

// --- dialog 389 ----------------------------------------------------------------------

ContourDialogValues contour_dialog_values() {
    ContourDialogValues v{};
    v.z_cut_depth = z_cut_depth;
    v.profile_dir_index = cfg_profile_dir == WIND_CCW ? 1 : 0;
    v.island_dir_index = cfg_island_dir == WIND_CCW ? 1 : 0;
    v.reverse = contour_cut_reverse;
    v.cut_in_method = cfg_cut_in_method;
    v.cut_in_len = cfg_cut_in_len;
    v.over_cut_len = cfg_over_cut_len;
    v.end_speed_down = cfg_cut_end_speed_down;
    v.end_speed_down_rate = cfg_cut_end_speed_down_rate;
    v.end_len = cfg_cut_end_len;
    v.end_lift_on = contour_end_lift_on;
    v.end_lift_z = contour_end_lift_z;
    v.multi_on = contour_multi_on;
    v.pass_step = contour_pass_step;
    v.allowance = contour_cut_allowance;
    v.angle_on = cut_in_cir_angle >= 0 ? 1 : 0;  // bit 31 clear
    // Dropping bit 31 keeps the chosen angle visible while the restriction is off. The unread
    // value -1 becomes 0x7FFFFFFF, matches no angle and shows as index 0.
    const int a = cut_in_cir_angle & 0x7FFFFFFF;
    v.angle_index = a == 90 ? 1 : a == 180 ? 2 : a == 270 ? 3 : 0;
    return v;
}

void contour_dialog_apply(const ContourDialogValues& v) {
    // A change below 0.0001 is ignored: the old depth stays and no depth record is made pending.
    if (std::fabs(v.z_cut_depth - z_cut_depth) >= 0.0001) {
        z_cut_depth = v.z_cut_depth;
        mark_modal_pending(CT_Z_CUT);
    }
    // Index 0 is stored as 2 and index 1 as 3, the direction codes for clockwise and
    // counter-clockwise.
    cfg_profile_dir = v.profile_dir_index + 2;
    cfg_island_dir = v.island_dir_index + 2;
    contour_cut_reverse = v.reverse;
    cfg_cut_in_method = v.cut_in_method;
    cfg_cut_in_len = v.cut_in_len;
    cfg_over_cut_len = v.over_cut_len;
    cfg_cut_end_speed_down = v.end_speed_down;
    cfg_cut_end_speed_down_rate = v.end_speed_down_rate;
    cfg_cut_end_len = v.end_len;
    contour_end_lift_on = v.end_lift_on;
    contour_end_lift_z = v.end_lift_z;
    contour_multi_on = v.multi_on;
    contour_pass_step = v.pass_step;
    contour_cut_allowance = v.allowance;
    const int idx = v.angle_index >= 0 && v.angle_index <= 3 ? v.angle_index : 0;
    int angle = idx * 90;
    // Index 2 while off is stored as 180 with bit 31 set, 0x800000B4, which is negative and so
    // reads back as off.
    if (!v.angle_on) angle = static_cast<int>(static_cast<unsigned>(angle) | 0x80000000u);
    cut_in_cir_angle = angle;
}

// The runner edits the copy, so a cancel leaves every setting untouched. Without a runner the
// values are still written back, which turns an unread angle of -1 into kCutInAngleOff.
int run_contour_cut_dlg() {
    ContourDialogValues v = contour_dialog_values();
    if (contour_dialog_runner && contour_dialog_runner(v) != 1) return -1;
    contour_dialog_apply(v);
    return 1;
}
