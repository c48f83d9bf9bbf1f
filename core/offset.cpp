// The polyline offset engine: the walk over the source segments, the record
// store (a small pool in memory and a secondary store for older records),
// the loop resolution after failed joins, and the assembly of the result.
#include "core/offset.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "core/geom.h"
#include "core/offset_join.h"
#include "core/offset_region.h"
#include "core/transform.h"
#include "platform/reset.h"

int oft_pool_keep = 18;
OFT_STATS oft_stats{};

namespace {

void offset_reset() {
    oft_pool_keep = 18;
    oft_stats = OFT_STATS{};
}
const bool registered_ = register_reset(&offset_reset);

constexpr double kPieceMin = 0.0001;                       // shorter pieces are not emitted
constexpr int kRunSamples = 16;  // most points checked along a run of a loop cut off
constexpr double kFilletTurn = 0.08726646259971647;        // 5 degrees
constexpr double kSweepSlack = 0.03490658503988659;        // 2 degrees
constexpr double kFilletSnapRadius = 0.0001;
constexpr double kShorterShare = 0.3;
constexpr double kNoTurn = 1.7453292519943296e-6;  // 0.0001 degree
constexpr double kTurnBack = 0.05;  // a corner within this of turning back (radians) has no sure way round
constexpr int kDefaultKeep = 18;
constexpr int kMinKeep = 3;  // the previous and the current record must stay in memory
constexpr int kBlock = 64;   // records per box of the secondary store
constexpr int kGroup = 64;   // boxes per group box

using SrcSeg = OFT_SRC;

// Axis-aligned box for the quick rejection in the loop search.
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(DPT p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    void add_circle(DPT c, double r) {
        add(DPT{c.x - r, c.y - r});
        add(DPT{c.x + r, c.y + r});
    }
    void add(const Box& b) {
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }
    void grow(double d) {
        x0 -= d;
        y0 -= d;
        x1 += d;
        y1 += d;
    }
    bool overlaps(const Box& b) const { return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1; }
};

// A line or arc piece for the crossing tests.
struct Piece {
    int kind;  // 1 line, 2/3 arc
    DPT a;     // start
    DPT b;     // end
    DPT c;     // centre of an arc
};

bool piece_degenerate(const Piece& p) { return pt_dist(p.a, p.b) < GEOM_DEGEN_EPS; }

// How far x lies from the start of p: by distance on a line, by sweep on an arc.
double dist_along(const Piece& p, DPT x) {
    if (p.kind == OFT_LINE) return pt_dist(p.a, x);
    return arc_sweep(p.kind, p.a, x, p.c);
}

// The crossing of two pieces; of two, the one nearest the start of p1.
int piece_cross(const Piece& p1, const Piece& p2, DPT* out) {
    if (piece_degenerate(p1) || piece_degenerate(p2)) return 0;
    DPT x1{}, x2{};
    int n;
    if (p1.kind == OFT_LINE && p2.kind == OFT_LINE) {
        n = seg_seg_cross(p1.a, p1.b, p2.a, p2.b, &x1);
    } else if (p1.kind == OFT_LINE) {
        n = seg_arc_cross(p1.a, p1.b, p2.kind, p2.a, p2.b, p2.c, &x1, &x2);
    } else if (p2.kind == OFT_LINE) {
        n = seg_arc_cross(p2.a, p2.b, p1.kind, p1.a, p1.b, p1.c, &x1, &x2);
    } else {
        n = arc_arc_cross(p1.kind, p1.a, p1.b, p1.c, p2.kind, p2.a, p2.b, p2.c, &x1, &x2);
    }
    if (n <= 0) return 0;
    if (n == 2 && dist_along(p1, x2) < dist_along(p1, x1)) x1 = x2;
    *out = x1;
    return 1;
}

// The joint pieces of a record, in order, ending at its offset start.
int joint_pieces(const OFFSEG* r, Piece* out) {
    int k = oft_joint_kind(r->state);
    switch (k) {
    case OFT_JOINT_LINE:
        out[0] = Piece{OFT_LINE, r->jsp, r->sp, {}};
        return 1;
    case OFT_ARC_CW:
    case OFT_ARC_CCW:
        out[0] = Piece{k, r->jsp, r->sp, r->jp1};
        return 1;
    case OFT_JOINT_LINES2:
        out[0] = Piece{OFT_LINE, r->jsp, r->jp1, {}};
        out[1] = Piece{OFT_LINE, r->jp1, r->sp, {}};
        return 2;
    case OFT_JOINT_LINES3:
        out[0] = Piece{OFT_LINE, r->jsp, r->jp1, {}};
        out[1] = Piece{OFT_LINE, r->jp1, r->jp2, {}};
        out[2] = Piece{OFT_LINE, r->jp2, r->sp, {}};
        return 3;
    default:
        return 0;
    }
}

// The joint kind that remains when a joint is cut at a crossing on piece i
// and only what lies before the crossing is kept.
int joint_kind_upto(int kind, int i) {
    if (kind == OFT_JOINT_LINES2 || kind == OFT_JOINT_LINES3) {
        if (i == 0) return OFT_JOINT_LINE;
        return i == 1 ? OFT_JOINT_LINES2 : OFT_JOINT_LINES3;
    }
    return kind;
}

// A record's joint starts anew at a crossing on piece i: what lies after it
// is kept.  A line or arc joint keeps its kind; a hit on the first or the
// last piece of a line chain leaves one line; on the middle piece of three
// lines, two lines.
void joint_start_at(OFFSEG* r, int i, DPT x) {
    int k = oft_joint_kind(r->state);
    r->jsp = x;
    if (k == OFT_JOINT_LINES2) {
        oft_set_state(r, OFT_JOINT_LINE);
    } else if (k == OFT_JOINT_LINES3) {
        if (i == 1) {
            r->jp1 = r->jp2;
            oft_set_state(r, OFT_JOINT_LINES2);
        } else {
            oft_set_state(r, OFT_JOINT_LINE);
        }
    }
}

double piece_len(const OFFSEG* r) {
    if (r->kind == OFT_LINE) return pt_dist(r->sp, r->ep);
    return arc_len(r->kind, r->sp, r->ep, r->cp);
}

// Length of a source segment; an arc whose ends meet is a full circle.
double seg_length(const SrcSeg& s) {
    if (s.kind == OFT_LINE) return pt_dist(s.sp, s.ep);
    double r = pt_dist(s.sp, s.cp);
    double sweep = arc_sweep(s.kind, s.sp, s.ep, s.cp);
    if (sweep == 0.0 && pt_dist(s.sp, s.ep) <= GEOM_SAME_PT_EPS) return GEOM_2PI * r;
    return sweep * r;
}

// Everything of a record the loop search may test.
Box record_box(const OFFSEG* r) {
    Box b;
    b.add(r->sp);
    b.add(r->ep);
    b.add(r->usp);
    b.add(r->uep);
    if (r->kind == OFT_ARC_CW || r->kind == OFT_ARC_CCW)
        b.add_circle(r->cp, std::max(pt_dist(r->usp, r->cp), pt_dist(r->sp, r->cp)));
    switch (oft_joint_kind(r->state)) {
    case OFT_JOINT_LINE: b.add(r->jsp); break;
    case OFT_ARC_CW:
    case OFT_ARC_CCW:
        b.add(r->jsp);
        b.add_circle(r->jp1, pt_dist(r->jsp, r->jp1));
        break;
    case OFT_JOINT_LINES2:
        b.add(r->jsp);
        b.add(r->jp1);
        break;
    case OFT_JOINT_LINES3:
        b.add(r->jsp);
        b.add(r->jp1);
        b.add(r->jp2);
        break;
    default: break;
    }
    return b;
}

// The secondary store: records by running number, in chunks so that a long
// walk never moves the records already stored.  A few emptied chunks are
// kept for the next walk, so repeated offsets do not fetch fresh memory
// from the system every time.
class SlotStore {
public:
    static constexpr int kShift = 9;
    static constexpr int kChunk = 1 << kShift;
    static constexpr size_t kSpareMax = 64;  // about 7 MB

