/*
 * Runs the auto-snap search on a worker thread and hands its mark to the user-interface thread.
 * autosnap_start copies the view state, the tracked points and the list of entities into a
 * SnapWorkInput; worker_main passes it to autosnap_compute and, unless a stop was requested,
 * publishes the mark under g_mu and posts a message, after which autosnap_take collects it. The
 * compute step chooses between acquired points, the ordinary object snap and the Tracker, which
 * looks for points along tracking lines and extensions. Entities are shared by pointer, so
 * autosnap_stop_and_wait has to succeed before the drawing or the tracked points change.
 */
#include "view/snapworker.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/entity_view_ops.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/snapcmd.h"

// 1 from a successful autosnap_start until the worker has handed over its result. It is atomic
// because the user-interface thread also reads it without g_mu.
std::atomic<int> autosnap_busy{0};
// The running search polls this through SnapScene::stop. The worker clears it when it ends, so a
// request does not carry over to the next search.
std::atomic<int> autosnap_stop{0};

namespace {

constexpr double kFar = 1e30;
constexpr double kDegToRad = 0.017453292519943295;

// --- the thread, the hand-over and the message -------------------------------------------

// One lock orders the stop request, the publication of a result with its
// message, and the end of a worker: a result is published only while no
// stop is requested, and busy drops in the same step.
std::mutex g_mu;
// Signalled when autosnap_busy drops to 0; autosnap_stop_and_wait sleeps on it.
std::condition_variable g_cv;
SNAP_MARK g_new_mark;  // new_mark
int g_mark_ready = 0;  // mark_ready
QObject* g_post_target = nullptr;
SnapPostFn g_post_fn = nullptr;
SnapTipOffFn g_tip_off = nullptr;

// The last worker's thread, waited for before the next one starts and
// when the program ends.
struct WorkerThread {
    std::thread t;
    ~WorkerThread() {
        // Destroying a joinable std::thread terminates the program, so the search is told to stop
        // and is joined here. g_worker is declared after the lock and the condition variable and
        // is therefore destroyed before them, while the worker may still need both.
        autosnap_stop = 1;
        if (t.joinable()) t.join();
    }
};
WorkerThread g_worker;

// A finished thread stays joinable until it is joined, and assigning a new std::thread over a
// joinable one terminates the program.
void join_finished_worker() {
    if (g_worker.t.joinable()) g_worker.t.join();
}

// Posts message 0x500; called with g_mu held.
void post_mark_message() {
    // The function takes precedence over the target object. postEvent may be called from any
    // thread and takes ownership of the event; with neither receiver set, the mark simply waits to
    // be taken.
    if (g_post_fn)
        g_post_fn();
    else if (g_post_target)
        QCoreApplication::postEvent(g_post_target, new QEvent(snap_mark_event_type()));
}

// Body of the worker thread, which owns its input. The long search runs without the lock; g_mu is
// taken only for the hand-over.
void worker_main(std::unique_ptr<SnapWorkInput> in) {
    SnapWorkOutput out;
    autosnap_compute(*in, &out);
    std::lock_guard<std::mutex> lk(g_mu);
    // Applied even when a stop suppresses the result, because the cursor has left the hover point
    // either way.
    if (out.clear_hover) hover_valid = 0;
    if (out.post && autosnap_stop.load() == 0) {
        g_new_mark = out.mark;
        g_mark_ready = out.ready;
        post_mark_message();
    }
    // Both flags drop under the same lock as the publication, so whoever waits for busy to reach 0
    // finds the result either fully published or not at all.
    autosnap_stop = 0;
    autosnap_busy = 0;
    g_cv.notify_all();
}

void reset_worker() {
    // If this wait times out, the join that follows still blocks until the worker has ended, so
    // the state below is cleared with no worker left to write it.
    autosnap_stop_and_wait(10000);
    join_finished_worker();
    std::lock_guard<std::mutex> lk(g_mu);
    autosnap_stop = 0;
    g_new_mark = SNAP_MARK{};
    g_mark_ready = 0;
}
const bool registered_ = register_reset(&reset_worker);

// --- geometry helpers ----------------------------------------------------------------------

bool same_pt(DPT a, DPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Point i of a flat x, y list: i = 2 reads g[4] and g[5], where arcs keep their centre.
DPT gpt(const double* g, int i) { return DPT{g[2 * i], g[2 * i + 1]}; }

// A primitive from the geometry doubles a mark or a tracked point keeps.
HIT_PRIM prim_from_doubles(int type, const double* g) {
    HIT_PRIM p;
    p.type = static_cast<uint8_t>(type);
    // Type 0 tells the caller that the doubles gave no primitive.
    if (!entity_view_ops(type).prim_from_doubles(g, &p)) p.type = 0;
    return p;
}

// The geometry a mark keeps of a primitive.
void mark_geom_of(const HIT_PRIM& g, int* geom_type, double* geom) {
    double d[8] = {};
    const int n = hit_prim_doubles(g, d);
    // A mark has room for six doubles. When nothing is kept, the type becomes 0 and the geometry
    // is all zeros, so a stale shape cannot remain.
    const int keep = std::min(n, mark_geom_count(g.type));
    *geom_type = keep > 0 ? g.type : 0;
    for (int i = 0; i < 6; ++i) geom[i] = i < keep ? d[i] : 0.0;
}

void set_line_geom(double* geom, DPT a, DPT b) {
    geom[0] = a.x;
    geom[1] = a.y;
    geom[2] = b.x;
    geom[3] = b.y;
    geom[4] = geom[5] = 0.0;
}

// Writes a primitive's geometry as a mark's own (line or arc).
void set_prim_geom(int* geom_type, double* geom, const HIT_PRIM& g) {
    *geom_type = g.type;
    if (g.type == ET_LINE) {
        set_line_geom(geom, g.sp, g.ep);
        return;
    }
    // Start, end, centre: the order in which gpt reads an arc back with indexes 0, 1 and 2.
    const double d[6] = {g.sp.x, g.sp.y, g.ep.x, g.ep.y, g.cp.x, g.cp.y};
    for (int i = 0; i < 6; ++i) geom[i] = d[i];
}

HIT_PRIM line_prim(DPT a, DPT b) {
    HIT_PRIM p;
    p.type = ET_LINE;
    p.sp = a;
    p.ep = b;
    return p;
}

double deg_of(double dy, double dx) { return std::atan2(dy, dx) / kDegToRad; }

// One bit for each side the point lies beyond: 1 left, 2 right, 4 below, 8 above. A point past the
// upper left corner gives 9, and a point exactly on an edge counts as inside.
int outcode(DPT p, double l, double b, double r, double t) {
    int c = 0;
    if (p.x < l) c |= 1;
    if (p.x > r) c |= 2;
    if (p.y < b) c |= 4;
    if (p.y > t) c |= 8;
    return c;
}

// --- tracking ---------------------------------------------------------------------------------

struct TLine {
    // The ends after clipping to the view, in the original direction.
    DPT a, b;
    HIT_REC hit;  // the cursor's hit on the line
};

// A point from which tracking lines start: either base_pt, with idx left at -1, or an acquired
// point. tp may be called only for the latter, since it uses idx without a check.
struct Origin {
    DPT pt{};
    bool base = false;
    int idx = -1;  // index into drawn for an acquired point
    // Holds only the lines that cross the view and pass within the aperture of the cursor.
    std::vector<TLine> lines;
};

// One tracking search for one cursor position. build_origins collects the lines near the cursor,
// then the phases are tried in a fixed order and the first that finds a point decides the mark.
// origins_ is only ever appended to, so an object serves a single run; later phases keep pointers
// into it, which is why it must not change once it is built.
class Tracker {
public:
    Tracker(const SnapWorkInput& in, SnapSearch& s, DPT p)
        : in_(in), sc_(in.scene), s_(s), p_(p), ap_(in.scene.aperture),
          len_((in.view_top - in.view_bottom) + (in.view_right - in.view_left)) {}

    int run(SNAP_MARK* mark, DPT* out) {
        s_.hit = HIT_REC{};
        s_.hit.cursor = p_;
        s_.hit.dist = kFar;
        s_.best = kFar;
        // Without snap bits and without a base point there is nothing to track.
        if (sc_.snap_mode == 0 && !sc_.base_pt_set) return 0;
        if (!build_origins()) return 0;
        if (origins_.empty()) return 0;
        const uint32_t m = sc_.snap_mode;
        const bool isect = (m & SNAP_INTERSECT) != 0;
        const bool extend = (m & SNAP_EXTEND) != 0;
        SNAP_MARK r;
        int found = 0;
        // The order is a priority: a crossing with an entity beats a nearer plain point on a line.
        // The crossings of two origins' lines need no Intersect bit, and the nearest point on a
        // line is the last resort.
        if (isect) found = crossings(&r);
        if (!found && isect && extend) found = arc_continuations(&r);
        if (!found && isect && extend) found = extension_crossings(&r);
        if (!found && origins_.size() >= 2) found = line_crossings(&r);
        if (!found) found = on_line(&r);
        // A stop discards even a point already found, because the phase may have ended before
        // comparing all its candidates.
        if (sc_.stopped() || found <= 0) return 0;
        r.hit = s_.hit;
        s_.hit.pt = r.pt;
        r.hit.pt = r.pt;
        *mark = r;
        if (out) *out = r.pt;
        return 1;
    }

private:
    bool stopped() const { return sc_.stopped(); }

    const TRACK_POINT& tp(const Origin& o) const { return in_.drawn[static_cast<size_t>(o.idx)]; }

    // The angle list of an origin.
    std::vector<double> angles_for(const Origin& o, const std::vector<double>& base_list,
                                   const std::vector<double>& full_list) const {
        // Rays from base_pt run one way only, so they need the angles of the whole turn. Lines
        // through acquired points run both ways, and the shorter list is enough for them.
        if (o.base) return full_list;
        const TRACK_POINT& t = tp(o);
        std::vector<double> list;
        double a = 0.0;
        // A perpendicular or tangent point tracks along its own direction instead of the polar
        // angles. If that direction cannot be computed, the normal list is used.
        if ((t.shape == SNAP_PERPEND || t.shape == SNAP_TANGENT) && track_normal_angle(t, &a))
            list.push_back(a);
        else
            list = base_list;
        // An acquired end point of a line also tracks along the line.
        if (t.geom_type == ET_LINE && t.shape == SNAP_END && (sc_.snap_mode & SNAP_EXTEND) && same_pt(o.pt, t.pt, 0.0001)) {
            // A line from (0,0) to (10,10) adds 45 degrees, unless the list already holds that
            // angle.
            const double d = deg_of(t.geom[3] - t.geom[1], t.geom[2] - t.geom[0]);
            bool dup = false;
            for (double v : list)
                if (std::fabs(v - d) <= 0.0001) dup = true;
            if (!dup) list.push_back(d);
        }
        return list;
    }

    // Origins with their serving tracking lines.  False on a stop request.
    bool build_origins() {
        // The base point goes in first; line_crossings relies on this when it tests only the first
        // origin of a pair for being the base.
        if (sc_.base_pt_set) {
            Origin o;
            o.pt = sc_.base_pt;
            o.base = true;
            origins_.push_back(o);
        }
        for (size_t i = 0; i < in_.drawn.size(); ++i) {
            Origin o;
            o.pt = in_.drawn[i].pt;
            o.idx = static_cast<int>(i);
            origins_.push_back(o);
        }
        std::vector<double> base_list, full_list;
        const int users = in_.track_use_define ? 20 : 0;
        polar_step_angles(base_list, 0, in_.track_ortho, in_.track_angle, users, in_.track_user_angles);
        polar_step_angles(full_list, 1, in_.track_ortho, in_.track_angle, users, in_.track_user_angles);
        for (Origin& o : origins_) {
            for (double deg : angles_for(o, base_list, full_list)) {
                if (stopped()) return false;
                const double c = std::cos(deg * kDegToRad), sn = std::sin(deg * kDegToRad);
                DPT a, b;
                if (o.base) {
                    // A ray that starts at the base point, so nothing behind it is tracked.
                    a = o.pt;
                    b = DPT{o.pt.x + len_ * c, o.pt.y + len_ * sn};
                } else {
                    // The line runs through the point in both directions. With a view from 0 to
                    // 200 wide, len_ 300 and the point at x 50, it reaches from -350 to 450 along
                    // its direction.
                    const double d0 = in_.view_left - len_ - o.pt.x;
                    const double d1 = in_.view_right + len_ - o.pt.x;
                    a = DPT{o.pt.x + d0 * c, o.pt.y + d0 * sn};
                    b = DPT{o.pt.x + d1 * c, o.pt.y + d1 * sn};
                }
                DPT ca, cb;
                if (!clip(a, b, &ca, &cb)) continue;
                if (!pick_line(p_, ca, cb, ap_)) continue;
                // hit_work is copied at once, because the next hit test writes it again.
                o.lines.push_back(TLine{ca, cb, hit_work});
            }
        }
        return true;
    }

    bool clip(DPT a, DPT b, DPT* ca, DPT* cb) const {
        return clip_to_view(a, b, in_.view_left, in_.view_bottom, in_.view_right, in_.view_top, ca, cb) == 1;
    }

    // The crossing of a tracking primitive with the entities under the
    // cursor nearest the cursor.
    bool cross_entities(const HIT_PRIM& t, DPT* best_pt, double* best_d) {
        bool found = false;
        double best = kFar;
        for (ENODE* e : sc_.ents) {
            // A stop returns false just like finding nothing and leaves *best_d unset, so callers
            // check stopped() before they trust a failure.
            if (stopped()) return false;
            HIT_REC h;
            // Only entities hit by the cursor take part, which keeps crossings far from the cursor
            // out.
            if (!snap_hit_for_cross(sc_, p_, e, &h)) continue;
            DPT c1, c2;
            const int n = snap_cross_prims(t, h.prim, &c1, &c2);
            if (n < 1) continue;
            DPT c = c1;
            // A circle or arc can be crossed twice; squared distances are enough to choose the
            // nearer point.
            if (n >= 2 && pt_dist_sq(c2, p_) < pt_dist_sq(c1, p_)) c = c2;
            const double d = pt_dist(c, p_);
            // The strict comparison keeps the earlier entity of the drawing list on a tie.
            if (d < best) {
                best = d;
                *best_pt = c;
                found = true;
            }
        }
        *best_d = best;
        return found;
    }

    // Entity and primitive come from h, while cursor, point, distance and kind are replaced, since
    // the chosen point is often not the one the hit test found.
    void set_hit(const HIT_REC& h, DPT pt, double d, int kind) {
        s_.hit = h;
        s_.hit.cursor = p_;
        s_.hit.pt = pt;
        s_.hit.dist = d;
        s_.hit.kind = static_cast<int16_t>(kind);
    }

    // The mark of one tracking line: kind 2 from base_pt, 3 from a tracked
    // point.
    void line_mark(SNAP_MARK* r, const Origin& o, const HIT_PRIM& geom, DPT pt, int shape) {
        *r = SNAP_MARK{};
        // A base line leaves track1 empty, so readers of a kind 2 mark must use its geometry
        // instead.
        r->kind = o.base ? 2 : 3;
        if (!o.base) r->track1 = tp(o);
        r->shape = shape;
        r->pt = pt;
        set_prim_geom(&r->geom_type, r->geom, geom);
    }

    // Phase 1: crossings of the tracking lines with entities.
    int crossings(SNAP_MARK* r) {
        double best = kFar;
        const Origin* bo = nullptr;
        const TLine* bl = nullptr;
        DPT bp{};
        for (const Origin& o : origins_) {
            for (const TLine& l : o.lines) {
                DPT c;
                double d;
                if (!cross_entities(line_prim(l.a, l.b), &c, &d)) {
                    if (stopped()) return 0;
                    continue;
                }
                if (d < best) {
                    best = d;
                    bo = &o;
                    bl = &l;
                    bp = c;
                }
            }
        }
        if (!bo || stopped()) return 0;
        line_mark(r, *bo, line_prim(bl->a, bl->b), bp, SNAP_INTERSECT);
        // Starts from the cursor's hit on the tracking line; set_hit then puts the crossing in
        // place of the hit point.
        HIT_REC h = bl->hit;
        h.prim = line_prim(bl->a, bl->b);
        set_hit(h, bp, best, SNAP_INTERSECT);
        return 1;
    }

    // The continuation of an acquired arc End point: the rest of its circle,
    // when the cursor passes it; *cont starts at the acquired point.
    bool arc_continuation(const TRACK_POINT& t, HIT_PRIM* cont, HIT_REC* h) const {
        const int check = track_arc_end_check(&t);
        if (check < 0) return false;
        const int type = t.geom_type;
        const DPT sp = gpt(t.geom, 0), ep = gpt(t.geom, 1), cp = gpt(t.geom, 2);
        // Start and centre coincide, so there is no circle to continue.
        if (pt_dist(sp, cp) < GEOM_DEGEN_EPS) return false;
        // Swapping the ends while keeping the direction describes the part of the circle that the
        // arc leaves out.
        if (!pick_arc(p_, type, ep, sp, cp, ap_)) return false;
        *h = hit_work;
        // 5 - type exchanges the two arc directions, which relies on their codes adding up to 5.
        // For a counterclockwise arc from 0 to 90 degrees, check 1 gives a counterclockwise run
        // from 90 round to 0; otherwise it is a clockwise run from 0 round to 90. Both cover the
        // same 270 degrees, each beginning at the acquired point.
        cont->type = static_cast<uint8_t>(check == 1 ? type : 5 - type);
        cont->sp = check == 1 ? ep : sp;
        cont->ep = check == 1 ? sp : ep;
        cont->cp = cp;
        h->prim = *cont;
        return true;
    }

    // Phase 2: crossings of arc continuations with entities.
    int arc_continuations(SNAP_MARK* r) {
        double best = kFar;
        int bi = -1;
        HIT_PRIM bc;
        HIT_REC bh;
        DPT bp{};
        // Goes over the acquired points themselves, not the origins, because base_pt has no arc to
        // continue.
        for (size_t i = 0; i < in_.drawn.size(); ++i) {
            if (stopped()) return 0;
            HIT_PRIM cont;
            HIT_REC h;
            if (!arc_continuation(in_.drawn[i], &cont, &h)) continue;
            DPT c;
            double d;
            if (!cross_entities(cont, &c, &d)) continue;
            if (d < best) {
                best = d;
                bi = static_cast<int>(i);
                bc = cont;
                bh = h;
                bp = c;
            }
        }
        if (bi < 0 || stopped()) return 0;
        *r = SNAP_MARK{};
        r->kind = 3;
        r->track1 = in_.drawn[static_cast<size_t>(bi)];
        r->shape = SNAP_INTERSECT;
        r->pt = bp;
        // The mark stores the continuation rather than the acquired arc, while track1 keeps the
        // point as it was acquired.
        set_prim_geom(&r->geom_type, r->geom, bc);
        set_hit(bh, bp, best, SNAP_INTERSECT);
        return 1;
    }

    // The extension of an acquired End point of a line or arc, when the
    // cursor passes it.
    bool extension(const TRACK_POINT& t, HIT_PRIM* ext, HIT_REC* h) const {
        if (t.shape != SNAP_END) return false;
        if (t.geom_type == ET_ARC_CW || t.geom_type == ET_ARC_CCW) return arc_continuation(t, ext, h);
        if (t.geom_type != ET_LINE) return false;
        const DPT s = gpt(t.geom, 0), e = gpt(t.geom, 1);
        DPT u;
        // A line of zero length has no direction to extend.
        if (!unit_vec(e.x - s.x, e.y - s.y, &u)) return false;
        DPT ca, cb;
        // The line is lengthened at both ends, whichever end was acquired, then cut to the view.
        if (!clip(DPT{s.x - len_ * u.x, s.y - len_ * u.y}, DPT{e.x + len_ * u.x, e.y + len_ * u.y}, &ca, &cb))
            return false;
        // A hit on the line itself is refused, since only the part beyond its ends is an
        // extension.
        if (!pick_line(p_, ca, cb, ap_) || on_seg(hit_work.pt, s, e) != 0) return false;
        *h = hit_work;
        *ext = line_prim(ca, cb);
        h->prim = *ext;
        return true;
    }

    // Phase 3: crossings of two extensions.
    int extension_crossings(SNAP_MARK* r) {
        const size_t n = in_.drawn.size();
        std::vector<HIT_PRIM> ext(n);
        std::vector<HIT_REC> hits(n);
        std::vector<bool> has(n, false);
        for (size_t i = 0; i < n; ++i) {
            if (stopped()) return 0;
            // Every extension is computed once here, so that the pair loop below does not repeat
            // the hit tests.
            has[i] = extension(in_.drawn[i], &ext[i], &hits[i]);
        }
        double best = kFar;
        int bi = -1, bj = -1;
        DPT bp{};
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                if (stopped()) return 0;
                if (!has[i] || !has[j]) continue;
                DPT c1, c2;
                const int k = snap_cross_prims(ext[i], ext[j], &c1, &c2);
                if (k < 1) continue;
                DPT c = c1;
                if (k >= 2 && pt_dist_sq(c2, p_) < pt_dist_sq(c1, p_)) c = c2;
                const double d = pt_dist(c, p_);
                if (d < best) {
                    best = d;
                    bi = static_cast<int>(i);
                    bj = static_cast<int>(j);
                    bp = c;
                }
            }
        }
        if (bi < 0) return 0;
        *r = SNAP_MARK{};
        r->kind = 5;
        r->track1 = in_.drawn[static_cast<size_t>(bi)];
        // Both tracked points receive the geometry of their extension in place of the original
        // entity's, so the mark describes the two lines or arcs that really cross.
        set_prim_geom(&r->track1.geom_type, r->track1.geom, ext[static_cast<size_t>(bi)]);
        r->track2 = in_.drawn[static_cast<size_t>(bj)];
        set_prim_geom(&r->track2.geom_type, r->track2.geom, ext[static_cast<size_t>(bj)]);
        r->shape = SNAP_INTERSECT;
        r->pt = bp;
        set_hit(hits[static_cast<size_t>(bi)], bp, best, SNAP_INTERSECT);
        return 1;
    }

