// The too-narrow test of the zigzag pocket.  A region is cut only where the
// tool's reach (the regions offset inwards by the roughing distance and a
// little room to spare) leaves something inside it: a region holds the
// reach when a middle point of one of the reach's shapes (the middle of a
// segment, a circle's rightmost point) lies inside its outline and outside
// its direct holes.  Outlines are read with their arcs as arcs; an outline
// with curves is read as chords within 1e-4 (point_in_closed_shape).
//
// The points are sorted into a grid once, and each outline is read once
// for every point asked of it, so that a drawing of many regions costs in
// proportion to its size: a region looks only at the points in its box
// (and at the few heights where rounding where arcs meet lines makes a
// point level with it on its left count as inside), a point only at the
// holes whose boxes hold it.
#pragma once

#include <memory>
#include <vector>

#include "core/entity.h"
#include "core/island.h"

class ReachPoints {
public:
    // The middle points of the shapes of reach, taken at once: the shapes
    // may go afterwards.  The contours asked and their shapes must stay
    // unchanged while this lives (their outlines are kept once read).
    explicit ReachPoints(const EHEAD& reach);
    ~ReachPoints();
    ReachPoints(const ReachPoints&) = delete;
    ReachPoints& operator=(const ReachPoints&) = delete;

    // Whether one of the points lies inside the region of contour c: inside
    // its shape and inside none of its children that are holes.
    bool held_by(const CONTOUR* c);
    // The regions (outer contours less their holes, at every depth of the
    // tree) that hold none of the points: too narrow for the tool.
    int count_narrow(const CHEAD* level);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// --- parts too narrow -----------------------------------------------------------
// A region may hold the tool's reach in part and still have parts exactly
// as wide as the tool, or a hair narrower or wider: a groove of the tool's
// width round an island, where the reach keeps only the corners.  Where
// such a part drops out of the reach, the reach's outlines come into it
// tangent to each other and end in a tip (their pieces meet within 10
// degrees of head-on), and beyond the tip the region runs on with its
// walls the tool's radius, to a hair, either side.  A region whose reach
// ends in such a tip, the widest room across the region a twentieth of
// the tool's diameter beyond it within 2e-5 mm of the reach distance
// either way (less for tools under 0.02 mm), is counted as too narrow in
// part: the tool cuts what it reaches there and the operator is told.
// (Where the room beyond is wider, the tip closes a short neck and the
// reach goes on past it.)  Tips are few, so the walls are measured only
// near them.

// A tip of an outline of the reach: where it lies, the way it points, the
// shape it belongs to.
struct ReachTip {
    DPT at, dir;
    const ENODE* shape;
};
std::vector<ReachTip> reach_tips(const EHEAD& shapes);

// The tips of a reach (a region offset inwards by d, for a tool of
// diameter dia) and the walls near them.  The walls are added from the
// region's outlines, but only the pieces whose boxes come within reach of
// a tip are kept, so that a drawing costs one box test per piece and a
// binary search among the tips.
class NarrowTips {
public:
    NarrowTips(const EHEAD& reach, double d, double dia);
    // The same for tips given (the way each points: where a region may run
    // on beyond it).
    NarrowTips(const std::vector<ReachTip>& tips, double d, double dia);
    ~NarrowTips();
    NarrowTips(const NarrowTips&) = delete;
    NarrowTips& operator=(const NarrowTips&) = delete;
    // Whether the reach has no tip at all (nothing to measure).
    bool empty() const;
    // Every outline of the tree, at every depth.
    void add_tree(const CHEAD* tree);
    // A contour's outline and its children's.
    void add_contour(const CONTOUR* c);
    // The shapes of the reach with a tip beyond which the region runs on
    // as wide as the tool (see above), each once.
    std::vector<const ENODE*> running_on() const;
    // Whether some tip runs on (the measuring stops at the first).
    bool any_runs_on() const;
    // Every tip that runs on.
    std::vector<ReachTip> tips_running_on() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The regions of the tree (outer contours less their holes, at every
// depth) holding a tip of the reach that runs on (see above), each once.
std::vector<const CONTOUR*> partly_narrow_regions(const CHEAD* region, const EHEAD& reach, double d, double dia);
// The region of the tree (the deepest outer contour, less its holes)
// holding each point, null where none does.
std::vector<const CONTOUR*> regions_holding(const CHEAD* region, const std::vector<DPT>& points);
// A point of a shape's outline (a polyline's start, a circle's rightmost
// point); false for a shape without one.
bool point_on_outline(const ENODE* shape, DPT* out);

// --- passes along grooves of the tool's width -------------------------------
// Where two walls stand the tool's width apart, or a hair more, the places
// the tool's centre may stand form a line, or a band thinner than the
// offsets' regions keep: the reach leaves the groove out, ending in tips
// where it begins (the partly narrow shapes above), or leaves a band out
// whole.  The tool fits all the same, its centre along the groove's middle.
// A groove pass runs along the offsets by d of the region's own outlines,
// each outline alone (an outer one shrunk, a hole grown), where they stand
// no nearer any wall of the region than d, to a rounding (1e-7 mm), and
// farther than a hair from the reach's outlines and from the passes taken
// before: there the tool may stand and the pocket's own cut does not come.
// Where walls stand nearer than the tool's width the tool cannot enter and
// no pass goes.  Every piece of a pass is measured exactly against the
// walls.

// One piece of a pass: a line (ET_LINE) or an arc (ET_ARC_CW, ET_ARC_CCW
// about c) from sp to ep.
struct PassPiece {
    int type;
    DPT sp, ep, c;
};

struct GroovePasses {
    std::vector<std::vector<PassPiece>> chains;  // each cut in one go
    // Some part of the region the tool could reach stays uncut: a pass ends
    // where its groove narrows below the tool's width, a tip of the reach
    // running on as wide as the tool (NarrowTips) is met by no pass, the
    // region has no pass at all, or its walls hold curves.
    bool left = true;
};

// The passes of the region of an outer contour of a tree (less its direct
// holes) whose reach (the region offset inwards by d, as the pocket cuts
// it) is reach (shapes far from the region are passed over by their
// boxes); tips are the tips of the reach (reach_tips of the whole offset,
// before the pocket drops parts of it), dia the tool's diameter.  The
// contour's and its holes' outlines are used up.
GroovePasses groove_passes(CONTOUR* region, const EHEAD& reach, const std::vector<ReachTip>& tips, double d,
                           double dia);
// Each chain cut: an approach to its start, its pieces, a lift to z_rapid.

void cut_groove_passes(const GroovePasses& passes, class Dc* dc);

// --- bands the reach leaves out whole ---------------------------------------
// The offset that makes the reach drops a band as wide as the tool, or a
// hair wider, whole where nothing of the reach runs into it: a band fenced
// off by slots that touch the rim or each other, where no tip of the reach
// shows it.  The walls tell: the tool's centre d along a wall's normal into
// its region, where it stands no nearer any wall than d (to a rounding),
// inside the region and farther than a hair from the reach, is a place the
// tool may stand that the pocket's cut does not come to.  The walls are
// asked every half d along them; only where the reach is not near is
// anything else measured.  Where the tool's centre there stands nearer
// another wall than d by no more than the offsets find a groove to (2e-5
// mm, a thousandth of the tool for tools under 0.02 mm), well clear of the
// reach, the band is narrower than the tool by a hair.  Regions whose walls
// hold curves are passed over.
struct BandsBeyondReach {
    std::vector<CONTOUR*> fit;       // regions holding a band the tool fits
    std::vector<CONTOUR*> narrower;  // the others holding one a hair narrower than the tool
};
// The regions given (outer contours less their direct holes) whose reach,
// among the shapes of reach, is that offset by d for a tool of diameter dia.
BandsBeyondReach bands_beyond_reach(const std::vector<CONTOUR*>& regions, const EHEAD& reach, double d, double dia);
// Every region of the tree, at every depth.
BandsBeyondReach bands_beyond_reach(CHEAD* tree, const EHEAD& reach, double d, double dia);
