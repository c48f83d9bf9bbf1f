#include "platform/qt/widepen.h"

#include <QPointF>
#include <QRectF>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// The painter's limits for a dashed stroke: at most 32 dashes of the
// pattern count, and a mitre reaches at most twice the pen width (the pen's
// default mitre limit) from the corner.
constexpr int kMaxDashes = 32;
constexpr double kMiterLimit = 2.0;
// Outline points beyond this many units from the origin stay with the painter.
constexpr double kFarAway = 1 << 22;
constexpr double kLongestDash = 1 << 12;

// Whether the segment's box meets the rectangle (open comparisons).
bool box_meets(double px, double py, double qx, double qy, double l, double t, double r, double b) {
    return (px > l || qx > l) && (px < r || qx < r) && (py > t || qy > t) && (py < b || qy < b);
}

// Whether the segment itself crosses the rectangle: its box meets it and
// the rectangle's corners lie on both sides of its line.
bool segment_meets(double px, double py, double qx, double qy, double l, double t, double r, double b) {
    if (!box_meets(px, py, qx, qy, l, t, r, b)) return false;
    if (px == qx || py == qy) return true;
    if (py > qy) {
        std::swap(px, qx);
        std::swap(py, qy);
    }
    const double wx = qx - px, wy = qy - py;
    double ux, uy, vx, vy;
    if (px < qx) {
        ux = l - px;
        uy = b - py;
        vx = r - px;
        vy = t - py;
    } else {
        ux = l - px;
        uy = t - py;
        vx = r - px;
        vy = b - py;
    }
    const double v1 = ux * wy - uy * wx;
    const double v2 = vx * wy - vy * wx;
    return (v1 < 0 && v2 > 0) || (v1 > 0 && v2 < 0);
}

// Whether the angle from line u to line v (QLineF::angleTo, counter-clockwise
// in degrees with y downwards, in [0, 360)) exceeds 90 degrees and is not
// fuzzily 90.  Decided from the cross and dot products where the angle lies
// clearly away from 90 and from 0/360 (the painter's own comparisons and
// roundings matter only there); near those, and for null lines, the
// painter's arithmetic decides.
bool turns_past_right_angle(const QLineF& u, const QLineF& v) {
    const double ux = u.dx(), uy = u.dy(), vx = v.dx(), vy = v.dy();
    const double dot = ux * vx + uy * vy;
    // The cross product of the y-up vectors: positive when v lies
    // counter-clockwise of u.
    const double cross = uy * vx - ux * vy;
    const double scale = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
    const double margin = scale * 1e-6;
    if (scale > 1e-9 && std::isfinite(scale) && std::fabs(dot) > margin && (dot < 0 || std::fabs(cross) > margin))
        return cross < 0 || dot < 0;
    const qreal angle = u.angleTo(v);
    return angle > 90 && !qFuzzyCompare(angle, qreal(90));
}

// 16.16 fixed point.
constexpr int64_t kOne = 65536;
// The product wraps as the machine's multiply does (it never comes near
// that with the lengths the road takes).
int64_t fixed_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)) >> 16;
}

// The length of one round of the pattern in device units, as the painter
// counts it (at most kMaxDashes dashes, none below zero).
double pattern_length(double width, const std::vector<double>& pattern) {
    double len = 0.0;
    const int used = std::min<int>(static_cast<int>(pattern.size()), kMaxDashes);
    for (int i = 0; i < used; ++i) len += std::max(pattern[static_cast<size_t>(i)], 0.0);
    return len * width;
}

}  // namespace

int WidePen::solidInstead(double extent, double width, const std::vector<double>& pattern) {
    // The painter dashes at most about ten thousand rounds of the pattern
    // over a stroke's extent; near that count the answer is left open.
    const double len = pattern_length(width, pattern);
    if (qFuzzyIsNull(len)) return 0;
    const double rounds = extent / len;
    if (rounds < 5000) return 0;
    return rounds > 20000 ? 1 : -1;
}

