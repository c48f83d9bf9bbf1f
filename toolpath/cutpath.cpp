#include "toolpath/cutpath.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "core/geom.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/tooltable.h"

DPT3 cut_pos;
int cut_at_origin;
int cut_mode_bits;
uint32_t cut_pending;
int cur_tool = 1;
double cfg_tool_dia = 1.0;
double cfg_tool_dia_comp = 1.0;
int cfg_finish_tool_no = 1;
int cut_spindle = kDefaultSpindle;
double cut_feed = kDefaultFeed;
double cut_plunge_feed = kDefaultPlungeFeed;
double z_rapid = 10.0;
double z_cut_depth = -1.0;
double z_rapid_plunge = 3.0;
double z_work_plane = 0.0;
DPT3 prog_origin = {0.0, 0.0, 10.0};
double cut_z;
int cut_comp_dir;
int cfg_comp_dir;

namespace {

// The one checkpoint slot.  The records that ended the list at the save
// after its last motion or origin record are kept by value: a tool change
// flushed after the save deletes them, so the slot never points at them.
struct CutCheckpoint {
    bool held = false;
    DPT3 pos{};
    int at_origin = 0;
    int tool = 0;
    double tool_dia = 0, tool_dia_comp = 0, spindle = 0, feed = 0, plunge_feed = 0;
    uint32_t pending = 0;
    CUTNODE* anchor = nullptr;     // last motion or origin record at the save (never freed by a flush)
    std::vector<CUTNODE> modals;   // the trailing modal records after it, in order
};
CutCheckpoint g_checkpoint;
CutDrawHooks g_draw_hooks;

void reset_cut_globals() {
    g_checkpoint = CutCheckpoint{};
    free_cut_list(&cut_list);
    cut_pos = {};
    cut_at_origin = 0;
    cut_mode_bits = 0;
    cut_pending = 0;
    cur_tool = 1;
    cfg_tool_dia = 1.0;
    cfg_tool_dia_comp = 1.0;
    cfg_finish_tool_no = 1;
    cut_spindle = kDefaultSpindle;
    cut_feed = kDefaultFeed;
    cut_plunge_feed = kDefaultPlungeFeed;
    z_rapid = 10.0;
    z_cut_depth = -1.0;
    z_rapid_plunge = 3.0;
    z_work_plane = 0.0;
    prog_origin = {0.0, 0.0, 10.0};
    cut_z = 0.0;
    cut_comp_dir = 0;
    cfg_comp_dir = 0;
}
const bool registered_ = register_reset(&reset_cut_globals);

// The pending bit of a real modal record, 0 for other kinds.
uint32_t pending_bit_of(uint32_t kind) {
    switch (kind) {
    case CT_SPINDLE: return CUT_PEND_SPINDLE;
    case CT_FEED: return CUT_PEND_FEED;
    case CT_PLUNGE_FEED: return CUT_PEND_PLUNGE;
    case CT_TOOL_DIA: return CUT_PEND_TOOL_DIA;
    case CT_COMP_DIA: return CUT_PEND_COMP_DIA;
    case CT_Z_RAPID: return CUT_PEND_Z_RAPID;
    case CT_Z_CUT: return CUT_PEND_Z_CUT;
    case CT_Z_RAPID_PLUNGE: return CUT_PEND_Z_RAPID_PLUNGE;
    case CT_Z_REFERENCE: return CUT_PEND_Z_REFERENCE;
    default: return 0;
    }
}

// The current value of a real modal record.
double current_modal_value(uint32_t kind) {
    switch (kind) {
    case CT_SPINDLE: return cut_spindle;
    case CT_FEED: return cut_feed;
    case CT_PLUNGE_FEED: return cut_plunge_feed;
    case CT_TOOL_DIA: return cfg_tool_dia;
    case CT_COMP_DIA: return cfg_tool_dia_comp;
    case CT_Z_RAPID: return z_rapid;
    case CT_Z_CUT: return z_cut_depth;
    case CT_Z_RAPID_PLUNGE: return z_rapid_plunge;
    case CT_Z_REFERENCE: return z_work_plane;
    default: return 0.0;
    }
}

}  // namespace

// --- modal records ---------------------------------------------------------

