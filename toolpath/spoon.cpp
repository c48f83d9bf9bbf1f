#include "toolpath/spoon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/offset.h"
#include "core/transform.h"
#include "core/offsets.h"
#include "platform/reset.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/pocketguard.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"

double span_stepover = 0;
double span_max_depth = 3.0;
int span_first_slow_on = 0;
int span_first_slow_pct = 60;
int span_use_mv3d = 0;
std::vector<SpanEntry> span_table;
int span_table_last = 0;
int span_first_levels = 1;
SpanReport span_report;
SpoonDialogRunner spoon_dialog_runner = nullptr;

namespace {

constexpr int STR_WORKING = 4004;
constexpr int STR_STEP_TOO_SMALL = 4028;
constexpr int STR_BAD_PROFILE = 4030;
constexpr int kMaxLevel = 555;

void reset_spoon() {
    span_stepover = 0;
    span_max_depth = 3.0;
    span_first_slow_on = 0;
    span_first_slow_pct = 60;
    span_use_mv3d = 0;
    span_table.clear();
    span_table.shrink_to_fit();
    span_table_last = 0;
    span_first_levels = 1;
    span_report = SpanReport{};
    spoon_dialog_runner = nullptr;
}
const bool registered_ = register_reset(&reset_spoon);

// --- the profile -----------------------------------------------------------------

// The point the direction rule looks at: the end of a line, arc or
// polyline, the first control point of a curve.
bool second_point(const ENODE* e, DPT* out) {
    if (e->type == ET_PLINE) {
        *out = as_pline(e)->ep;
        return true;
    }
    auto sink = seg_sink([&](DPT, DPT ep) { *out = ep; }, [&](int, DPT, DPT ep, DPT) { *out = ep; },
                         [&](DPT, DPT, DPT cp) { *out = cp; }, [&](DPT, DPT, DPT cp, DPT) { *out = cp; });
    return trace_entity(e, sink) != 0;
}
DPT first_point(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->sp : as_seg(e)->sp; }

// The profile offset by d to the left of its direction, as one polyline
// appended to out; false when nothing usable results.
bool offset_span_profile(const ENODE* e, double d, EHEAD* out) {
    EHEAD made;
    ehead_init(&made);
    bool usable = true;
    auto curve = [&] { offset_curve_entity(&made, e, OFT_LEFT, d, nullptr); };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT u;
            if (!unit_dir(sp, ep, &u)) {
                usable = false;
                return;
            }
            const DPT n{-u.y * d, u.x * d};
            new_line(&made, DPT{sp.x + n.x, sp.y + n.y}, DPT{ep.x + n.x, ep.y + n.y});
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            // Left of a counter-clockwise arc lies its centre.
            const double r = pt_dist(sp, cp);
            const double nr = type == ET_ARC_CCW ? r - d : r + d;
            if (!(r > 1e-9) || !(nr > 1e-6)) {
                usable = false;
                return;
            }
            auto at = [&](DPT p) { return DPT{cp.x + (p.x - cp.x) * nr / r, cp.y + (p.y - cp.y) * nr / r}; };
            new_arc(&made, type, at(sp), at(ep), cp);
        },
        [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
    if (e->type == ET_PLINE)
        offset_entity(&made, as_pline(e), OFT_LEFT, d, nullptr);
    else if (!trace_entity(e, sink))
        return false;  // a circle has no left and right
    if (!usable) return false;
    ENODE* f = made.first;
    bool ok = false;
    if (f && (f->type == ET_LINE || f->type == ET_ARC_CW || f->type == ET_ARC_CCW)) {
        const SNODE* s = as_seg(f);
        PNODE* p = new_pline_at(out, s->sp);
        if (p) {
            if (f->type == ET_LINE)
                CREAT_SET_PLINE(p, s->ep);
            else
                CREAT_SET_PARC(p, f->type, s->ep, s->cp);
            ok = true;
        }
    } else if (f && f->type == ET_PLINE && as_pline(f)->segs.no > 0) {
        ehead_unlink(&made, f);
        ehead_append(out, f);
        ok = true;
    }
    ehead_free(&made);
    return ok;
}

// The point at length t along one segment (a line or an arc).
DPT point_along(const SNODE* s, double t, double len) {
    if (s->type == ET_LINE || !(len > 0)) {
        const double f = len > 0 ? t / len : 0;
        return DPT{s->sp.x + (s->ep.x - s->sp.x) * f, s->sp.y + (s->ep.y - s->sp.y) * f};
    }
    const double r = pt_dist(s->sp, s->cp);
    const double a0 = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
    const double a = a0 + (s->type == ET_ARC_CCW ? 1 : -1) * t / r;
    return DPT{s->cp.x + r * std::cos(a), s->cp.y + r * std::sin(a)};
}

double seg_length(const SNODE* s) {
    if (s->type == ET_LINE) return pt_dist(s->sp, s->ep);
    if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) return arc_len(s->type, s->sp, s->ep, s->cp);
    return pt_dist(s->sp, s->ep);
}

