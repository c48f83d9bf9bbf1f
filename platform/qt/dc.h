// The device context: every drawing of the view, the printer and the
// previews goes through one of these.  It wraps a QPainter on a persistent
// image (the view's canvas), a plain image, or a printer; a null device
// context draws nothing and only lets callers measure.
//
// Pixels are exact: antialiasing is always off, and one-unit lines are laid
// down pixel by pixel (on a printer: drawn as lines) so that a line covers
// its start pixel and leaves out its end pixel, whichever way it runs.  Consecutive line-to calls and
// polylines therefore set every joint pixel exactly once, and an
// exclusive-or figure drawn twice leaves the image as it was.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/devtypes.h"
#include "platform/qt/widepen.h"

QColor to_qcolor(COLORREF c);
COLORREF colorref_of(const QColor& c);

// The dashes of a user pen: on, off, on ... in device units; 0 is a dot.
// Patterns of up to kInline dashes (the usual ones) live inside the pen, so
// pens are made, copied and compared on every line without allocating.
class DashList {
public:
    using value_type = int;
    using iterator = const int*;
    using const_iterator = const int*;

    DashList() = default;
    DashList(std::initializer_list<int> l) { assign(l.begin(), l.end()); }
    DashList(const DashList& o) { assign(o.begin(), o.end()); }
    DashList& operator=(const DashList& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    DashList& operator=(std::initializer_list<int> l) {
        assign(l.begin(), l.end());
        return *this;
    }
    DashList& operator=(const std::vector<int>& v) {
        assign(v.data(), v.data() + v.size());
        return *this;
    }
    void assign(const int* first, const int* last) {
        const size_t n = static_cast<size_t>(last - first);
        if (n <= kInline) {
            std::copy(first, last, inline_);
            heap_.clear();
        } else {
            heap_.assign(first, last);
        }
        n_ = n;
    }
    const int* begin() const { return n_ <= kInline ? inline_ : heap_.data(); }
    const int* end() const { return begin() + n_; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    bool operator==(const DashList& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }
    bool operator==(const std::vector<int>& v) const { return std::equal(begin(), end(), v.begin(), v.end()); }

private:
    static constexpr size_t kInline = 8;
    int inline_[kInline] = {};
    size_t n_ = 0;
    std::vector<int> heap_;
};

struct PenSpec {
    int style = PS_SOLID;     // PS_SOLID .. PS_USERSTYLE
    int width = 1;            // device units; 0 counts as 1
    COLORREF color = 0;
    bool geometric = false;   // a geometric pen: width and dashes in device units
    bool round = false;       // round ends and joins instead of flat ends
    DashList dashes;          // PS_USERSTYLE: on, off, on ... in device units; 0 is a dot

    bool operator==(const PenSpec&) const = default;

    static PenSpec cosmetic(int style, COLORREF c) {
        PenSpec p;
        p.style = style;
        p.color = c;
        return p;
    }
    static PenSpec solid(int width, COLORREF c) {
        PenSpec p;
        p.width = width;
        p.color = c;
        p.geometric = width > 1;
        return p;
    }
};

struct BrushSpec {
    enum Style { Solid, Hollow };
    Style style = Hollow;
    COLORREF color = 0;

    static BrushSpec solid(COLORREF c) { return {Solid, c}; }
    static BrushSpec hollow() { return {Hollow, 0}; }
};

class Dc {
public:
    enum Kind { Canvas, Printer, Image, Null };

    // A null device context.
    Dc();
    // Draws into the image (the view's canvas or any other image).
    explicit Dc(QImage* image, Kind kind = Image);
    // Draws on another paint device, typically a printer.
    Dc(QPaintDevice* device, Kind kind);
    ~Dc();
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Null; }
    bool isPrinting() const { return kind_ == Printer; }
    bool isPlotter() const { return false; }
    QImage* image() const { return image_; }
    QPainter* painter() { return painter_.get(); }

    // Raster operation R2_COPYPEN, R2_NOTXORPEN or R2_XORPEN; returns the
    // previous one (0 on a null device context, which keeps none).
    int setRop2(int rop);
    int rop2() const { return rop_; }

    // Selecting a pen or brush returns the one it replaces.
    PenSpec setPen(const PenSpec& pen);
    const PenSpec& pen() const { return pen_; }
    BrushSpec setBrush(const BrushSpec& brush);
    const BrushSpec& brush() const { return brush_; }

    // The current position; moveTo returns the previous one.  lineTo draws
    // from the current position to the point, leaving the end pixel out,
    // and continues the dash pattern of the previous lineTo.
    QPoint moveTo(int x, int y);
    int lineTo(int x, int y);
    QPoint currentPos() const { return pos_; }

    // Primitives return 1 when they drew and 0 on a null device context.
    int polyline(const QPoint* pts, int n);
    // Closed figures filled with the brush (alternate, odd-even fill) and
    // outlined with the pen.
    int polygon(const QPoint* pts, int n);
    int polyPolygon(const QPoint* pts, const int* counts, int polys);
    // The ellipse inscribed in the box; right and bottom edges excluded.
    int ellipse(int left, int top, int right, int bottom);
    // Rectangle outline with the pen, inside with the brush; right and
    // bottom edges excluded.
    int rectangle(int left, int top, int right, int bottom);
    // One pixel in the given colour, combined by the raster operation.
    int setPixel(int x, int y, COLORREF c);
    // Fills and frames are copied whatever the raster operation.
    int fillSolidRect(const QRect& r, COLORREF c);
    int frameRect(const QRect& r, COLORREF c);

    // Text (Big5 bytes) with its top-left corner at the point.
    void setTextColor(COLORREF c) { text_color_ = c; }
    void setBkColor(COLORREF c) { bk_color_ = c; }
    // Opaque (the default) fills the text's cell with the background colour.
    void setBkOpaque(bool opaque) { bk_opaque_ = opaque; }
    void setFont(const QFont& f);
    const QFont& font() const { return font_; }
    int textOut(int x, int y, std::string_view big5);
    QSize textExtent(std::string_view big5) const;

    // A copy of the pixels of a rectangle of an image device, and putting
    // them back; an empty image on other devices.
    QImage saveBits(const QRect& r) const;
    int restoreBits(const QImage& bits, QPoint top_left);

    // Plain one-unit lines (copied, unclipped, on a 32-bit image) are written
    // straight into the image's scan lines; switched off, they go through
    // QPainter as every other line does.  Both lay the same pixels.
    void setDirectLines(bool on) { direct_allowed_ = on; }
    bool directLines() const { return direct_allowed_ && scan_ != nullptr && rop_ == R2_COPYPEN && !has_clip_; }

    // The clip rectangle; the device rectangle when none is set.
    void setClipRect(const QRect& r);
    void clearClip();
    QRect clipRect() const;
    // The client rectangle of the window that owns the device context: the
    // device rectangle unless the owner set another.
    QRect clientRect() const;
    void setClientRect(const QRect& r) { client_ = r; }

    // Device capabilities.
    int deviceWidth() const;
    int deviceHeight() const;
    int dpiX() const;
    int dpiY() const;
    // The physical width of the device in millimetres (the screen's for a
    // canvas); the owner may set it.
    int physicalWidthMm() const;
    void setPhysicalWidthMm(int mm) { phys_width_mm_ = mm; }

private:
    void applyRop();
    bool thinPen() const;
    // One-unit lines laid down pixel by pixel: on screens and images, where
    // exact pixels and exclusive-or matter.  A printer gets real lines with
    // a one-unit cosmetic pen instead, so a scaled page (the print preview)
    // shows them as lines and not as scattered dots.
    bool pixelLines() const { return thinPen() && kind_ != Printer; }
    // The dash pattern of the current pen in device units along the line
    // (empty: solid).
    void rebuildPattern();
    QPen qpen() const;
    // Draws a one-unit line from a to b without b, advancing the dash
    // position.
    void thinLine(QPoint a, QPoint b);
    // Sets the painter's pen for the pixels of one-unit lines unless it
    // holds it already.
    void usePointPen();
    void painterPen(const QPen& p) {
        point_pen_set_ = false;
        painter_->setPen(p);
    }
    void wideLine(QPoint a, QPoint b);
    // A one-unit dashed ellipse on the pixels of the solid one.
    void thinDashedEllipse(const QRectF& box);
    // A wide dashed polyline (closed: back to its first point) written
    // straight into the image; false when the painter must draw it.
    bool directWide(const QPoint* pts, int n, bool closed);
    // The painter of an image keeps its strokes open after a wide solid open
    // polyline and closed after other wide solid figures (see WidePen); the
    // device context notes which after each wide stroke it hands the
    // painter, for the image, whose painter outlives the device context.
    // open: the figure is an open polyline; box: its points' box.
    void noteWideStroke(bool open, const QRectF& box);
    int keptOpen() const;  // 0, 1, or -1 when not known
    void flushPoints();
    void fillPath(const QPainterPath& path);
    void outlineClosed(const QPoint* pts, int n);

    Kind kind_ = Null;
    QImage* image_ = nullptr;
    QPaintDevice* device_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    int rop_ = R2_COPYPEN;
    PenSpec pen_;
    BrushSpec brush_ = BrushSpec::solid(rgb_color(255, 255, 255));
    // The dash pattern in use: a fixed style's, the user pens' (rebuilt
    // only when their dashes change), or none.
    static const std::vector<double> kNoPattern;
    const std::vector<double>* pattern_ = &kNoPattern;
    std::vector<double> user_pattern_;
    DashList user_dashes_;
    bool user_built_ = false;
    double pattern_len_ = 0.0;
    double dash_pos_ = 0.0;
    QPoint pos_;
    std::vector<QPoint> points_;
    // The image's pixels for direct line drawing (null: never direct).
    uchar* scan_ = nullptr;
    qsizetype scan_stride_ = 0;
    bool direct_allowed_ = true;
    WidePen wide_;
    std::vector<double> wide_pattern_;  // the pattern in pen widths
    int dev_w_ = 0, dev_h_ = 0;  // the device's size, fixed while it is painted
    QRect clip_vis_;             // clipRect(), kept up to date
    // The painter holds the one-unit point pen of this colour.
    bool point_pen_set_ = false;
    COLORREF point_pen_color_ = 0;
    COLORREF text_color_ = 0;
    COLORREF bk_color_ = rgb_color(255, 255, 255);
    bool bk_opaque_ = true;
    QFont font_;
    QRect clip_;
    bool has_clip_ = false;
    QRect client_;
    int phys_width_mm_ = -1;
};
