#include "platform/qt/dc.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/qt/qtbase.h"

QColor to_qcolor(COLORREF c) { return QColor(red_of(c), green_of(c), blue_of(c)); }

COLORREF colorref_of(const QColor& c) { return rgb_color(c.red(), c.green(), c.blue()); }

namespace {

QPainter::CompositionMode composition_of(int rop) {
    switch (rop) {
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// floor(a / b) for b > 0 (a may exceed 64 bits for far-away end points).
int64_t floor_div(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return static_cast<int64_t>(q);
}

// hypot(dx, dy) for short runs, the very values std::hypot gives (dash
// positions must not move by a rounding), without its cost per line.
constexpr int kHypotTable = 64;
const double* hypot_table() {
    static const std::vector<double> table = [] {
        std::vector<double> t(kHypotTable * kHypotTable);
        for (int y = 0; y < kHypotTable; ++y)
            for (int x = 0; x < kHypotTable; ++x)
                t[static_cast<size_t>(y * kHypotTable + x)] = std::hypot(double(x), double(y));
        return t;
    }();
    return table.data();
}

double run_length(int64_t adx, int64_t ady) {
    static const double* table = hypot_table();
    if (adx < kHypotTable && ady < kHypotTable) return table[ady * kHypotTable + adx];
    return std::hypot(static_cast<double>(adx), static_cast<double>(ady));
}

// Parameter range [t0, t1] of the segment p + t (q - p), t in [0, 1], inside
// the rectangle; false when it misses.
bool clip_range(double px, double py, double qx, double qy, double left, double top, double right,
                double bottom, double& t0, double& t1) {
    t0 = 0.0;
    t1 = 1.0;
    const double dx = qx - px, dy = qy - py;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {px - left, right - px, py - top, bottom - py};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

// Whether the painter of each image keeps its strokes open, by the image's
// serial number: 1 open, -1 not known; closed when absent (a new painter).
std::mutex g_kept_mutex;
std::unordered_map<qint64, int> g_kept_open;

QRectF box_of(const QPoint* pts, int n) {
    int l = pts[0].x(), r = l, t = pts[0].y(), b = t;
    for (int i = 1; i < n; ++i) {
        l = std::min(l, pts[i].x());
        r = std::max(r, pts[i].x());
        t = std::min(t, pts[i].y());
        b = std::max(b, pts[i].y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

}  // namespace

Dc::Dc() = default;

Dc::Dc(QImage* image, Kind kind) : Dc(static_cast<QPaintDevice*>(image), image ? kind : Null) {
    image_ = kind_ == Null ? nullptr : image;
    // While the painter is active the image is never shared (a copy of a
    // painted image is a deep one), so its pixels stay where they are.
    if (image_ && kind_ != Printer) {
        const QImage::Format f = image_->format();
        if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) {
            scan_ = image_->bits();
            scan_stride_ = image_->bytesPerLine();
        }
    }
}

Dc::Dc(QPaintDevice* device, Kind kind) : kind_(device ? kind : Null), device_(device) {
    if (kind_ == Null) {
        device_ = nullptr;
        return;
    }
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(device_)) {
        painter_.reset();
        kind_ = Null;
        device_ = nullptr;
        return;
    }
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    dev_w_ = device_->width();
    dev_h_ = device_->height();
    clip_vis_ = QRect(0, 0, dev_w_, dev_h_);
    font_ = painter_->font();
    applyRop();
}

Dc::~Dc() {
    if (painter_) painter_->end();
}

void Dc::applyRop() {
    // Paper has no exclusive-or: a printer always copies.
    if (painter_) painter_->setCompositionMode(kind_ == Printer ? QPainter::CompositionMode_SourceOver
                                                                : composition_of(rop_));
}

int Dc::setRop2(int rop) {
    if (isNull()) return 0;
    int prev = rop_;
    rop_ = (rop == R2_NOTXORPEN || rop == R2_XORPEN) ? rop : R2_COPYPEN;
    // fillSolidRect, frameRect and restoreBits put the painter's mode back
    // themselves, so an unchanged operation needs nothing.
    if (rop_ != prev) applyRop();
    return prev;
}

PenSpec Dc::setPen(const PenSpec& pen) {
    PenSpec prev = pen_;
    if (pen == pen_) return prev;  // widths below 1 are never kept, so pen's is 1 or more
    // The dash pattern depends on the style (and a user style's dashes)
    // only: it is rebuilt when those change.
    const bool same_pattern = pen.style == pen_.style && (pen.style != PS_USERSTYLE || pen.dashes == pen_.dashes);
    pen_ = pen;
    if (pen_.width < 1) pen_.width = 1;
    if (!same_pattern) rebuildPattern();
    return prev;
}

BrushSpec Dc::setBrush(const BrushSpec& brush) {
    BrushSpec prev = brush_;
    brush_ = brush;
    return prev;
}

void Dc::setFont(const QFont& f) { font_ = f; }

bool Dc::thinPen() const { return !pen_.geometric || pen_.width <= 1; }

const std::vector<double> Dc::kNoPattern;

void Dc::rebuildPattern() {
    static const std::vector<double> dash{18, 6}, dot{3, 3}, dash_dot{9, 6, 3, 6}, dash_dot_dot{9, 3, 3, 3, 3, 3};
    switch (pen_.style) {
    case PS_DASH: pattern_ = &dash; break;
    case PS_DOT: pattern_ = &dot; break;
    case PS_DASHDOT: pattern_ = &dash_dot; break;
    case PS_DASHDOTDOT: pattern_ = &dash_dot_dot; break;
    case PS_USERSTYLE:
        // Built once for the dashes of the user pens in turn.
        if (!user_built_ || pen_.dashes != user_dashes_) {
            user_pattern_.clear();
            for (int d : pen_.dashes) user_pattern_.push_back(d > 0 ? double(d) : (d < 0 ? -double(d) : 1.0));
            // An odd count repeats with on and off swapped, as the pattern
            // is walked twice.
            if (user_pattern_.size() % 2 == 1) {
                const size_t n = user_pattern_.size();
                for (size_t i = 0; i < n; ++i) user_pattern_.push_back(user_pattern_[i]);
            }
            user_dashes_ = pen_.dashes;
            user_built_ = true;
        }
        pattern_ = &user_pattern_;
        break;
    default: pattern_ = &kNoPattern; break;
    }
    pattern_len_ = 0.0;
    for (double d : *pattern_) pattern_len_ += d;
    if (pattern_len_ <= 0.0) pattern_ = &kNoPattern;
}

QPen Dc::qpen() const {
    if (pen_.style == PS_NULL) return QPen(Qt::NoPen);
    QPen p(to_qcolor(pen_.color));
    const int w = thinPen() ? 1 : pen_.width;
    p.setWidth(w);
    p.setCosmetic(thinPen());
    p.setCapStyle(pen_.round ? Qt::RoundCap : Qt::FlatCap);
    p.setJoinStyle(pen_.round ? Qt::RoundJoin : Qt::MiterJoin);
    if (!pattern_->empty()) {
        // Qt counts dash lengths in pen widths.
        QList<qreal> dashes;
        for (double d : *pattern_) dashes.push_back(d / w);
        p.setDashPattern(dashes);
        p.setDashOffset(std::fmod(dash_pos_, pattern_len_) / w);
    }
    return p;
}

QPoint Dc::moveTo(int x, int y) {
    QPoint prev = pos_;
    pos_ = QPoint(x, y);
    dash_pos_ = 0.0;
    return prev;
}

int Dc::lineTo(int x, int y) {
    if (isNull()) return 0;
    QPoint to(x, y);
    if (pen_.style != PS_NULL) {
        if (pixelLines()) {
            thinLine(pos_, to);
            flushPoints();
        } else {
            wideLine(pos_, to);
        }
    }
    pos_ = to;
    return 1;
}

void Dc::thinLine(QPoint a, QPoint b) {
    const int64_t ax = a.x(), ay = a.y();
    const int64_t dx = int64_t{b.x()} - ax, dy = int64_t{b.y()} - ay;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t steps = std::max(adx, ady);
    if (steps == 0) return;
    const double step_len = run_length(adx, ady) / static_cast<double>(steps);
    const double start_pos = dash_pos_;
    dash_pos_ += step_len * static_cast<double>(steps);

    // Only the steps inside the visible area are walked, so far-away end
    // points cost nothing.  A line with both ends inside is walked whole.
    const QRect vis = clip_vis_.adjusted(-1, -1, 1, 1);
    const int vl = vis.left(), vt = vis.top(), vr = vis.right(), vb = vis.bottom();
    auto inside = [&](QPoint p) { return p.x() >= vl && p.x() <= vr && p.y() >= vt && p.y() <= vb; };
    int64_t i0 = 0, i1 = steps - 1;
    if (!inside(a) || !inside(b)) {
        double t0, t1;
        if (!clip_range(static_cast<double>(ax), static_cast<double>(ay), static_cast<double>(b.x()),
                        static_cast<double>(b.y()), vis.left(), vis.top(), vis.right() + 1.0, vis.bottom() + 1.0,
                        t0, t1))
            return;
        i0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(t0 * static_cast<double>(steps))) - 1);
        i1 = std::min<int64_t>(steps - 1, static_cast<int64_t>(std::ceil(t1 * static_cast<double>(steps))) + 1);
        if (i0 > i1) return;
    }

    // Step i lies at major + i and minor + floor((2 i d + steps) / (2 steps)),
    // d the minor run: the minor coordinate rounded half up.  The quotient
    // q and remainder r are found for the first step and then carried along
    // in 64 bits: 2 d lies within one denominator either way, so each step
    // adds -1, 0 or 1 to the quotient.
    const bool x_major = adx >= ady;
    const int64_t major_dir = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t minor_run = x_major ? dy : dx;
    const int64_t den = 2 * steps;
    int64_t q = 0, r = steps;
    if (i0 != 0) {
        const __int128 num0 = __int128{2} * i0 * minor_run + steps;
        q = floor_div(num0, den);
        r = static_cast<int64_t>(num0 - __int128{q} * den);
    }
    const int64_t two_run = 2 * minor_run;
    const int64_t step_q = two_run >= den ? 1 : (two_run >= 0 ? 0 : -1);
    const int64_t step_r = two_run - step_q * den;
    const int64_t major0 = x_major ? ax : ay, minor0 = x_major ? ay : ax;

    const bool direct = directLines();
    const uint64_t w = static_cast<uint64_t>(dev_w_), h = static_cast<uint64_t>(dev_h_);
    const QRgb rgb = qRgb(red_of(pen_.color), green_of(pen_.color), blue_of(pen_.color));
    // The dash position of step i is start + i * step length, taken modulo
    // the pattern's length.  Dashes are whole device units, so the pattern
    // length is whole and a multiple of it is exact; the position only grows
    // with i, so the multiple below it is carried along, and the position
    // less that multiple equals the modulo exactly.
    const bool dashed = !pattern_->empty();
    // Past 2^52 units (never on a real screen) the multiples are no longer
    // exact steps apart: the modulo is taken afresh there.
    const bool carried = dashed && start_pos + step_len * static_cast<double>(i1) < 0x1p52;
    double whole = 0.0;
    if (carried) {
        const double pos0 = start_pos + step_len * static_cast<double>(i0);
        whole = std::floor(pos0 / pattern_len_) * pattern_len_;
        while (whole > pos0) whole -= pattern_len_;
    }
    for (int64_t i = i0; i <= i1; ++i) {
        const int64_t major = major0 + major_dir * i, minor = minor0 + q;
        q += step_q;
        r += step_r;
        if (r >= den) {
            r -= den;
            ++q;
        }
        if (dashed) {
            const double pos = start_pos + step_len * static_cast<double>(i);
            double m;
            if (carried) {
                while (pos >= whole + pattern_len_) whole += pattern_len_;
                m = pos - whole;
            } else {
                m = std::fmod(pos, pattern_len_);
            }
            size_t k = 0;
            while (k + 1 < pattern_->size() && m >= (*pattern_)[k]) {
                m -= (*pattern_)[k];
                ++k;
            }
            if (k % 2 == 1) continue;
        }
        const int64_t px = x_major ? major : minor, py = x_major ? minor : major;
        if (direct) {
            // The image's own bounds: what the painter would clip.
            if (static_cast<uint64_t>(px) < w && static_cast<uint64_t>(py) < h)
                reinterpret_cast<QRgb*>(scan_ + py * scan_stride_)[px] = rgb;
            continue;
        }
        if (px < vl || px > vr || py < vt || py > vb) continue;
        points_.emplace_back(static_cast<int>(px), static_cast<int>(py));
    }
}

void Dc::usePointPen() {
    if (point_pen_set_ && point_pen_color_ == pen_.color) return;
    QPen p(to_qcolor(pen_.color));
    p.setWidth(1);
    p.setCosmetic(true);
    p.setCapStyle(Qt::SquareCap);
    painter_->setPen(p);
    point_pen_set_ = true;
    point_pen_color_ = pen_.color;
}

void Dc::flushPoints() {
    if (points_.empty() || !painter_) {
        points_.clear();
        return;
    }
    usePointPen();
    painter_->drawPoints(points_.data(), static_cast<int>(points_.size()));
    points_.clear();
}

void Dc::wideLine(QPoint a, QPoint b) {
    const double len = std::hypot(double(b.x()) - a.x(), double(b.y()) - a.y());
    const double start_pos = dash_pos_;
    dash_pos_ += len;
    if (len == 0.0) return;
    // Cut the line to the visible area (grown by the pen width) so that the
    // rasteriser never sees far-away coordinates.
    const double grow = pen_.width + 2.0;
    QRectF vis = QRectF(clipRect()).adjusted(-grow, -grow, grow, grow);
    double t0, t1;
    if (!clip_range(a.x(), a.y(), b.x(), b.y(), vis.left(), vis.top(), vis.right(), vis.bottom(), t0, t1)) return;
    const double ax = a.x(), ay = a.y(), dx = double(b.x()) - ax, dy = double(b.y()) - ay;
    QPointF p0(ax + dx * t0, ay + dy * t0);
    QPointF p1(ax + dx * t1, ay + dy * t1);
    dash_pos_ = start_pos + len * t0;
    QPen p = qpen();
    dash_pos_ = start_pos + len;
    painterPen(p);
    painter_->setBrush(Qt::NoBrush);
    painter_->drawLine(QLineF(p0, p1));
    // Lines with flat ends do not reach the painter's stroker.
    if (pen_.round) noteWideStroke(false, QRectF(p0, p1).normalized());
}

int Dc::polyline(const QPoint* pts, int n) {
    if (isNull()) return 0;
    if (!pts || n < 2 || pen_.style == PS_NULL) return 1;
    dash_pos_ = 0.0;
    if (pixelLines()) {
        for (int i = 1; i < n; ++i) thinLine(pts[i - 1], pts[i]);
        flushPoints();
    } else if (!directWide(pts, n, false)) {
        painterPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawPolyline(pts, n);
        noteWideStroke(true, box_of(pts, n));
    }
    return 1;
}

bool Dc::directWide(const QPoint* pts, int n, bool closed) {
    // Flat ends and mitred corners, dashed, copied without a clip onto a
    // 32-bit image: the road of WidePen.
    if (!directLines() || pen_.round || pattern_->empty() || pen_.style == PS_NULL) return false;
    const double w = pen_.width;
    wide_pattern_.clear();
    for (double d : *pattern_) wide_pattern_.push_back(d / w);
    const WidePen::Target t{scan_, scan_stride_, dev_w_, dev_h_,
                            qRgb(red_of(pen_.color), green_of(pen_.color), blue_of(pen_.color))};
    return wide_.strokeDashed(t, pts, n, closed, w, wide_pattern_, std::fmod(dash_pos_, pattern_len_) / w,
                              keptOpen());
}

void Dc::noteWideStroke(bool open, const QRectF& box) {
    if (!image_ || kind_ == Printer || thinPen() || pen_.style == PS_NULL) return;
    int state = open ? 1 : 0;
    if (!pattern_->empty()) {
        // A dashed stroke leaves the painter as it was, unless the painter
        // draws it solid.
        const double w = pen_.width;
        wide_pattern_.clear();
        for (double d : *pattern_) wide_pattern_.push_back(d / w);
        const int solid = WidePen::solidInstead(std::max(box.width(), box.height()), w, wide_pattern_);
        if (solid == 0) return;
        if (solid < 0) state = -1;
    }
    const qint64 key = image_->cacheKey() >> 32;
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (state == 0)
        g_kept_open.erase(key);
    else
        g_kept_open[key] = state;
}

int Dc::keptOpen() const {
    if (!image_) return -1;
    const qint64 key = image_->cacheKey() >> 32;
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    const auto it = g_kept_open.find(key);
    return it == g_kept_open.end() ? 0 : it->second;
}

void Dc::fillPath(const QPainterPath& path) {
    if (brush_.style == BrushSpec::Hollow) return;
    painterPen(Qt::NoPen);
    painter_->setBrush(to_qcolor(brush_.color));
    painter_->drawPath(path);
}

void Dc::outlineClosed(const QPoint* pts, int n) {
    if (pen_.style == PS_NULL || n < 2) return;
    dash_pos_ = 0.0;
    if (pixelLines()) {
        for (int i = 0; i < n; ++i) thinLine(pts[i], pts[(i + 1) % n]);
        flushPoints();
    } else if (!directWide(pts, n, true)) {
        painterPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawPolygon(pts, n);
        noteWideStroke(false, box_of(pts, n));
    }
}

int Dc::polygon(const QPoint* pts, int n) {
    if (isNull()) return 0;
    if (!pts || n < 2) return 1;
    if (brush_.style != BrushSpec::Hollow) {
        QPolygonF ring;
        ring.reserve(n);
        for (int i = 0; i < n; ++i) ring.append(QPointF(pts[i]));
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(ring);
        fillPath(path);
    }
    outlineClosed(pts, n);
    return 1;
}

int Dc::polyPolygon(const QPoint* pts, const int* counts, int polys) {
    if (isNull()) return 0;
    if (!pts || !counts || polys <= 0) return 1;
    const QPoint* p = pts;
    if (brush_.style != BrushSpec::Hollow) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (int k = 0; k < polys; ++k) {
            if (counts[k] > 0) {
                QPolygonF poly(QPolygon(QList<QPoint>(p, p + counts[k])));
                poly.append(poly.first());
                path.addPolygon(poly);
            }
            p += std::max(0, counts[k]);
        }
        fillPath(path);
    }
    p = pts;
    for (int k = 0; k < polys; ++k) {
        if (counts[k] > 0) outlineClosed(p, counts[k]);
        p += std::max(0, counts[k]);
    }
    return 1;
}

int Dc::ellipse(int left, int top, int right, int bottom) {
    if (isNull()) return 0;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return 1;
    QRectF box(left, top, right - left - 1, bottom - top - 1);
    if (brush_.style == BrushSpec::Solid) {
        QPainterPath path;
        path.addEllipse(box);
        fillPath(path);
    }
    if (pen_.style != PS_NULL) {
        dash_pos_ = 0.0;
        if (pixelLines() && !pattern_->empty()) {
            thinDashedEllipse(box);
            return 1;
        }
        painterPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawEllipse(box);
        noteWideStroke(false, box);
    }
    return 1;
}

// The painter lays a solid one-unit ellipse by another algorithm than a
// dashed one (which it flattens into a path), so a dashed outline drawn by
// it has pixels the solid outline over it does not cover, and erasing a
// dotted ellipse with a solid one in the background colour would leave
// dots.  Here the solid outline's own pixels are taken (drawn on a scratch
// image of the visible part) and the dash pattern picks among them, by the
// length along the outline that each pixel's angle gives, from the
// rightmost point counter-clockwise.
void Dc::thinDashedEllipse(const QRectF& box) {
    const QRect bound = QRect(static_cast<int>(std::floor(box.left())) - 1, static_cast<int>(std::floor(box.top())) - 1,
                              static_cast<int>(std::ceil(box.width())) + 3, static_cast<int>(std::ceil(box.height())) + 3);
    const QRect part = bound & clip_vis_;
    if (part.isEmpty()) return;
    QImage scratch(part.size(), QImage::Format_RGB32);
    scratch.fill(0);
    {
        QPainter sp(&scratch);
        sp.setRenderHint(QPainter::Antialiasing, false);
        QPen solid(QColor(255, 255, 255));
        solid.setWidth(1);
        solid.setCosmetic(true);
        solid.setCapStyle(pen_.round ? Qt::RoundCap : Qt::FlatCap);
        solid.setJoinStyle(pen_.round ? Qt::RoundJoin : Qt::MiterJoin);
        sp.setPen(solid);
        sp.setBrush(Qt::NoBrush);
        sp.translate(-part.left(), -part.top());
        sp.drawEllipse(box);
    }
    const double cx = box.center().x(), cy = box.center().y();
    const double mean_r = (box.width() + box.height()) / 4.0;
    constexpr double k2Pi = 6.28318530717958647692;
    for (int y = 0; y < scratch.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width(); ++x) {
            if ((row[x] & 0xFFFFFF) == 0) continue;
            const int px = x + part.left(), py = y + part.top();
            double a = std::atan2(cy - py, px - cx);
            if (a < 0.0) a += k2Pi;
            double m = std::fmod(a * mean_r, pattern_len_);
            size_t k = 0;
            while (k + 1 < pattern_->size() && m >= (*pattern_)[k]) {
                m -= (*pattern_)[k];
                ++k;
            }
            if (k % 2 == 1) continue;
            points_.emplace_back(px, py);
        }
    }
    flushPoints();
}

