#include "commands/join.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/cmdconv.h"
#include "commands/copy.h"
#include "commands/editsel.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/entity_view_ops.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"

int join_digits = 4;
double join_tol = 1e-4;

namespace {

constexpr int JOIN_PICK_MASK = 16743;
constexpr int STR_SUMMARY = 2501;
constexpr int STR_DIRECTION = 2502;
constexpr int STR_START_SHAPE = 2503;
constexpr int STR_SELECT_ONE = 2504;
constexpr int STR_DIGITS = 2505;
constexpr int STR_PATHS = 2506;
constexpr int STR_CLOSED = 2507;
constexpr int STR_JOINED = 2508;
constexpr int STR_NOTHING = 2509;
constexpr int STR_SELECT_MANY = 2510;

enum JoinStep { JOIN_SELECT = 0, JOIN_CHOOSE = 1, JOIN_DIGITS = 2, JOIN_START = 3, JOIN_DIRECTION = 4 };

// The menu of the variants, whose items also title the command.
constexpr int MENU_JOIN_MODES = 357;

// The search variant's chain, the end being extended and the candidates
// offered to the operator.
PNODE chain;
bool chain_at_end = true;
std::vector<JoinCandidate> offered;
// The manual variant's selection and the start entity whose ends are marked.
std::vector<ENODE*> manual_sel;
ENODE* manual_start = nullptr;

void reset_join() {
    join_digits = 4;
    join_tol = 1e-4;
    pline_free_segs(&chain);
    pline_init(&chain);
    offered.clear();
    manual_sel.clear();
    manual_start = nullptr;
}
const bool registered_ = register_reset(&reset_join);

bool joinable_type(int t) {
    return t == ET_LINE || t == ET_ARC_CW || t == ET_ARC_CCW || t == ET_BEZIER3 || t == ET_BEZIER4 || t == ET_PLINE;
}

// A shape the chain may take: unselected, of a joinable type, and on a
// layer picks may take (a chain stops at a locked, point-only or hidden
// shape as a pick would).
bool usable(const ENODE* e) {
    return (e->flags & EF_SEL_MASK) == 0 && joinable_type(e->type) && entity_takes_picks(e);
}

DPT ent_start(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->sp : as_seg(e)->sp; }
DPT ent_end(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->ep : as_seg(e)->ep; }

bool meets(DPT a, DPT b) { return std::fabs(a.x - b.x) < join_tol && std::fabs(a.y - b.y) < join_tol; }

bool chain_closed(const PNODE* c) { return c->segs.no > 0 && meets(c->sp, c->ep); }

// Makes a chain whose ends meet exactly closed: its last segment ends at its
// start.
void close_chain(PNODE* c) {
    if (!chain_closed(c) || !c->segs.last) return;
    ENODE* last = c->segs.last;
    if (last->type != ET_PLINE) as_seg(last)->ep = c->sp;
    c->ep = c->sp;
    pline_update_closed(c);
}

DPT neg(DPT d) { return DPT{-d.x, -d.y}; }

double abs_turn(DPT a, DPT b) {
    double t = std::fabs(vec_turn_angle(a, b));
    if (t > M_PI) t = 2.0 * M_PI - t;
    return t;
}

// Adds every entity of the drawing the search may use to a pool.
std::vector<ENODE*> drawing_pool() {
    std::vector<ENODE*> v;
    for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e);
    return v;
}

// Starts chain c at entity e, taken forwards, or backwards from its end.
int start_chain(PNODE* c, ENODE* e, bool reversed = false) {
    pline_free_segs(c);
    pline_init(c);
    c->sp = c->ep = reversed ? ent_end(e) : ent_start(e);
    return join_to_pnode(c, e, reversed ? JOIN_APPEND_REVERSED : JOIN_APPEND);
}