    // Phase 4: crossings of the tracking lines of two origins.
    int line_crossings(SNAP_MARK* r) {
        double best = kFar;
        int bi = -1, bj = -1;
        const TLine* bli = nullptr;
        const TLine* blj = nullptr;
        DPT bp{};
        for (size_t i = 0; i < origins_.size(); ++i) {
            // Pairs are taken from different origins only; two lines of the same origin would
            // merely meet at that origin.
            for (size_t j = i + 1; j < origins_.size(); ++j) {
                for (const TLine& li : origins_[i].lines) {
                    for (const TLine& lj : origins_[j].lines) {
                        if (stopped()) return 0;
                        DPT c;
                        if (seg_seg_cross(li.a, li.b, lj.a, lj.b, &c) != 1) continue;
                        const double d = pt_dist(c, p_);
                        if (d < best) {
                            best = d;
                            bi = static_cast<int>(i);
                            bj = static_cast<int>(j);
                            bli = &li;
                            blj = &lj;
                            bp = c;
                        }
                    }
                }
            }
        }
        if (bi < 0) return 0;
        const Origin& oi = origins_[static_cast<size_t>(bi)];
        const Origin& oj = origins_[static_cast<size_t>(bj)];
        *r = SNAP_MARK{};
        r->shape = SNAP_EXTEND;
        r->pt = bp;
        r->geom_type = ET_LINE;
        set_line_geom(r->geom, bli->a, bli->b);
        // Only oi can be the base, as it is stored first and j is larger than i. Its ray is then
        // the mark's own geometry and the acquired point becomes track1; with two acquired points,
        // both tracks are filled.
        if (oi.base) {
            r->kind = 4;
            r->track1 = tp(oj);
            r->track1.geom_type = ET_LINE;
            set_line_geom(r->track1.geom, blj->a, blj->b);
        } else {
            r->kind = 5;
            r->track1 = tp(oi);
            r->track1.geom_type = ET_LINE;
            set_line_geom(r->track1.geom, bli->a, bli->b);
            r->track2 = tp(oj);
            r->track2.geom_type = ET_LINE;
            set_line_geom(r->track2.geom, blj->a, blj->b);
        }
        HIT_REC h = bli->hit;
        h.prim = line_prim(bli->a, bli->b);
        // The hit reports an intersection although the mark's shape is the extend one: the shape
        // chooses the marker and the tip text, the kind describes the point.
        set_hit(h, bp, best, SNAP_INTERSECT);
        return 1;
    }