int Dc::rectangle(int left, int top, int right, int bottom) {
    if (isNull()) return 0;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int w = right - left, h = bottom - top;
    if (w < 1 || h < 1) return 1;
    if (pen_.style == PS_NULL) {
        if (brush_.style == BrushSpec::Solid) painter_->fillRect(QRect(left, top, w, h), to_qcolor(brush_.color));
        return 1;
    }
    if (pixelLines()) {
        if (brush_.style == BrushSpec::Solid && w > 2 && h > 2)
            painter_->fillRect(QRect(left + 1, top + 1, w - 2, h - 2), to_qcolor(brush_.color));
        dash_pos_ = 0.0;
        if (w == 1) {
            thinLine(QPoint(left, top), QPoint(left, bottom));
        } else if (h == 1) {
            thinLine(QPoint(left, top), QPoint(right, top));
        } else {
            const QPoint c[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
            for (int i = 0; i < 4; ++i) thinLine(c[i], c[(i + 1) % 4]);
        }
        flushPoints();
    } else {
        painterPen(qpen());
        painter_->setBrush(brush_.style == BrushSpec::Solid ? QBrush(to_qcolor(brush_.color)) : QBrush());
        painter_->drawRect(QRect(left, top, w - 1, h - 1));
        noteWideStroke(false, QRectF(left, top, w - 1, h - 1));
    }
    return 1;
}

int Dc::setPixel(int x, int y, COLORREF c) {
    if (isNull()) return 0;
    painter_->fillRect(QRect(x, y, 1, 1), to_qcolor(c));
    return 1;
}

int Dc::fillSolidRect(const QRect& r, COLORREF c) {
    if (isNull()) return 0;
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->fillRect(r.normalized(), to_qcolor(c));
    applyRop();
    return 1;
}

int Dc::frameRect(const QRect& r0, COLORREF c) {
    if (isNull()) return 0;
    QRect r = r0.normalized();
    if (r.isEmpty()) return 1;
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor q = to_qcolor(c);
    const int w = r.width(), h = r.height();
    painter_->fillRect(QRect(r.left(), r.top(), w, 1), q);
    if (h > 1) painter_->fillRect(QRect(r.left(), r.top() + h - 1, w, 1), q);
    if (h > 2) {
        painter_->fillRect(QRect(r.left(), r.top() + 1, 1, h - 2), q);
        if (w > 1) painter_->fillRect(QRect(r.left() + w - 1, r.top() + 1, 1, h - 2), q);
    }
    applyRop();
    return 1;
}

int Dc::textOut(int x, int y, std::string_view big5) {
    if (isNull()) return 0;
    QString s = qs_big5(big5);
    QFontMetrics fm(font_, device_);
    if (bk_opaque_) {
        QRect cell(x, y, fm.horizontalAdvance(s), fm.height());
        painter_->fillRect(cell, to_qcolor(bk_color_));
    }
    painter_->setFont(font_);
    painterPen(to_qcolor(text_color_));
    painter_->drawText(QPoint(x, y + fm.ascent()), s);
    return 1;
}

QSize Dc::textExtent(std::string_view big5) const {
    QString s = qs_big5(big5);
    QFontMetrics fm = device_ ? QFontMetrics(font_, device_) : QFontMetrics(font_);
    return QSize(fm.horizontalAdvance(s), fm.height());
}

QImage Dc::saveBits(const QRect& r) const {
    if (!image_) return QImage();
    return image_->copy(r.normalized());
}

int Dc::restoreBits(const QImage& bits, QPoint top_left) {
    if (isNull() || bits.isNull()) return 0;
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->drawImage(top_left, bits);
    applyRop();
    return 1;
}

void Dc::setClipRect(const QRect& r) {
    if (isNull()) return;
    clip_ = r.normalized();
    has_clip_ = true;
    clip_vis_ = clip_ & QRect(0, 0, dev_w_, dev_h_);
    painter_->setClipRect(clip_);
}

void Dc::clearClip() {
    if (isNull()) return;
    has_clip_ = false;
    clip_vis_ = QRect(0, 0, dev_w_, dev_h_);
    painter_->setClipping(false);
}

QRect Dc::clipRect() const { return clip_vis_; }

QRect Dc::clientRect() const {
    if (!client_.isNull()) return client_;
    return QRect(0, 0, deviceWidth(), deviceHeight());
}

int Dc::deviceWidth() const { return dev_w_; }
int Dc::deviceHeight() const { return dev_h_; }
int Dc::dpiX() const { return device_ ? device_->logicalDpiX() : 96; }
int Dc::dpiY() const { return device_ ? device_->logicalDpiY() : 96; }

int Dc::physicalWidthMm() const {
    if (phys_width_mm_ >= 0) return phys_width_mm_;
    if (kind_ == Canvas && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            int mm = static_cast<int>(std::lround(s->physicalSize().width()));
            if (mm > 0) return mm;
        }
    }
    return device_ ? device_->widthMM() : 0;
}