bool WidePen::strokeDashed(const Target& t, const QPoint* pts, int n, bool closed, double width,
                           const std::vector<double>& pattern, double offset, int force_open) {
    force_open_ = force_open;
    if (!pts || n < 2 || !t.scan || t.width <= 0 || t.height <= 0 || !(width > 0.0)) return false;
    // The painter leaves out patterns of no length and draws a pattern that
    // would repeat too often over the stroke's extent as a solid line: the
    // first draws nothing, the second is the painter's.
    double minx = pts[0].x(), maxx = minx, miny = pts[0].y(), maxy = miny;
    for (int i = 1; i < n; ++i) {
        minx = std::min(minx, double(pts[i].x()));
        maxx = std::max(maxx, double(pts[i].x()));
        miny = std::min(miny, double(pts[i].y()));
        maxy = std::max(maxy, double(pts[i].y()));
    }
    if (qFuzzyIsNull(pattern_length(width, pattern))) return true;
    // Dashes longer than any screen (user patterns of huge lengths) stay
    // with the painter, which cuts their outlines to the device.
    for (double d : pattern)
        if (!(d * width < kLongestDash)) return false;
    if (solidInstead(std::max(maxx - minx, maxy - miny), width, pattern) != 0) return false;

    out_.clear();
    contour_end_.clear();
    contour_start_ = 0;
    sub_.clear();
    uncertain_ = false;
    if (!dashWalk(pts, n, closed, width, pattern, offset, t.width, t.height)) return false;
    if (uncertain_) return false;
    closeContour();
    if (!out_.empty()) contour_end_.push_back(static_cast<int>(out_.size()));
    // Outlines far off the device (dashes of enormous user patterns) are cut
    // by the painter before it converts them: its road.
    for (const Pt& p : out_)
        if (!(std::fabs(p.x) < kFarAway && std::fabs(p.y) < kFarAway)) return false;
    fill(t);
    return true;
}

// --- the dash walk -----------------------------------------------------------------------