    SlotStore() = default;
    SlotStore(const SlotStore&) = delete;
    SlotStore& operator=(const SlotStore&) = delete;
    ~SlotStore() {
        for (auto& c : chunks_)
            if (spare().size() < kSpareMax) spare().push_back(std::move(c));
    }

    int size() const { return size_; }
    OFFSEG& operator[](int num) { return chunks_[static_cast<size_t>(num >> kShift)][num & (kChunk - 1)]; }
    void push_back(const OFFSEG& r) {
        if ((size_ & (kChunk - 1)) == 0) {
            if (!spare().empty()) {
                chunks_.push_back(std::move(spare().back()));
                spare().pop_back();
            } else {
                chunks_.emplace_back(new OFFSEG[kChunk]);
            }
        }
        (*this)[size_++] = r;
    }

private:
    using Chunk = std::unique_ptr<OFFSEG[]>;
    static std::vector<Chunk>& spare() {
        static std::vector<Chunk> chunks;
        return chunks;
    }
    std::vector<Chunk> chunks_;
    int size_ = 0;
};

// ---------------------------------------------------------------------------
// One walk.

class Walk {
public:
    Walk(int side, double dist, int n, bool closed, int total_records)
        : side_(side), dist_(dist), snap_(0.01 * dist), n_(n), closed_(closed) {
        keep_ = oft_pool_keep;
        if (keep_ > 0 && keep_ < kMinKeep) keep_ = kMinKeep;
        cap_ = keep_ > 0 ? std::min(keep_ + 1, total_records) : total_records;
        cap_ = std::max(cap_, kMinKeep);
        pool_.resize(static_cast<size_t>(cap_));
        oft_stats = OFT_STATS{};
        oft_stats.segments = n;
    }

    // --- record store ----------------------------------------------------

    OFFSEG* new_record() {
        if (in_memory() >= cap_) spill_oldest(true);
        int num = ++num_ctr_;
        OFFSEG* r = &pool_[static_cast<size_t>(num % cap_)];
        *r = OFFSEG{};
        r->num = num;
        newest_ = num;
        if (oldest_ > newest_) oldest_ = num;
        ++oft_stats.records;
        oft_stats.peak = std::max(oft_stats.peak, in_memory());
        return r;
    }

    int in_memory() const { return newest_ - oldest_ + 1; }
    bool in_pool(int num) const { return num >= oldest_ && num <= newest_; }

    // A record to change: in memory, or a copy of the stored one in buf
    // (changes to a copy are kept by rewrite()).
    OFFSEG* get(int num, OFFSEG* buf) {
        if (in_pool(num)) return &pool_[static_cast<size_t>(num % cap_)];
        if (num >= 0 && num < file_.size()) {
            *buf = file_[num];
            ++oft_stats.reads;
            return buf;
        }
        return nullptr;
    }

    // A record to read.
    const OFFSEG* peek(int num) {
        if (in_pool(num)) return &pool_[static_cast<size_t>(num % cap_)];
        if (num >= 0 && num < file_.size()) {
            ++oft_stats.reads;
            return &file_[num];
        }
        return nullptr;
    }

    // Stores a changed copy of a stored record back in its slot.
    void rewrite(const OFFSEG* r) {
        if (!r || !r->spilled || r->num < 0 || r->num >= file_.size()) return;
        OFFSEG& slot = file_[r->num];
        if (&slot != r) slot = *r;
        mark_block_dirty(r->num / kBlock);
    }

