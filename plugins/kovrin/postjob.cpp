#include "plugins/kovrin/postjob.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/cutrec.h"
#include "core/geom.h"
#include "core/transform.h"
#include "outkit/write_cause.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/kbfread.h"
#include "plugins/kovrin/link.h"
#include "plugins/kovrin/numfmt.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/post_param.h"

namespace {

constexpr double kEps = 0.000001;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// A sweep from which rule "2" writes an arc as two halves.
constexpr double kHalfSplitSweep = 3.12413936106985;
// Curves are turned into lines and arcs that keep within the output's
// resolution: 0.01 mm, or the step of the coordinate format when that is
// coarser.
constexpr double kCurveResolutionMm = 0.01;
// No sweep known: the arc's sweep comes from its written ends alone.
constexpr double kNoSweep = std::numeric_limits<double>::quiet_NaN();

std::string g_error;

// One straight or arc segment of a contour: kind 1 line, 2 clockwise arc,
// 3 counter-clockwise arc about c.
struct Seg {
    int kind = 1;
    DPT from{}, to{}, c{};
    double sweep = kNoSweep;  // an arc's own sweep, from its record
};

// The walk's own state of one job, besides post_job and post_run_state.
struct Walk {
    double grid = 1000;          // 10 to the decimals of the coordinate format
    DPT3 path{};                 // where the last record left the path
    double plunge_z = 0;         // rapid-plunge level
    bool at_origin = false;
    bool seq_due = false;        // numbering rule 2: the next Z or spindle line is numbered
    bool features = true;        // corner and contour-end features (off for curve pieces)
    bool down = false;           // the tool went down by a feed Z move and has not been lifted since
    // The start section has run whole: the home position and the modal
    // state the end section's moves rely on are set.
    std::atomic<bool> started{false};
    std::vector<const CUTNODE*> nodes;  // the list in order
    size_t contour_begin = 0, contour_end = 0;  // the current contour: [begin, end) of nodes
    bool link = false;           // the output is the controller link
    bool stack_active = false;   // cutting data with rules were read
    bool feed_saved = false;
    double saved_feed = 0;
};

Walk W;

PostTable& tab() { return post_table; }
PostJob& job() { return post_job; }
PostRunState& st() { return post_run_state; }

bool differs(double a, double b) { return std::fabs(a - b) > kEps; }
bool apart(double a, double b) { return std::fabs(a - b) >= kEps; }

// A coordinate on the grid of the coordinate format.
double rnd(double v) {
    if (!std::isfinite(v)) return v;
    const double a = std::trunc(std::fabs(v) * W.grid + 0.5) / W.grid;
    return v < 0 ? -a : a;
}
DPT rnd(DPT p) { return {rnd(p.x), rnd(p.y)}; }

std::string fmt_real(const NUM_FORMAT& f, double v) {
    std::string s;
    write_real_num(f, v, &s);
    return s;
}
std::string fmt_int(const NUM_FORMAT& f, int v) {
    std::string s;
    write_int_num(f, v, &s);
    return s;
}

double angle_of(DPT p, DPT c) {
    double a = std::atan2(p.y - c.y, p.x - c.x);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// Signed sweep of an arc of kind 2 (clockwise, negative) or 3 from a to b
// about c; a start equal to the end is a whole turn.
double post_arc_sweep(int kind, DPT a, DPT b, DPT c) {
    double s = angle_of(a, c), e = angle_of(b, c);
    if (kind == 2) {
        if (e >= s) s += kTwoPi;
    } else if (e <= s) {
        e += kTwoPi;
    }
    return e - s;
}

DPT on_circle(DPT c, double r, double a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

// The signed sweep of an arc record of kind 2 or 3 as stored, before any
// rounding: ends equal within a relative 1e-12 close it (a whole turn, or
// no sweep for a piece that can never be one); any other arc runs in its
// own direction from its start to its end, however near they lie.
double stored_sweep(int kind, DPT from, DPT to, DPT c, bool whole_when_closed) {
    const bool closed = std::fabs(from.x - to.x) <= 1e-12 * std::max(1.0, std::fabs(from.x)) &&
                        std::fabs(from.y - to.y) <= 1e-12 * std::max(1.0, std::fabs(from.y));
    if (closed) return whole_when_closed ? (kind == 2 ? -kTwoPi : kTwoPi) : 0.0;
    // Ends on one ray from the centre that do not meet run no way round.
    const double s = post_arc_sweep(kind, from, to, c);
    return std::fabs(s) >= kTwoPi - 1e-12 ? 0.0 : s;
}

// The sweep between the rounded ends brought to the arc's own: rounding
// may carry an end across the start, which turns a piece below the grid
// into a whole turn or a whole turn into a piece.  0 for a piece that runs
// no way round (it is a straight move or nothing); beyond a whole turn when
// the end was carried past the start of a whole turn.
double settle_sweep(int kind, double sweep, double stored) {
    if (std::isnan(stored)) return sweep;
    if (sweep - stored > kPi) sweep -= kTwoPi;
    else if (stored - sweep > kPi) sweep += kTwoPi;
    if (kind == 2 ? sweep >= 0 : sweep <= 0) return 0;
    return sweep;
}

// --- numbering and the built-in lines ------------------------------------------

// Whether a built-in Z or spindle line is numbered (key 508).
bool builtin_numbered() {
    if (tab().seq_mode == 1) return true;
    if (tab().seq_mode == 2 && W.seq_due) {
        W.seq_due = false;
        return true;
    }
    return false;
}

std::string seq_word() {
    std::string s = tab().Text(101) + fmt_int(job().f_seq, st().seq_no);
    st().seq_no += tab().seq_step;
    return s;
}

// Appends one word (an address word with its number, or a code) to a
// built-in Z or spindle line.  With blanks between words (key 503) a blank
// goes before every word but the first of the line.
void put_word(std::string* line, const std::string& word) {
    if (word.empty()) return;
    if (tab().blanks && !line->empty()) *line += ' ';
    *line += word;
}

// The length compensation code before the motion code and the H word after
// the Z word, while a length offset is due and a tool is set.
bool length_offset_now() { return st().length_offset_due && job().tool != 0; }
void put_h_word(std::string* line) {
    if (!tab().Text(117).empty()) {
        const int h = static_cast<int>(static_cast<unsigned>(job().tool) + static_cast<unsigned>(tab().h_offset));
        put_word(line, tab().Text(117) + fmt_int(job().f_offset, h));
    }
    st().last_h_tool = job().tool;
    st().length_offset_due = false;
}

int rapid_z_move(double z) {
    PostJob& j = job();
    // The tool is up until the next feed Z move.
    W.down = false;
    if (j.cur.z < 0 && z >= 0) {
        if (int r = run_template(20)) return r;
    }
    if (tab().Text(105).empty()) {
        j.cur.z = z;
        return 0;
    }
    std::string line = builtin_numbered() ? seq_word() : std::string();
    const bool offset = length_offset_now();
    if (offset) put_word(&line, tab().Text(310));
    if (!(tab().modal_codes && j.motion == 0)) put_word(&line, tab().Text(301));
    j.motion = 0;
    put_word(&line, tab().Text(105) + fmt_real(j.f_coord, z));
    if (offset) put_h_word(&line);
    j.cur.z = z;
    st().must_z = false;
    return put_nc_line(line);
}

// The tool change and the spindle line of changes still pending.
int flush_pending() {
    PostJob& j = job();
    PostRunState& s = st();
    if (s.tool_changed) {
        // The length offset of a tool whose H word was written already is
        // not due again.
        if (j.tool != s.last_h_tool) s.length_offset_due = true;
        if (j.tools.size() > 1) {
            if (tab().seq_mode == 2) W.seq_due = true;
            if (int r = run_template(5)) return r;
        }
        s.tool_changed = false;
    }
    if (s.speed_changed && j.speed != 0) {
        s.speed_changed = false;
        std::string words;
        if (!tab().Text(112).empty() && (!s.speed_written || j.speed != s.last_speed)) {
            put_word(&words, tab().Text(112) + fmt_int(j.f_speed, j.speed));
            s.last_speed = j.speed;
            s.speed_written = true;
        }
        const int want = j.speed > 0 ? 1 : -1;
        if (s.spindle != want) put_word(&words, tab().Text(want > 0 ? 320 : 321));
        s.spindle = want;
        if (!words.empty()) {
            std::string line = builtin_numbered() ? seq_word() : std::string();
            put_word(&line, words);
            if (int r = put_nc_line(line)) return r;
        }
    }
    return 0;
}

int feed_z_move(double z) {
    PostJob& j = job();
    PostRunState& s = st();
    if (int r = flush_pending()) return r;
    W.down = true;
    if (j.cur.z >= 0 && z < 0) {
        if (int r = run_template(21)) return r;
    }
    if (tab().Text(105).empty()) {
        j.cur.z = z;
        return 0;
    }
    std::string line = builtin_numbered() ? seq_word() : std::string();
    const bool offset = length_offset_now();
    if (offset) put_word(&line, tab().Text(310));
    if (!(tab().modal_codes && j.motion == 1)) put_word(&line, tab().Text(302));
    j.motion = 1;
    put_word(&line, tab().Text(105) + fmt_real(j.f_coord, z));
    if (offset) put_h_word(&line);
    if (s.feed_changed) {
        if (!tab().Text(111).empty() && (!s.feed_written || differs(j.feed, s.last_feed))) {
            put_word(&line, tab().Text(111) + fmt_real(j.f_feed, j.feed));
            s.last_feed = j.feed;
            s.feed_written = true;
        }
        s.feed_changed = false;
    }
    j.cur.z = z;
    s.must_z = false;
    return put_nc_line(line);
}

// A feed Z move at the plunge feed; the cutting feed comes back after it.
int plunge_to(double z) {
    PostJob& j = job();
    const double feed = j.feed;
    j.feed = j.zfeed;
    st().feed_changed = true;
    const int r = feed_z_move(z);
    j.feed = feed;
    st().feed_changed = true;
    return r;
}

// Down to the rapid-plunge level first, for the first plunge of a tool or
// from above that level.
int rapid_to_plunge_level() {
    PostJob& j = job();
    if (!(st().first_plunge || j.cur.z > W.plunge_z)) return 0;
    st().first_plunge = false;
    if (!apart(j.cur.z, W.plunge_z)) return 0;
    return rapid_z_move(W.plunge_z);
}

void restore_saved_feed() {
    if (!W.feed_saved) return;
    W.feed_saved = false;
    PostJob& j = job();
    if (differs(W.saved_feed, st().last_feed)) st().feed_changed = true;
    j.feed = W.saved_feed;
}

// --- moves in the plane ---------------------------------------------------------

int straight_to(DPT p) {
    PostJob& j = job();
    j.target.Set2(p.x, p.y, &j.cur.z);
    st().cut_kind = 1;
    const int r = run_template(11);
    return r;
}

// Arc of kind 2 or 3 as straight moves within the chord tolerance of key
// 1000; one straight move without it.
int arc_to_lines(int kind, DPT end, DPT c, double sweep) {
    PostJob& j = job();
    const double k1000 = tab().k1000;
    if (k1000 > 0) {
        const DPT start{j.cur.x, j.cur.y};
        const double r = pt_dist(start, c);
        double cosine = (r - k1000) / r;
        // A chord tolerance beyond the diameter would leave the arc
        // cosine's domain; a step never spans more than half a turn, so a
        // whole circle still leaves at least two moves.
        if (cosine < -1) cosine = -1;
        if (cosine > 1) cosine = 1;
        const double step = std::min(2 * std::acos(cosine), kPi);
        if (step > 0 && std::isfinite(step)) {
            const double a0 = angle_of(start, c);
            const double dir = sweep < 0 ? -1.0 : 1.0;
            const long steps = static_cast<long>(std::fabs(sweep) / step);
            DPT last = start;
            for (long i = 1; i <= steps; ++i) {
                last = rnd(on_circle(c, r, a0 + dir * step * static_cast<double>(i)));
                if (int e = straight_to(last)) return e;
            }
            if (std::fabs(last.x - end.x) <= 0.0001 && std::fabs(last.y - end.y) <= 0.0001) return 0;
        }
    }
    return straight_to(end);
}

// One piece of an arc: a straight move when it is tiny, else the arc
// section of its direction.
int write_arc(int kind, DPT a, DPT b, DPT c, double sweep_given, double sweep) {
    PostJob& j = job();
    const double step3 = 3.0 / W.grid;
    if (std::fabs(sweep_given) <= 0.0001 && std::fabs(a.x - b.x) <= step3 && std::fabs(a.y - b.y) <= step3)
        return straight_to(b);
    st().cut_kind = kind;
    j.cur.x = a.x;
    j.cur.y = a.y;
    j.target.Set2(b.x, b.y, &j.cur.z);
    j.centre.x = c.x;
    j.centre.y = c.y;
    j.radius = pt_dist(a, c);
    if (tab().arc_form == 1 && std::fabs(sweep) > kPi) j.radius = -j.radius;
    return run_template(kind == 2 ? 12 : 15);
}

// An arc of kind 2 or 3 from the current position to end about c, split or
// flattened as keys 506 and 1000-1002 say.
int emit_move(int kind, DPT end, DPT c, double end_z, double stored = kNoSweep) {
    PostJob& j = job();
    const DPT start{j.cur.x, j.cur.y};
    const double r = pt_dist(start, c);
    if (r < kEps) return 0;
    if (std::fabs(end.x - c.x) + std::fabs(end.y - c.y) < kEps) return 0;
    const double sweep = settle_sweep(kind, post_arc_sweep(kind, start, end, c), stored);
    if (sweep == 0 || std::fabs(sweep) > kTwoPi + 1e-9) {
        int e = 0;
        // Past the start: the whole turn first, then on to the end.
        if (sweep != 0) e = emit_move(kind, start, c, j.cur.z, kind == 2 ? -kTwoPi : kTwoPi);
        // A piece below the grid: a straight move, or nothing where the
        // ends meet.
        if (!e && (apart(end.x, j.cur.x) || apart(end.y, j.cur.y))) e = straight_to(end);
        if (e) return e;
        j.cur.x = end.x;
        j.cur.y = end.y;
        j.cur.z = end_z;
        return 0;
    }
    int e = 0;
    const PostTable& t = tab();
    if (!(t.k1002 > 0) || r >= t.k1002 || c.x < t.k1001 || c.x > t.k1002 || c.y < t.k1001 || c.y > t.k1002) {
        e = arc_to_lines(kind, end, c, sweep);
    } else {
        if ((e = flush_pending())) return e;
        if (std::fabs(sweep) < kEps) return 0;
        const bool whole = std::fabs(end.x - start.x) < kEps && std::fabs(end.y - start.y) < kEps;
        std::vector<DPT> cuts;  // the points where pieces end, before the end
        if (t.arc_split == 0) {
            if (whole && t.arc_form == 1) cuts.push_back(rnd(on_circle(c, r, angle_of(start, c) + sweep / 2)));
        } else if (t.arc_split == 1) {
            if (std::fabs(sweep) >= kHalfSplitSweep) cuts.push_back(rnd(on_circle(c, r, angle_of(start, c) + sweep / 2)));
        } else {
            const double a0 = angle_of(start, c);
            const double dir = sweep < 0 ? -1.0 : 1.0;
            // The quadrant points the sweep passes, in order.
            double q = dir > 0 ? std::floor(a0 / (kPi / 2)) * (kPi / 2) : std::ceil(a0 / (kPi / 2)) * (kPi / 2);
            DPT prev = start;
            for (int n = 0; n < 5; ++n) {
                q += dir * (kPi / 2);
                if (std::fabs(q - a0) >= std::fabs(sweep) - 1e-12) break;
                const DPT p = rnd(on_circle(c, r, q));
                if (std::fabs(p.x - prev.x) < kEps && std::fabs(p.y - prev.y) < kEps) continue;
                cuts.push_back(p);
                prev = p;
            }
        }
        DPT a = start;
        const bool split = !cuts.empty();
        for (const DPT& p : cuts) {
            if ((e = write_arc(kind, a, p, c, 0.0, 0.0))) return e;
            j.cur.x = p.x;
            j.cur.y = p.y;
            a = p;
        }
        e = write_arc(kind, a, end, c, split ? 0.0 : sweep, split ? 0.0 : sweep);
    }
    if (e) return e;
    j.cur.x = end.x;
    j.cur.y = end.y;
    j.cur.z = end_z;
    return 0;
}

// --- corner and contour-end features ---------------------------------------------

double seg_length(const Seg& s) {
    if (s.kind == 1) return pt_dist(s.from, s.to);
    const double sweep = settle_sweep(s.kind, post_arc_sweep(s.kind, s.from, s.to, s.c), s.sweep);
    return std::fabs(sweep) * pt_dist(s.from, s.c);
}

// Unit direction of travel at the start (at_end false) or the end.
DPT seg_dir(const Seg& s, bool at_end) {
    DPT d{};
    if (s.kind == 1) {
        d = {s.to.x - s.from.x, s.to.y - s.from.y};
    } else {
        const DPT p = at_end ? s.to : s.from;
        d = {-(p.y - s.c.y), p.x - s.c.x};  // counter-clockwise tangent
        if (s.kind == 2) d = {-d.x, -d.y};
    }
    const double n = std::hypot(d.x, d.y);
    return n > 0 ? DPT{d.x / n, d.y / n} : DPT{1, 0};
}

// The point at distance d along the segment from its start.
DPT seg_point(const Seg& s, double d) {
    if (s.kind == 1) {
        const double len = pt_dist(s.from, s.to);
        const double t = len > 0 ? d / len : 0;
        return rnd(DPT{s.from.x + (s.to.x - s.from.x) * t, s.from.y + (s.to.y - s.from.y) * t});
    }
    const double r = pt_dist(s.from, s.c);
    const double a = angle_of(s.from, s.c) + (s.kind == 2 ? -1.0 : 1.0) * d / r;
    return rnd(on_circle(s.c, r, a));
}

// Writes the segment from the current position to p (on it); whole: the
// piece is the whole segment, whose own sweep then settles the arc's.
int seg_write_to(const Seg& s, DPT p, bool whole = false) {
    if (s.kind == 1) return straight_to(p);
    return emit_move(s.kind, p, s.c, job().cur.z, whole ? s.sweep : kNoSweep);
}

// The record after index i that is a motion, skipping modal records; null
// at the end of the list.
const CUTNODE* next_motion(size_t i) {
    for (size_t k = i + 1; k < W.nodes.size(); ++k) {
        const uint32_t kind = W.nodes[k]->kind();
        if (kind < CT_MOTION_LIMIT) return W.nodes[k];
    }
    return nullptr;
}

Seg seg_of(const CUTNODE* n, DPT from) {
    Seg s;
    s.kind = static_cast<int>(n->kind());
    s.from = from;
    s.to = rnd(n->d.seg.to);
    s.c = rnd(n->d.seg.c1);
    if (s.kind != 1) s.sweep = stored_sweep(s.kind, n->d.seg.from, n->d.seg.to, n->d.seg.c1, true);
    return s;
}

bool in_angle(double a, double lo, double hi) { return lo <= a && a <= hi; }

// Writes one straight or arc segment of record i with the corner actions
// and the shortened contour end.
int segment_with_features(size_t i, const Seg& s) {
    PostJob& j = job();
    const PostTable& t = tab();
    const CUTNODE* nn = W.features ? next_motion(i) : nullptr;
    const bool has_next = nn && (nn->kind() == CT_LINE || nn->kind() == CT_ARC_CW || nn->kind() == CT_ARC_CCW);
    const bool in_contour = i >= W.contour_begin && i < W.contour_end;
    if (!W.features || (!t.corner_a && !t.corner_b && !t.contour_end)) {
        W.path = {s.to.x, s.to.y, W.path.z};
        return seg_write_to(s, s.to, true);
    }
    const double len = seg_length(s);
    Seg next;
    if (has_next) next = seg_of(nn, s.to);
    if (t.contour_end && in_contour && !has_next) {
        // The last segment of the contour stops short of its end.
        const double k756 = t.corner[6];
        DPT end = s.to;
        if (k756 > 0 && len > k756) end = seg_point(s, len - k756);
        W.path = {s.to.x, s.to.y, W.path.z};
        if (int e = seg_write_to(s, end, end.x == s.to.x && end.y == s.to.y)) return e;
        return run_template(43);
    }
    bool action_a = t.corner_a && has_next && len > t.corner[2] && seg_length(next) > t.corner[3];
    double angle = 0;
    if ((action_a || t.corner_b) && has_next) {
        const DPT d1 = seg_dir(s, true), d2 = seg_dir(next, false);
        const double turn = std::atan2(d1.x * d2.y - d1.y * d2.x, d1.x * d2.x + d1.y * d2.y) * 180.0 / kPi;
        angle = 180.0 - turn;
        action_a = action_a && in_angle(angle, t.corner[0], t.corner[1]);
    }
    auto action_b = [&]() -> int {
        if (!t.corner_b || !has_next) return 0;
        const double lo = t.corner[4], hi = t.corner[5];
        if ((hi > 0 && in_angle(angle, lo, hi)) || in_angle(angle, std::fabs(lo), std::fabs(hi)) ||
            in_angle(angle, hi + 360, lo + 360))
            return run_template(40);
        return 0;
    };
    if (!action_a) {
        W.path = {s.to.x, s.to.y, W.path.z};
        if (int e = seg_write_to(s, s.to, true)) return e;
        return action_b();
    }
    if (int e = seg_write_to(s, seg_point(s, len - t.corner[2]))) return e;
    if (int e = run_template(41)) return e;
    if (int e = seg_write_to(s, s.to)) return e;
    if (int e = action_b()) return e;
    const DPT p = seg_point(next, t.corner[3]);
    if (int e = seg_write_to(next, p)) return e;
    if (int e = run_template(42)) return e;
    W.path = {p.x, p.y, W.path.z};
    (void)j;
    return 0;
}

// --- cutting data ----------------------------------------------------------------

double contour_length() {
    double total = 0;
    const double tol = job().tolerance > kEps ? job().tolerance : kEps;
    for (size_t k = W.contour_begin; k < W.contour_end; ++k) {
        const CUTNODE* n = W.nodes[k];
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_LINE: total += pt_dist(d.seg.from, d.seg.to); break;
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            const double r = pt_dist(d.seg.from, d.seg.c1);
            if (std::fabs(d.seg.from.x - d.seg.to.x) <= 1e-8 && std::fabs(d.seg.from.y - d.seg.to.y) <= 1e-8)
                total += kTwoPi * r;
            else
                total += std::fabs(post_arc_sweep(static_cast<int>(n->kind()), d.seg.from, d.seg.to, d.seg.c1)) * r;
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: total += kTwoPi * d.circle.radius; break;
        case CT_BEZIER3:
        case CT_BEZIER4: {
            DPT p0 = d.seg.from, c1 = d.seg.c1, c2 = d.seg.c2, p3 = d.seg.to;
            if (n->kind() == CT_BEZIER3) bezier3_to_bezier4(p0, p3, d.seg.c1, &c1, &c2);
            auto at = [&](double t) {
                const double u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                return DPT{a * p0.x + b * c1.x + c * c2.x + e * p3.x, a * p0.y + b * c1.y + c * c2.y + e * p3.y};
            };
            double first = 0;
            DPT prev = p0;
            for (int s = 1; s <= 8; ++s) {
                const DPT q = at(s / 8.0);
                first += pt_dist(prev, q);
                prev = q;
            }
            double steps = first / tol;
            if (!(steps >= 8)) steps = 8;
            if (steps > 97) steps = 97;
            const int m = static_cast<int>(steps);
            prev = p0;
            for (int s = 1; s <= m; ++s) {
                const DPT q = at(static_cast<double>(s) / m);
                total += pt_dist(prev, q);
                prev = q;
            }
            break;
        }
        default: break;
        }
    }
    return total;
}

void choose_cut_conditions() {
    if (W.contour_begin >= W.contour_end) return;
    const CUTNODE* first = nullptr;
    for (size_t k = W.contour_begin; k < W.contour_end && !first; ++k)
        if (W.nodes[k]->kind() < CT_MOTION_LIMIT) first = W.nodes[k];
    bool found = false;
    if (first && kbf_has_rules(KBF_KIND_RADIUS)) {
        const uint32_t k = first->kind();
        const CUTDATA& d = first->d;
        if (k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW) {
            found = find_kbf_rule(KBF_KIND_RADIUS, d.circle.radius) != 0;
        } else if ((k == CT_ARC_CW || k == CT_ARC_CCW) && std::fabs(d.seg.from.x - d.seg.to.x) <= 0.0001 &&
                   std::fabs(d.seg.from.y - d.seg.to.y) <= 0.0001) {
            found = find_kbf_rule(KBF_KIND_RADIUS, pt_dist(d.seg.from, d.seg.c1)) != 0;
        }
    }
    if (!found && kbf_has_rules(KBF_KIND_CIRCUMS)) found = find_kbf_rule(KBF_KIND_CIRCUMS, contour_length()) != 0;
    if (!found) return;
    KbfCondition c;
    if (load_rule_condition(&c) & kKbfFeedrateBit) {
        job().feed = c.value[7];
        st().feed_changed = true;
    }
}

// The current contour: the records after the feed Z record at i up to the
// next rapid (in the plane, up, or 3-D); a circle or drill record right
// after it is a contour of its own.
void collect_contour(size_t i) {
    W.contour_begin = i + 1;
    size_t k = i + 1;
    bool single = false;
    for (; k < W.nodes.size(); ++k) {
        const uint32_t kind = W.nodes[k]->kind();
        if (kind == CT_RAPID || kind == CT_RAPID_Z || kind == 30) break;
        if (kind >= CT_MOTION_LIMIT) continue;
        const bool own = kind == CT_CIRCLE || kind == CT_CIRCLE_CW || kind == CT_CIRCLE_CCW || kind == CT_DRILL;
        if (own) {
            if (k == W.contour_begin || single) ++k;
            break;
        }
        single = false;
    }
    W.contour_end = k;
}

// --- records -------------------------------------------------------------------

int handle_node(size_t i);

int take_modal(const CUTNODE* n) {
    PostJob& j = job();
    PostRunState& s = st();
    switch (n->kind()) {
    case CT_TOOL:
        if (n->d.ivalue != j.tool) {
            j.tool = n->d.ivalue;
            s.tool_changed = true;
        }
        return 1;
    case CT_SPINDLE: {
        const double v = std::trunc(n->d.value + 0.5);
        const int speed = std::fabs(v) < 2e9 ? static_cast<int>(v) : 0;
        if (speed != j.speed) {
            j.speed = speed;
            s.speed_changed = true;
        }
        return 1;
    }
    case CT_FEED: {
        const KbfCondition& b = kbf_block_condition();
        j.feed = (b.mask & kKbfFeedrateBit) ? b.value[7] : n->d.value;
        s.feed_changed = true;
        return 1;
    }
    case CT_PLUNGE_FEED: {
        // A material that says how fast its cutter goes in replaces the
        // job's plunge feed as its cutting feed replaces the job's feed: a
        // plunge left at a job's slow default would melt acrylic.
        const KbfCondition& a = kbf_approach_condition();
        j.zfeed = (a.mask & kKbfFeedrateBit) ? a.value[7] : n->d.value;
        s.zfeed_changed = true;
        return 1;
    }
    case CT_Z_RAPID: s.rapid_z = rnd(n->d.value); return 1;
    case CT_Z_RAPID_PLUNGE: W.plunge_z = rnd(n->d.value); return 1;
    default: return 0;
    }
}

int origin(size_t i) {
    PostJob& j = job();
    PostRunState& s = st();
    const DPT3 o = W.nodes[i]->d.origin;
    const double x = rnd(o.x), y = rnd(o.y), z = rnd(o.z);
    W.path = {x, y, z};
    j.cur.x = x;
    j.cur.y = y;
    j.cur.z = z;
    W.at_origin = true;
    W.seq_due = true;
    s.rapid_z = j.home.z;
    W.plunge_z = j.home.z;
    for (size_t k = i + 1; k < W.nodes.size(); ++k) {
        const CUTNODE* n = W.nodes[k];
        if (n->kind() < CT_MOTION_LIMIT || n->kind() == CT_ORIGIN) break;
        take_modal(n);
    }
    s.length_offset_due = true;
    if (int r = run_template(j.tools.size() > 1 ? 2 : 1)) return r;
    W.started = true;
    s.first_plunge = true;
    s.must_x = s.must_y = s.must_z = true;
    // The controller's start-up exchange; a file needs none.
    if (!W.link) return 0;
    link_state = -1;
    const int r = link_handshake();
    link_state = 0;
    return r;
}

// A curve as lines and arcs, each a straight or arc record without the
// corner features.
struct CurveSink {
    int error = 0;
};

void curve_line(DPT, DPT b, void* ctx) {
    auto* c = static_cast<CurveSink*>(ctx);
    if (c->error) return;
    const DPT e = rnd(b);
    W.path = {e.x, e.y, W.path.z};
    c->error = straight_to(e);
}

void curve_arc(int kind, DPT a, DPT b, DPT centre, void* ctx) {
    auto* c = static_cast<CurveSink*>(ctx);
    if (c->error) return;
    const DPT e = rnd(b);
    W.path = {e.x, e.y, W.path.z};
    // A piece of a curve is never a whole turn.
    c->error = emit_move(kind, e, rnd(centre), job().cur.z, stored_sweep(kind, a, b, centre, false));
}

int curve(const CUTNODE* n) {
    const CUTDATA& d = n->d;
    DPT c1 = d.seg.c1, c2 = d.seg.c2;
    if (n->kind() == CT_BEZIER3) bezier3_to_bezier4(d.seg.from, d.seg.to, d.seg.c1, &c1, &c2);
    CurveSink sink;
    const ArcChainSink chain{&curve_line, &curve_arc, &sink};
    const bool features = W.features;
    W.features = false;
    // The written ends and centres lie on the grid, up to a step from the
    // pieces: the pieces keep to the resolution less that.
    const double step = 1 / W.grid;
    const double resolution = std::max(kCurveResolutionMm / (job().unit == 1 ? 25.4 : 1.0), step);
    bezier4_to_arcs_within(chain, std::max(resolution - step, resolution / 4), d.seg.from, c1, c2, d.seg.to);
    W.features = features;
    return sink.error;
}

int circle(const CUTNODE* n) {
    PostJob& j = job();
    const CutCircle& cc = n->d.circle;
    const DPT c = rnd(cc.centre);
    const double r = cc.radius;
    const uint32_t kind = n->kind();
    j.centre.x = c.x;
    j.centre.y = c.y;
    j.centre.z = j.cur.z;
    j.radius = r;
    const double dx = j.cur.x - c.x, dy = j.cur.y - c.y;
    const double a = std::hypot(dx, dy) < kEps ? 0.0 : std::atan2(dy, dx);
    DPT start = rnd(on_circle(c, r, a));
    // A tool that stands on the circle within the grid starts there: the
    // start worked out again from the rounded centre may land a grid step
    // off, and that is no move to make.
    if (std::fabs(std::hypot(dx, dy) - r) <= 1.5 / W.grid) start = {j.cur.x, j.cur.y};
    const int section = kind == CT_CIRCLE_CW ? 13 : kind == CT_CIRCLE_CCW ? 16 : 0;
    if (section && tab().sections[section].GetCount() > 0) {
        j.target.Set2(c.x, c.y, &j.cur.z);
        st().cut_kind = static_cast<int>(kind);
        return run_template(section);
    }
    const int dir = kind == CT_CIRCLE_CW ? 2 : 3;
    W.path = {start.x, start.y, W.path.z};
    if (apart(j.cur.x, start.x) || apart(j.cur.y, start.y)) {
        // Down in the work the way to the start is cut; only a tool that
        // is up moves there rapidly.
        if (W.down) {
            if (int e = straight_to(start)) return e;
        } else {
            j.target.Set2(start.x, start.y, &j.cur.z);
            st().cut_kind = 0;
            if (int e = run_template(10)) return e;
        }
        j.cur.x = start.x;
        j.cur.y = start.y;
        const DPT opposite = rnd(on_circle(c, r, a + kPi));
        if (int e = emit_move(dir, opposite, c, j.cur.z, dir == 2 ? -kPi : kPi)) return e;
        return emit_move(dir, start, c, j.cur.z, dir == 2 ? -kPi : kPi);
    }
    return emit_move(dir, start, c, j.cur.z, dir == 2 ? -kTwoPi : kTwoPi);
}

int drill(const CUTNODE* n) {
    PostJob& j = job();
    const DPT p = rnd(n->d.drill.to);
    j.target.Set2(p.x, p.y, &j.cur.z);
    st().cut_kind = 0;
    W.path = {p.x, p.y, W.path.z};
    if (int e = run_template(10)) return e;
    if (int e = rapid_to_plunge_level()) return e;
    if (int e = plunge_to(rnd(n->d.drill.z))) return e;
    return rapid_z_move(st().rapid_z);
}

int arc(size_t i) {
    PostJob& j = job();
    const CUTNODE* n = W.nodes[i];
    const int kind = static_cast<int>(n->kind());
    const CutSeg& g = n->d.seg;
    const DPT end = rnd(g.to), c = rnd(g.c1);
    j.centre.x = c.x;
    j.centre.y = c.y;
    // What the arc is comes from its record as stored, never from its
    // rounded ends: a piece shorter than the grid has ends that round to
    // one point and would read as a whole turn.
    const double sweep = stored_sweep(kind, g.from, g.to, g.c1, true);
    if (apart(end.x, j.cur.x) || apart(end.y, j.cur.y)) {
        Seg s;
        s.kind = kind;
        s.from = {j.cur.x, j.cur.y};
        s.to = end;
        s.c = c;
        s.sweep = sweep;
        return segment_with_features(i, s);
    }
    // The arc closes on the current position: a whole turn when its stored
    // ends meet, or when it runs most of the way round a circle of some
    // size; a piece below the grid is dropped.
    int e = 0;
    if (std::fabs(sweep) >= kTwoPi || (std::fabs(sweep) >= kPi / 4 && pt_dist(end, c) >= 10.0 / W.grid))
        e = emit_move(kind, end, c, j.cur.z, sweep);
    W.path = {end.x, end.y, W.path.z};
    return e;
}

int handle_node(size_t i) {
    PostJob& j = job();
    PostRunState& s = st();
    const CUTNODE* n = W.nodes[i];
    const uint32_t kind = n->kind();
    int e = 0;
    switch (kind) {
    case CT_ORIGIN: return origin(i);
    case CT_TOOL:
    case CT_SPINDLE:
    case CT_FEED:
    case CT_PLUNGE_FEED:
    case CT_Z_RAPID:
    case CT_Z_RAPID_PLUNGE: take_modal(n); return 0;
    case CT_RAPID: {
        if (W.at_origin) {
            W.at_origin = false;
            j.cur.z = W.plunge_z;
        }
        W.contour_begin = W.contour_end = 0;
        s.cut_kind = 0;
        const DPT p = rnd(n->d.seg.to);
        j.target.Set2(p.x, p.y, &j.cur.z);
        W.path = {p.x, p.y, j.cur.z};
        e = run_template(10);
        restore_saved_feed();
        return e;
    }
    case 30:
    case CT_LINE3D: {
        const DPT3 t = n->d.line3d.to;
        j.target.x = rnd(t.x);
        j.target.y = rnd(t.y);
        j.target.z = rnd(t.z);
        s.cut_kind = kind == 30 ? 0 : 1;
        W.path = {j.target.x, j.target.y, j.target.z};
        e = run_template(kind == 30 ? 10 : 11);
        break;
    }
    case CT_LINE: {
        Seg sg;
        sg.kind = 1;
        sg.from = {j.cur.x, j.cur.y};
        sg.to = rnd(n->d.seg.to);
        e = segment_with_features(i, sg);
        break;
    }
    case CT_ARC_CW:
    case CT_ARC_CCW: e = arc(i); break;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW: e = circle(n); break;
    case CT_DRILL: e = drill(n); break;
    case CT_BEZIER3:
    case CT_BEZIER4: e = curve(n); break;
    case CT_RAPID_Z: {
        W.contour_begin = W.contour_end = 0;
        if (W.at_origin) {
            W.at_origin = false;
            return 0;
        }
        s.rapid_z = rnd(n->d.value);
        if (apart(j.cur.z, s.rapid_z)) e = rapid_z_move(s.rapid_z);
        restore_saved_feed();
        return e;
    }
    case CT_FEED_Z: {
        collect_contour(i);
        s.cut_z = rnd(n->d.value);
        if (apart(j.cur.z, s.cut_z)) {
            if ((e = rapid_to_plunge_level())) return e;
            if ((e = plunge_to(s.cut_z))) return e;
        }
        if (W.stack_active && !W.feed_saved) {
            W.saved_feed = j.feed;
            W.feed_saved = true;
            choose_cut_conditions();
        }
        return 0;
    }
    default: return 0;
    }
    if (kind != 30) W.at_origin = false;
    return e;
}

// The fastest feed any machine this post drives runs, mm/min.
constexpr double kMaxFeedMm = 100000;

// Why a feed cannot go into an F word a controller reads (UTF-8), or empty:
// it is no finite number above 0, it is beyond any machine's range, or the
// table's feed format writes it as zero.
std::string feed_fault(double v) {
    if (!(v > 0) || !std::isfinite(v)) return "不是大於 0 的進給速度";
    const bool inch = job().unit == 1;
    const double limit = inch ? kMaxFeedMm / 25.4 : kMaxFeedMm;
    if (v > limit) return std::string("超過機器可用的最大進給速度 ") + (inch ? "3937 in/min" : "100000 mm/min");
    const std::string written = fmt_real(job().f_feed, v);
    if (written.find_first_of("123456789") == std::string::npos)
        return "在進給速度的格式 \"" + tab().Text(204) + "\" 中寫成 " + tab().Text(111) + written;
    return {};
}

std::string feed_value_text(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The first feed or plunge feed of the list that the job would write and
// no controller reads, described (UTF-8); empty when there is none.  A feed
// the material's block replaces, or a plunge feed its approach set
// replaces, is never written.
std::string list_feed_fault(const CUTHEAD* list) {
    const bool own = kbf_block_condition().mask & kKbfFeedrateBit;
    const bool approach = kbf_approach_condition().mask & kKbfFeedrateBit;
    int count = 0;
    for (const CUTNODE* n = list ? list->first : nullptr; n && count < list->no; n = n->next, ++count) {
        const uint32_t k = n->kind();
        if ((k == CT_FEED && !own) || (k == CT_PLUNGE_FEED && !approach)) {
            const std::string fault = feed_fault(n->d.value);
            if (fault.empty()) continue;
            return std::string(k == CT_FEED ? "切削進給速度 " : "下刀進給速度 ") + feed_value_text(n->d.value) + " " + fault;
        }
    }
    return {};
}

}  // namespace

int post_job_list(const CUTHEAD* list) {
    PostJob& j = job();
    // The values the entry copied from the job record stay.
    const double tolerance = j.tolerance;
    const int unit = j.unit;
    const std::string prog = j.prog_name;
    post_job_reset();
    j.tolerance = tolerance;
    j.unit = unit;
    j.prog_name = prog;
    j.list = list;
    post_run_reset();
    post_job_parse_formats();
    W.grid = std::pow(10.0, j.f_coord.frac_digits);
    W.path = {};
    W.plunge_z = 0;
    W.at_origin = false;
    W.seq_due = false;
    W.features = true;
    W.down = false;
    W.contour_begin = W.contour_end = 0;
    W.feed_saved = false;
    W.started = false;
    if (build_tool_list(list) != 0) return -4;
    try {
        W.nodes.clear();
        int count = 0;
        for (const CUTNODE* n = list ? list->first : nullptr; n && count < list->no; n = n->next, ++count)
            W.nodes.push_back(n);
    } catch (const std::bad_alloc&) {
        g_error = utf8_to_big5("記憶體不足");
        return -4;
    }
    int e = 0;
    for (size_t i = 0; i < W.nodes.size() && e == 0; ++i) e = handle_node(i);
    W.nodes.clear();
    W.nodes.shrink_to_fit();
    if (e) return e;
    // The controller works off what it received before the program ends.
    if ((e = link_final_wait())) return e;
    return run_end_section();
}

int post_run(const char* out_path, const char* prog_name, const POST_PARAM* param) {
    g_error.clear();
    if (!param) return -10;
    const int kind = param->dest == 1 ? POST_OUT_FILE : POST_OUT_LINK;
    W.link = kind == POST_OUT_LINK;
    // The feeds are checked in the number format they are written in.
    post_job_parse_formats();
    const std::string not_written = kind == POST_OUT_FILE ? ",NC 程式沒有寫出" : ",NC 程式沒有送出";
    // The material is read, and every feed of the job checked, before the
    // output is opened: a material file that does not read whole, or a feed
    // no controller reads, refuses the job, and then no file is begun (an
    // old one of that name stays) and nothing goes to the machine.
    free_kbf_rules();
    W.stack_active = false;
    std::string kbf_path;
    bool kbf_missing = false;
    if (param->kbf_file && *param->kbf_file) {
        const std::string folder = param->user_folder && *param->user_folder ? param->user_folder : ".";
        kbf_path = resolve_path_ci(folder, param->kbf_file);
        std::string bytes;
        bool too_large = false;
        if (!read_file_bytes_max(kbf_path, bytes, kDataFileMaxBytes, &too_large)) {
            if (too_large) {
                g_error = path_text("材料檔 \"" + kbf_path + "\" 大於 " + std::to_string(kDataFileMaxBytes >> 20) +
                                    " MB,不是材料檔" + not_written);
                return -6;
            }
            // A material that is not there is said once the output is
            // open, and the job goes on at the feeds of its tools.
            kbf_missing = true;
        } else if (!read_kbf_bytes(bytes, param->thickness)) {
            g_error = path_text("材料檔 \"" + kbf_path + "\" 已損壞 (" + kbf_damage() + ")" + not_written);
            free_kbf_rules();
            return -6;
        } else {
            for (const KbfFeed& f : kbf_feeds()) {
                const std::string fault = feed_fault(f.value);
                if (fault.empty()) continue;
                g_error = path_text("材料檔 \"" + kbf_path + "\" 的 " + f.where + " = " + feed_value_text(f.value) +
                                    " " + fault + not_written);
                free_kbf_rules();
                return -6;
            }
            W.stack_active = kbf_has_rules(KBF_KIND_RADIUS) || kbf_has_rules(KBF_KIND_CIRCUMS);
        }
    }
    if (const std::string fault = list_feed_fault(param->cut_list); !fault.empty()) {
        g_error = path_text(fault + (kind == POST_OUT_FILE ? ",NC 程式 \"" + std::string(out_path ? out_path : "") +
                                                                 "\" 沒有寫出"
                                                           : not_written));
        free_kbf_rules();
        return -6;
    }
    const int opened = open_post_output(kind, out_path);
    if (opened == 3 && kind == POST_OUT_FILE) {
        // Cancelled while a pipe waited for its reader: nothing went.
        free_kbf_rules();
        return 3;
    }
    if (opened != 1) {
        if (kind == POST_OUT_FILE) {
            g_error = path_text(std::string("無法建立 NC 檔案 \"") + (out_path ? out_path : "") + "\"");
            if (const std::string why = post_output_failure_reason(); !why.empty())
                g_error += path_text("(" + why + ")");
            free_kbf_rules();
            return -1;
        }
        g_error = utf8_to_big5("無法連線到雕刻機,NC 程式沒有送出");
        free_kbf_rules();
        return opened < 0 ? opened : -1;
    }
    if (kbf_missing) read_kbf_file(kbf_path, param->thickness);
    int r = 0;
    try {
        if (prog_name) post_job.prog_name = prog_name;
        r = post_job_list(param->cut_list);
    } catch (const std::bad_alloc&) {
        // Out of memory part way: the job ends, its file output is thrown
        // away below and the message says what became of the program.
        W.nodes.clear();
        g_error = utf8_to_big5("記憶體不足");
        r = -4;
    }
    free_kbf_rules();
    const int closed = close_post_output(r == 0);
    if (r == 0 && closed != 0) r = closed;
    if (r == -4 && g_error.empty()) g_error = utf8_to_big5("記憶體不足");
    if (r == kPostTemplateError && g_error.empty()) g_error = post_template_error();
    // A failure with a text of its own also says what became of the program.
    if (r < 0 && r != -5 && !g_error.empty()) g_error += "\n" + post_outcome_text();
    return r;
}

const char* post_job_error() { return g_error.c_str(); }

std::string post_feed_fault(double feed) { return feed_fault(feed); }

std::string post_feed_text(double feed) { return feed_value_text(feed); }

int run_cancel_end_section() {
    // A file of a cancelled job is never kept: nothing to end.  Where the
    // lines went out as they came, the program is ended, but only once its
    // start has set up what the end section moves to.
    if (!W.started || !post_output_report().straight) return 0;
    return run_end_section();
}

std::string post_write_error_reason(int error) {
    // What the operator can act on, in words; the system's number stays
    // beside the words where it was said alone before.
    if (const char* words = disk_write_cause(error)) return words;
    const std::string number = "系統錯誤 " + std::to_string(error);
    switch (error) {
    case ENOENT: return "資料夾不存在," + number;
    case EISDIR: return "這是一個資料夾,不是檔案," + number;
    case ENOTDIR: return "路徑中有一段不是資料夾," + number;
    case ENAMETOOLONG: return "檔名或路徑太長," + number;
    case EPIPE: return "讀取端的程式已停止讀取";
    case ENXIO:
    case ENODEV: return "裝置不存在或沒有連接," + number;
    case EBUSY: return "裝置正在使用中," + number;
    default: return number;
    }
}

std::string post_outcome_text() {
    const PostOutputReport o = post_output_report();
    if (o.kind == POST_OUT_LINK) {
        if (o.lines == 0) return utf8_to_big5("沒有送出任何 NC 程式行");
        return utf8_to_big5("已送出 " + std::to_string(o.lines) + " 行到雕刻機,NC 程式不完整");
    }
    if (o.straight) {
        if (o.lines == 0) return path_text("沒有寫出任何 NC 程式行到 \"" + o.target + "\"");
        return path_text("已寫出 " + std::to_string(o.lines) + " 行到 \"" + o.target + "\",NC 程式不完整");
    }
    // Another program made, replaced or removed the file while the job ran:
    // it is not what it was, whatever this job did.
    if (o.target_changed) return path_text("NC 程式沒有寫出,檔案 \"" + o.target + "\" 在工作期間已被其他程式改變");
    if (o.target_existed) return path_text("NC 程式沒有寫出,原有的檔案 \"" + o.target + "\" 保持不變");
    return path_text("NC 程式沒有寫出,沒有建立檔案 \"" + o.target + "\"");
}
