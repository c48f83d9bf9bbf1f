#include "toolpath/zigzag_pocket.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/offsets.h"
#include "core/recpool.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/narrow.h"
#include "toolpath/leftover.h"
#include "toolpath/pocketguard.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag.h"

double pocket_angle = 0;
int pocket_finish_passes = 0;
double pocket_finish_allowance = 0;
ZigzagDialogRunner zigzag_dialog_runner = nullptr;
ZigzagCoreFn zigzag_core_fn = &zigzag_pocket_core;
int zigzag_guard_moves = 0;

namespace {

constexpr int STR_WORKING = 4004;
constexpr int STR_NO_START = 4027;
constexpr int STR_USER_BREAK = 2008;
constexpr int STR_NARROW_UNCUT = 4092;
constexpr int STR_STEP_WIDER_THAN_TOOL = 4093;
constexpr int kStepoverControl = 1044;
// A region is cut only where the tool has this much room beyond its
// diameter: one whose offset by the roughing distance plus half of it
// leaves nothing is too narrow.  Slots and rings within it of the tool
// diameter are so decided alike, whatever the rounding of their offsets
// (a ring a hair wider than the tool shrinks to two circles a hair apart,
// which the nesting may take for one).
constexpr double kNarrowRoom = 1e-5;
constexpr double kTurnFrom = 1.5533430342749532;  // 89 degrees
constexpr double kPi = 3.14159265358979323846;

void reset_zigzag_pocket() {
    pocket_angle = 0;
    pocket_finish_passes = 0;
    pocket_finish_allowance = 0;
    zigzag_dialog_runner = nullptr;
    zigzag_core_fn = &zigzag_pocket_core;
    zigzag_guard_moves = 0;
}
const bool registered_ = register_reset(&reset_zigzag_pocket);

// The shapes nested into a flat list of outer contours holding their
// islands, turned for cutting.  The shapes move into the tree.  false
// after message 2041 when there is none.
bool nest_shapes(EHEAD* shapes, CHEAD* tree) {
    select_all(shapes);
    IslandStatus st = ISLAND_OK;
    if (build_island_tree(shapes, tree, 0, 0, &st) <= 0) {
        report_island_status(st == ISLAND_OK ? ISLAND_NO_SHAPES : st);
        chead_init(tree);
        return false;
    }
    own_sources(tree, shapes);
    orient_contour_tree(tree, nullptr, 1);
    flatten_contour_tree(tree);
    return true;
}

// Cuts one contour's outline once around from the point nearest the tool,
// its points through x.  0, -1 without a start.
int cut_outline_xform(CONTOUR* c, const XFORM* x, Dc* dc) {
    if (!c || !c->source) return -1;
    EHEAD tmp;
    ehead_init(&tmp);
    ENODE* s = copy_enode(&tmp, c->source);
    if (!s) return -1;
    xform_enode(s, x, 0);
    ENODE* seg = nullptr;
    DPT st{};
    double d = 0;
    int res = 0;
    if (search_nearest_spt(s, &seg, &st, &d) < 0) {
        res = -1;
    } else {
        add_rapid_z(z_rapid);
        approach_point(st, dc);
        if (s->type == ET_CIRCLE) {
            add_cut_arc(contour_wind(c) == WIND_CW ? 2 : 3, st, st, as_circle(s)->cp, dc);
        } else {
            PNODE* p = as_pline(s);
            restart_ring_at(p, seg);
            cut_ring_span(p->segs.first, p->sp, p->segs.last, p->ep, dc);
        }
        add_rapid_z(z_rapid);
        c->flags |= CF_DONE;
    }
    ehead_free(&tmp);
    return res;
}

// Islands first, then the contour itself.
int cut_outlines(CHEAD* list, const XFORM* x, Dc* dc) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        for (CONTOUR* i = c->children.first; i; i = i->next)
            if (cut_outline_xform(i, x, dc) < 0) return ZIGPOCKET_NO_START;
        if (cut_outline_xform(c, x, dc) < 0) return ZIGPOCKET_NO_START;
    }
    return ZIGPOCKET_OK;
}

// The region of the selection offset inwards by d, nested.
bool offset_region(CHEAD* region, double d, CHEAD* out) {
    EHEAD shapes;
    ehead_init(&shapes);
    offset_contour_set(&shapes, region, -d, 1, nullptr);
    const bool ok = nest_shapes(&shapes, out);
    ehead_free(&shapes);
    return ok;
}