    void spill_oldest(bool during_walk) {
        if (in_memory() <= 0) return;
        OFFSEG& r = pool_[static_cast<size_t>(oldest_ % cap_)];
        r.spilled = 1;
        file_.push_back(r);
        size_t b = static_cast<size_t>(oldest_ / kBlock);
        if (b >= block_box_.size()) {
            block_box_.resize(b + 1);
            block_ok_.resize(b + 1, 0);
            size_t g = b / kGroup;
            group_box_.resize(g + 1);
            group_ok_.resize(g + 1, 0);
        }
        mark_block_dirty(static_cast<int>(b));
        ++oldest_;
        if (during_walk) ++oft_stats.spilled;
    }

    void spill_all() {
        while (in_memory() > 0) spill_oldest(false);
    }

    void note_cut(int num) { cuts_.insert(num); }

    // The nearest record below num (and not below lo) that is cut; -1 none.
    int nearest_cut_below(int num, int lo) {
        auto it = cuts_.lower_bound(num);
        while (it != cuts_.begin()) {
            --it;
            int c = *it;
            if (c < lo) return -1;
            const OFFSEG* r = peek(c);
            if (r && oft_is_cut(r->state)) return c;
            it = cuts_.erase(it);  // restored or dropped since
        }
        return -1;
    }

    // --- the walk --------------------------------------------------------

    void begin(DPT start) {
        OFFSEG* s = new_record();
        s->kind = OFT_START;
        s->side = static_cast<int16_t>(side_);
        s->dist = dist_;
        s->src_sp = s->src_ep = s->sp = s->ep = s->usp = s->uep = start;
        cur_ = s;
    }

    // Steps 1 to 3 of a step: the new record and, unless it is degenerate,
    // its join.  Returns the number of the record it was joined to (-1 when
    // no join was made), the join result through jr and whether that record
    // was cut before the join through was_cut.
    int make_and_join(const SrcSeg& g, DPT from, int* jr, bool* was_cut) {
        prev_ = cur_;
        OFFSEG* r = new_record();
        int num = r->num;
        int res = oft_make_seg(r, g.kind, from, g.ep, g.cp, side_, dist_);
        r->num = num;
        r->lap = ++lap_ctr_;
        cur_ = r;
        if (res <= 0) {
            oft_set_state(r, OFT_DEGENERATE);
            return -1;
        }
        // A degenerate record has no end to join to: join to the record
        // before it.
        OFFSEG buf;
        OFFSEG* p = prev_;
        bool over_arc = false;
        // The turn of the path from the end of p to the start of the
        // current piece, over the segments without a piece between: their
        // sweeps and the corners at their ends.  A corner there that all
        // but turns back has no sure way round; one that turns away from
        // the side wants a joint about its vertex.
        double total = 0;
        bool unsure = false, corner_out = false;
        DPT after = cur_->sdir;
        auto corner = [&](DPT in, DPT out) {
            const double a = std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y);
            if (std::fabs(a) > GEOM_PI - kTurnBack) unsure = true;
            if ((a > kNoTurn && side_ == OFT_RIGHT) || (a < -kNoTurn && side_ == OFT_LEFT)) corner_out = true;
            total += a;
        };
        while (p && p->state == OFT_DEGENERATE && p->num > 0) {
            over_arc = over_arc || p->kind != OFT_LINE;
            DPT ts, te;
            if (p->kind != OFT_LINE && arc_tangent(p->kind, p->src_sp, p->cp, &ts) &&
                arc_tangent(p->kind, p->src_ep, p->cp, &te)) {
                corner(te, after);
                const double sw = arc_sweep(p->kind, p->src_sp, p->src_ep, p->cp);
                total += p->kind == OFT_ARC_CCW ? sw : -sw;
                after = ts;
            }
            p = get(p->num - 1, &buf);
        }
        if (!p) return -1;
        *was_cut = oft_is_cut(p->state);
        *jr = oft_join(p, cur_);
        // Across an arc offset past its centre the pieces meet as at a
        // corner; where that corner wants a joint (it lies on the outside of
        // the turn) the joint would belong about both of the arc's ends:
        // the boundary of the offset region makes it instead.  So it does
        // where a corner at an end of the arc turns away from the side (the
        // circle about that end may reach past where the pieces meet), where
        // the turn over the arc says the outside or half a turn or more,
        // though the directions at the two pieces alone say the inside, and
        // where a corner over the arc all but turns back.
        if (over_arc && p->kind != OFT_START) {
            int cr = cross_sign(p->edir, cur_->sdir);
            bool outside = (cr > 0 && side_ == OFT_RIGHT) || (cr < 0 && side_ == OFT_LEFT) ||
                           (cr == 0 && dot_sign(p->edir, cur_->sdir) < 0);
            if (outside && std::fabs(vec_turn_angle(p->edir, cur_->sdir)) > kNoTurn) needs_region_ = true;
            corner(p->edir, after);
            const bool turned_out = (total > 0 && side_ == OFT_RIGHT) || (total < 0 && side_ == OFT_LEFT) ||
                                    std::fabs(total) >= GEOM_PI;
            if (corner_out || ((turned_out || unsure) && std::fabs(total) > kNoTurn)) needs_region_ = true;
        }
        rewrite(p);
        return p->num;
    }

    void step(const SrcSeg& g, DPT from) {
        int jr = 0;
        bool was_cut = false;
        int pnum = make_and_join(g, from, &jr, &was_cut);
        if (pnum >= 0) {
            if (jr < 0) {
                ++oft_stats.loops;
                resolve_loop(jr);
            }
            // Both pieces given up by this join: keep the previous one when
            // the current one is much the shorter.
            OFFSEG buf;
            OFFSEG* p = get(pnum, &buf);
            if (p && !was_cut && oft_is_cut(p->state) && oft_is_cut(cur_->state) &&
                kShorterShare * piece_len(p) >= piece_len(cur_)) {
                oft_unmark_cut(p);
                rewrite(p);
            }
        }
        spill_check();
    }