// --- levels -------------------------------------------------------------------------

const SpanEntry& entry_of_level(int level) {
    const int i = std::clamp(level - 2, 0, span_table_last);
    return span_table[static_cast<size_t>(i)];
}

// The corner-lift contour work used as the offset of one contour: its flat
// bottoms at a maximum radius of d are the contour offset inwards by d.
// Only the outlines are wanted (lift_corners_on 0): its corners are not
// lifted, its flat runs turn round corners by their arcs and its arcs are
// cut into pieces on the region's side, so that a level never comes nearer
// the walls than its offset.  Every setting it changes comes back, and its
// path is dropped.
struct LiftAsOffset {
    double depth = lift_max_depth, radius = lift_max_radius, angle = lift_tip_angle;
    int overcut = lift_overcut_on, clear = lift_clear_mode, corners = lift_corners_on;
    double wp = z_work_plane, z = cut_z;
    EHEAD kept = lift_path_list;
    CutCheckpointNest nest;
    LiftAsOffset(double d) {
        ehead_init(&lift_path_list);
        lift_max_depth = lift_max_radius = d;
        lift_tip_angle = 90;
        lift_overcut_on = 0;
        lift_clear_mode = 3;
        lift_corners_on = 0;
        z_work_plane = 0;
        cut_z = -d;
        checkpoint_cut_list(1, nullptr);
    }
    ~LiftAsOffset() {
        checkpoint_cut_list(0, nullptr);
        ehead_free(&lift_path_list);
        lift_path_list = kept;
        lift_max_depth = depth;
        lift_max_radius = radius;
        lift_tip_angle = angle;
        lift_overcut_on = overcut;
        lift_clear_mode = clear;
        lift_corners_on = corners;
        z_work_plane = wp;
        cut_z = z;
    }
};

void offset_one(CONTOUR* c, double d, EHEAD* shapes) {
    CONTOUR* prev = c->prev;
    CONTOUR* next = c->next;
    c->prev = c->next = nullptr;
    if (span_use_mv3d == 1) {
        if (d > 1e-8) {
            LiftAsOffset run(d);
            carve_contour(c, nullptr);
            ehead_splice(shapes, &lift_path_list);
        }
    } else {
        CHEAD one;
        chead_single(&one, c);
        offset_contour_set(shapes, &one, -d, 1, nullptr);
    }
    c->prev = prev;
    c->next = next;
}

// Children of a contour before the contour: a level contour below its
// parent's level is cut when the levels below it reported nothing or it
// lies one level above what they reported.  Returns the level reported to
// the parent (0: none); -1 in *err when a cut found no start.
int chain_pass(CHEAD* list, int parent_level, Dc* dc, int* err) {
    int report = 0;
    for (CONTOUR* c = list->first; c && *err == 0; c = c->next) {
        const int below = chain_pass(&c->children, contour_level(c), dc, err);
        if (*err) break;
        const int L = contour_level(c);
        if (L < 2 || (c->flags & CF_DONE) || parent_level <= 0 || L >= parent_level) continue;
        if (below != 0 && L != below + 1) continue;
        if (cut_span_contour(c, dc) < 0) {
            *err = -1;
            break;
        }
        if (list->no == 1) report = L;
    }
    return report;
}