// The region's outlines, registered for their curves' arcs to be reused.
void register_curved_sources(const CHEAD* list, CurveReuse* reuse) {
    for (const CONTOUR* c = list->first; c; c = c->next) {
        if (c->source && c->source->type == ET_PLINE) reuse->add(as_pline(c->source));
        register_curved_sources(&c->children, reuse);
    }
}

int g_narrow = 0;  // regions of the run left uncut, too narrow
GivenUp g_given_up;  // regions given up, their offset empty though they hold room
const LeftoverGauge* g_gauge = nullptr;  // what the run leaves of the reach, measured

// The distance between the rows: the stepover, or the tool radius while
// none is set.
double roughing_stepover() { return pocket_stepover > 0 ? pocket_stepover : tool_radius(cur_tool); }

// Each row clears a band one tool diameter wide: rows farther apart than
// that leave a strip between every two of them that nothing else cuts.
bool leaves_strips_between_rows(double stepover, int tool) { return stepover > tool_diameter(tool); }

// The regions (outer contours less their holes, at every depth) the tool
// may not clear: those holding none of the room, and those the room holds
// a point of while the reach itself leaves nothing in them (where the walls
// lie the tool's width apart to a hair, the room's offset may keep a
// sliver of rounding that the reach's does not).
void unreached_regions(CHEAD* level, ReachPoints& room, ReachPoints& reach, std::vector<CONTOUR*>* out) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if ((c->flags & CF_OUTER) && (!room.held_by(c) || !reach.held_by(c))) out->push_back(c);
        unreached_regions(&c->children, room, reach, out);
    }
}

// The drawn contour of a region found in the tree.
CONTOUR* find_region(CHEAD* level, const CONTOUR* r) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if (c == r) return c;
        if (CONTOUR* f = find_region(&c->children, r)) return f;
    }
    return nullptr;
}

// The outlines of a tree at every depth whose boxes meet one of the boxes
// near (widened by a rounding), copied into list turned by x.
void copy_outlines(const CHEAD* level, const XFORM* x, const std::vector<EBOX>& near, EHEAD* list) {
    for (const CONTOUR* c = level->first; c; c = c->next) {
        const double m = 1e-5 + 1e-6 * (std::fabs(c->min_x) + std::fabs(c->max_x) + std::fabs(c->min_y) + std::fabs(c->max_y));
        const bool meets = std::any_of(near.begin(), near.end(), [&](const EBOX& b) {
            return c->max_x >= b.min_x - m && c->min_x <= b.max_x + m && c->max_y >= b.min_y - m && c->min_y <= b.max_y + m;
        });
        if (meets && c->source)
            if (ENODE* e = copy_enode(list, c->source)) {
                xform_enode(e, x, 0);
                measure_entity(e);
            }
        copy_outlines(&c->children, x, near, list);
    }
}

// The offset of one region alone (an outer contour less its direct holes,
// taken out of its tree) by d into shapes, and by d and half kNarrowRoom
// into room, as the ring pocket offsets each of its regions.  Where the
// outlines of a deep nest (washers within a hair of each other, a groove
// exactly the tool's width round an inner plate) make the whole tree's
// offset fail, each region alone still has its own.  Whether the region
// holds its room: false, and nothing added, where it does not.
bool offset_region_alone(CONTOUR* r, double d, EHEAD* shapes, EHEAD* room) {
    CONTOUR* prev = r->prev;
    CONTOUR* next = r->next;
    std::vector<std::pair<CONTOUR*, CHEAD>> deeper;
    for (CONTOUR* h = r->children.first; h; h = h->next) {
        deeper.emplace_back(h, h->children);
        chead_init(&h->children);
    }
    r->prev = r->next = nullptr;
    CHEAD one;
    chead_single(&one, r);
    EHEAD s, m;
    ehead_init(&s);
    ehead_init(&m);
    offset_contour_set(&s, &one, -d, 1, nullptr);
    drop_degenerate_shapes(&s, kNarrowRoom);
    if (s.no > 0) offset_contour_set(&m, &one, -(d + kNarrowRoom / 2), 1, nullptr);
    r->prev = prev;
    r->next = next;
    for (auto& [h, kids] : deeper) h->children = kids;
    bool holds = false;
    if (s.no > 0 && m.no > 0) {
        ReachPoints in_room(m);
        ReachPoints in_reach(s);
        holds = in_room.held_by(r) && in_reach.held_by(r);
    }
    if (holds) {
        ehead_splice(shapes, &s);
        ehead_splice(room, &m);
    }
    ehead_free(&s);
    ehead_free(&m);
    return holds;
}