    void step_once(const SrcSeg& g, DPT from) {
        int jr = 0;
        bool was_cut = false;
        int pnum = make_and_join(g, from, &jr, &was_cut);
        if (pnum >= 0 && jr < 0 && cur_->state >= 0) {
            // Settle the failed join with a bridge and keep the previous piece.
            OFFSEG buf;
            OFFSEG* p = get(pnum, &buf);
            oft_bridge(p, cur_);
            oft_unmark_cut(p);
            if (oft_seg_valid(p) == -1) {
                OFFSEG buf2;
                OFFSEG* q = nullptr;
                for (int j = pnum - 1; j > 0; --j) {
                    const OFFSEG* r = peek(j);
                    if (r && oft_is_piece(r->kind) && r->state != OFT_DEGENERATE && !oft_is_dropped(r->state)) {
                        q = get(j, &buf2);
                        break;
                    }
                }
                if (q) {
                    oft_bridge(q, p);
                    oft_unmark_cut(q);
                    rewrite(q);
                }
            }
            rewrite(p);
        }
        spill_check();
    }

    void spill_check() {
        if (keep_ > 0 && in_memory() >= keep_) spill_oldest(true);
    }

    // The second lap agrees with the first from the current record on.
    bool laps_agree() {
        const OFFSEG* k = cur_;
        if (k->state < 0 || oft_seg_valid(k) == -1) return false;
        const OFFSEG* twin = peek(k->lap);
        if (!twin || twin->state < 0 || twin->taken) return false;
        OFFSEG t = *k;
        t.ep = twin->ep;
        return oft_seg_valid(&t) != -1;
    }

    void run(const std::vector<SrcSeg>& segs, DPT start) {
        begin(start);
        DPT from = start;
        int steps = closed_ ? 2 * n_ : n_;
        for (int i = 0; i < steps; ++i) {
            const SrcSeg& g = segs[static_cast<size_t>(i % n_)];
            step(g, from);
            // A closed path with a corner across an arc offset past its
            // centre takes its offset region's boundary whatever the rest of
            // the walk does: the walk stops there.
            if (closed_ && needs_region_) return;
            from = g.ep;
            if (closed_ && i + 1 == n_) lap_ctr_ = 0;
            if (closed_ && i + 1 > n_ && laps_agree()) break;
        }
    }

    // An open path is walked once; a closed one once and its first segment
    // a second time.
    void run_once(const std::vector<SrcSeg>& segs, DPT start) {
        begin(start);
        DPT from = start;
        int steps = closed_ ? n_ + 1 : n_;
        for (int i = 0; i < steps; ++i) {
            const SrcSeg& g = segs[static_cast<size_t>(i % n_)];
            step_once(g, from);
            if (closed_ && needs_region_) return;
            from = g.ep;
            if (i + 1 == n_) lap_ctr_ = 0;
            if (i == n_) {
                // The re-made first piece ends where the first one does.
                OFFSEG buf;
                const OFFSEG* first = get(1, &buf);
                if (first) cur_->ep = first->ep;
            }
        }
    }

    // --- loop resolution -------------------------------------------------

    int resolve_loop(int jr) {
        OFFSEG* k = cur_;
        if (k->state < 0) return -1;
        int pnum = nearest_cut_below(k->num, 0);
        if (pnum >= 0) {
            OFFSEG buf;
            OFFSEG* p = get(pnum, &buf);
            Piece kp{k->kind, k->usp, k->ep, k->cp};
            Piece pj[3];
            int np = joint_pieces(p, pj);
            for (int i = 0; i < np; ++i) {
                DPT x;
                if (!piece_cross(kp, pj[i], &x)) continue;
                // The current piece runs back across the joint of the piece
                // just given up: it takes that joint over up to the crossing.
                k->jsp = p->jsp;
                k->jp1 = p->jp1;
                k->jp2 = p->jp2;
                k->bridged = p->bridged;
                oft_set_state(k, joint_kind_upto(oft_joint_kind(p->state), i));
                k->sp = x;
                oft_mark_dropped(p);
                rewrite(p);
                return 1;
            }
        }
        int rnum = find_loop(k);
        if (rnum >= 0) {
            // The loop cut off runs along the current piece from its
            // untrimmed start to the crossing and along the piece it crossed
            // from the crossing on: the check of the result wants those
            // runs inside the band too.
            note_run(*k, k->usp, k->sp);
            {
                OFFSEG buf;
                const OFFSEG* r = get(rnum, &buf);
                if (r && !oft_is_dropped(r->state) && !r->taken) note_run(*r, r->ep, r->uep);
            }
            int from = pnum >= 0 ? pnum : k->num - 1;
            for (int j = from; j > rnum; --j) {
                OFFSEG buf;
                OFFSEG* r = get(j, &buf);
                if (!r) continue;
                oft_mark_dropped(r);
                rewrite(r);
            }
            return 1;
        }
        if (jr == OFT_BRIDGED) {
            OFFSEG buf;
            OFFSEG* p = pnum >= 0 ? get(pnum, &buf) : nullptr;
            if (p && k->num == pnum + 1 && p->lap == p->num) {
                oft_unmark_cut(p);
                rewrite(p);
            } else {
                oft_mark_cut(k);
            }
            return 0;
        }
        // Another failure: give up the shorter of the current piece and the
        // nearest earlier active one.
        for (int j = k->num - 1; j > 0; --j) {
            const OFFSEG* q = peek(j);
            if (!q || q->state < 0 || q->taken || !oft_is_piece(q->kind)) continue;
            if (q->lap < 2) {
                OFFSEG buf;
                OFFSEG* qq = get(j, &buf);
                if (piece_len(qq) >= piece_len(k)) {
                    oft_mark_cut(k);
                } else {
                    oft_mark_cut(qq);
                    rewrite(qq);
                    k->sp = k->usp;
                }
            } else {
                oft_mark_cut(k);
            }
            break;
        }
        return 0;
    }

