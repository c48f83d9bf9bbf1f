// One table of operations per entity type.
//
// Each entity type has one row: its box, its end points, the tangent at an
// end, its midpoint with the direction there, its transform in place, a new
// entity or polyline segment made from it, its flattened points, its length,
// its reversal, its plain copy and the directions leaving its ends.
// Code that needs one of these for an entity of any type asks the table
// instead of switching on the type, so a new type is one new row.
#pragma once

#include "core/entity.h"

// An axis-aligned box that grows by points.  A fresh box is empty.
struct EBOX {
    double min_x = 1e30;
    double min_y = 1e30;
    double max_x = -1e30;
    double max_y = -1e30;

    bool empty() const { return min_x >= 1e29 || min_y >= 1e29; }
    void add(double x, double y) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    void add(DPT p) { add(p.x, p.y); }
    void add_pts(int n, const DPT* pts) {
        for (int i = 0; i < n; ++i) add(pts[i]);
    }
    // Every point the other box grew by, axis by axis.
    void add(const EBOX& b) {
        if (b.min_x <= b.max_x) {
            add_x(b.min_x);
            add_x(b.max_x);
        }
        if (b.min_y <= b.max_y) {
            add_y(b.min_y);
            add_y(b.max_y);
        }
    }

private:
    void add_x(double x) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
    }
    void add_y(double y) {
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
};

// How three- and four-point curves are flattened for a box: a fixed number
// of steps, or CURVE_STEPS_ADAPTIVE for steps chosen from the curve's length
// at the view scale.
constexpr int CURVE_STEPS_ADAPTIVE = 0;

// Takes a segment as the primitive it is drawn, cut or written with: a
// straight line, an arc (ET_ARC_CW or ET_ARC_CCW about its centre), a
// three-point or a four-point curve.  Every point is in the segment's own
// coordinates; the segment is handed over from its start to its end.
struct SegSink {
    virtual void line(DPT sp, DPT ep) = 0;
    virtual void arc(int type, DPT sp, DPT ep, DPT cp) = 0;
    virtual void bezier3(DPT sp, DPT ep, DPT cp) = 0;
    virtual void bezier4(DPT sp, DPT ep, DPT cp, DPT cp2) = 0;

protected:
    ~SegSink() = default;
};

// A sink made of four callables, one for each primitive.
template <class Line, class Arc, class Bezier3, class Bezier4>
struct SegLambdas final : SegSink {
    SegLambdas(Line l, Arc a, Bezier3 b3, Bezier4 b4) : l_(l), a_(a), b3_(b3), b4_(b4) {}
    void line(DPT sp, DPT ep) override { l_(sp, ep); }
    void arc(int type, DPT sp, DPT ep, DPT cp) override { a_(type, sp, ep, cp); }
    void bezier3(DPT sp, DPT ep, DPT cp) override { b3_(sp, ep, cp); }
    void bezier4(DPT sp, DPT ep, DPT cp, DPT cp2) override { b4_(sp, ep, cp, cp2); }

private:
    Line l_;
    Arc a_;
    Bezier3 b3_;
    Bezier4 b4_;
};
template <class Line, class Arc, class Bezier3, class Bezier4>
SegLambdas<Line, Arc, Bezier3, Bezier4> seg_sink(Line l, Arc a, Bezier3 b3, Bezier4 b4) {
    return SegLambdas<Line, Arc, Bezier3, Bezier4>(l, a, b3, b4);
}

