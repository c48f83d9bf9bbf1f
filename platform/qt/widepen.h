// Wide dashed pens (flat ends, mitred corners) laid straight into a 32-bit
// image, pixel for pixel as the painter's raster engine lays them.
//
// The painter strokes such a polyline in four stages, each reproduced here
// with the same arithmetic: the dash walk along the path (skipping the parts
// far outside the device), the outline of every dash (offset sides, flat
// ends, mitre or short-cut corners, in floating point through QLineF), the
// outline's points rounded to 1/64 unit, and the scan conversion of all
// outlines together (16.16 edge steps from the centre of each scan line,
// non-zero winding, a pixel inked when its centre lies inside).  Building
// the outline and converting it costs a fraction of the painter's road,
// which goes through a path object, a stroker with callbacks and a span
// blender.
//
// A dash that comes back to where it began is stroked as a ring, or, when
// the painter keeps its strokes open, as an open dash with flat ends: the
// painter of an image keeps open after a wide solid open polyline until the
// next wide solid closed figure, line with round ends or ellipse, and the
// caller says which holds.  A stroke the road cannot vouch for (an extent
// the painter would draw as a solid line, outlines far off the device) is
// refused before any pixel is written, and the caller draws it with the
// painter.
#pragma once

#include <QLineF>
#include <QPoint>
#include <QRgb>
#include <QtGlobal>
#include <cstdint>
#include <vector>

class WidePen {
public:
    // The image's pixels: 32 bits each, rows stride bytes apart.
    struct Target {
        uchar* scan;
        qsizetype stride;
        int width, height;
        QRgb rgb;
    };

    // Strokes the polyline through the n points (closed: back to the first)
    // with a pen width units wide, dashed by the pattern (on, off ... in pen
    // widths, as the painter's pen holds it) from the dash offset (also in
    // pen widths); force_open as the painter keeps its strokes (see above):
    // 0 not, 1 open, -1 not known (a dash that comes back is refused).
    // False, with nothing drawn, when the painter must draw it.
    bool strokeDashed(const Target& t, const QPoint* pts, int n, bool closed, double width,
                      const std::vector<double>& pattern, double offset, int force_open);

    // Whether the painter draws a dashed stroke of this extent (the larger
    // side of its points' box) as a solid line instead: 1 yes, 0 no, -1
    // too close to the painter's limit to tell.
    static int solidInstead(double extent, double width, const std::vector<double>& pattern);

private:
    struct Pt {
        double x, y;
    };
    struct Edge {
        int64_t x, delta;  // 16.16 at the current scan line, per scan line
        int top, bottom;
        int winding;
    };

    // The dash walk: hands every dash to the outline as a polyline.
    bool dashWalk(const QPoint* pts, int n, bool closed, double width, const std::vector<double>& pattern,
                  double offset, double clip_w, double clip_h);
    // The outline of one dash (sub_ holds its points).
    bool outlineDash(double width);
    // Connects the outline to the start of next around focal: with a flat
    // end (cap) or a mitred corner.
    void joinPoints(Pt focal, const QLineF& next, bool cap, double width);
    // One side of the dash, forward or backward; true when it closes as a
    // ring.
    bool side(bool forward, bool cap_first, double width, QLineF* start_tangent);
    // The outline contour ends: back to its start unless it is there.
    void closeContour();
    void emitMove(Pt p);
    void emitLine(Pt p) {
        back2_ = back1_;
        back1_ = p;
        out_.push_back(p);
    }
    // The outlines rounded to 1/64 and scan-converted into the target.
    void fill(const Target& t);
    void mergeEdge(int64_t ax, int64_t ay, int64_t bx, int64_t by);
    bool clipEdge(int64_t& x, int& top, int& bottom, int64_t slope, int64_t edge, int winding);

    std::vector<Pt> sub_;           // the current dash
    std::vector<Pt> out_;           // outline points
    std::vector<int> contour_end_;  // one past the last point of each outline contour
    int contour_start_ = 0;
    Pt back1_{0, 0}, back2_{0, 0};  // the last two outline points
    bool uncertain_ = false;
    int force_open_ = 0;
    std::vector<Edge> edges_;
    std::vector<Edge*> active_;
    std::vector<int64_t> fx_, fy_;
    int top_ = 0, bottom_ = 0;
    int64_t left_fp_ = 0, right_fp_ = 0;
};