// Every level contour not yet cut, parents before children.
int rest_pass(CHEAD* list, Dc* dc) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        if (contour_level(c) >= 2 && !(c->flags & CF_DONE) && cut_span_contour(c, dc) < 0) return -1;
        if (rest_pass(&c->children, dc) < 0) return -1;
    }
    return 0;
}

}  // namespace

// --- the depth table ------------------------------------------------------------------

int build_span_depth_table(const ENODE* profile, double D, double u, double r, double z0,
                           std::vector<SpanEntry>* table) {
    if (!profile || !table || !(u > 0) || !std::isfinite(u) || !(D > 0) || !std::isfinite(D)) return SPAN_BAD_PROFILE;
    if (profile->type == ET_CIRCLE) return SPAN_BAD_PROFILE;
    DPT second;
    if (!second_point(profile, &second)) return SPAN_BAD_PROFILE;
    if (second.x < first_point(profile).x) return SPAN_BAD_PROFILE;
    const EBOX box = entity_box_walked(profile, 64);
    const double height = box.max_y - box.min_y;
    // A flat profile has no depth to scale to.
    if (!(height >= 1e-6)) return SPAN_BAD_PROFILE;
    const double k = D / height;
    XFORM T;
    xform_identity(&T);
    xform_translate(-box.min_x, -box.max_y, &T);
    xform_scale(k, &T);
    xform_translate(0, z0, &T);

    EHEAD off;
    ehead_init(&off);
    if (!offset_span_profile(profile, r / k, &off)) {
        ehead_free(&off);
        return SPAN_NO_OFFSET;
    }
    PNODE* path = as_pline(off.first);
    xform_enode(path, &T, 0);
    const double length = pline_length(path);
    const double n_samples = std::floor(length / u) + 1;
    if (!(n_samples + 3 <= SPAN_TABLE_MAX)) {
        ehead_free(&off);
        return SPAN_BAD_PROFILE;
    }
    const int N = static_cast<int>(n_samples);
    std::vector<SpanEntry>& t = *table;
    t.clear();
    t.reserve(static_cast<size_t>(N) + 3);
    const DPT start = path->sp;
    const double e0 = start.y - r;
    if (e0 < -0.8 * r) {
        t.push_back(SpanEntry{start.x - 0.03 * r, 0.7 * e0});
        span_first_levels = 2;
    } else {
        span_first_levels = 1;
    }
    t.push_back(SpanEntry{start.x, e0});
    // Samples one stepover apart along the path.
    double lowest = start.y;
    int samples = 0;
    double need = u;
    for (ENODE* g = path->segs.first; g; g = g->next) {
        const SNODE* s = as_seg(g);
        lowest = std::min({lowest, s->sp.y, s->ep.y});
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            // The bottom of the arc's circle, when the arc passes it.
            const double rr = pt_dist(s->sp, s->cp);
            const DPT bottom{s->cp.x, s->cp.y - rr};
            if (pt_dist(s->sp, bottom) > 1e-9 && pt_dist(s->ep, bottom) > 1e-9 &&
                on_arc(bottom, s->type, s->sp, s->ep) == 3)
                lowest = std::min(lowest, bottom.y);
        }
        const double len = seg_length(s);
        double at = 0;
        while (samples < N - 1 && len - at >= need) {
            at += need;
            const DPT p = point_along(s, at, len);
            t.push_back(SpanEntry{p.x, p.y - r});
            ++samples;
            need = u;
        }
        need -= len - at;
    }
    t.push_back(SpanEntry{t.back().offset + u, lowest - r});
    ehead_free(&off);
    // Offsets from the entry before.
    for (size_t i = t.size() - 1; i >= 1; --i) t[i].offset -= t[i - 1].offset;
    return static_cast<int>(t.size()) - 1;
}

// --- levels --------------------------------------------------------------------------

