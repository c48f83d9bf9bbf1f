/*
 * Captures what a drawing callback sends through a Dc as a flat list of simple primitives, then
 * replays that list with a plain QPainter. During recording a paint engine stands beneath the Dc,
 * reduces each call to whole device units and appends it to the scene in drawing order, counting
 * it by kind. Wide and dashed pens go to a separate table that strokes refer to by index. The
 * replay walks the list in the same order and changes pen or brush only when the next primitive
 * needs it, so its time is mostly that of the drawing itself.
 */
#include "render_floor.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "platform/qt/dc.h"

namespace {

// A paint engine that keeps the primitives it is given.  The device context
// draws on it as on a printer: one-unit lines arrive as lines, not pixels.
class RecordEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from breaking shapes down to suit the engine. The
    // scene is borrowed and must outlive the engine.
    explicit RecordEngine(FloorScene* out) : QPaintEngine(QPaintEngine::AllFeatures), out_(out) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // State arrives only as changes, so the last pen and brush are kept for the draw calls that
    // follow. Other changes, such as transform or clip, are not recorded.
    void updateState(const QPaintEngineState& st) override {
        if (st.state() & DirtyPen) pen_ = st.pen();
        if (st.state() & DirtyBrush) brush_ = st.brush();
    }
    // QPaintEngine requires this override; pixmaps leave nothing in the scene.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    void drawLines(const QLineF* lines, int n) override {
        // toPoint rounds to the nearest unit, so 2.6 becomes 3.
        for (int i = 0; i < n; ++i) line(lines[i].p1().toPoint(), lines[i].p2().toPoint());
    }
    void drawLines(const QLine* lines, int n) override {
        for (int i = 0; i < n; ++i) line(lines[i].p1(), lines[i].p2());
    }
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode mode) override {
        QPolygon poly;
        for (int i = 0; i < n; ++i) poly << pts[i].toPoint();
        polygon(poly, mode);
    }
    void drawPolygon(const QPoint* pts, int n, PolygonDrawMode mode) override {
        polygon(QPolygon(QList<QPoint>(pts, pts + n)), mode);
    }
    // Keeps only the fill. Curves are flattened to polygons, one ring per subpath, and the rings
    // stay in one primitive so that an inner ring still cuts a hole under the replay's odd-even
    // rule.
    void drawPath(const QPainterPath& path) override {
        if (brush_.style() == Qt::NoBrush) return;
        FloorPrim p{FloorPrim::Fill, brush_.color().rgb(), {}, {}, {}};
        for (const QPolygonF& ring : path.toSubpathPolygons()) p.rings.push_back(ring.toPolygon());
        out_->prims.push_back(std::move(p));
        ++out_->fills;
    }
    // Only the pen colour and the rounded box are kept; the replay draws an unfilled one-unit
    // outline.
    void drawEllipse(const QRectF& r) override {
        out_->prims.push_back({FloorPrim::Ellipse, pen_.color().rgb(), {}, {}, r.toRect()});
        ++out_->ellipses;
    }
    void drawRects(const QRect* rects, int n) override {
        for (int i = 0; i < n; ++i) {
            // A 1 x 1 rectangle is a single pixel. It takes the brush colour, being a fill, though
            // the replay draws it as a point with a pen.
            if (rects[i].width() == 1 && rects[i].height() == 1) {
                out_->prims.push_back({FloorPrim::Pixel, brush_.color().rgb(), {}, {}, rects[i]});
                ++out_->pixels;
            } else {
                // QPolygon puts the far corners at left + width and top + height, so a 3 x 2
                // rectangle filled without a pen still covers 6 pixels.
                FloorPrim p{FloorPrim::Fill, brush_.color().rgb(), {}, {QPolygon(rects[i])}, {}};
                out_->prims.push_back(std::move(p));
                ++out_->fills;
            }
        }
    }
    void drawRects(const QRectF* rects, int n) override {
        for (int i = 0; i < n; ++i) {
            // Rounding comes first, so the 1 x 1 test sees whole units.
            const QRect r = rects[i].toRect();
            drawRects(&r, 1);
        }
    }