    // Phase 5: the nearest point on a tracking line.
    int on_line(SNAP_MARK* r) {
        int found = 0;
        // Negative until a base ray has been accepted.
        double base_cand = -1.0;  // distance of a base-ray candidate from base_pt
        const bool extend = (sc_.snap_mode & SNAP_EXTEND) != 0;
        auto accept = [&](const Origin& o, DPT q, double d) {
            // The tolerance lets a later candidate win a near tie on distance from the cursor.
            if (!(d <= s_.best + 0.0001)) return false;
            // After a base ray has been accepted 40 units from base_pt, a later candidate must lie
            // less than 40 from its own origin to replace it.
            if (base_cand >= 0.0 && !(pt_dist(q, o.pt) < base_cand)) return false;
            return true;
        };
        for (const Origin& o : origins_) {
            if (stopped()) return 0;
            bool here = false;
            for (const TLine& l : o.lines) {
                const DPT q = l.hit.pt;
                const double d = l.hit.dist;
                if (!accept(o, q, d)) continue;
                s_.best = d;
                HIT_REC h = l.hit;
                h.prim = line_prim(l.a, l.b);
                set_hit(h, q, d, SNAP_NEAREST);
                line_mark(r, o, line_prim(l.a, l.b), q, SNAP_EXTEND);
                if (o.base) base_cand = pt_dist(q, o.pt);
                here = true;
                found = 1;
            }
            if (!o.base && extend) {
                // The continuation of an acquired arc end point.
                const TRACK_POINT& t = tp(o);
                HIT_PRIM cont;
                HIT_REC h;
                if (arc_continuation(t, &cont, &h)) {
                    const DPT q = h.pt;
                    const double d = h.dist;
                    // The foot must lie outside the acquired arc and strictly inside the view, as
                    // the continuation has not been clipped like the tracking lines.
                    const bool off_arc = on_arc(q, t.geom_type, gpt(t.geom, 0), gpt(t.geom, 1)) == 0;
                    const bool inside = q.x > in_.view_left && q.x < in_.view_right && q.y > in_.view_bottom &&
                                        q.y < in_.view_top;
                    if (off_arc && inside && accept(o, q, d)) {
                        s_.best = d;
                        set_hit(h, q, d, SNAP_NEAREST);
                        line_mark(r, o, cont, q, SNAP_EXTEND);
                        here = true;
                        found = 1;
                    }
                }
            }
            // The first acquired point that yields a candidate ends the search. The base point
            // does not, so an acquired point can still take over from it.
            if (here && !o.base) break;
        }
        return found;
    }