// The end points of a pool of entities by square cells twice the join
// tolerance wide: the points that can meet a point lie in the two or three
// cells each way that its tolerance box touches (the box grown a little,
// so that rounding never hides a neighbour).  The cells are kept sorted by
// column and row, so the cells of one column that a box touches are one
// run found by one binary search, and the lookups of a chain, which walks
// from a point to a nearby one, read memory the last lookup brought in.
// The positions found are returned ascending, so that the candidates come
// in pool order exactly as a scan finds them.
class EndIndex {
public:
    // False when the tolerance or the coordinates leave no usable cells
    // (the caller then scans).
    bool build(const std::vector<ENODE*>& pool, double tol) {
        ok_ = false;
        keys_.clear();
        positions_.clear();
        if (!(tol > 0.0) || pool.size() >= UINT32_MAX / 2) return false;
        size_ = 2.0 * tol;
        pad_ = tol * (1.0 + 1e-6);
        struct Point {
            Key k;
            uint32_t pos;
        };
        std::vector<Point> pts;
        pts.reserve(pool.size() * 2);
        for (size_t i = 0; i < pool.size(); ++i) {
            const ENODE* e = pool[i];
            if (!joinable_type(e->type)) continue;
            for (DPT p : {ent_start(e), ent_end(e)}) {
                Key k;
                if (!cell(p.x, &k.cx) || !cell(p.y, &k.cy)) return false;
                pts.push_back({k, static_cast<uint32_t>(i)});
            }
        }
        std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) {
            if (a.k < b.k || b.k < a.k) return a.k < b.k;
            return a.pos < b.pos;
        });
        keys_.reserve(pts.size());
        positions_.reserve(pts.size());
        for (const Point& q : pts) {
            keys_.push_back(q.k);
            positions_.push_back(q.pos);
        }
        ok_ = true;
        return true;
    }
    bool ok() const { return ok_; }
    // Pool positions with an end point in the cells p's tolerance box
    // touches, ascending, each once.  False when p has no cell.
    bool near(DPT p, std::vector<uint32_t>* out) const {
        out->clear();
        Key lo, hi;
        if (!cell(p.x - pad_, &lo.cx) || !cell(p.x + pad_, &hi.cx) || !cell(p.y - pad_, &lo.cy) ||
            !cell(p.y + pad_, &hi.cy))
            return false;
        for (int64_t x = lo.cx; x <= hi.cx; ++x) {
            const Key from{x, lo.cy};
            size_t i = static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), from) - keys_.begin());
            for (; i < keys_.size() && keys_[i].cx == x && keys_[i].cy <= hi.cy; ++i) out->push_back(positions_[i]);
        }
        std::sort(out->begin(), out->end());
        out->erase(std::unique(out->begin(), out->end()), out->end());
        return true;
    }

private:
    struct Key {
        int64_t cx = 0, cy = 0;
        bool operator<(const Key& o) const { return cx != o.cx ? cx < o.cx : cy < o.cy; }
    };
    bool cell(double v, int64_t* c) const {
        const double f = std::floor(v / size_);
        // Far from every representable cell: no index.
        if (!(std::fabs(f) < 4e18)) return false;
        *c = static_cast<int64_t>(f);
        return true;
    }
    std::vector<Key> keys_;
    std::vector<uint32_t> positions_;
    double size_ = 1.0, pad_ = 0.5;
    bool ok_ = false;
};

// The candidates at the end (at_end) or the start of chain c among pool, the
// pool read through index when it has one.
std::vector<JoinCandidate> candidates(const PNODE* c, const std::vector<ENODE*>& pool, const EndIndex* index,
                                      bool at_end) {
    std::vector<JoinCandidate> found;
    if (!c) return found;
    const DPT p = at_end ? c->ep : c->sp;
    auto consider = [&](ENODE* e) {
        if (!usable(e)) return true;
        int mode = -1;
        if (at_end)
            mode = meets(ent_start(e), p) ? JOIN_APPEND : meets(ent_end(e), p) ? JOIN_APPEND_REVERSED : -1;
        else
            mode = meets(ent_end(e), p) ? JOIN_PREPEND : meets(ent_start(e), p) ? JOIN_PREPEND_REVERSED : -1;
        if (mode < 0) return true;
        found.push_back({mode, e});
        return static_cast<int>(found.size()) < JOIN_MAX_CANDIDATES;
    };
    thread_local std::vector<uint32_t> near;
    if (index && index->ok() && index->near(p, &near)) {
        for (uint32_t i : near)
            if (!consider(pool[i])) break;
    } else {
        for (ENODE* e : pool)
            if (!consider(e)) break;
    }
    const ENODE* edge = at_end ? c->segs.last : c->segs.first;
    if (found.size() == 1) {
        if (edge && compare_entity_geometry(found[0].e, edge) != 0) found.clear();
        return found;
    }
    if (found.size() > 1) {
        std::vector<JoinCandidate> kept;
        for (const JoinCandidate& k : found) {
            const int t = k.e->type;
            if ((t == ET_LINE || t == ET_ARC_CW || t == ET_ARC_CCW) && meets(ent_start(k.e), p) && meets(ent_end(k.e), p)) {
                k.e->flags = (k.e->flags & ~EF_SEL_MASK) | EF_SELECTED;
                continue;
            }
            bool dup = false;
            for (const JoinCandidate& o : kept)
                if (compare_entity_geometry(o.e, k.e) != 0) dup = true;
            if (!dup) kept.push_back(k);
        }
        found.swap(kept);
    }
    return found;
}