bool WidePen::dashWalk(const QPoint* pts, int n, bool closed, double width, const std::vector<double>& pattern,
                       double offset, double clip_w, double clip_h) {
    const int count = closed ? n + 1 : n;
    auto at = [&](int i) {
        const QPoint& p = pts[i == n ? 0 : i];
        return Pt{double(p.x()), double(p.y())};
    };
    int dash_count = std::min<int>(static_cast<int>(pattern.size()), kMaxDashes);
    double dashes[kMaxDashes];
    double longest = 0.0, sum = 0.0;
    for (int i = 0; i < dash_count; ++i) {
        dashes[i] = std::max(pattern[static_cast<size_t>(i)], 0.0) * width;
        sum += dashes[i];
        longest = std::max(longest, dashes[i]);
    }
    if (qFuzzyIsNull(sum)) return true;
    const double inv_sum = 1.0 / sum;
    dash_count &= -2;
    if (dash_count == 0) return false;

    int idash = 0;
    double pos = 0.0, elen = 0.0;
    double doffset = offset * width;
    doffset -= qFloor(doffset * inv_sum) * sum;
    while (doffset >= dashes[idash]) {
        doffset -= dashes[idash];
        if (++idash >= dash_count) idash = 0;
    }
    double estart = 0.0, estop = 0.0;
    Pt prev = at(0);
    Pt move_to = prev, line_to{0, 0};
    // Dashes whose segment stays farther than the longest dash (times the
    // pen width or the mitre limit) outside the device are walked, not drawn.
    const double pad = std::max(width, kMiterLimit) * longest;
    const double cl = 0.0 - pad, ct = 0.0 - pad, cr = clip_w + pad, cb = clip_h + pad;
    bool has_move = false;
    for (int i = 1; i < count; ++i) {
        const Pt e = at(i);
        const QLineF cline(prev.x, prev.y, e.x, e.y);
        elen = cline.length();
        estop = estart + elen;
        bool done = pos >= estop;
        if (!segment_meets(prev.x, prev.y, e.x, e.y, cl, ct, cr, cb)) {
            // A segment that stays outside is not dashed: whole patterns are
            // cut off its length, then the dash position moves on through at
            // most one round of the pattern; where the segment is longer
            // still, the next dash starts afresh at its end (as the painter
            // does, so the dashes after it fall where the painter puts them).
            elen -= qFloor(elen * inv_sum) * sum;
            for (int round = 0; !done; ++round) {
                if (round == dash_count) {
                    pos = estop;
                    break;
                }
                const double dpos = pos + dashes[idash] - doffset - estart;
                if (dpos > elen) {
                    doffset = dashes[idash] - (dpos - elen);
                    pos = estop;
                    done = true;
                } else {
                    pos = dpos + estart;
                    done = pos >= estop;
                    if (++idash >= dash_count) idash = 0;
                    doffset = 0;
                }
            }
            done = true;
            has_move = false;
            move_to = e;
        }
        while (!done) {
            QPointF p2;
            const bool has_offset = doffset > 0;
            const bool on = (idash & 1) == 0;
            const double dpos = pos + dashes[idash] - doffset - estart;
            if (dpos > elen) {
                // The dash runs on into the next segment.
                doffset = dashes[idash] - (dpos - elen);
                pos = estop;
                done = true;
                p2 = cline.p2();
            } else {
                p2 = cline.pointAt(dpos / elen);
                pos = dpos + estart;
                done = pos >= estop;
                if (++idash >= dash_count) idash = 0;
                doffset = 0;
            }
            if (on) {
                line_to = Pt{p2.x(), p2.y()};
                if (box_meets(move_to.x, move_to.y, line_to.x, line_to.y, cl, ct, cr, cb)) {
                    // A dash continued from the last segment goes on
                    // without a new start.
                    if (!has_offset || !has_move) {
                        if (sub_.size() > 1 && !outlineDash(width)) return false;
                        sub_.clear();
                        sub_.push_back(move_to);
                        has_move = true;
                    }
                    sub_.push_back(line_to);
                } else {
                    has_move = false;
                }
                move_to = line_to;
            } else {
                move_to = Pt{p2.x(), p2.y()};
            }
        }
        estart = estop;
        prev = e;
    }
    if (sub_.size() > 1 && !outlineDash(width)) return false;
    sub_.clear();
    return true;
}

// --- the outline of a dash --------------------------------------------------------------

void WidePen::closeContour() {
    if (out_.empty() || contour_start_ >= static_cast<int>(out_.size())) return;
    const Pt s = out_[static_cast<size_t>(contour_start_)], l = out_.back();
    if (QPointF(l.x, l.y) != QPointF(s.x, s.y)) out_.push_back(s);
}

void WidePen::emitMove(Pt p) {
    back2_ = back1_;
    back1_ = p;
    closeContour();
    if (!out_.empty()) contour_end_.push_back(static_cast<int>(out_.size()));
    contour_start_ = static_cast<int>(out_.size());
    out_.push_back(p);
}

void WidePen::joinPoints(Pt focal, const QLineF& next, bool cap, double width) {
    // Already connected.
    if (qFuzzyCompare(back1_.x, next.x1()) && qFuzzyCompare(back1_.y, next.y1())) return;
    const QLineF prev_line(back2_.x, back2_.y, back1_.x, back1_.y);
    QPointF isect;
    const QLineF::IntersectionType type = prev_line.intersects(next, &isect);
    // On the inner side of a corner the outline cuts through the corner point.
    const bool inner =
        type == QLineF::BoundedIntersection || turns_past_right_angle(QLineF(prev_line.p2(), next.p1()), prev_line);
    if (inner) {
        emitLine(focal);
        emitLine(Pt{next.x1(), next.y1()});
        return;
    }
    if (cap) {
        emitLine(Pt{next.x1(), next.y1()});
        return;
    }
    const double limit = width * kMiterLimit;
    const QLineF miter(QPointF(back1_.x, back1_.y), isect);
    if (type == QLineF::NoIntersection || miter.length() > limit) {
        // The mitre is cut off at the limit.
        QLineF l1(prev_line);
        l1.setLength(limit);
        l1.translate(prev_line.dx(), prev_line.dy());
        QLineF l2(next);
        l2.setLength(limit);
        l2.translate(-l2.dx(), -l2.dy());
        emitLine(Pt{l1.x2(), l1.y2()});
        emitLine(Pt{l2.x1(), l2.y1()});
        emitLine(Pt{next.x1(), next.y1()});
    } else {
        emitLine(Pt{isect.x(), isect.y()});
        emitLine(Pt{next.x1(), next.y1()});
    }
}

