#include "platform/qt/dc.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdint>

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

}  // namespace

Dc::Dc() = default;

Dc::Dc(QImage* image, Kind kind) : Dc(static_cast<QPaintDevice*>(image), image ? kind : Null) {
    image_ = kind_ == Null ? nullptr : image;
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
    applyRop();
    return prev;
}

PenSpec Dc::setPen(const PenSpec& pen) {
    PenSpec prev = pen_;
    pen_ = pen;
    if (pen_.width < 1) pen_.width = 1;
    rebuildPattern();
    return prev;
}

BrushSpec Dc::setBrush(const BrushSpec& brush) {
    BrushSpec prev = brush_;
    brush_ = brush;
    return prev;
}

void Dc::setFont(const QFont& f) { font_ = f; }

bool Dc::thinPen() const { return !pen_.geometric || pen_.width <= 1; }

void Dc::rebuildPattern() {
    pattern_.clear();
    switch (pen_.style) {
    case PS_DASH: pattern_ = {18, 6}; break;
    case PS_DOT: pattern_ = {3, 3}; break;
    case PS_DASHDOT: pattern_ = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: pattern_ = {9, 3, 3, 3, 3, 3}; break;
    case PS_USERSTYLE:
        for (int d : pen_.dashes) pattern_.push_back(d > 0 ? d : (d < 0 ? -d : 1));
        // An odd count repeats with on and off swapped, as the pattern is
        // walked twice.
        if (pattern_.size() % 2 == 1) {
            size_t n = pattern_.size();
            for (size_t i = 0; i < n; ++i) pattern_.push_back(pattern_[i]);
        }
        break;
    default: break;
    }
    pattern_len_ = 0.0;
    for (double d : pattern_) pattern_len_ += d;
    if (pattern_len_ <= 0.0) pattern_.clear();
}

QPen Dc::qpen() const {
    if (pen_.style == PS_NULL) return QPen(Qt::NoPen);
    QPen p(to_qcolor(pen_.color));
    const int w = thinPen() ? 1 : pen_.width;
    p.setWidth(w);
    p.setCosmetic(thinPen());
    p.setCapStyle(pen_.round ? Qt::RoundCap : Qt::FlatCap);
    p.setJoinStyle(pen_.round ? Qt::RoundJoin : Qt::MiterJoin);
    if (!pattern_.empty()) {
        // Qt counts dash lengths in pen widths.
        QList<qreal> dashes;
        for (double d : pattern_) dashes.push_back(d / w);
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
    const double step_len = std::hypot(static_cast<double>(dx), static_cast<double>(dy)) / static_cast<double>(steps);
    const double start_pos = dash_pos_;
    dash_pos_ += step_len * static_cast<double>(steps);

    // Only the steps inside the visible area are walked, so far-away end
    // points cost nothing.  Positions follow from the step number alone.
    QRect vis = clipRect().adjusted(-1, -1, 1, 1);
    double t0, t1;
    if (!clip_range(static_cast<double>(ax), static_cast<double>(ay), static_cast<double>(b.x()),
                    static_cast<double>(b.y()), vis.left(), vis.top(), vis.right() + 1.0, vis.bottom() + 1.0, t0,
                    t1))
        return;
    int64_t i0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(t0 * static_cast<double>(steps))) - 1);
    int64_t i1 = std::min<int64_t>(steps - 1, static_cast<int64_t>(std::ceil(t1 * static_cast<double>(steps))) + 1);
    const bool x_major = adx >= ady;
    for (int64_t i = i0; i <= i1; ++i) {
        int64_t px, py;
        if (x_major) {
            px = ax + (dx < 0 ? -i : i);
            py = ay + floor_div(__int128{2} * i * dy + steps, __int128{2} * steps);
        } else {
            py = ay + (dy < 0 ? -i : i);
            px = ax + floor_div(__int128{2} * i * dx + steps, __int128{2} * steps);
        }
        if (!pattern_.empty()) {
            double m = std::fmod(start_pos + step_len * static_cast<double>(i), pattern_len_);
            size_t k = 0;
            while (k + 1 < pattern_.size() && m >= pattern_[k]) {
                m -= pattern_[k];
                ++k;
            }
            if (k % 2 == 1) continue;
        }
        if (px < vis.left() || px > vis.right() || py < vis.top() || py > vis.bottom()) continue;
        points_.emplace_back(static_cast<int>(px), static_cast<int>(py));
    }
}