// The run of modal records at the end of cut_list (after the last motion or
// origin record) is brought up to date before new records are written, so
// that no run ever holds two records of one type written by a flush.
void settle_trailing_modals() {
    if (cut_list.no <= 0 || !cut_list.last) return;
    const bool tool_change = (cut_pending & CUT_PEND_TOOL_MASK) != 0;
    CUTNODE* n = cut_list.last;
    const int limit = cut_list.no;
    for (int i = 0; n && i < limit; ++i) {
        uint32_t k = n->kind();
        if (k < CT_MOTION_LIMIT) break;
        CUTNODE* prev = n->prev;
        if (tool_change) {
            switch (k) {
            case CT_TOOL:
            case CT_SPINDLE:
            case CT_FEED:
            case CT_PLUNGE_FEED:
            case CT_TOOL_DIA:
            case CT_COMP_DIA:
                cut_delete(&cut_list, n);
                break;
            case CT_Z_RAPID:
            case CT_Z_CUT:
            case CT_Z_RAPID_PLUNGE:
            case CT_Z_REFERENCE:
                cut_pending |= pending_bit_of(k);
                cut_delete(&cut_list, n);
                break;
            default:
                break;
            }
        } else {
            uint32_t bit = pending_bit_of(k);
            if (bit && (cut_pending & bit)) {
                n->d.value = current_modal_value(k);
                cut_pending &= ~bit;
            }
        }
        n = prev;
    }
    if (tool_change) {
        add_modal_int(CT_TOOL, cur_tool);
        cut_pending &= ~CUT_PEND_TOOL_MASK;
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
        cut_pending &= ~(CUT_PEND_TOOL_DIA | CUT_PEND_COMP_DIA);
        add_modal_real(CT_SPINDLE, cut_spindle);
        add_modal_real(CT_FEED, cut_feed);
        add_modal_real(CT_PLUNGE_FEED, cut_plunge_feed);
        cut_pending &= ~(CUT_PEND_SPINDLE | CUT_PEND_FEED | CUT_PEND_PLUNGE);
    }
}


int set_cut_origin(const DPT3& xyz) {
    CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) {
        if (n->kind() == CT_ORIGIN) {
            n->d.origin = xyz;
            return 1;
        }
    }
    CUTNODE* o = new_cut_node(CT_ORIGIN);
    if (!o) return 0;
    o->d.origin = xyz;
    cut_append(&cut_list, o);
    return 2;
}

int add_modal_int(uint32_t type, int value) {
    CUTNODE* n = new_cut_node(type);
    if (!n) return 0;
    n->d.ivalue = value;
    cut_append(&cut_list, n);
    return 1;
}

int add_modal_real(uint32_t type, double value) {
    CUTNODE* n = new_cut_node(type);
    if (!n) return 0;
    n->d.value = value;
    cut_append(&cut_list, n);
    return 1;
}

void mark_modal_pending(uint32_t type) {
    switch (type) {
    case CT_TOOL: cut_pending = (cut_pending & ~CUT_PEND_TOOL_MASK) | (1u << CUT_PEND_TOOL_SHIFT); break;
    case CT_SPINDLE:
    case CT_FEED:
    case CT_PLUNGE_FEED:
    case CT_Z_RAPID:
    case CT_Z_CUT:
    case CT_Z_RAPID_PLUNGE:
    case CT_Z_REFERENCE: cut_pending |= pending_bit_of(type); break;
    default: break;
    }
}

void mark_tool_change() {
    mark_modal_pending(CT_TOOL);
    cut_pending |= CUT_PEND_SPINDLE | CUT_PEND_FEED | CUT_PEND_PLUNGE;
}

void flush_cut_modal() {
    if (cut_list.no > 0) settle_trailing_modals();
    if (cut_pending & CUT_PEND_ORIGIN) {
        set_cut_origin(prog_origin);
        cut_pending &= ~CUT_PEND_ORIGIN;
    }
    if (cut_pending & CUT_PEND_TOOL_MASK) {
        add_modal_int(CT_TOOL, cur_tool);
        cut_pending &= ~CUT_PEND_TOOL_MASK;
    }
    if (cut_pending & CUT_PEND_SPINDLE) {
        add_modal_real(CT_SPINDLE, cut_spindle);
        cut_pending &= ~CUT_PEND_SPINDLE;
    }
    cut_pending &= ~(CUT_PEND_TOOL_DIA | CUT_PEND_COMP_DIA);
    static const uint32_t kOrder[] = {CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID, CT_Z_CUT, CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE};
    for (uint32_t k : kOrder) {
        uint32_t bit = pending_bit_of(k);
        if (cut_pending & bit) {
            add_modal_real(k, current_modal_value(k));
            cut_pending &= ~bit;
        }
    }
}