bool WidePen::side(bool forward, bool cap_first, double width, QLineF* start_tangent) {
    const int n = static_cast<int>(sub_.size());
    const Pt start = forward ? sub_.front() : sub_.back();
    Pt prev = start;
    bool first = true;
    const double offset = width / 2;
    for (int k = 1; k < n; ++k) {
        const Pt e = sub_[static_cast<size_t>(forward ? k : n - 1 - k)];
        QLineF line(prev.x, prev.y, e.x, e.y);
        if (line.p1() == line.p2()) continue;
        QLineF normal = line.normalVector();
        normal.setLength(offset);
        line.translate(normal.dx(), normal.dy());
        if (first) {
            if (cap_first)
                joinPoints(prev, line, true, width);
            else
                emitMove(Pt{line.x1(), line.y1()});
            *start_tangent = line;
            first = false;
        } else {
            joinPoints(prev, line, false, width);
        }
        emitLine(Pt{line.x2(), line.y2()});
        prev = e;
    }
    // A dash that comes back to its start is a ring, joined all round,
    // unless the painter keeps its strokes open (see strokeDashed).
    if (first) return force_open_ == 0;
    const bool exact = start.x == prev.x && start.y == prev.y;
    if (exact != (qFuzzyCompare(start.x, prev.x) && qFuzzyCompare(start.y, prev.y))) {
        uncertain_ = true;
        return false;
    }
    if (exact && force_open_ < 0) uncertain_ = true;
    if (!exact || force_open_ != 0) return false;
    joinPoints(prev, *start_tangent, false, width);
    return true;
}

bool WidePen::outlineDash(double width) {
    QLineF fw_tangent, bw_tangent;
    const bool fw_closed = side(true, false, width, &fw_tangent);
    const bool bw_closed = side(false, !fw_closed, width, &bw_tangent);
    if (uncertain_) return false;
    if (!bw_closed && !fw_tangent.isNull()) joinPoints(sub_.front(), fw_tangent, true, width);
    return true;
}

// --- scan conversion ------------------------------------------------------------------------

bool WidePen::clipEdge(int64_t& x, int& top, int& bottom, int64_t slope, int64_t edge, int winding) {
    const bool right = edge == right_fp_;
    if (x == edge) {
        if ((slope > 0) ^ right) return false;
        edges_.push_back(Edge{edge, 0, top, bottom, winding});
        return true;
    }
    const int64_t last = x + slope * (bottom - top);
    if (last == edge) {
        if ((slope < 0) ^ right) return false;
        edges_.push_back(Edge{edge, 0, top, bottom, winding});
        return true;
    }
    if ((last < edge) ^ (x < edge)) {
        // The edge crosses the side: the part outside runs along it.
        const int64_t dy = static_cast<int64_t>(static_cast<double>(edge - x) / (static_cast<double>(slope) * (1. / 65536.)));
        if ((x < edge) ^ right) {
            const int height = static_cast<int>((dy + 1) >> 16);
            const int middle = top + height;
            edges_.push_back(Edge{edge, 0, top, middle, winding});
            if (middle == bottom) return true;
            x += slope * (height + 1);
            top = middle + 1;
        } else {
            const int height = static_cast<int>(dy >> 16);
            const int middle = top + height;
            if (middle != bottom) {
                edges_.push_back(Edge{edge, 0, middle + 1, bottom, winding});
                bottom = middle;
            }
        }
        return false;
    }
    if ((x < edge) ^ right) {
        edges_.push_back(Edge{edge, 0, top, bottom, winding});
        return true;
    }
    return false;
}