// Extends chain c through pool at its end and then at its start, taking the
// straightest candidate at each branch, until it closes or nothing more
// joins.
void grow_chain(PNODE* c, const std::vector<ENODE*>& pool, const EndIndex* index) {
    bool at_end = true;
    while (!chain_closed(c)) {
        std::vector<JoinCandidate> k = candidates(c, pool, index, at_end);
        if (k.empty()) {
            if (!at_end) break;
            at_end = false;
            continue;
        }
        const int i = k.size() == 1 ? 0 : choose_join_candidate(c, k, at_end);
        if (join_to_pnode(c, k[static_cast<size_t>(i)].e, k[static_cast<size_t>(i)].mode) != 1) break;
    }
}

// Makes every segment of a chain start where the one before it ends: an
// entity taken on across a gap within the tolerance kept its own start.
void settle_chain_starts(PNODE* c) {
    DPT at = c->sp;
    ENODE* s = c->segs.first;
    for (int i = 0; s && i < c->segs.no; ++i, s = s->next) {
        if (s->type != ET_LINE && s->type != ET_ARC_CW && s->type != ET_ARC_CCW && s->type != ET_BEZIER3 &&
            s->type != ET_BEZIER4)
            continue;
        as_seg(s)->sp = at;
        at = as_seg(s)->ep;
    }
}

// Moves the finished chain work into a new polyline of out when it has at
// least min_segs segments; else frees it.  1 when a polyline was made.
int take_chain(PNODE* work, int min_segs, EHEAD* out) {
    PNODE* n = work->segs.no >= min_segs ? new_pline(out, work->sp, work->ep) : nullptr;
    if (!n) {
        pline_free_segs(work);
        return 0;
    }
    settle_chain_starts(work);
    close_chain(work);
    ent_assign(n, work);  // n takes over the segments
    measure_entity(n);
    return 1;
}

}  // namespace

int set_join_digits(int digits) {
    if (digits < 0) return 0;
    join_digits = digits;
    join_tol = std::pow(10.0, -digits);
    return 1;
}

std::vector<JoinCandidate> find_join_candidates(const PNODE* c, const std::vector<ENODE*>& pool, bool at_end) {
    return candidates(c, pool, nullptr, at_end);
}

int choose_join_candidate(const PNODE* c, const std::vector<JoinCandidate>& cands, bool at_end) {
    if (cands.empty() || !c) return -1;
    DPT dir{}, pt{};
    // The direction of travel away from the end being extended.
    end_tangent(c, at_end ? 2 : 1, &dir, &pt);
    if (!at_end) dir = neg(dir);
    std::vector<double> turns;
    for (const JoinCandidate& k : cands) {
        DPT d{}, q{};
        switch (k.mode) {
        case JOIN_APPEND: end_tangent(k.e, 1, &d, &q); break;
        case JOIN_APPEND_REVERSED: end_tangent(k.e, 2, &d, &q); d = neg(d); break;
        case JOIN_PREPEND: end_tangent(k.e, 2, &d, &q); d = neg(d); break;
        default: end_tangent(k.e, 1, &d, &q); break;
        }
        turns.push_back(abs_turn(dir, d));
    }
    for (double limit : {0.05235987755982988, M_PI / 6.0, M_PI / 2.0, 3.0892327760299634})
        for (size_t i = 0; i < turns.size(); ++i)
            if (turns[i] <= limit) return static_cast<int>(i);
    return 0;
}