void reset_cut_state() {
    // Every modal value pending.  The tool field only has to be non-zero;
    // it is set to 1 rather than to the low byte of the tool number, so that
    // tool 256 (whose low byte is 0) still gets its tool record.
    cut_pending = 0xFFu | (1u << CUT_PEND_TOOL_SHIFT);
    flush_cut_modal();
    cut_pending = 0;
    cut_at_origin = 1;
    cut_pos = prog_origin;
    cut_comp_dir = cfg_comp_dir;
}

int start_cut_program() {
    reset_cut_state();
    return 0;
}

int cut_node_order(const CUTNODE* a, const CUTNODE* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    for (const CUTNODE* p = a->prev; p; p = p->prev)
        if (p == b) return -1;
    return 1;
}

int is_drill_node(const CUTNODE* n) { return (n && n->kind() == CT_DRILL) ? 1 : 0; }

// --- drawing hooks -------------------------------------------------------------

CutDrawHooks& cut_draw_hooks() { return g_draw_hooks; }

namespace {

constexpr double kEps = 1e-6;

bool same_coord(double a, double b) { return std::fabs(a - b) < kEps; }
bool same_xy(double x, double y, double px, double py) { return same_coord(x, px) && same_coord(y, py); }

// A new motion record stamped with the cut mode.
CUTNODE* new_motion(uint32_t type) {
    return new_cut_node(type | ((static_cast<uint32_t>(cut_mode_bits) & 3u) << CUT_MODE_SHIFT));
}

void append_drawn(CUTNODE* n, Dc* dc) {
    cut_append(&cut_list, n);
    if (dc && g_draw_hooks.draw_new) g_draw_hooks.draw_new(n, dc);
}

// The rapid to the origin right after a reset is kept although the tool
// stands there.
bool origin_rapid_case(double x, double y) {
    return cut_at_origin && std::fabs(x - prog_origin.x) <= kEps && std::fabs(y - prog_origin.y) <= kEps;
}

}  // namespace

// --- builders ------------------------------------------------------------------

// A motion in the plane from the tool's position to `to` (an arc about
// *centre when given), appended and drawn; the tool moves there even when no
// record could be made.  1 when a record was added.
static int append_xy_motion(uint32_t type, DPT to, Dc* dc, const DPT* centre = nullptr) {
    int added = 0;
    if (CUTNODE* n = new_motion(type)) {
        n->d.seg.from = {cut_pos.x, cut_pos.y};
        n->d.seg.to = to;
        if (centre) n->d.seg.c1 = *centre;
        append_drawn(n, dc);
        added = 1;
    }
    cut_pos.x = to.x;
    cut_pos.y = to.y;
    return added;
}

// A vertical motion to z, appended; the tool moves there in any case.
static int append_z_motion(uint32_t type, double z) {
    int added = 0;
    if (CUTNODE* n = new_motion(type)) {
        n->d.value = z;
        cut_append(&cut_list, n);
        added = 1;
    }
    cut_pos.z = z;
    return added;
}

int add_rapid_xy(double x, double y, Dc* dc) {
    if (same_xy(x, y, cut_pos.x, cut_pos.y) && !origin_rapid_case(x, y)) return 0;
    cut_at_origin = 0;
    return append_xy_motion(CT_RAPID, {x, y}, dc);
}

int add_cut_line(double x, double y, Dc* dc) {
    if (pt_dist(cut_pos.x, cut_pos.y, x, y) < kEps) return 0;
    return append_xy_motion(CT_LINE, {x, y}, dc);
}

int add_feed_z(double z) {
    if (same_coord(z, cut_pos.z)) return 0;
    cut_at_origin = 0;
    return append_z_motion(CT_FEED_Z, z);
}

int add_rapid_z(double z) {
    if (same_coord(z, cut_pos.z)) return 0;
    bool keep_origin = false;
    if (cut_at_origin && same_coord(cut_pos.z, prog_origin.z)) {
        // Right after a reset the tool stands at the origin's height.  A lift
        // to or below it is no move; a lift above it is recorded, so that the
        // first rapid to the work never runs below the rapid height.
        if (prog_origin.z >= z - kEps) return 0;
        keep_origin = true;
    }
    if (!keep_origin) cut_at_origin = 0;
    return append_z_motion(CT_RAPID_Z, z);
}