void Dc::flushPoints() {
    if (points_.empty() || !painter_) {
        points_.clear();
        return;
    }
    QPen p(to_qcolor(pen_.color));
    p.setWidth(1);
    p.setCosmetic(true);
    p.setCapStyle(Qt::SquareCap);
    painter_->setPen(p);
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
    painter_->setPen(p);
    painter_->setBrush(Qt::NoBrush);
    painter_->drawLine(QLineF(p0, p1));
}

int Dc::polyline(const QPoint* pts, int n) {
    if (isNull()) return 0;
    if (!pts || n < 2 || pen_.style == PS_NULL) return 1;
    dash_pos_ = 0.0;
    if (pixelLines()) {
        for (int i = 1; i < n; ++i) thinLine(pts[i - 1], pts[i]);
        flushPoints();
    } else {
        painter_->setPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawPolyline(pts, n);
    }
    return 1;
}

void Dc::fillPath(const QPainterPath& path) {
    if (brush_.style == BrushSpec::Hollow) return;
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(to_qcolor(brush_.color));
    painter_->drawPath(path);
}

void Dc::outlineClosed(const QPoint* pts, int n) {
    if (pen_.style == PS_NULL || n < 2) return;
    dash_pos_ = 0.0;
    if (pixelLines()) {
        for (int i = 0; i < n; ++i) thinLine(pts[i], pts[(i + 1) % n]);
        flushPoints();
    } else {
        painter_->setPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawPolygon(pts, n);
    }
}

int Dc::polygon(const QPoint* pts, int n) {
    if (isNull()) return 0;
    if (!pts || n < 2) return 1;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(pts, pts + n))));
    fillPath(path);
    outlineClosed(pts, n);
    return 1;
}

int Dc::polyPolygon(const QPoint* pts, const int* counts, int polys) {
    if (isNull()) return 0;
    if (!pts || !counts || polys <= 0) return 1;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const QPoint* p = pts;
    for (int k = 0; k < polys; ++k) {
        if (counts[k] > 0) {
            QPolygonF poly(QPolygon(QList<QPoint>(p, p + counts[k])));
            poly.append(poly.first());
            path.addPolygon(poly);
        }
        p += std::max(0, counts[k]);
    }
    fillPath(path);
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
        painter_->setPen(qpen());
        painter_->setBrush(Qt::NoBrush);
        painter_->drawEllipse(box);
    }
    return 1;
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
        painter_->setPen(qpen());
        painter_->setBrush(brush_.style == BrushSpec::Solid ? QBrush(to_qcolor(brush_.color)) : QBrush());
        painter_->drawRect(QRect(left, top, w - 1, h - 1));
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
    painter_->setPen(to_qcolor(text_color_));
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
    painter_->setClipRect(clip_);
}

void Dc::clearClip() {
    if (isNull()) return;
    has_clip_ = false;
    painter_->setClipping(false);
}

QRect Dc::clipRect() const {
    QRect dev(0, 0, deviceWidth(), deviceHeight());
    return has_clip_ ? (clip_ & dev) : dev;
}

QRect Dc::clientRect() const {
    if (!client_.isNull()) return client_;
    return QRect(0, 0, deviceWidth(), deviceHeight());
}

int Dc::deviceWidth() const { return device_ ? device_->width() : 0; }
int Dc::deviceHeight() const { return device_ ? device_->height() : 0; }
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