int join_selection_auto(const std::vector<ENODE*>& sel, EHEAD* out, bool use_index) {
    if (!out) return 0;
    EndIndex index;
    if (use_index) index.build(sel, join_tol);
    int made = 0;
    for (ENODE* e : sel) {
        if (!usable(e)) continue;
        PNODE work;
        pline_init(&work);
        work.sp = work.ep = ent_start(e);
        if (join_to_pnode(&work, e, JOIN_APPEND) != 1) continue;
        grow_chain(&work, sel, &index);
        if (take_chain(&work, 2, out)) {
            ++made;
        } else {
            // The start entity could not be extended: it stays apart.
            e->flags &= ~EF_SEL_MASK;
        }
    }
    return made;
}

int join_from_start(const std::vector<ENODE*>& sel, ENODE* start, bool reversed, EHEAD* out) {
    if (!out || !start || !usable(start)) return 0;
    EndIndex index;
    index.build(sel, join_tol);
    PNODE work;
    pline_init(&work);
    if (start_chain(&work, start, reversed) != 1) {
        pline_free_segs(&work);
        return 0;
    }
    grow_chain(&work, sel, &index);
    return take_chain(&work, 1, out);
}

ENODE* pick_in_sellist(DPT p, const std::vector<ENODE*>& sel) {
    const double tol = marker_size;
    double best = 1e10;
    ENODE* found = nullptr;
    auto test = [&](const ENODE* part, DPT start, ENODE* owner) {
        if (!entity_view_ops(part->type).pick || !entity_view_ops(part->type).pick(p, part, start, nullptr, 0, 0, 1.0, tol))
            return;
        if (hit_work.dist < best) {
            best = hit_work.dist;
            found = owner;
        }
    };
    for (ENODE* e : sel) {
        if (!e) continue;
        if (e->type == ET_PLINE) {
            for (ENODE* s = as_pline(e)->segs.first; s; s = s->next)
                if (joinable_type(s->type) && s->type != ET_PLINE) test(s, as_seg(s)->sp, e);
        } else if (joinable_type(e->type)) {
            test(e, ent_start(e), e);
        }
    }
    return found;
}