int span_offset_levels(CHEAD* list, Dc* dc) {
    if (cut_level > kMaxLevel) return -1;
    const int L = ++cut_level;
    span_report.levels = std::max(span_report.levels, L);
    const double d = entry_of_level(L).offset;
    int res = 0;
    for (CONTOUR* c = list ? list->first : nullptr; c && res == 0; c = c->next) {
        EHEAD shapes;
        ehead_init(&shapes);
        offset_one(c, d, &shapes);
        // Where the offsets of a ring and of its concentric island meet,
        // the weld may keep both circles, which bound nothing.
        drop_coincident_circles(&shapes, 1e-5);
        free_contour_tree(&c->islands);
        c->islands = c->children;
        chead_init(&c->children);
        if (shapes.no > 0) {
            char text[32];
            std::snprintf(text, sizeof text, " Level %d", L);
            append_prompt(text);
            select_all(&shapes);
            CHEAD next;
            chead_init(&next);
            if (build_island_tree(&shapes, &next, 0, 0) > 0) {
                own_sources(&next, &shapes);
                orient_contour_tree(&next, nullptr, 1);
                flatten_contour_tree(&next);
                set_chead_level(&next, L);
                c->children = next;
                res = span_offset_levels(&c->children, dc);
            }
        }
        ehead_free(&shapes);
    }
    --cut_level;
    return res;
}

int cut_span_contour(CONTOUR* c, Dc* dc) {
    ENODE* seg = nullptr;
    DPT st{};
    double dist = 0;
    if (!c || !c->source || search_nearest_spt(c->source, &seg, &st, &dist) < 0) return -1;
    const int L = contour_level(c);
    const SpanEntry& e = entry_of_level(L);
    if (span_first_slow_on && span_first_slow_pct != 100) {
        if (L == 2) {
            add_modal_real(CT_FEED, cut_feed * span_first_slow_pct * 0.01);
            mark_modal_pending(CT_FEED);
            add_modal_real(CT_PLUNGE_FEED, cut_plunge_feed * span_first_slow_pct * 0.01);
            mark_modal_pending(CT_PLUNGE_FEED);
        } else if (L == span_first_levels + 2) {
            add_modal_real(CT_FEED, cut_feed);
            add_modal_real(CT_PLUNGE_FEED, cut_plunge_feed);
            cut_pending &= ~(CUT_PEND_FEED | CUT_PEND_PLUNGE);
        }
    }
    const double to_start = std::hypot(st.x - cut_pos.x, st.y - cut_pos.y);
    if (L >= 3 && to_start <= 1.5 * e.offset) {
        add_cut_line(st, dc);
    } else {
        if (cut_pos.z < z_rapid) add_rapid_z(z_rapid);
        add_rapid_xy(st, dc);
    }
    cut_z = e.depth;
    add_feed_z(cut_z);
    if (c->source->type == ET_CIRCLE) {
        add_cut_circle(CT_CIRCLE_CCW, as_circle(c->source)->cp, as_circle(c->source)->rad, dc);
    } else if (c->source->type == ET_PLINE) {
        PNODE* p = as_pline(c->source);
        restart_ring_at(p, seg);
        cut_ring_span(p->segs.first, p->sp, p->segs.last, p->ep, dc);
    } else {
        error_box(load_str(2983));
    }
    c->flags |= CF_DONE;
    // A level outline is not looked at again once it is cut: giving its
    // segments back at once lets the cut records take their memory.
    if (c->flags & CF_OWNS_SOURCE) {
        free_enode(c->source);
        c->source = nullptr;
        c->flags &= ~CF_OWNS_SOURCE;
    }
    ++span_report.cut;
    return 1;
}