int roughing(CHEAD* region, Dc* dc) {
    const double d = tool_radius(cur_tool) + pocket_finish_allowance;
    EHEAD shapes;
    ehead_init(&shapes);
    offset_contour_set(&shapes, region, -d, 1, nullptr);
    // Loops of no area the offset leaves where its pieces only touch are
    // no region of the tool's: kept, they held none of the room below and
    // were counted as too narrow.
    drop_degenerate_shapes(&shapes, kNarrowRoom);
    // What the tool reaches with kNarrowRoom to spare: the regions that
    // hold none of it are too narrow, drawn and offset alike.
    EHEAD room;
    ehead_init(&room);
    offset_contour_set(&room, region, -(d + kNarrowRoom / 2), 1, nullptr);
    // Where the tool reaches nothing the room, which the offset's rounding
    // may still give as a sliver, holds nothing either.
    if (shapes.no == 0) {
        ehead_free(&room);
        ehead_init(&room);
    }
    // The room's points are kept apart from its shapes, which turn below.
    ReachPoints drawn_room(room);
    std::vector<CONTOUR*> unreached;
    {
        ReachPoints drawn_reach(shapes);
        unreached_regions(region, drawn_room, drawn_reach, &unreached);
    }
    // A region the whole offset keeps nothing of while it holds room
    // beyond the reach is offset alone; what it gives joins the reach.
    if (!unreached.empty()) {
        std::vector<CONTOUR*> still;
        for (CONTOUR* r : unreached) {
            DPT at;
            if (area_beyond_reach(r, d, &at) > 0 && offset_region_alone(r, d, &shapes, &room)) continue;
            still.push_back(r);
        }
        unreached.swap(still);
    }
    // Those the reach keeps nothing of come first.
    const size_t wholly_unreached = unreached.size();
    // Regions the reach keeps only part of, where the rest is as wide as
    // the tool to a hair (a groove of its width round an island): the
    // reach ends in a tip where that rest begins (toolpath/narrow.h).
    const double dia = 2 * tool_radius(cur_tool);
    std::vector<const CONTOUR*> partly = partly_narrow_regions(region, shapes, d, dia);
    // The tips of the whole reach as drawn, for the regions asked below.
    const std::vector<ReachTip> drawn_tips = reach_tips(shapes);
    // Bands the reach leaves out whole, which show no tip (toolpath/narrow.h).
    const BandsBeyondReach bands = bands_beyond_reach(region, shapes, d, dia);
    XFORM turn, back;
    xform_identity(&turn);
    xform_identity(&back);
    const double a = zigzag_hatch_turn(pocket_angle);
    xform_rotate(a, &turn);
    xform_rotate(-a, &back);
    for (EHEAD* list : {&shapes, &room})
        for (ENODE* e = list->first; e; e = e->next) {
            xform_enode(e, &turn, 0);
            measure_entity(e);
        }
    CHEAD tree;
    chead_init(&tree);
    const bool any = shapes.no > 0 && room.no > 0;
    // The room is asked by its points alone: it goes before the offsets
    // are nested.
    std::optional<ReachPoints> reach;
    if (any) reach.emplace(room);
    ehead_free(&room);
    const bool ok = any && nest_shapes(&shapes, &tree);
    ehead_free(&shapes);
    std::vector<DPT> dropped;  // a point of each offset region that goes, as drawn
    if (ok) {
        // Offset regions holding nothing of the room go with their holes.
        for (CONTOUR* c = tree.first; c;) {
            CONTOUR* next = c->next;
            if (!reach->held_by(c)) {
                EHEAD one_shape;
                ehead_init(&one_shape);
                if (ENODE* s = c->source ? copy_enode(&one_shape, c->source) : nullptr) {
                    xform_enode(s, &back, 0);
                    DPT p;
                    if (point_on_outline(s, &p)) dropped.push_back(p);
                }
                ehead_free(&one_shape);
                contour_unlink(&tree, c);
                CHEAD one;
                chead_single(&one, c);
                free_chead(&one);
            }
            c = next;
        }
    }
    reach.reset();
    // An offset region that goes holds the tool's reach only to a hair (a
    // groove a hair wider than the tool, whose room is a hair thinner
    // still): the drawn region it lies in is left uncut there.  Those and
    // the regions the reach keeps in part are counted, but for those that
    // hold no room at all (counted above as too narrow).
    if (!dropped.empty())
        for (const CONTOUR* r : regions_holding(region, dropped))
            if (r && std::find(partly.begin(), partly.end(), r) == partly.end()) partly.push_back(r);
    for (const CONTOUR* r : partly)
        if (drawn_room.held_by(r))
            if (CONTOUR* c = find_region(region, r); c && std::find(unreached.begin(), unreached.end(), c) == unreached.end())
                unreached.push_back(c);
    // The regions holding a band the reach leaves out whole come last: where
    // no pass finds room there, the walls only met the reach's outline cut
    // short by the offset's cleaning.  One holding a band a hair narrower
    // than the tool is counted.
    const size_t by_walls = unreached.size();
    for (CONTOUR* c : bands.fit)
        if (std::find(unreached.begin(), unreached.end(), c) == unreached.end()) unreached.push_back(c);
    for (CONTOUR* c : bands.narrower)
        if (std::find(unreached.begin(), unreached.end(), c) == unreached.end()) ++g_narrow;
    // Grooves the tool's width or a hair wider in those regions are cut by
    // passes along their middles; a region is counted where something the
    // tool could reach stays uncut.
    std::vector<GroovePasses> grooves;
    if (!unreached.empty()) {
        EHEAD kept;
        ehead_init(&kept);
        if (ok) {
            // Only the offsets near the regions asked, by their boxes
            // turned into the hatch frame.
            std::vector<EBOX> near;
            for (const CONTOUR* r : unreached) {
                EBOX b;
                for (DPT p : {DPT{r->min_x, r->min_y}, DPT{r->max_x, r->min_y}, DPT{r->min_x, r->max_y},
                              DPT{r->max_x, r->max_y}}) {
                    DPT q;
                    xform_apply_pt(p, &turn, &q);
                    b.add(q);
                }
                near.push_back(b);
            }
            copy_outlines(&tree, &back, near, &kept);
        }
        for (size_t k = 0; k < unreached.size(); ++k) {
            CONTOUR* r = unreached[k];
            // A region the reach keeps nothing of, shown to hold room
            // beyond it (before the passes use its outlines up), was
            // given up, not too narrow: said with what the passes leave.
            DPT at;
            const double beyond = k < wholly_unreached ? area_beyond_reach(r, d, &at) : 0;
            grooves.push_back(groove_passes(r, kept, drawn_tips, d, dia));
            if (k >= by_walls && grooves.back().chains.empty()) {
                grooves.pop_back();
                continue;
            }
            if (grooves.back().left)
                ++g_narrow;
            else if (beyond > 0)
                g_given_up.add(beyond, at);
        }
        ehead_free(&kept);
    }
    const bool any_pass = std::any_of(grooves.begin(), grooves.end(), [](const GroovePasses& g) { return !g.chains.empty(); });
    if (!ok || tree.no == 0) {
        if (any_pass) {
            free_chead(&tree);
            for (const GroovePasses& g : grooves) cut_groove_passes(g, dc);
            return ZIGPOCKET_OK;
        }
        if (g_narrow > 0) {
            char text[200];
            format_str_id(text, sizeof text, STR_NARROW_UNCUT, g_narrow);
            warn_text(text);
        }
        if (g_given_up.count > 0 || g_narrow > 0) {
            // Nothing cut: what the tool reaches of them is left.
            if (g_gauge)
                say_pocket_leftover(g_gauge->measure(path_guard_anchor(), cut_pos), g_given_up, PathGuardReport{});
            else
                say_given_up(g_given_up);
        } else if (ok || !any) {
            report_island_status(ISLAND_NO_SHAPES);
        }
        free_chead(&tree);
        return ZIGPOCKET_FAILED;
    }
    const double s = roughing_stepover();
    int res = ZIGPOCKET_OK;
    for (CONTOUR* c = tree.first; c && res == ZIGPOCKET_OK; c = c->next) {
        double y_max = c->max_y;
        if (c->source && c->source->type == ET_CIRCLE)
            y_max = as_circle(c->source)->cp.y + as_circle(c->source)->rad;
        const int r = zigzag_core_fn(c, y_max, s, &back, dc);
        if (r == ZIG_INTERRUPTED) res = ZIGPOCKET_INTERRUPTED;
        else if (r == ZIG_NO_LOWEST) res = ZIGPOCKET_NO_START;
        else if (r != ZIG_OK) res = ZIGPOCKET_FAILED;
        if (res != ZIGPOCKET_OK) break;
        CHEAD one;
        CONTOUR* nx = c->next;
        CONTOUR* pv = c->prev;
        c->next = c->prev = nullptr;
        chead_single(&one, c);
        res = cut_outlines(&one, &back, dc);
        c->next = nx;
        c->prev = pv;
        add_rapid_z(z_rapid);
    }
    free_chead(&tree);
    if (res == ZIGPOCKET_OK)
        for (const GroovePasses& g : grooves) cut_groove_passes(g, dc);
    return res;
}