void WidePen::mergeEdge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    int winding = 1;
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
        winding = -1;
    }
    // The scan lines whose centres the edge passes, from above (26.6).
    int top = std::max(top_, static_cast<int>((ay + 32) >> 6));
    int bottom = std::min(bottom_, static_cast<int>((by - 32) >> 6));
    if (top > bottom) return;
    const int64_t a_fp = kOne / 2 + ax * 1024;
    if (bx == ax) {
        edges_.push_back(Edge{std::clamp(a_fp, left_fp_, right_fp_), 0, top, bottom, winding});
        return;
    }
    const double slope = static_cast<double>(bx - ax) / static_cast<double>(by - ay);
    const int64_t slope_fp = static_cast<int64_t>(slope * 65536.);
    int64_t x = a_fp + fixed_mul(slope_fp, int64_t{top} * kOne + kOne / 2 - ay * 1024);
    if (clipEdge(x, top, bottom, slope_fp, left_fp_, winding)) return;
    if (clipEdge(x, top, bottom, slope_fp, right_fp_, winding)) return;
    edges_.push_back(Edge{x, slope_fp, top, bottom, winding});
}

void WidePen::fill(const Target& t) {
    const size_t np = out_.size();
    if (np < 3 || contour_end_.empty()) return;
    // The outline's points in 1/64 units, rounded half away from zero.
    fx_.resize(np);
    fy_.resize(np);
    int64_t min_y = 0, max_y = 0;
    for (size_t i = 0; i < np; ++i) {
        fx_[i] = qRound(out_[i].x * 64);
        fy_[i] = qRound(out_[i].y * 64);
        if (i == 0 || fy_[i] < min_y) min_y = fy_[i];
        if (i == 0 || fy_[i] > max_y) max_y = fy_[i];
    }
    top_ = std::max(0, static_cast<int>((min_y + 32) >> 6));
    bottom_ = std::min(t.height - 1, static_cast<int>((max_y - 32) >> 6));
    if (top_ > bottom_) return;
    left_fp_ = 0;
    right_fp_ = int64_t{t.width} * kOne;
    edges_.clear();
    int first = 0;
    for (int end : contour_end_) {
        for (int j = first; j + 1 < end; ++j)
            mergeEdge(fx_[static_cast<size_t>(j)], fy_[static_cast<size_t>(j)], fx_[static_cast<size_t>(j + 1)],
                      fy_[static_cast<size_t>(j + 1)]);
        first = end;
    }
    if (edges_.empty()) return;
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    active_.clear();
    size_t next = 0;
    for (int y = edges_.front().top; y <= bottom_; ++y) {
        for (; next < edges_.size() && edges_[next].top == y; ++next) active_.push_back(&edges_[next]);
        if (active_.empty()) {
            if (next == edges_.size()) break;
            continue;
        }
        for (size_t i = 1; i < active_.size(); ++i) {
            Edge* e = active_[i];
            size_t j = i;
            for (; j > 0 && e->x < active_[j - 1]->x; --j) active_[j] = active_[j - 1];
            active_[j] = e;
        }
        // Pixels from one crossing to the next where the winding is not zero.
        QRgb* row = reinterpret_cast<QRgb*>(t.scan + y * t.stride);
        int x = 0, winding = 0;
        size_t keep = 0;
        for (size_t i = 0; i < active_.size(); ++i) {
            Edge* e = active_[i];
            const int cur = static_cast<int>(e->x >> 16);
            if (winding != 0)
                for (int k = std::max(x, 0), end = std::min(cur, t.width); k < end; ++k) row[k] = t.rgb;
            x = cur;
            winding += e->winding;
            if (e->bottom != y) {
                e->x += e->delta;
                active_[keep++] = e;
            }
        }
        active_.resize(keep);
    }
}