    // The first running number of the first lap at which the loop search of
    // a second-lap record stops; -1 for no limit.
    //
    // When no such record exists the search still stops at the twin: below
    // it lies the same part of the ring a second time, and a loop "found"
    // there would drop every record of a whole lap.
    int loop_limit(const OFFSEG* k) {
        if (k->lap == k->num) return -1;
        for (int j = k->lap + 1; j <= n_; ++j) {
            const OFFSEG* r = peek(j);
            if (r && r->state >= 0 && r->lap == r->num) return j;
        }
        return k->lap;
    }

    void mark_block_dirty(int b) {
        block_ok_[static_cast<size_t>(b)] = 0;
        group_ok_[static_cast<size_t>(b / kGroup)] = 0;
    }

    // Boxes of the stored records, by block of kBlock records and by group
    // of kGroup blocks, made again when a record in them changed.
    const Box& store_block_box(int b) {
        size_t bi = static_cast<size_t>(b);
        if (!block_ok_[bi]) {
            Box box;
            int hi = std::min(file_.size(), (b + 1) * kBlock);
            for (int j = b * kBlock; j < hi; ++j) box.add(record_box(&file_[j]));
            block_box_[bi] = box;
            block_ok_[bi] = 1;
        }
        return block_box_[bi];
    }

    const Box& store_group_box(int g) {
        size_t gi = static_cast<size_t>(g);
        if (!group_ok_[gi]) {
            Box box;
            int hi = std::min(static_cast<int>(block_box_.size()), (g + 1) * kGroup);
            for (int b = g * kGroup; b < hi; ++b) box.add(store_block_box(b));
            group_box_[gi] = box;
            group_ok_[gi] = 1;
        }
        return group_box_[gi];
    }

    // The highest running number at or below j whose stored block may hold
    // something within kb; j itself when j is still in memory.  Below lo
    // when nothing from lo to j can.
    int skip_far(int j, int lo, const Box& kb) {
        while (j >= lo && j < oldest_) {
            int g = j / (kBlock * kGroup);
            if (!store_group_box(g).overlaps(kb)) {
                j = g * kBlock * kGroup - 1;
                continue;
            }
            int b = j / kBlock;
            if (!store_block_box(b).overlaps(kb)) {
                j = b * kBlock - 1;
                continue;
            }
            break;
        }
        return j;
    }

    // The backward search for the earlier piece the current one loops back
    // across; the running number of the record found, -1 none.
    int find_loop(OFFSEG* k) {
        int limit = loop_limit(k);
        int lo = std::max(limit, 0) + 1;
        // On a closed path a crossing more than half a ring back is the
        // path meeting itself across its start, not a loop to cut out:
        // dropping everything in between would lose most of the outline.
        // Such crossings are left to the caller's clean-up.
        if (closed_) lo = std::max(lo, k->num - std::max(n_ / 2, 2));
        Box kb = record_box(k);
        kb.grow(1e-3 + 1e-9 * std::max({std::fabs(kb.x0), std::fabs(kb.y0), std::fabs(kb.x1), std::fabs(kb.y1)}));

        auto candidate = [&](int j, bool active) {
            const OFFSEG* r = peek(j);
            if (!r || !oft_is_piece(r->kind)) return false;
            if (active ? (r->state < 0 || r->taken) : !oft_is_cut(r->state)) return false;
            if (!record_box(r).overlaps(kb)) return false;
            return try_candidate(k, j);
        };

        // First pass: active pieces, nearest first.
        for (int j = skip_far(k->num - 1, lo, kb); j >= lo; j = skip_far(j - 1, lo, kb))
            if (candidate(j, true)) return j;
        // Second pass: cut pieces below the immediate predecessor.
        auto it = cuts_.lower_bound(k->num - 1);
        while (it != cuts_.begin()) {
            --it;
            int c = *it;
            if (c < lo) break;
            int far = skip_far(c, lo, kb);
            if (far != c) {
                it = cuts_.upper_bound(far);
                continue;
            }
            const OFFSEG* r = peek(c);
            if (!r || !oft_is_cut(r->state)) {
                it = cuts_.erase(it);  // restored or dropped since
                continue;
            }
            if (candidate(c, false)) return c;
        }
        return small_fillet(k);
    }

    // Tests one earlier record r against the current record k in the order:
    // r's piece across k's joint, r's piece across k's piece, k's piece
    // across r's joint, k's joint across r's joint.  Applies the first hit.
    bool try_candidate(OFFSEG* k, int num) {
        OFFSEG buf;
        OFFSEG* r = get(num, &buf);
        if (!r) return false;
        Piece rp{r->kind, r->sp, r->uep, r->cp};
        Piece kp{k->kind, k->usp, k->ep, k->cp};
        Piece kj[3], rj[3];
        int nk = joint_pieces(k, kj);
        int nr = joint_pieces(r, rj);
        DPT x;
        for (int i = 0; i < nk; ++i) {
            if (!piece_cross(rp, kj[i], &x)) continue;
            r->ep = x;
            oft_unmark_cut(r);
            joint_start_at(k, i, x);
            rewrite(r);
            return true;
        }
        if (piece_cross(rp, kp, &x)) {
            bool ok = true;
            if (r->kind != OFT_LINE)
                ok = arc_sweep(r->kind, r->sp, x, r->cp) <= arc_sweep(r->kind, r->src_sp, r->src_ep, r->cp) + kSweepSlack;
            if (ok) {
                k->sp = x;
                r->ep = x;
                oft_unmark_cut(r);
                oft_set_state(k, 0);
                rewrite(r);
                return true;
            }
        }
        for (int i = 0; i < nr; ++i) {
            if (!piece_cross(kp, rj[i], &x)) continue;
            k->jsp = r->jsp;
            k->jp1 = r->jp1;
            k->jp2 = r->jp2;
            oft_set_state(k, joint_kind_upto(oft_joint_kind(r->state), i));
            k->sp = x;
            oft_mark_dropped(r);
            rewrite(r);
            return true;
        }
        for (int i = 0; i < nk; ++i) {
            for (int m = 0; m < nr; ++m) {
                if (!piece_cross(kj[i], rj[m], &x)) continue;
                // r keeps only its joint, up to the crossing; k's joint
                // starts there.
                oft_set_state(r, joint_kind_upto(oft_joint_kind(r->state), m));
                r->sp = x;
                r->taken = 1;
                joint_start_at(k, i, x);
                rewrite(r);
                return true;
            }
        }
        return false;
    }