int finishing(CHEAD* region, Dc* dc) {
    const int n = pocket_finish_passes;
    if (n <= 0) return ZIGPOCKET_OK;
    add_modal_real(CT_SPINDLE, cfg_finish_speed);
    mark_modal_pending(CT_SPINDLE);
    add_modal_int(CT_TOOL, cfg_finish_tool_no);
    mark_modal_pending(CT_TOOL);
    add_modal_real(CT_FEED, cfg_feedrate_finish);
    mark_modal_pending(CT_FEED);
    add_modal_real(CT_PLUNGE_FEED, cfg_z_feedrate_finish);
    mark_modal_pending(CT_PLUNGE_FEED);
    const double step = pocket_finish_allowance / n;
    const double rf = tool_radius(cfg_finish_tool_no);
    XFORM id;
    xform_identity(&id);
    for (int j = 1; j <= n; ++j) {
        // The last pass runs at exactly the finishing tool's radius.
        const double e = j == n ? rf : rf + pocket_finish_allowance - j * step;
        CHEAD tree;
        if (!offset_region(region, e, &tree)) return ZIGPOCKET_FAILED;
        const int res = cut_outlines(&tree, &id, dc);
        free_chead(&tree);
        if (res != ZIGPOCKET_OK) return res;
    }
    return ZIGPOCKET_OK;
}

}  // namespace

