/*
 * Checks a recorded cut path by replaying it, and turns it into text or geometry that tests can
 * compare. One pass carries the tool position from record to record and collects a message for
 * each rule broken, rather than stopping at the first. Another follows the height alone and gives
 * back the XY cuts as pieces stamped with it; a piece can then be sampled at a parameter, as a row
 * of points or for its direction. Bezier pieces are worked out here, while lines and arcs go to
 * the oracle's functions.
 */
#include "tests/support/toolpath_check.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

namespace tpcheck {

namespace {

constexpr double kEps = 1e-6;

void put(std::string& s, const char* fmt, double v) {
    char b[64];
    std::snprintf(b, sizeof b, fmt, v);
    s += b;
}
void pt(std::string& s, DPT p) {
    put(s, " %.9g", p.x);
    put(s, " %.9g", p.y);
}

double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Compares each axis on its own, so two points count as the same inside a square of half-width
// kEps, not a circle.
bool near(DPT a, DPT b) { return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps; }

std::string where(int index, const char* what) { return "record " + std::to_string(index) + ": " + what; }

// piece.c is the first control point. CT_BEZIER3 is the quadratic with that one control; the cubic
// takes its second from c2.
DPT bez(const CutPiece& c, double t) {
    const DPT a = c.piece.a, b = c.piece.b, p = c.piece.c;
    const double u = 1 - t;
    if (c.kind == CT_BEZIER3)
        return {u * u * a.x + 2 * u * t * p.x + t * t * b.x, u * u * a.y + 2 * u * t * p.y + t * t * b.y};
    const DPT q = c.c2;
    return {u * u * u * a.x + 3 * u * u * t * p.x + 3 * u * t * t * q.x + t * t * t * b.x,
            u * u * u * a.y + 3 * u * u * t * p.y + 3 * u * t * t * q.y + t * t * t * b.y};
}

}  // namespace

// One line a record: the kind as a number, the other bits of type in hexadecimal, then the values.
// Nine significant digits are kept, so paths that differ by less print alike.
std::string dump(const CUTHEAD& list) {
    std::string s;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        s += std::to_string(n->kind());
        char b[32];
        std::snprintf(b, sizeof b, " [%08x]", static_cast<unsigned>(n->type & ~CUT_KIND_MASK));
        s += b;
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_RAPID:
        case CT_LINE: pt(s, d.seg.from), pt(s, d.seg.to); break;
        case CT_ARC_CW:
        case CT_ARC_CCW:
        case CT_BEZIER3: pt(s, d.seg.from), pt(s, d.seg.to), pt(s, d.seg.c1); break;
        case CT_BEZIER4: pt(s, d.seg.from), pt(s, d.seg.to), pt(s, d.seg.c1), pt(s, d.seg.c2); break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            pt(s, d.circle.from), pt(s, d.circle.centre);
            put(s, " %.9g", d.circle.radius);
            put(s, " %.9g", d.circle.drawn_radius);
            break;
        case CT_DRILL: pt(s, d.drill.from), pt(s, d.drill.to), put(s, " %.9g", d.drill.z); break;
        case CT_LINE3D:
            pt(s, {d.line3d.from.x, d.line3d.from.y}), put(s, " %.9g", d.line3d.from.z);
            pt(s, {d.line3d.to.x, d.line3d.to.y}), put(s, " %.9g", d.line3d.to.z);
            break;
        case CT_ORIGIN: pt(s, {d.origin.x, d.origin.y}), put(s, " %.9g", d.origin.z); break;
        case CT_TOOL: s += " " + std::to_string(d.ivalue); break;
        default: put(s, " %.9g", d.value); break;
        }
        s += "\n";
    }
    return s;
}