namespace {

// Replaces the used (state 1) entities of the drawing by the polylines of
// made in one undo step and draws them.
void commit(EHEAD* made, Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    stamp_ehead_record(made);
    undo_delete_selected(&draw_list);
    undo_step_set_flag();
    for (ENODE* e = made->first; e; e = e->next) {
        clear_state_bits(e);
        if (d) sel_draw_entity(e, DRAW_MODE_NORMAL, d);
    }
    ehead_splice(&draw_list, made);
    sel_set_clear();
}

std::vector<ENODE*> selected_entities() {
    std::vector<ENODE*> sel;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if ((e->flags & EF_SEL_MASK) == 1) sel.push_back(e);
    return sel;
}

// Joins the selection, automatically or (start given) in one chain from
// start, replaces the joined entities by the polylines made and ends with
// the summary on the prompt line.
void join_and_finish(const std::vector<ENODE*>& sel, ENODE* start, bool reversed, Dc* dc) {
    if (dc) draw_selected(&draw_list, DRAW_MODE_NORMAL, dc);
    for (ENODE* e : sel) e->flags &= ~EF_SEL_MASK;
    EHEAD made;
    ehead_init(&made);
    const int lines = start ? join_from_start(sel, start, reversed, &made) : join_selection_auto(sel, &made);
    int used = 0;
    for (ENODE* e : sel)
        if ((e->flags & EF_SEL_MASK) == 1) ++used;
    char buf[260];
    format_str_id4(buf, sizeof buf, STR_SUMMARY, static_cast<int>(sel.size()), used, lines, 0);
    if (made.no > 0) commit(&made, dc);
    unselect_all(&draw_list);
    ehead_free(&made);
    manual_sel.clear();
    manual_start = nullptr;
    end_command_ex(0, dc);
    prompt(buf);
    if (lines == 0) beep_error();
}

void run_auto(Dc* dc) {
    const std::vector<ENODE*> sel = selected_entities();
    if (sel.empty()) {
        end_command(dc);
        return;
    }
    join_and_finish(sel, nullptr, false, dc);
}

// The squares on the ends of the manual variant's start entity, in
// exclusive-or: drawing them twice takes them off.
void draw_end_marks(Dc* dc) {
    if (!dc || !manual_start) return;
    draw_square_color(ent_start(manual_start), drag_image_flags(), marker_size, dc);
    draw_square_color(ent_end(manual_start), drag_image_flags(), marker_size, dc);
}

void manual_begin(Dc* dc) {
    manual_sel = selected_entities();
    manual_start = nullptr;
    if (manual_sel.empty()) {
        end_command(dc);
        return;
    }
    prompt(STR_START_SHAPE);
    cmd_step = JOIN_START;
    input_point(CMD_START, dc);
}

void manual_pick_start(Dc* dc) {
    ENODE* e = pick_in_sellist(input_pt, manual_sel);
    if (!e) {
        beep_error();
        input_point(CMD_START, dc);
        return;
    }
    manual_start = e;
    draw_end_marks(dc);
    prompt(STR_DIRECTION);
    cmd_step = JOIN_DIRECTION;
    input_point(CMD_START, dc);
}

void manual_pick_direction(Dc* dc) {
    const DPT p = input_pt;
    const bool forward = pt_dist(p, ent_end(manual_start)) <= marker_size;
    const bool backward = !forward && pt_dist(p, ent_start(manual_start)) <= marker_size;
    if (!forward && !backward) {
        beep_error();
        input_point(CMD_START, dc);
        return;
    }
    draw_end_marks(dc);
    join_and_finish(manual_sel, manual_start, backward, dc);
}

void restart(Dc* dc) {
    cmd_step = JOIN_SELECT;
    cmd_join_pline(CMD_START, dc);
}

// Finishes the search variant's chain.
void search_finish(Dc* dc) {
    offered.clear();
    if (join_count > 1 && chain.segs.no > 1) {
        settle_chain_starts(&chain);
        close_chain(&chain);
        EHEAD made;
        ehead_init(&made);
        PNODE* n = new_pline(&made, chain.sp, chain.ep);
        if (n) {
            ent_assign(n, &chain);  // n takes over the segments
            measure_entity(n);
            pline_init(&chain);
            commit(&made, dc);
        }
        ehead_free(&made);
        pline_free_segs(&chain);
        pline_init(&chain);
        const int count = join_count;
        end_command_ex(0, dc);
        prompt_fmt(STR_JOINED, count);
        return;
    }
    pline_free_segs(&chain);
    pline_init(&chain);
    unselect_all(&draw_list);
    if (join_count > 1) {
        end_command(dc);
        return;
    }
    end_command_ex(0, dc);
    prompt(STR_NOTHING);
}

// Follows the chain through the drawing until it is finished or branches.
void search_steps(Dc* dc) {
    const std::vector<ENODE*> pool = drawing_pool();
    for (;;) {
        if (chain_closed(&chain)) break;
        std::vector<JoinCandidate> c = find_join_candidates(&chain, pool, chain_at_end);
        if (c.empty()) {
            if (!chain_at_end) break;
            chain_at_end = false;
            continue;
        }
        if (c.size() > 1) {
            offered = c;
            beep_error();
            set_select_prompt_fmt(STR_PATHS, static_cast<int>(c.size()));
            cmd_step = JOIN_CHOOSE;
            select_input(CMD_SELECT, dc);
            return;
        }
        if (join_to_pnode(&chain, c[0].e, c[0].mode) != 1) break;
        if (dc) sel_draw_entity(c[0].e, highlight_mode(), dc);
    }
    search_finish(dc);
}

ENODE* first_pick() {
    ENODE* e = pick_hit.ent;
    sel_clear(&pick_list);
    clear_pick_marks(&draw_list);
    return e;
}

void search_pick(Dc* dc) {
    ENODE* e = first_pick();
    if (!e || !usable(e)) {
        reprompt_beep();
        select_input(CMD_SELECT, dc);
        return;
    }
    if (e->type == ET_PLINE && (e->flags & EF_CLOSED)) {
        end_command_ex(0, dc);
        prompt(STR_CLOSED);
        return;
    }
    if (dc) sel_draw_entity(e, highlight_mode(), dc);
    chain_at_end = true;
    start_chain(&chain, e);
    search_steps(dc);
}

void choose_pick(Dc* dc) {
    ENODE* e = first_pick();
    for (const JoinCandidate& k : offered) {
        if (k.e != e) continue;
        const JoinCandidate take = k;
        offered.clear();
        if (join_to_pnode(&chain, take.e, take.mode) == 1 && dc) sel_draw_entity(take.e, highlight_mode(), dc);
        cmd_step = JOIN_SELECT;
        search_steps(dc);
        return;
    }
    reprompt_beep();
    select_input(CMD_SELECT, dc);
}

void end_join(Dc* dc) {
    if (cmd_step == JOIN_DIRECTION) draw_end_marks(dc);
    manual_sel.clear();
    manual_start = nullptr;
    offered.clear();
    pline_free_segs(&chain);
    pline_init(&chain);
    unselect_all(&draw_list);
    end_command(dc);
}

}  // namespace