void approach_point(DPT p, Dc* dc) {
    if (same_xy(p.x, p.y, cut_pos.x, cut_pos.y) && !origin_rapid_case(p.x, p.y)) {
        add_feed_z(cut_z);
        return;
    }
    add_rapid_z(z_rapid);
    add_rapid_xy(p.x, p.y, dc);
    add_feed_z(cut_z);
}

int add_cut_segment(DPT p0, DPT p1, Dc* dc) {
    if (pt_dist(p0, p1) < kEps) return 0;
    approach_point(p0, dc);
    append_xy_motion(CT_LINE, p1, dc);
    return 0;
}

// The sweep in [0, 2 pi) of the arc of kind dir from sp to ep about cp,
// measured in its own direction.
static double arc_sweep_in_dir(int dir, DPT sp, DPT ep, DPT cp) {
    constexpr double kTwoPi = 6.283185307179586476925;
    const double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x), a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    double s = dir == CT_ARC_CW ? a0 - a1 : a1 - a0;
    if (s < 0) s += kTwoPi;
    if (s >= kTwoPi) s -= kTwoPi;
    return s;
}

// An arc record whose ends coincide is a whole turn to every reader of the
// list, so the arc is settled here: a start equal to the end asks for a
// whole turn, which is recorded from the tool's position back to it (the
// approach may leave the tool up to the tolerance off sp, and ends that
// differ in the last bit would read as no turn at all).  Other ends that
// come within the tolerance of each other are decided by the sweep in the
// arc's own direction: more than half a turn is a whole turn, less is a
// piece shorter than any machine step, cut as a line (or dropped).  An arc
// about a centre on its start is a line too.
int add_cut_arc(int dir, DPT sp, DPT ep, DPT cp, Dc* dc) {
    approach_point(sp, dc);
    const uint32_t kind = dir == CT_ARC_CW ? CT_ARC_CW : CT_ARC_CCW;
    const DPT from{cut_pos.x, cut_pos.y};
    bool whole = sp.x == ep.x && sp.y == ep.y;
    if (!whole && (pt_dist(sp, ep) < kEps || pt_dist(from, ep) < kEps)) {
        whole = pt_dist(sp, cp) >= kEps && arc_sweep_in_dir(static_cast<int>(kind), sp, ep, cp) > 3.14159265358979;
        if (!whole) {
            add_cut_line(ep.x, ep.y, dc);
            return 0;
        }
    }
    if (pt_dist(from, cp) < kEps) {
        add_cut_line(ep.x, ep.y, dc);
        return 0;
    }
    DPT centre = cp;
    if (!whole && (from.x != sp.x || from.y != sp.y)) {
        // The approach left the tool a hair off sp, and the arc is recorded
        // from where the tool stands: its centre goes to the nearest point
        // equally far from both recorded ends, so the move keeps to one
        // circle (a reader working the radius out at either end gets the same).
        const double dx = ep.x - from.x, dy = ep.y - from.y, len = std::hypot(dx, dy);
        const DPT mid{(from.x + ep.x) / 2, (from.y + ep.y) / 2};
        const double ux = -dy / len, uy = dx / len;
        const double t = (cp.x - mid.x) * ux + (cp.y - mid.y) * uy;
        centre = {mid.x + t * ux, mid.y + t * uy};
    }
    append_xy_motion(kind, whole ? from : ep, dc, &centre);
    return 0;
}

int add_cut_circle(int type, int side, DPT centre, double radius, double w, Dc* dc) {
    uint32_t t;
    switch (type) {
    case 2: t = CT_CIRCLE_CW; break;
    case 3: t = CT_CIRCLE_CCW; break;
    case 4: t = CT_CIRCLE; break;
    case 12: t = CT_CIRCLE_CW; break;
    case 13: t = CT_CIRCLE_CCW; break;
    default: t = CT_CIRCLE_CCW; break;
    }
    double drawn = radius;
    if (side == 1)
        drawn = t == CT_CIRCLE_CCW ? radius - w : (t == CT_CIRCLE_CW ? radius + w : radius);
    else if (side == 2)
        drawn = t == CT_CIRCLE_CCW ? radius + w : (t == CT_CIRCLE_CW ? radius - w : radius);
    if (CUTNODE* n = new_cut_node(t | ((static_cast<uint32_t>(side) & 3u) << CUT_MODE_SHIFT))) {
        n->d.circle.from = {cut_pos.x, cut_pos.y};
        n->d.circle.centre = centre;
        n->d.circle.radius = radius;
        n->d.circle.drawn_radius = drawn;
        append_drawn(n, dc);
    }
    return 0;
}