std::vector<std::string> general(const CUTHEAD& list, const Levels& lv) {
    std::vector<std::string> bad;
    // The tool as the records have left it so far. A moving record takes it to its own end even
    // when a check failed, so one gap is reported once and does not upset the records after it.
    DPT3 at = lv.origin;
    bool first_rapid = true;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        const uint32_t k = n->kind();
        const DPT here{at.x, at.y};
        switch (k) {
        case CT_RAPID:
            if (!near(d.seg.from, here)) bad.push_back(where(i, "rapid does not start at the tool"));
            // The first rapid may also run at the origin's height when origin_rapid_at_home is
            // set.
            if (std::fabs(at.z - lv.z_rapid) > kEps &&
                !(first_rapid && lv.origin_rapid_at_home && std::fabs(at.z - lv.origin.z) < kEps))
                bad.push_back(where(i, "XY rapid below or above the rapid height"));
            // A zero-length rapid passes when it is the first and ends at the origin.
            if (near(d.seg.from, d.seg.to) && !(first_rapid && near(d.seg.to, {lv.origin.x, lv.origin.y})))
                bad.push_back(where(i, "rapid of zero length"));
            first_rapid = false;
            at.x = d.seg.to.x, at.y = d.seg.to.y;
            break;
        case CT_LINE:
        case CT_ARC_CW:
        case CT_ARC_CCW:
        case CT_BEZIER3:
        case CT_BEZIER4:
            if (!near(d.seg.from, here)) bad.push_back(where(i, "cut does not start at the tool"));
            // An arc back to its own start is a full turn.
            if (near(d.seg.from, d.seg.to) &&
                !((k == CT_ARC_CW || k == CT_ARC_CCW) && dist(d.seg.from, d.seg.c1) >= kEps))
                bad.push_back(where(i, "cut of zero length"));
            // With the centre at (0,0), an arc from (5,0) to (0,5.1) has radii 0.1 apart and is
            // reported.
            if ((k == CT_ARC_CW || k == CT_ARC_CCW) &&
                std::fabs(dist(d.seg.from, d.seg.c1) - dist(d.seg.to, d.seg.c1)) > kEps)
                bad.push_back(where(i, "arc ends at different radii"));
            at.x = d.seg.to.x, at.y = d.seg.to.y;
            break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            if (!near(d.circle.from, here)) bad.push_back(where(i, "circle not recorded from the tool"));
            if (d.circle.radius < kEps) bad.push_back(where(i, "circle of zero radius"));
            if (std::fabs(dist(here, d.circle.centre) - d.circle.radius) > kEps)
                bad.push_back(where(i, "circle does not pass through the tool"));
            // A full circle ends where it began, so the tool stays put.
            break;
        case CT_DRILL:
            if (!near(d.drill.from, here)) bad.push_back(where(i, "drill does not start at the tool"));
            if (std::fabs(at.z - lv.z_rapid) > kEps) bad.push_back(where(i, "drill move below the rapid height"));
            at.x = d.drill.to.x, at.y = d.drill.to.y;
            break;
        case CT_RAPID_Z:
            if (std::fabs(d.value - at.z) < kEps) bad.push_back(where(i, "rapid Z of zero length"));
            at.z = d.value;
            break;
        case CT_FEED_Z:
            if (std::fabs(d.value - at.z) < kEps) bad.push_back(where(i, "plunge of zero length"));
            if (std::fabs(d.value - lv.cut_z) > kEps) bad.push_back(where(i, "plunge not to the pass depth"));
            at.z = d.value;
            break;
        case CT_LINE3D:
            if (!near({d.line3d.from.x, d.line3d.from.y}, here) || std::fabs(d.line3d.from.z - at.z) > kEps)
                bad.push_back(where(i, "3-D line does not start at the tool"));
            at = d.line3d.to;
            break;
        default: break;
        }
    }
    return bad;
}

// Of start just z is used, the height until the first Z move. With start.z 5, a feed to -2 and
// then a line, the line's piece carries -2. Rapids, drills and 3-D lines give no piece, though a
// 3-D line changes the height for what follows.
std::vector<CutPiece> cut_pieces(const CUTHEAD& list, DPT3 start) {
    std::vector<CutPiece> out;
    double z = start.z;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        const int k = static_cast<int>(n->kind());
        switch (k) {
        case CT_LINE: out.push_back({k, {1, d.seg.from, d.seg.to, {}}, {}, z}); break;
        case CT_ARC_CW:
        case CT_ARC_CCW: out.push_back({k, {k, d.seg.from, d.seg.to, d.seg.c1}, {}, z}); break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            // Piece kinds are 1 for a line, 2 and 3 for clockwise and counter-clockwise, 0 for a
            // Bezier; a CT_CIRCLE without a direction is taken as 3.
            const int dir = k == CT_CIRCLE_CW ? 2 : 3;
            out.push_back({k, {dir, d.circle.from, d.circle.from, d.circle.centre}, {}, z});
            break;
        }
        case CT_BEZIER3:
        case CT_BEZIER4: out.push_back({k, {0, d.seg.from, d.seg.to, d.seg.c1}, d.seg.c2, z}); break;
        case CT_RAPID_Z:
        case CT_FEED_Z: z = d.value; break;
        case CT_LINE3D: z = d.line3d.to.z; break;
        default: break;
        }
    }
    return out;
}

DPT point(const CutPiece& c, double t) {
    if (c.kind == CT_BEZIER3 || c.kind == CT_BEZIER4) return bez(c, t);
    return oracle::piece_point(c.piece, t);
}

std::vector<DPT> densify(const CutPiece& c, double step) {
    if (c.kind != CT_BEZIER3 && c.kind != CT_BEZIER4) return oracle::densify(c.piece, step);
    // The control polygon bounds the curve's length.
    double len = dist(c.piece.a, c.piece.c);
    len += c.kind == CT_BEZIER3 ? dist(c.piece.c, c.piece.b) : dist(c.piece.c, c.c2) + dist(c.c2, c.piece.b);
    // step must be above 0. A polygon length of 10 with step 3 gives 4 intervals and 5 points,
    // evenly spaced in t rather than along the curve; a curve of no length still gives 2 points.
    const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
    std::vector<DPT> pts;
    for (int i = 0; i <= n; ++i) pts.push_back(bez(c, static_cast<double>(i) / n));
    return pts;
}

DPT direction(const CutPiece& c, double t) {
    // Difference of two points h either side of t; at an end the clamp makes it one-sided. Where
    // both points coincide the result is (0,0), not a unit vector.
    const double h = 1e-6;
    const double t0 = std::max(0.0, t - h), t1 = std::min(1.0, t + h);
    const DPT a = point(c, t0), b = point(c, t1);
    const double l = std::hypot(b.x - a.x, b.y - a.y);
    if (l <= 0) return {0, 0};
    return {(b.x - a.x) / l, (b.y - a.y) / l};
}

}  // namespace tpcheck