double zigzag_hatch_turn(double a) { return a >= kTurnFrom ? kPi - a : -a; }

int build_zigzag_pocket(EHEAD* list, Dc* dc) {
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    cut_z = z_cut_depth;
    prompt(STR_WORKING);
    zigzag_report = ZigzagReport{};
    g_narrow = 0;
    g_given_up = GivenUp{};
    zigzag_guard_moves = 0;
    // A stepover the dialog would refuse, come by another road (a value
    // left by another command, a caller of its own), is refused alike
    // rather than cut with strips left between the rows.
    if (leaves_strips_between_rows(roughing_stepover(), cur_tool)) {
        error_id(STR_STEP_WIDER_THAN_TOOL);
        checkpoint_cut_list(0, dc);
        cut_z = z_cut_depth;
        return ZIGPOCKET_FAILED;
    }
    CHEAD region;
    IslandStatus st = ISLAND_OK;
    int res = ZIGPOCKET_OK;
    PathGuardReport guard;
    Leftover left;
    // The drawn outlines' curves are made arcs once for every offset of
    // the run, the first time as the island tree reads them; curves the
    // tree's weld reads again as they stand are fitted once.
    // The shapes and contours of the offsets come from slabs, the blocks
    // the run frees made again for the records that follow.
    RecordBulkScope records(RecordBulkScope::kReuseFreed);
    std::optional<CurveReuse> reuse(std::in_place);
    reuse->adopt(true);
    CurveArcMemo memo;
    // Letters it cannot read as outlines are not cut through as if absent.
    const int built = build_island_tree(list, &region, 1, 0, &st);
    if (built <= 0 || st == ISLAND_TEXT_UNREAD) {
        if (built > 0) free_contour_tree(&region);
        reuse.reset();
        report_island_status(st == ISLAND_OK ? ISLAND_NO_SHAPES : st);
        res = ZIGPOCKET_FAILED;
    } else {
        reuse->adopt(false);
        register_curved_sources(&region, &*reuse);
        // Every move is held against the walls before the path is kept:
        // the roughing's with the tool's radius, the finishing passes'
        // with the finishing tool's.
        CUTNODE* after = path_guard_anchor();
        DPT3 from = cut_pos;
        CUTNODE* const run_after = after;
        const DPT3 run_from = from;
        const double radius = tool_radius(cur_tool);
        PathGuard rough_guard(&region, radius, 2 * radius);
        const LeftoverGauge gauge(rough_guard, radius);
        g_gauge = &gauge;
        res = roughing(&region, dc);
        if (res == ZIGPOCKET_OK) {
            rough_guard.check(after, from, dc);
            guard = rough_guard.report();
            after = path_guard_anchor();
            from = cut_pos;
            res = finishing(&region, dc);
        }
        if (res == ZIGPOCKET_OK && pocket_finish_passes > 0) {
            const double rf = tool_radius(cfg_finish_tool_no);
            PathGuard finish_guard(&region, rf, 2 * rf);
            finish_guard.check(after, from, dc);
            const PathGuardReport& f = finish_guard.report();
            if (guard.moves == 0) guard.at = f.at;
            guard.moves += f.moves;
            guard.length += f.length;
            guard.area += f.area;
            guard.along.insert(guard.along.end(), f.along.begin(), f.along.end());
        }
        if (res == ZIGPOCKET_OK) left = gauge.measure(run_after, run_from, &guard.along);
        g_gauge = nullptr;
        reuse.reset();
        free_chead(&region);
    }
    if (res != ZIGPOCKET_OK) {
        checkpoint_cut_list(0, dc);
        if (res == ZIGPOCKET_NO_START) error_id(STR_NO_START);
        else if (res == ZIGPOCKET_INTERRUPTED) error_id(STR_USER_BREAK);
    } else {
        add_rapid_z(z_rapid);
        if (g_narrow > 0) {
            char text[200];
            format_str_id(text, sizeof text, STR_NARROW_UNCUT, g_narrow);
            warn_text(text);
        }
        say_pocket_leftover(left, g_given_up, guard);
    }
    zigzag_guard_moves = guard.moves;
    cut_z = z_cut_depth;
    return res;
}