    // The input, its scene and the search are held by reference and must outlive the tracker.
    const SnapWorkInput& in_;
    const SnapScene& sc_;
    SnapSearch& s_;
    DPT p_;
    double ap_;
    // Width plus height of the view, which is at least its diagonal: a view of 200 by 100 gives
    // 300. A ray of this length from a point inside the view always reaches its edge.
    double len_;
    std::vector<Origin> origins_;
};

}  // namespace

// --- messages -----------------------------------------------------------------------------

QEvent::Type snap_mark_event_type() { return static_cast<QEvent::Type>(QEvent::User + VIEW_MSG_SNAP_MARK); }

// Locked because the worker reads the target while posting under g_mu.
void set_snap_post_target(QObject* target) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_post_target = target;
}

void set_snap_post_fn(SnapPostFn fn) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_post_fn = fn;
}

// Needs no lock, as the worker never calls this function.
void set_snap_tip_off_fn(SnapTipOffFn fn) { g_tip_off = fn; }

// --- angles and clipping -----------------------------------------------------------------

int polar_step_angles(std::vector<double>& list, int full, int ortho, double increment, int count,
                      const double* user) {
    list.clear();
    // Ortho overrides both the increment and the user's angles.
    if (ortho) {
        list = {0.0, 90.0};
        if (full) {
            list.push_back(180.0);
            list.push_back(270.0);
        }
        return static_cast<int>(list.size());
    }
    const double a = std::fabs(increment);
    if (a >= 0.01) {
        // The 0.01 keeps a quotient such as 3.9999 from being cut to 3. An increment of 90 gives n
        // = 4 and the angles 0, 90, 180 and 270; the angle limit drops 360.
        const int n = static_cast<int>(360.0 / a + 0.01);
        // Every multiple of the increment short of the full turn.
        auto full_run = [&] {
            double ang = 0.0;
            while (static_cast<int>(list.size()) <= n && ang <= 359.99) {
                list.push_back(ang);
                ang += a;
            }
        };
        if (full) {
            full_run();
        } else {
            const int c = static_cast<int>(180.0 / a + 0.01);
            // Half a turn is enough only if the increment divides 180. With 45, c is 4 and the
            // list is 0, 45, 90, 135. With 50, 3 steps end at 150, so the opposite directions are
            // not multiples and the run goes on to 350.
            if (std::fabs(a * c - 180.0) <= 0.01) {
                double ang = 0.0;
                while (static_cast<int>(list.size()) < c && ang <= 180.0 - 0.01) {
                    list.push_back(ang);
                    ang += a;
                }
            } else {
                full_run();
            }
        }
    }
    // User angles are compared with the polar ones only, not with each other.
    const size_t polar = list.size();
    for (int i = 0; user && i < count; ++i) {
        const double v = user[i];
        // A negative entry ends the user's list, so entries after it are ignored.
        if (v <= -0.01) break;
        bool near_polar = false;
        for (size_t k = 0; k < polar; ++k)
            if (std::fabs(list[k] - v) < 0.01) near_polar = true;
        if (!near_polar) list.push_back(v);
    }
    return static_cast<int>(list.size());
}