    // A tiny arc between two lines that the current line failed to join:
    // the lines meet at their crossing, or a fillet of the arc's offset
    // radius joins them.  Returns the first line's number, -1 when it does
    // not apply.
    int small_fillet(OFFSEG* k) {
        if (k->kind != OFT_LINE || k->num < 3) return -1;
        OFFSEG rbuf, sbuf;
        const OFFSEG* r = peek(k->num - 1);
        if (!r || (r->kind != OFT_ARC_CW && r->kind != OFT_ARC_CCW) || r->state == OFT_DEGENERATE) return -1;
        rbuf = *r;
        r = &rbuf;
        OFFSEG* s = get(k->num - 2, &sbuf);
        if (!s || s->kind != OFT_LINE) return -1;
        double rr = pt_dist(r->sp, r->cp);
        if (!(rr < snap_)) return -1;
        if (std::fabs(vec_turn_angle(s->edir, r->sdir)) >= kFilletTurn) return -1;
        if (std::fabs(vec_turn_angle(r->edir, k->sdir)) >= kFilletTurn) return -1;
        DPT x;
        if (!oft_line_cross(s, k, &x)) return -1;
        if (rr <= kFilletSnapRadius) {
            s->ep = x;
            k->sp = x;
        } else {
            DPT a1, a2, b1, b2, y;
            if (!offset_line_ends(s->src_sp, s->src_ep, s->side, rr + dist_, &a1, &a2)) return -1;
            if (!offset_line_ends(k->src_sp, k->src_ep, k->side, rr + dist_, &b1, &b2)) return -1;
            if (!line_line_cross2(a1, a2, b1, b2, &y)) return -1;
            DPT fs, fk;
            if (!foot_pt_line2(y, s->usp, s->uep, &fs) || !foot_pt_line2(y, k->usp, k->uep, &fk)) return -1;
            s->ep = fs;
            k->sp = fk;
            k->jsp = fs;
            k->jp1 = y;
            oft_set_state(k, r->kind);
        }
        rewrite(s);
        return s->num;
    }

    // --- assembly --------------------------------------------------------

    static DPT end_of(const ENODE* e) { return as_seg(e)->ep; }
    static DPT start_of(const ENODE* e) { return as_seg(e)->sp; }

    void emit(EHEAD* out, const OFFSEG& r) {
        if (!oft_is_piece(r.kind) || r.state == OFT_DEGENERATE) return;
        if (r.state < 0 || r.taken || r.bridged) clean_ = false;
        if (oft_is_dropped(r.state)) {
            // A piece given up inside a loop: the check of the result wants
            // it inside the band.  Its part between the crossings is what the
            // loop held; where that still runs its source's way, it is
            // checked too, since a loop cut off at a narrow neck keeps to
            // the band's edge there and belongs to the region.
            for (double t : {0.25, 0.5, 0.75}) given_up_.push_back(untrimmed_point(r, t));
            note_run(r, r.sp, r.ep);
            return;
        }
        int jk = oft_joint_kind(r.state);
        switch (jk) {
        case OFT_JOINT_LINE: oft_add_line(out, r.jsp, r.sp); break;
        case OFT_ARC_CW:
        case OFT_ARC_CCW: oft_add_arc(out, jk, r.jsp, r.sp, r.jp1); break;
        case OFT_JOINT_LINES2:
            oft_add_line(out, r.jsp, r.jp1);
            oft_add_line(out, r.jp1, r.sp);
            break;
        case OFT_JOINT_LINES3:
            oft_add_line(out, r.jsp, r.jp1);
            oft_add_line(out, r.jp1, r.jp2);
            oft_add_line(out, r.jp2, r.sp);
            break;
        default: break;
        }
        if (r.taken) return;
        if (out->last) oft_add_line(out, end_of(out->last), r.sp);
        if (r.kind == OFT_LINE) {
            oft_add_line(out, r.sp, r.ep);
        } else {
            int kind = r.kind;
            if (oft_is_cut(r.state) && oft_seg_valid(&r) == -1) {
                kind = 5 - kind;
                reversed_ = true;
            }
            oft_add_arc(out, kind, r.sp, r.ep, r.cp);
        }
    }

    void assemble(EHEAD* out) {
        spill_all();
        int w = file_.size();
        if (!closed_) {
            for (int j = 1; j <= n_ && j < w; ++j) emit(out, file_[j]);
            return;
        }
        int j = n_ + 1;
        // An arc turned against its source leaves the closed path to its
        // offset region's boundary: the rest is not assembled.
        for (int count = 0; count < n_ && j < w && !reversed_; ++count) {
            OFFSEG r = file_[j];
            if (j == w - 1) {
                int twin = w - 1 - n_;
                r.ep = file_[twin].ep;
                emit(out, r);
                j = twin + 1;
            } else {
                emit(out, r);
                ++j;
            }
        }
        if (out->first && !reversed_) oft_add_line(out, end_of(out->last), start_of(out->first));
    }