private:
    // Wide or dashed pens are kept with their strokes; a bare program
    // would draw those with the same pen.
    bool plainPen() const { return pen_.style() == Qt::SolidLine && pen_.width() <= 1; }
    void stroke(const QPolygon& pts, bool closed) {
        QPen pen = pen_;
        // With the dash offset cleared, pens that differ only in it share one entry. Only the last
        // entry is compared, so pens A, B, A make three entries; entries are only appended, which
        // keeps earlier indices valid.
        pen.setDashOffset(0);
        if (out_->pens.empty() || out_->pens.back() != pen) out_->pens.push_back(pen);
        FloorPrim p{FloorPrim::Stroke, pen_.color().rgb(), {}, {pts}, {}};
        p.pen = static_cast<int>(out_->pens.size()) - 1;
        p.closed = closed;
        out_->prims.push_back(std::move(p));
        ++out_->strokes;
    }
    void line(QPoint a, QPoint b) {
        if (pen_.style() == Qt::NoPen) return;
        if (plainPen())
            segment(a, b);
        else
            stroke(QPolygon({a, b}), false);
    }
    void segment(QPoint a, QPoint b) {
        if (pen_.style() == Qt::NoPen) return;
        out_->prims.push_back({FloorPrim::Segment, pen_.color().rgb(), QLine(a, b), {}, {}});
        ++out_->segments;
    }
    // The fill is recorded before the outline so that the outline lands on top. A triangle with a
    // brush and a plain pen gives one fill and three segments; with a dashed pen, one fill and one
    // closed stroke. A polyline is neither filled nor closed.
    void polygon(const QPolygon& poly, PolygonDrawMode mode) {
        if (mode != PolylineMode && brush_.style() != Qt::NoBrush) {
            out_->prims.push_back({FloorPrim::Fill, brush_.color().rgb(), {}, {poly}, {}});
            ++out_->fills;
        }
        if (pen_.style() == Qt::NoPen) return;
        if (!plainPen()) {
            stroke(poly, mode != PolylineMode);
            return;
        }
        for (qsizetype i = 1; i < poly.size(); ++i) segment(poly[i - 1], poly[i]);
        // With two points the closing edge would only retrace the first segment.
        if (mode != PolylineMode && poly.size() > 2) segment(poly.back(), poly.front());
    }

    FloorScene* out_;
    QPen pen_;
    QBrush brush_;
};

// A device without pixels: it reports a size and resolution and hands out the recording engine.
class RecordDevice : public QPaintDevice {
public:
    RecordDevice(int w, int h, FloorScene* out) : w_(w), h_(h), engine_(out) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return w_;
        case PdmHeight: return h_;
        // Millimetres at 96 dots per inch, 25.4 / 96 in whole numbers: 1280 units give 338,
        // rounded down.
        case PdmWidthMM: return w_ * 254 / 960;
        case PdmHeightMM: return h_ * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int w_, h_;
    // Mutable because paintEngine() is const yet must return a pointer through which the engine is
    // changed.
    mutable RecordEngine engine_;
};

}  // namespace

FloorScene record_floor(int width, int height, const std::function<void(Dc&)>& draw) {
    FloorScene scene;
    // The engine writes into scene through a pointer, so scene is declared first; the inner block
    // ends the Dc while device and scene still exist.
    RecordDevice device(width, height, &scene);
    {
        Dc dc(&device, Dc::Printer);
        draw(dc);
    }
    return scene;
}

// Does not clear the canvas; the caller paints the background first. Order matters, as later
// primitives cover earlier ones.
void draw_floor(const FloorScene& scene, QImage& canvas) {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // These three variables mirror the painter's state. The one-unit pen is in place, in pen_color
    // and with no brush, exactly when pen_on is set and stroke_pen is negative. For red, red,
    // fill, red the pen is set for the first segment and again after the fill.
    QRgb pen_color = qRgb(0, 0, 0);
    bool pen_on = true;
    int stroke_pen = -1;
    auto use_pen = [&](QRgb c) {
        if (pen_on && stroke_pen < 0 && c == pen_color) return;
        stroke_pen = -1;
        pen.setColor(QColor::fromRgb(c));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        pen_color = c;
        pen_on = true;
    };
    for (const FloorPrim& f : scene.prims) {
        switch (f.kind) {
        case FloorPrim::Segment:
            use_pen(f.color);
            p.drawLine(f.line);
            break;
        case FloorPrim::Ellipse:
            use_pen(f.color);
            p.drawEllipse(f.box);
            break;
        case FloorPrim::Pixel:
            use_pen(f.color);
            p.drawPoint(f.box.topLeft());
            break;
        case FloorPrim::Stroke:
            // A run of strokes with the same pen index sets the pen once.
            if (stroke_pen != f.pen) {
                p.setPen(scene.pens[f.pen]);
                p.setBrush(Qt::NoBrush);
                stroke_pen = f.pen;
                pen_on = false;
            }
            if (f.closed)
                p.drawPolygon(f.rings.front());
            else
                p.drawPolyline(f.rings.front());
            break;
        case FloorPrim::Fill:
            // The fill replaces the stroke pen, so its index must be forgotten; otherwise a
            // following stroke with that index would skip setPen and draw with no pen.
            stroke_pen = -1;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(f.color));
            pen_on = false;
            // A single ring needs no path; both branches fill by the odd-even rule.
            if (f.rings.size() == 1) {
                p.drawPolygon(f.rings.front(), Qt::OddEvenFill);
            } else {
                QPainterPath path;
                path.setFillRule(Qt::OddEvenFill);
                for (const QPolygon& r : f.rings) path.addPolygon(QPolygonF(r));
                p.drawPath(path);
            }
            break;
        }
    }
}