int cmd_join_pline(int event, Dc* dc) {
    const bool search = join_mode == ID_PEDIT_CHAIN_ONE;
    switch (event) {
    case CMD_START:
        reset_cmd_state(search ? 0 : 1);
        set_cmd_name_menu(MENU_JOIN_MODES, join_mode, 0);
        pick_type_mask = JOIN_PICK_MASK;
        set_select_prompt_fmt(search ? STR_SELECT_ONE : STR_SELECT_MANY, join_digits);
        chain_at_end = true;
        join_count = 0;
        offered.clear();
        manual_sel.clear();
        manual_start = nullptr;
        select_input(CMD_SELECT, dc);
        return 0;
    case CMD_HELP:
        // The variants' menu; a choice comes back as the event 33311.
        return cmd_step == JOIN_SELECT ? popup_cmd_menu(MENU_JOIN_MODES) : 0;
    case ID_PEDIT_JOIN:
        if (last_cmd >= ID_PEDIT_CHAIN_ONE && last_cmd <= ID_PEDIT_CHAIN_MANUAL) {
            if (last_cmd == ID_PEDIT_CHAIN_ONE && !search) {
                sel_draw_unselect(&pick_list, DRAW_MODE_NORMAL, dc);
                sel_clear(&pick_list);
                unselect_all(&draw_list);
            }
            join_mode = last_cmd;
        }
        last_cmd = cur_cmd;
        restart(dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == JOIN_CHOOSE)
            choose_pick(dc);
        else if (cmd_step == JOIN_SELECT && search)
            search_pick(dc);
        else if (cmd_step == JOIN_SELECT)
            apply_picks_hl(&draw_list, dc);
        else if (cmd_step == JOIN_START)
            manual_pick_start(dc);
        else if (cmd_step == JOIN_DIRECTION)
            manual_pick_direction(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == JOIN_DIGITS) {
            int n = 0;
            if (typed_text[0] == '\0') {
                restart(dc);
            } else if (parse_count(typed_text, &n) && set_join_digits(n)) {
                restart(dc);
            } else {
                reprompt_beep();
            }
            return 0;
        }
        if (cmd_step == JOIN_SELECT && event == CMD_ENTER && peek_upper(typed_text) == 'D') {
            input_state = INPUT_NONE;
            prompt_int_default(STR_DIGITS, join_digits);
            cmd_step = JOIN_DIGITS;
            return 0;
        }
        if (cmd_step == JOIN_SELECT && typed_text[0] != '\0') {
            reprompt_beep();
            select_input(CMD_SELECT, dc);
            return 0;
        }
        if (cmd_step == JOIN_START || cmd_step == JOIN_DIRECTION) {
            beep_error();
            input_point(CMD_START, dc);
            return 0;
        }
        if (cmd_step == JOIN_SELECT && join_mode == ID_PEDIT_CHAIN_MANUAL) {
            manual_begin(dc);
            return 0;
        }
        if (cmd_step == JOIN_SELECT && !search) {
            run_auto(dc);
            return 0;
        }
        reprompt_beep();
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_join(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == JOIN_DIRECTION) draw_end_marks(dc);
        if (cmd_step == JOIN_START || cmd_step == JOIN_DIRECTION)
            input_point(event, dc);
        else
            select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == JOIN_CHOOSE && dc)
            for (const JoinCandidate& k : offered) sel_draw_entity(k.e, highlight_mode(), dc);
        if (cmd_step == JOIN_DIRECTION) draw_end_marks(dc);
        if (cmd_step == JOIN_START || cmd_step == JOIN_DIRECTION)
            input_point(event, dc);
        else
            select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}