int build_span_levels(EHEAD* drawing, Dc* dc) {
    CHEAD tree;
    chead_init(&tree);
    IslandStatus st = ISLAND_OK;
    if (build_island_tree(drawing, &tree, 1, 0, &st) <= 0) {
        report_island_status(st == ISLAND_OK ? ISLAND_NO_SHAPES : st);
        return -1;
    }
    flatten_contour_tree(&tree);
    // The tool's centre keeps from the walls at least the first level's
    // offset (the profile at the top of the cut, the tool's radius where
    // it starts straight down), and stays out of the holes.
    double keep = span_table.empty() ? 0 : span_table[0].offset, sum = 0;
    for (size_t i = 0; i < span_table.size(); ++i) keep = std::min(keep, sum += span_table[i].offset);
    const double radius = tool_radius(cur_tool);
    PathGuard path_guard(&tree, keep, 2 * radius);
    CUTNODE* const guard_after = path_guard_anchor();
    const DPT3 guard_from = cut_pos;
    // The corner-lift form gives up the levels inside a contour whose
    // bottoms it cannot gather; the operator is told once.
    lift_bottoms_given_up = GivenUp{};
    cut_level = 1;
    set_chead_level(&tree, 1);
    int res = span_offset_levels(&tree, dc);
    cut_level = 1;
    if (res != 0) {
        error_id(STR_STEP_TOO_SMALL);
    } else {
        contour_step = tool_radius(cur_tool);
        // Every level outline is cut, also the islands of a level whose
        // next level came out empty far from them (concentric outlines
        // whose offsets meet): such an island goes under its ring.
        CHEAD left_out{0, nullptr, nullptr};
        attach_islands(&tree, &left_out, true);
        set_chead_parents(&tree, nullptr);
        for (CONTOUR* c = tree.first; c && res == 0; c = c->next) {
            CONTOUR* prev = c->prev;
            CONTOUR* next = c->next;
            c->prev = c->next = nullptr;
            CHEAD one;
            chead_single(&one, c);
            int err = 0;
            chain_pass(&one, 0, dc, &err);
            if (err == 0 && rest_pass(&one, dc) < 0) err = -1;
            if (err == 0) cut_done0_chead(&one, dc);
            c->prev = prev;
            c->next = next;
            res = err;
        }
        free_chead(&left_out);
    }
    free_chead(&tree);
    if (res == 0) {
        path_guard.check(guard_after, guard_from, dc);
        span_report.guard_moves = path_guard.report().moves;
        span_report.given_up = lift_bottoms_given_up.count;
        say_given_up(lift_bottoms_given_up);
        say_path_guard(path_guard.report());
    }
    return res;
}

int run_span_pocket(ENODE* profile, Dc* dc) {
    span_report = SpanReport{};
    const int last = build_span_depth_table(profile, span_max_depth, span_stepover, tool_radius(cur_tool),
                                            z_work_plane, &span_table);
    if (last <= 0) {
        error_id(STR_BAD_PROFILE);
        span_table.clear();
        return -1;
    }
    span_table_last = last;
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    prompt(STR_WORKING);
    const int res = build_span_levels(&draw_list, dc);
    if (res != 0)
        checkpoint_cut_list(0, dc);
    else
        add_rapid_z(z_rapid);
    cut_z = z_cut_depth;
    span_table.clear();
    return res;
}

// --- dialog 340 -------------------------------------------------------------------------

SpoonDialogValues spoon_dialog_values() {
    if (span_stepover < 0.0001) span_stepover = tool_radius(cur_tool) / 4;
    if (span_max_depth < 1e-6) span_max_depth = 2 * tool_radius(cur_tool);
    SpoonDialogValues v;
    static_cast<CutValues&>(v) = cut_values_now();
    v.stepover = span_stepover;
    v.max_depth = span_max_depth;
    v.first_slow_on = span_first_slow_on;
    v.first_slow_pct = span_first_slow_pct;
    return v;
}

int spoon_dialog_check(const SpoonDialogValues& v, int* control) { return cut_values_check(v, control); }

void spoon_dialog_apply(const SpoonDialogValues& v) {
    CutValues cut = v;
    cut.z_cut_depth = z_cut_depth;  // not shown by this dialog
    cut_values_apply(cut);
    span_stepover = v.stepover;
    if (std::fabs(v.max_depth - span_max_depth) >= 0.0001) span_max_depth = v.max_depth;
    span_first_slow_on = v.first_slow_on ? 1 : 0;
    span_first_slow_pct = v.first_slow_pct;
}

int spoon_pocket_dialog() {
    return run_checked_dialog(spoon_dialog_runner, spoon_dialog_values(), &spoon_dialog_check, &spoon_dialog_apply);
}
