// The floor the renderer is measured against: the primitives a redraw hands
// to its device context (segments, filled polygons, ellipses, pixels),
// recorded once and drawn again by a bare QPainter on the same kind of
// canvas with no antialiasing: one-unit solid lines with cosmetic pens, wide
// or dashed ones as strokes with the pen they were drawn with.
#pragma once

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPolygon>
#include <functional>
#include <vector>

class Dc;

struct FloorPrim {
    enum Kind { Segment, Fill, Ellipse, Pixel, Stroke };
    Kind kind;
    QRgb color;
    QLine line;                  // Segment
    std::vector<QPolygon> rings;  // Fill: odd-even rings; Stroke: its points
    QRect box;                   // Ellipse; Pixel: its top-left
    int pen = -1;                // Stroke: index into FloorScene::pens
    bool closed = false;         // Stroke
};

struct FloorScene {
    std::vector<FloorPrim> prims;
    std::vector<QPen> pens;  // pens of the strokes, each kept once in a row
    long segments = 0, fills = 0, ellipses = 0, pixels = 0, strokes = 0;
};

// Runs draw on a device context of the given size that records what it is
// asked to draw instead of drawing it.
FloorScene record_floor(int width, int height, const std::function<void(Dc&)>& draw);
// Draws the recorded primitives with a bare QPainter.
void draw_floor(const FloorScene& scene, QImage& canvas);