struct EntityOps {
    // Widens `box` by the entity, or by the polyline segment that starts at
    // *start (null: the entity's own start): lines and arcs exactly, curves
    // by their flattened points, polylines, instances and dimensions by their
    // stored box.  Returns what arc_box returns for arcs, else 1.
    int (*box)(const ENODE* e, const DPT* start, int curve_steps, EBOX* box);
    // Start and end points; false when the type has no ends.
    bool (*ends)(const ENODE* e, DPT* sp, DPT* ep);
    // The unit direction of travel at the start (which == 1) or the end, and
    // that end point.  1, or -1 when the type has no ends.
    int (*end_tangent)(const ENODE* e, int which, DPT* dir, DPT* pt);
    // The midpoint and the direction of travel there; 0 when the type has
    // none.
    int (*mid_dir)(const ENODE* e, DPT* pt, DPT* dir);
    // Transforms the entity in place (flag bit 0: the transform mirrors).
    void (*xform)(ENODE* e, const XFORM* x, int flags);
    // A new stand-alone entity of a line, arc, circle, point or curve from
    // start (points and circles: their own place), placed by x when x is
    // given (arcs change direction when flag bit 0 says the transform
    // mirrors; a circle keeps its node kind), appended to out when out is
    // given.  Null when memory runs out; null entry for other types.
    ENODE* (*make)(EHEAD* out, const ENODE* e, DPT start, const XFORM* x, int flags);
    // Appends the segment e (its end and control points) to the polyline p,
    // placed and mirrored as by make; a four-point curve keeps its node
    // kind.  Null when memory runs out; null entry for types that are no
    // polyline segment.
    ENODE* (*append)(PNODE* p, const ENODE* e, const XFORM* x, int flags);
    // The flattened points of a line or curve from start, placed by x when
    // given, its start first: curves by the step count of the view scale,
    // at least 20 steps when flags hold DRAWF_MEASURE.  out holds
    // PT_BUF_SIZE points.  0 for other types (arcs and circles follow
    // their own chord rules where they are drawn).
    int (*flatten)(const ENODE* e, DPT start, const XFORM* x, uint32_t flags, DPT* out);
    // The length of a line, arc or curve from start; 0 for other types.
    double (*length)(const ENODE* e, DPT start);
    // Reverses a line, arc or curve in place: ends (and controls) swapped,
    // arcs turned the other way.  Nothing for other types.
    void (*reverse)(ENODE* e);
    // A plain copy of the record, not linked into a list: a polyline with
    // its segments, a dimension with its parts, an instance holding its
    // definition.  Null when memory runs out; null entry for other types.
    ENODE* (*copy)(const ENODE* e);
    // The unit direction leaving a line, arc or curve from start at its
    // start (which == 1: away from the segment, against the travel) or at
    // its end (onwards).  A zero radius or control on an end gives what
    // unit_vec gives for a zero vector.  Nothing for other types.
    void (*out_dir)(const ENODE* e, DPT start, int which, DPT* out);
    // Hands a line, arc or curve from start to sink as its primitive (arcs
    // with their own direction, curves with their controls in order).
    // Returns 1; 0 and nothing handed over for other types.
    int (*trace)(const ENODE* e, DPT start, SegSink& sink);
    // Widens `box` by the exact box of what the entity draws with the layers
    // shown now, placed by x when given: lines and points by their ends,
    // arcs and circles in closed form, curves by the roots of their
    // derivatives, polylines piece by piece, instances by their members
    // shown (depth: how deep in nested instances, measured to at most
    // kMaxNesting), dimensions and the rest by their stored box placed.
    void (*exact_box)(const ENODE* e, const XFORM* x, EBOX* box, int depth);
};

// The row of a type; a row that does nothing for unknown types.
const EntityOps& entity_ops(int type);

// A line, arc or curve: a type a polyline segment may have (its row
// appends it to a polyline and traces it).
inline bool is_segment_type(int type) { return entity_ops(type).append != nullptr; }

// Traces a stand-alone line, arc or curve from its own start into sink;
// 0 and nothing handed over for other types (and for null).
int trace_entity(const ENODE* e, SegSink& sink);

// A stand-alone copy of a line, arc or curve record with its start set to
// start (a polyline segment's start is the end of the one before); not
// linked into any list.
SNODE seg_with_start(const ENODE* e, DPT start);

// The box of one entity; polylines by their stored box.
EBOX entity_box(const ENODE* e, int curve_steps);
// The exact box of a four-point curve (start, controls, end) and of a
// three-point one (start, control, end): its ends and the points where a
// coordinate turns, at the roots of its derivative.
void bezier4_box_exact(DPT p0, DPT c1, DPT c2, DPT p3, EBOX* box);
void bezier3_box_exact(DPT p0, DPT c, DPT p2, EBOX* box);
// The box of one entity with a polyline measured segment by segment from its
// geometry instead of its stored box.
EBOX entity_box_walked(const ENODE* e, int curve_steps);
// The box of what an entity draws with the layers as they are shown now:
// entity_box_walked, but an instance whose definition holds shapes on a
// hidden layer has the box of the shapes shown (none: an empty box).
EBOX entity_box_shown(const ENODE* e);
// The exact box of what an entity draws with the layers shown now, worked
// out from its shapes (an instance's members placed, curves by the roots of
// their derivatives, arcs in closed form) rather than from stored boxes.
EBOX entity_box_exact(const ENODE* e);
// The box of an arc: its ends and the quarter points it passes.  Returns -1
// for a zero radius and -2 for an end on the centre (only the ends added
// then), 1 otherwise.
int arc_box(int type, DPT sp, DPT ep, DPT cp, EBOX* box);