int track_normal_angle(const TRACK_POINT& t, double* deg) {
    const bool arc = t.geom_type == ET_ARC_CW || t.geom_type == ET_ARC_CCW;
    const bool circle = t.geom_type == ET_CIRCLE;
    double d;
    if ((arc || circle) && (t.shape == SNAP_TANGENT || t.shape == SNAP_PERPEND)) {
        // A circle keeps its centre as the first point, an arc as the third.
        const DPT c = circle ? gpt(t.geom, 0) : gpt(t.geom, 2);
        const double rx = t.pt.x - c.x, ry = t.pt.y - c.y;
        // A point on the centre has no radius direction; the caller falls back to its polar
        // angles.
        if (vec_len(rx, ry) < GEOM_DEGEN_EPS) return 0;
        d = deg_of(ry, rx);
        // The tangent stands at right angles to the radius: a radius at 45 degrees gives 135.
        if (t.shape == SNAP_TANGENT) d += 90.0;
    } else if (t.geom_type == ET_LINE && t.shape == SNAP_PERPEND) {
        const double dx = t.geom[2] - t.geom[0], dy = t.geom[3] - t.geom[1];
        if (vec_len(dx, dy) < GEOM_DEGEN_EPS) return 0;
        // A perpendicular foot tracks at right angles to its line, so a line at 0 degrees gives
        // 90.
        d = deg_of(dy, dx) + 90.0;
    } else {
        return 0;
    }
    // Brings negative angles into the full turn, -90 becoming 270; rounding noise just below 0 is
    // left alone.
    if (d < -1e-6) d += 360.0;
    if (deg) *deg = d;
    return 1;
}