// --- dialog 281 -------------------------------------------------------------

ZigzagDialogValues zigzag_dialog_values() {
    ZigzagDialogValues v;
    static_cast<CutValues&>(v) = cut_values_now();
    v.stepover = tool_radius(cur_tool);
    v.angle_deg = pocket_angle * 57.29577951308232;
    v.finish_tool = cfg_finish_tool_no;
    v.finish_passes = pocket_finish_passes;
    v.finish_allowance = pocket_finish_allowance;
    v.finish_feed = cfg_feedrate_finish;
    v.finish_plunge_feed = cfg_z_feedrate_finish;
    v.finish_spindle = cfg_finish_speed;
    return v;
}

int zigzag_dialog_check(const ZigzagDialogValues& v, int* control) {
    if (const int msg = cut_values_check(v, control)) return msg;
    if (leaves_strips_between_rows(v.stepover, v.tool)) {
        if (control) *control = kStepoverControl;
        return STR_STEP_WIDER_THAN_TOOL;
    }
    return 0;
}

void zigzag_dialog_apply(const ZigzagDialogValues& v) {
    cut_values_apply(v);
    pocket_angle = v.angle_deg * 0.017453292519943295;
    pocket_stepover = v.stepover;
    pocket_finish_allowance = v.finish_allowance;
    pocket_finish_passes = v.finish_passes;
    cfg_finish_tool_no = v.finish_tool;
    cfg_feedrate_finish = v.finish_feed;
    cfg_z_feedrate_finish = v.finish_plunge_feed;
    cfg_finish_speed = v.finish_spindle;
}

int zigzag_pocket_dialog() {
    return run_checked_dialog(zigzag_dialog_runner, zigzag_dialog_values(), &zigzag_dialog_check, &zigzag_dialog_apply);
}