int add_drill_point(double x, double y, double z, Dc* dc) {
    if (same_xy(x, y, cut_pos.x, cut_pos.y) && same_coord(z, cut_pos.z)) return 0;
    int added = 0;
    if (CUTNODE* n = new_motion(CT_DRILL)) {
        n->d.drill.from = {cut_pos.x, cut_pos.y};
        n->d.drill.to = {x, y};
        n->d.drill.z = z;
        append_drawn(n, dc);
        added = 1;
    }
    cut_pos.x = x;
    cut_pos.y = y;
    return added;
}

int add_cut_bezier3(DPT p0, DPT end, DPT control, Dc* dc) {
    approach_point(p0, dc);
    if (CUTNODE* n = new_motion(CT_BEZIER3)) {
        n->d.seg.from = {cut_pos.x, cut_pos.y};
        n->d.seg.to = end;
        n->d.seg.c1 = control;
        append_drawn(n, dc);
    }
    cut_pos.x = end.x;
    cut_pos.y = end.y;
    return 0;
}

int add_cut_bezier4(DPT p0, DPT end, DPT c1, DPT c2, Dc* dc) {
    approach_point(p0, dc);
    if (CUTNODE* n = new_motion(CT_BEZIER4)) {
        n->d.seg.from = {cut_pos.x, cut_pos.y};
        n->d.seg.to = end;
        n->d.seg.c1 = c1;
        n->d.seg.c2 = c2;
        append_drawn(n, dc);
    }
    cut_pos.x = end.x;
    cut_pos.y = end.y;
    return 0;
}

int add_line3d(const DPT3& xyz, Dc* dc) {
    if (same_xy(xyz.x, xyz.y, cut_pos.x, cut_pos.y) && same_coord(xyz.z, cut_pos.z)) return 0;
    int added = 0;
    if (CUTNODE* n = new_motion(CT_LINE3D)) {
        n->d.line3d.from = cut_pos;
        n->d.line3d.to = xyz;
        append_drawn(n, dc);
        added = 1;
    }
    cut_pos = xyz;
    return added;
}

CUTNODE* make_cut_line(CUTHEAD* list, DPT from, DPT to) {
    CUTNODE* n = new_motion(CT_LINE);
    if (!n) return nullptr;
    n->d.seg.from = from;
    n->d.seg.to = to;
    if (list) cut_append(list, n);
    return n;
}

CUTNODE* make_cut_arc(CUTHEAD* list, int dir, DPT from, DPT to, DPT centre) {
    CUTNODE* n = new_motion(dir == CT_ARC_CW ? CT_ARC_CW : CT_ARC_CCW);
    if (!n) return nullptr;
    n->d.seg.from = from;
    n->d.seg.to = to;
    n->d.seg.c1 = centre;
    if (list) cut_append(list, n);
    return n;
}

CUTNODE* make_modal_real(CUTHEAD* list, uint32_t type, double value) {
    CUTNODE* n = new_cut_node(type);
    if (!n) return nullptr;
    n->d.value = value;
    if (list) cut_append(list, n);
    return n;
}

// --- checkpoint ----------------------------------------------------------------