// Moves one outside end at a time to a view edge and classifies it again, until both ends are
// inside or share an outside side. a2 and b2 are written only when 1 is returned.
int clip_to_view(DPT a, DPT b, double l, double bo, double r, double t, DPT* a2, DPT* b2) {
    int ca = outcode(a, l, bo, r, t);
    int cb = outcode(b, l, bo, r, t);
    const bool vertical = std::fabs(b.x - a.x) < 1e-6;
    // Bounds the loop in case rounding keeps an end just outside; a segment still unresolved after
    // eight rounds counts as not visible.
    for (int guard = 0; guard < 8; ++guard) {
        if ((ca | cb) == 0) {
            *a2 = a;
            *b2 = b;
            return 1;
        }
        // Both ends lie beyond the same side, so no part can be visible. Past this test the ends
        // differ on the side being cut, and the divisions below cannot be by zero.
        if (ca & cb) return 0;
        const int c = ca ? ca : cb;
        DPT q;
        if (c & 8) {  // above
            // In a view 200 by 100 from the origin, the segment (50,50) to (350,350) has its end
            // above and to the right. Cutting at the top gives x = 50 + 300 * 50 / 300 = 100, and
            // (100,100) is already inside.
            q = DPT{vertical ? a.x : a.x + (b.x - a.x) * (t - a.y) / (b.y - a.y), t};
        } else if (c & 4) {  // below
            q = DPT{vertical ? a.x : a.x + (b.x - a.x) * (bo - a.y) / (b.y - a.y), bo};
        } else if (c & 2) {  // right
            q = DPT{r, a.y + (b.y - a.y) * (r - a.x) / (b.x - a.x)};
        } else {  // left
            q = DPT{l, a.y + (b.y - a.y) * (l - a.x) / (b.x - a.x)};
        }
        if (c == ca) {
            a = q;
            ca = outcode(a, l, bo, r, t);
        } else {
            b = q;
            cb = outcode(b, l, bo, r, t);
        }
    }
    return 0;
}

// --- the worker's search -------------------------------------------------------------------

int autosnap_track(const SnapWorkInput& in, SnapSearch& s, double x, double y, SNAP_MARK* mark, DPT* out) {
    Tracker t(in, s, DPT{x, y});
    // A local mark, so that the caller's stays untouched when nothing is found.
    SNAP_MARK m;
    const int r = t.run(&m, out);
    if (r > 0 && mark) *mark = m;
    return r;
}