    // Points of the pieces given up, and whether an arc was emitted turning
    // against its source.
    const std::vector<DPT>& given_up() const { return given_up_; }
    // The runs of pieces given up that ran their source's way.
    const std::vector<OFT_RUN>& given_up_runs() const { return runs_; }
    bool reversed() const { return reversed_; }
    // No join failed and no piece was given up, cut or bridged.
    bool clean() const { return clean_ && oft_stats.loops == 0; }
    // A corner the walk cannot join well (across an arc offset past its
    // centre): a closed path takes the boundary of its offset region.
    bool needs_region() const { return needs_region_; }

private:
    static DPT untrimmed_point(const OFFSEG& r, double t) { return piece_point(r, r.usp, r.uep, t); }
    // Points along r's piece from a to b, ends left out, where that part
    // runs its source's way: one a quarter of the distance apart at most,
    // and no more than kRunSamples of them.
    void note_run(const OFFSEG& r, DPT a, DPT b) {
        if (!oft_is_piece(r.kind) || r.state == OFT_DEGENERATE || pt_dist(a, b) <= kPieceMin) return;
        OFFSEG part = r;
        part.sp = a;
        part.ep = b;
        if (oft_seg_valid(&part) == -1) return;
        const double len = r.kind == OFT_LINE ? pt_dist(a, b) : pt_dist(a, r.cp) * arc_sweep(r.kind, a, b, r.cp);
        const double want = std::ceil(len / (0.25 * dist_));
        const int n = want < kRunSamples ? std::max(2, static_cast<int>(want)) : kRunSamples;
        for (int i = 1; i < n; ++i) given_up_.push_back(piece_point(r, a, b, static_cast<double>(i) / n));
        // The whole run too: a lens it bounds may be shorter than the
        // points' step.  Record k offsets segment k - 1 of the laps.
        runs_.push_back(OFT_RUN{(r.num - 1) % n_, r.kind, a, b, r.cp});
    }
    // The point a share t of the way along r's piece from a to b.
    static DPT piece_point(const OFFSEG& r, DPT a, DPT b, double t) {
        if (r.kind == OFT_LINE) return DPT{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        double rad = pt_dist(a, r.cp);
        double a0 = std::atan2(a.y - r.cp.y, a.x - r.cp.x);
        double sw = arc_sweep(r.kind, a, b, r.cp) * (r.kind == OFT_ARC_CCW ? 1 : -1);
        double ang = a0 + t * sw;
        return DPT{r.cp.x + rad * std::cos(ang), r.cp.y + rad * std::sin(ang)};
    }
    std::vector<DPT> given_up_;
    std::vector<OFT_RUN> runs_;
    bool needs_region_ = false;
    bool reversed_ = false;
    bool clean_ = true;
    int side_;
    double dist_;
    double snap_;
    int n_;
    bool closed_;
    int keep_ = kDefaultKeep;
    int cap_ = 0;
    int lap_ctr_ = 0;
    int num_ctr_ = -1;
    int oldest_ = 0;
    int newest_ = -1;
    std::vector<OFFSEG> pool_;  // records in memory: number n in slot n % cap_
    SlotStore file_;  // the secondary store: number n in slot n
    std::vector<Box> block_box_;
    std::vector<char> block_ok_;
    std::vector<Box> group_box_;
    std::vector<char> group_ok_;
    std::set<int> cuts_;  // records that became cut (some may be restored since)
    OFFSEG* cur_ = nullptr;
    OFFSEG* prev_ = nullptr;

    friend const OFFSEG* ::oft_lookup_seg(int num, OFFSEG* buf);
    friend void ::oft_note_cut(const OFFSEG* r);
};

Walk* active_walk = nullptr;

struct ActiveWalk {
    explicit ActiveWalk(Walk* w) { active_walk = w; }
    ~ActiveWalk() { active_walk = nullptr; }
};

// Chooses the start of a closed path: a segment at least t long after one
// at least t long; else the longest short one after a long one; else the
// one whose shorter neighbour-pair length is greatest.  Rotates segs so the
// choice comes first.
void pick_start(std::vector<SrcSeg>& segs, double t) {
    int n = static_cast<int>(segs.size());
    if (n < 2) return;
    // The lengths are measured as the first choice asks for them (an arc's
    // needs its sweep), which most often settles it at the first segments;
    // the others want them all.
    std::vector<double> len(static_cast<size_t>(n), -1.0);
    auto length = [&](int i) {
        double& l = len[static_cast<size_t>(i)];
        if (l < 0) l = seg_length(segs[static_cast<size_t>(i)]);
        return l;
    };
    auto pred = [&](int i) { return len[static_cast<size_t>((i + n - 1) % n)]; };
    int choice = -1;
    for (int i = 0; i < n && choice < 0; ++i)
        if (length(i) >= t && length((i + n - 1) % n) >= t) choice = i;
    if (choice < 0)
        for (int i = 0; i < n; ++i) length(i);
    if (choice < 0) {
        double best = -1.0;
        for (int i = 0; i < n; ++i) {
            double l = len[static_cast<size_t>(i)];
            if (l < t && pred(i) >= t && l > best) {
                best = l;
                choice = i;
            }
        }
    }
    if (choice < 0) {
        double best = -1.0;
        for (int i = 0; i < n; ++i) {
            if (!(pred(i) < t)) continue;
            double m = std::min(pred(i), len[static_cast<size_t>(i)]);
            if (m > best) {
                best = m;
                choice = i;
            }
        }
    }
    if (choice > 0) std::rotate(segs.begin(), segs.begin() + choice, segs.end());
}

// The segments of p as lines and arcs (curves become arcs); closed tells
// whether the path ends where it starts (within 1e-4, as a polyline's closed
// bit says).  false when the working copy could not be made.
bool explode(const PNODE* p, std::vector<SrcSeg>& segs, bool* closed) {
    EHEAD list;
    if (pnode2ehead_a(&list, p) != 0 || list.no <= 0 || !list.first) {
        ehead_free(&list);
        return false;
    }
    DPT start = as_seg(list.first)->sp;
    const DPT end = as_seg(list.last)->ep;
    const double dx = end.x - start.x, dy = end.y - start.y;
    *closed = dx * dx + dy * dy <= 1e-8;
    segs.reserve(static_cast<size_t>(list.no));
    for (ENODE* e = list.first; e; e = e == list.last ? nullptr : e->next) {
        const SNODE* s = as_seg(e);
        if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW)
            segs.push_back(SrcSeg{e->type, start, s->ep, s->cp});
        start = s->ep;
    }
    ehead_free(&list);
    return true;
}