int checkpoint_cut_list(int mode, Dc* dc) {
    CutCheckpoint& c = g_checkpoint;
    if (mode == 1) {
        c = CutCheckpoint{};
        c.held = true;
        c.pos = cut_pos;
        c.at_origin = cut_at_origin;
        c.tool = cur_tool;
        c.tool_dia = cfg_tool_dia;
        c.tool_dia_comp = cfg_tool_dia_comp;
        c.spindle = cut_spindle;
        c.feed = cut_feed;
        c.plunge_feed = cut_plunge_feed;
        c.pending = cut_pending;
        CUTNODE* n = cut_list.last;
        for (int i = 0; n && i < cut_list.no && n->kind() >= CT_MOTION_LIMIT; ++i) n = n->prev;
        c.anchor = n;
        for (CUTNODE* m = n ? n->next : cut_list.first; m; m = m->next) {
            CUTNODE copy = *m;
            copy.prev = copy.next = nullptr;
            copy.attach = nullptr;
            c.modals.push_back(copy);
        }
        return 1;
    }
    if (!c.held) return 1;
    cut_pos = c.pos;
    cut_at_origin = c.at_origin;
    cur_tool = c.tool;
    cfg_tool_dia = c.tool_dia;
    cfg_tool_dia_comp = c.tool_dia_comp;
    cut_spindle = static_cast<int>(c.spindle);
    cut_feed = c.feed;
    cut_plunge_feed = c.plunge_feed;
    cut_pending = c.pending;
    // The records after the anchor are the ones added since (and the modal
    // run the flush may have rewritten); when the anchor is no longer in the
    // list, the list was rebuilt meanwhile and stays as it is.
    bool found = c.anchor == nullptr;
    CUTNODE* n = cut_list.last;
    for (int i = 0; !found && n && i < cut_list.no; ++i, n = n->prev)
        if (n == c.anchor) found = true;
    if (found) {
        CUTNODE* first = c.anchor ? c.anchor->next : cut_list.first;
        int count = 0;
        for (CUTNODE* m = first; m; m = m->next) ++count;
        if (count > 0 && dc && g_draw_hooks.erase) g_draw_hooks.erase(first, count, dc);
        while (first) {
            CUTNODE* next = first->next;
            cut_delete(&cut_list, first);
            first = next;
        }
        for (const CUTNODE& m : c.modals) {
            CUTNODE* copy = new_cut_node(m.type);
            if (!copy) break;
            copy->d = m.d;
            cut_append(&cut_list, copy);
        }
    }
    c = CutCheckpoint{};
    return 1;
}

CutCheckpointNest::CutCheckpointNest() : kept_(new CutCheckpoint(g_checkpoint)) {}

CutCheckpointNest::~CutCheckpointNest() {
    auto* kept = static_cast<CutCheckpoint*>(kept_);
    g_checkpoint = *kept;
    delete kept;
}

// --- zigzag nodes, normals, bytes --------------------------------------------

namespace {
template <class N>
N* zig_append(ZIGHEAD<N>* h) {
    if (!h) return nullptr;
    N* n = zalloc_rec<N>();
    if (!n) return nullptr;
    n->prev = h->last;
    n->next = nullptr;
    if (h->last)
        h->last->next = n;
    else
        h->first = n;
    h->last = n;
    ++h->no;
    return n;
}
template <class N>
void zig_free(ZIGHEAD<N>* h) {
    if (!h) return;
    N* n = h->first;
    while (n) {
        N* next = n->next;
        zfree(n);
        n = next;
    }
    *h = ZIGHEAD<N>{};
}
}  // namespace

ZIGNODE* add_zig_node(ZIGHEAD<ZIGNODE>* h, const DPT3& pt) {
    ZIGNODE* n = zig_append(h);
    if (n) n->pt = pt;
    return n;
}

ZIGPAIR* add_zig_pair(ZIGHEAD<ZIGPAIR>* h, const DPT3& a, const DPT3& b) {
    ZIGPAIR* n = zig_append(h);
    if (n) {
        n->a = a;
        n->b = b;
    }
    return n;
}

void free_zig_list(ZIGHEAD<ZIGNODE>* h) { zig_free(h); }
void free_zig_list(ZIGHEAD<ZIGPAIR>* h) { zig_free(h); }

int segment_normal(int dir, DPT p, DPT q, DPT* out) {
    DPT u;
    const int ok = unit_vec(p.x - q.x, p.y - q.y, &u);
    DPT n{0, 0};
    perp_vec(u.x, u.y, 4 - dir, &n);
    if (out) *out = n;
    return ok;
}

int fd_putc(int ch, int fd) {
    const unsigned char b = static_cast<unsigned char>(ch);
    for (;;) {
        const ssize_t r = ::write(fd, &b, 1);
        if (r == 1) return ch;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

int fd_getc(int fd) {
    unsigned char b = 0;
    for (;;) {
        const ssize_t r = ::read(fd, &b, 1);
        if (r == 1) return b;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}