// Takes everything the search needs on the user-interface thread, so the worker does not read
// these globals while they change. The entities are the exception, being held by pointer.
SnapWorkInput autosnap_capture() {
    SnapWorkInput in;
    in.scene = snap_scene_capture();
    in.scene.stop = &autosnap_stop;
    in.view_focused = view_focused;
    in.autosnap_on = autosnap_on;
    in.input_state = input_state;
    in.cur_cmd = cur_cmd;
    in.autoextend_on = autoextend_on;
    in.track_ortho = track_ortho;
    in.track_angle = track_angle;
    in.track_use_define = track_use_define;
    for (int i = 0; i < 20; ++i) in.track_user_angles[i] = track_user_angles[i];
    in.view_left = view_left;
    in.view_right = view_right;
    in.view_bottom = view_bottom;
    in.view_top = view_top;
    // Converted now, with the mapping that matches the view limits copied above.
    dev_to_world_xy(cursor_dev_x, cursor_dev_y, &in.cursor.x, &in.cursor.y);
    in.cur_mark_kind = cur_mark.kind;
    in.drawn = track_points.drawn;
    for (const TRACK_POINT& t : in.drawn) {
        HIT_PRIM g;
        if (t.ent) {
            if (t.ent->type >= ET_LINE && t.ent->type <= ET_BEZIER4) {
                // A circle has no start point, so an empty one is passed.
                const DPT start = t.ent->type == ET_CIRCLE ? DPT{} : as_seg(t.ent)->sp;
                g = snap_prim_of(t.ent, start, t.ent);
            } else {
                g.type = t.ent->type;  // an entity without primitive geometry
            }
        }
        // One entry is added for each tracked point, even one without an entity, because
        // autosnap_compute uses the same index for both lists.
        in.drawn_ent.push_back(g);
    }
    in.hover_valid = hover_valid.load();
    in.hover_pt = hover_pt;
    return in;
}

// Decides the next mark from the input alone and reports through out, leaving the globals to
// worker_main. The order is: nothing active, cursor still at the hover point, an acquired point
// under the cursor, then object snap and tracking.
void autosnap_compute(const SnapWorkInput& in, SnapWorkOutput* out) {
    *out = SnapWorkOutput{};
    const SnapScene& sc = in.scene;
    // Nothing to look for: the mark goes.
    if (!in.view_focused || !in.autosnap_on || !sc.snap_mode || !in.input_state || !in.cur_cmd) {
        out->ready = 0;
        // Posted with ready 0, so the receiver hears that there is no mark instead of hearing
        // nothing.
        out->post = true;
        return;
    }
    const DPT p = in.cursor;
    const double ap = sc.aperture;
    SNAP_MARK& mark = out->mark;

    // Still resting on the point last acquired or released: the mark stays.
    if (in.hover_valid && pt_dist(p, in.hover_pt) <= ap) return;

    // An acquired point under the cursor is snapped again.
    bool at_hover = false;
    for (size_t i = 0; i < in.drawn.size(); ++i) {
        const TRACK_POINT& t = in.drawn[i];
        const double d = pt_dist(t.pt, p);
        if (!(d < ap)) continue;
        // While a hover point is valid, the loop only checks whether the cursor is still at that
        // acquired point; none is snapped again.
        if (in.hover_valid) {
            if (same_pt(t.pt, in.hover_pt, 0.0001)) {
                at_hover = true;
                break;
            }
            continue;
        }
        // Tighter than the aperture: with 10, the cursor must come within 6. The first point in
        // the list that qualifies is taken, not the nearest.
        if (!(d < 0.6 * ap)) continue;
        mark.kind = 1;
        mark.pt = t.pt;
        mark.shape = t.shape;
        HIT_PRIM g;
        if (t.ent) {
            // The geometry was copied at capture time; points without an entity rebuild theirs
            // from the stored doubles.
            g = in.drawn_ent[i];
        } else {
            g = prim_from_doubles(t.geom_type, t.geom);
            if (g.type == 0) g.type = static_cast<uint8_t>(t.geom_type);
        }
        mark_geom_of(g, &mark.geom_type, mark.geom);
        mark.hit = HIT_REC{};
        mark.hit.kind = static_cast<int16_t>(t.shape);
        mark.hit.dist = d;
        mark.hit.cursor = p;
        mark.hit.pt = t.pt;
        mark.hit.ent = t.ent;
        if (mark.geom_type != 0) mark.hit.prim = g;
        out->ready = 1;
        out->post = true;
        return;
    }
    // Only a request: worker_main carries it out under the lock.
    if (!at_hover) out->clear_hover = true;

    const bool active = in.autoextend_on == 1 && in.input_state != 6 && in.input_state != 7;
    bool tracked = false;
    int ready = 0;
    SnapSearch s(sc);
    DPT pt;
    // A mark of kind 2 or higher came from tracking, so tracking is tried first. This keeps the
    // cursor on the line it follows instead of jumping to an object snap close by.
    if (in.cur_mark_kind >= 2 && active) {
        tracked = true;
        if (autosnap_track(in, s, p.x, p.y, &mark, &pt) > 0) ready = 1;
    }
    if (!ready) {
        bool track_now = false;
        // A fresh search, since the tracking above may have left a best distance and a hit in s.
        SnapSearch f(sc);
        if (!autosnap_find(f, p.x, p.y, &pt)) {
            ready = 0;
            track_now = true;
        } else if (f.hit.kind != 0 && track_point_find_in(in.drawn, pt) < 0) {
            mark = SNAP_MARK{};
            mark.kind = 1;
            mark.shape = f.hit.kind;
            mark.pt = pt;
            mark.hit = f.hit;
            if (f.hit.prim.type <= 10) mark_geom_of(f.hit.prim, &mark.geom_type, mark.geom);
            ready = 1;
        } else {
            track_now = true;
        }
        // tracked prevents a second identical run when tracking has already failed above.
        if (track_now && active && !tracked) {
            SnapSearch t(sc);
            if (autosnap_track(in, t, p.x, p.y, &mark, &pt) > 0) ready = 1;
        }
    }
    // An empty mark goes out with ready 0, without remains of a failed attempt.
    if (!ready) mark = SNAP_MARK{};
    out->ready = ready;
    out->post = true;
}

// --- the worker thread ------------------------------------------------------------------------