int offset_run(EHEAD* result, const PNODE* p, int side, double dist, bool once) {
    if (!result || !p || p->type != ET_PLINE || p->segs.no <= 0 || !p->segs.first) return 0;
    if (side != OFT_LEFT && side != OFT_RIGHT) return 0;
    if (dist < -GEOM_DEGEN_EPS) {
        side = 3 - side;
        dist = -dist;
    }
    EHEAD out;
    ehead_init(&out);
    try {
        std::vector<SrcSeg> segs;
        bool closed = false;
        if (!explode(p, segs, &closed) || segs.empty()) return 0;
        int n = static_cast<int>(segs.size());
        if (closed && n > 1 && !once) pick_start(segs, 3.0 * dist);
        int total = (closed ? 2 * n : n) + 2;
        Walk walk(side, dist, n, closed, total);
        ActiveWalk guard(&walk);
        if (once)
            walk.run_once(segs, segs.front().sp);
        else
            walk.run(segs, segs.front().sp);
        // A closed path whose walk went wrong somewhere (a loop left, a
        // piece closer than the distance, a piece given up that reached the
        // boundary, an arc turned round) gets the boundary of its offset
        // region instead.  A walk stopped for the region is not assembled.
        if (!(closed && walk.needs_region())) walk.assemble(&out);
        bool sound = !walk.reversed() && !walk.needs_region() &&
                     (walk.clean() ? oft_result_clean(segs, dist, out)
                                   : oft_result_sound(segs, dist, out, walk.given_up(), walk.given_up_runs()));
        if (closed && !sound) {
            ehead_free(&out);
            ehead_init(&out);
            oft_region_boundary(segs, side, dist, oft_corner_arc, &out);
            ++oft_stats.remade;
        }
    } catch (const std::bad_alloc&) {
        ehead_free(&out);
        return 0;
    }
    ehead_splice(result, &out);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks of the joins into the walk in progress.

const OFFSEG* oft_lookup_seg(int num, OFFSEG* buf) {
    if (!active_walk) return nullptr;
    return active_walk->get(num, buf);
}

void oft_note_cut(const OFFSEG* r) {
    if (active_walk && r) active_walk->note_cut(r->num);
}

// ---------------------------------------------------------------------------
// Public operations.

int offset_line_ends(DPT sp, DPT ep, int side, double dist, DPT* out_sp, DPT* out_ep) {
    double dx = ep.x - sp.x, dy = ep.y - sp.y;
    double len = vec_len(dx, dy);
    if (!(len >= GEOM_DEGEN_EPS)) return 0;
    DPT u{dx / len, dy / len};
    DPT nrm = side == OFT_LEFT ? DPT{-u.y, u.x} : DPT{u.y, -u.x};
    if (out_sp) *out_sp = DPT{sp.x + dist * nrm.x, sp.y + dist * nrm.y};
    if (out_ep) *out_ep = DPT{ep.x + dist * nrm.x, ep.y + dist * nrm.y};
    return 1;
}

int offset_arc_ends(int kind, DPT sp, DPT ep, DPT cp, int side, double dist, DPT* out_sp, DPT* out_ep) {
    double r = pt_dist(sp, cp);
    if (!(r >= GEOM_DEGEN_EPS)) return 0;
    bool outer = (kind == ET_ARC_CW && side == OFT_LEFT) || (kind == ET_ARC_CCW && side == OFT_RIGHT);
    double nr = r + (outer ? dist : -dist);
    if (nr < -GEOM_DEGEN_EPS) return -1;
    if (nr < GEOM_DEGEN_EPS) {
        if (out_sp) *out_sp = cp;
        if (out_ep) *out_ep = cp;
        return -2;
    }
    DPT us, ue;
    unit_dir(cp, sp, &us);
    unit_dir(cp, ep, &ue);
    if (out_sp) *out_sp = DPT{cp.x + us.x * nr, cp.y + us.y * nr};
    if (out_ep) *out_ep = DPT{cp.x + ue.x * nr, cp.y + ue.y * nr};
    return kind;
}

int offset_pline(EHEAD* result, const PNODE* p, int side, double dist) {
    return offset_run(result, p, side, dist, false);
}

int offset_pline_once(EHEAD* result, const PNODE* p, int side, double dist) {
    return offset_run(result, p, side, dist, true);
}

namespace {
// Moves the end of an element to b; an arc keeps its sweep.
void snap_end(ENODE* e, DPT b) {
    SNODE* s = as_seg(e);
    if (s->ep.x == b.x && s->ep.y == b.y) return;
    if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
        double sweep = arc_sweep(e->type, s->sp, s->ep, s->cp);
        DPT c;
        if (sweep > 0.0 && arc_center_by_sweep(s->sp, b, e->type == ET_ARC_CCW ? sweep : -sweep, &c)) s->cp = c;
    }
    s->ep = b;
}
}  // namespace

ENODE* oft_add_line(EHEAD* list, DPT a, DPT b) {
    if (!list) return nullptr;
    if (pt_dist(a, b) <= kPieceMin) {
        if (!list->last) return nullptr;
        snap_end(list->last, b);
        return list->last;
    }
    return new_line(list, a, b);
}

ENODE* oft_add_arc(EHEAD* list, int kind, DPT a, DPT b, DPT cp) {
    if (!list) return nullptr;
    if (pt_dist(a, b) <= kPieceMin) {
        if (!list->last) return nullptr;
        snap_end(list->last, b);
        return list->last;
    }
    return new_arc(list, kind, a, b, cp);
}