int autosnap_start() {
    int expected = 0;
    // Claims the worker in one step; 0 means that a search is still running and nothing was
    // started.
    if (!autosnap_busy.compare_exchange_strong(expected, 1)) return 0;
    // The previous worker has dropped busy but its thread may not have ended yet.
    join_finished_worker();
    // The stop flag is cleared before the thread exists, so that a stop
    // requested right after the start is never lost.
    {
        std::lock_guard<std::mutex> lk(g_mu);
        autosnap_stop = 0;
    }
    // The copy is complete before the thread exists, and its ownership then passes to the worker.
    auto in = std::make_unique<SnapWorkInput>(autosnap_capture());
    try {
        g_worker.t = std::thread(worker_main, std::move(in));
    } catch (...) {
        // No thread was created to drop busy, and left at 1 it would block every later start.
        autosnap_busy = 0;
        return 0;
    }
    return 1;
}

int autosnap_stop_and_wait(int ms) {
    std::unique_lock<std::mutex> lk(g_mu);
    if (autosnap_busy.load()) {
        autosnap_stop = 1;
        // Waiting releases g_mu, which the worker needs to finish. A negative time counts as 0.
        const bool ended =
            g_cv.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms), [] { return autosnap_busy.load() == 0; });
        // On a timeout the stop request stays set; the caller either leaves it or calls
        // autosnap_withdraw_stop.
        if (!ended) return 0;
    }
    lk.unlock();
    join_finished_worker();
    return 1;
}

// Lets a worker that has not yet noticed the request go on and publish its result.
void autosnap_withdraw_stop() {
    std::lock_guard<std::mutex> lk(g_mu);
    autosnap_stop = 0;
}

// Stores a result without posting a message, so the caller has to see to its being taken.
void autosnap_publish(int ready, const SNAP_MARK& mark) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_new_mark = mark;
    g_mark_ready = ready;
}

int autosnap_take(SNAP_MARK* mark) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (mark) *mark = g_new_mark;
    const int r = g_mark_ready;
    // Each result is delivered as ready once. The mark is copied even when ready is 0, so callers
    // must look at the return value.
    g_mark_ready = 0;
    return r;
}

int autosnap_mark_ready() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_mark_ready;
}

void autosnap_discard() {
    std::lock_guard<std::mutex> lk(g_mu);
    // The message may already be queued; its receiver then finds ready 0 and no mark to take.
    g_mark_ready = 0;
}

// --- removing the marks --------------------------------------------------------------------

void snap_marker_off(Dc* dc) {
    // The tracked points change: a running worker is stopped first.
    if (autosnap_busy.load() && !autosnap_stop_and_wait(10000)) autosnap_withdraw_stop();
    if (g_tip_off) g_tip_off(dc);
    // Drawn while the points still exist, because the list is emptied right after.
    if (track_points.shown) draw_track_points(&track_points, dc);
    track_points.shown = 0;
    track_points_clear(&track_points);
    // A result published before the worker stopped must not bring the mark back.
    autosnap_discard();
    hover_timer_arm(dc);
    // Without a device context nothing could be erased, but the candidate
    // must not outlive the input it belonged to.
    if (!dc || dc->isNull()) cur_mark.kind = 0;
}

// --- point input's hooks ---------------------------------------------------------------------

namespace {

int hook_read_mark(SnapMarkInfo* m) {
    m->kind = cur_mark.kind;
    m->pt = cur_mark.pt;
    m->hit = cur_mark.hit;
    // A base line starts at the first point of its geometry, a tracked line at the acquired point.
    // The other kinds have no single origin and report the mark itself.
    if (cur_mark.kind == 2)
        m->origin = DPT{cur_mark.geom[0], cur_mark.geom[1]};
    else if (cur_mark.kind == 3)
        m->origin = cur_mark.track1.pt;
    else
        m->origin = cur_mark.pt;
    return cur_mark.kind;
}

void hook_move_mark(DPT p, Dc* dc) {
    // The same call removes and shows the marker, so it is made at the old position before the
    // point changes and again at the new one.
    if (cur_mark.kind > 0) draw_snap_marker(cur_mark.pt, cur_mark.shape, dc);
    cur_mark.pt = p;
    if (cur_mark.kind > 0) draw_snap_marker(cur_mark.pt, cur_mark.shape, dc);
}

// Forgets the points without drawing, unlike snap_marker_off.
void hook_clear_track_points() {
    track_points.shown = 0;
    track_points_clear(&track_points);
}

// A command ends or starts: whatever it changes next, no worker may still
// be reading the drawing.
void rest_worker(int) {
    if (autosnap_busy.load() && !autosnap_stop_and_wait(10000)) autosnap_withdraw_stop();
}

int hook_busy() { return autosnap_busy.load(); }
int hook_stop_pending() { return autosnap_stop.load(); }
void hook_start() { autosnap_start(); }
void hook_kill_hover() { hover_timer_kill(); }

}  // namespace

// Point input reaches the worker only through this table, so it has to be filled before auto-snap
// can be used.
void install_autosnap() {
    AutoSnapHooks& h = autosnap_hooks();
    h.read_mark = &hook_read_mark;
    h.move_mark = &hook_move_mark;
    h.marker_off = &snap_marker_off;
    h.clear_track_points = &hook_clear_track_points;
    h.worker_busy = &hook_busy;
    h.stop_pending = &hook_stop_pending;
    h.withdraw_stop = &autosnap_withdraw_stop;
    h.start_worker = &hook_start;
    h.stop_and_wait = &autosnap_stop_and_wait;
    h.kill_hover_timer = &hook_kill_hover;
    register_rest_state(&rest_worker);
}

void uninstall_autosnap() {
    AutoSnapHooks& h = autosnap_hooks();
    // The popup entry is not set by install_autosnap, so it is carried over when the table is
    // emptied.
    const auto popup = h.popup_menu;
    h = AutoSnapHooks{};
    h.popup_menu = popup;
}
