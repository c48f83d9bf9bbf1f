// The last look at a pocket's path before the pocket keeps it: every
// cutting move (lines, arcs, circles; curves by their chords) and every
// plunge the pocket appended is measured against the pocket's walls with
// the exact distances of toolpath/partgap.h (the walls sorted into a grid,
// so a move asks only the walls near it), and where the tool stands is
// told by the regions of the pocket's nesting (inside an outer outline and
// outside its holes).  A move nearer a wall than the radius, less
// kPathGuardTol, or on the wrong side of the walls, is never kept: it is
// cut back to the pieces that keep clear (halved down to a thousandth of
// the move), the tool lifted over what goes and plunged again where the
// path goes on; a plunge there (a Z move down below the work plane) is
// left out.  The operator is told once
// (message 4094) how many moves went, about how much area stays uncut and
// where the first was.
//
// A sound pocket keeps its walls to the roundings of its offsets, and the
// look finds nothing: it reads each move once and the path stays as it
// was.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "core/island.h"
#include "toolpath/partgap.h"

class Dc;

// How much nearer than the radius a move may come to a wall: the offsets
// and welds the pockets cut along are worked out to roundings of some
// 1e-6 mm, and a band a hair wider than the tool is found to 1.5e-5 mm.
constexpr double kPathGuardTol = 2e-5;

// What the look took out of a path.
struct PathGuardReport {
    int moves = 0;       // cutting moves cut back or left out, plunges left out
    double length = 0;   // cutting length taken out
    double area = 0;     // about as much area left uncut: the length by the tool's width
    DPT at{0, 0};        // where the first lies
    std::vector<DPT> along;  // points along what went, a tool radius apart at most
};

class PathGuard {
public:
    // The walls of the regions of a tree: every contour at every depth,
    // its free side inside an outer contour (CF_OUTER) and outside that
    // contour's children that are not. The shapes are copied: the tree
    // may go before the path is looked at.  r is the tool radius the
    // moves keep from the walls (0: they only stay on the free side),
    // width what one move clears across, for the area left.
    PathGuard(const CHEAD* tree, double r, double width);
    ~PathGuard();
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

    // The records of cut_list after `after` (from its first when null),
    // the tool standing at `from` before them, looked at and mended as
    // above; cut_pos follows the mended path.  Records taken out are
    // erased from dc and new ones drawn, through the cut-path drawing's
    // hooks.  Adds to the report.
    void check(CUTNODE* after, DPT3 from, Dc* dc);
    const PathGuardReport& report() const;

    // The walls' lines and arcs as read, outline by outline, every outline
    // of the tree (those held as walls and those that overlap), and for
    // each +1 where its free side lies to the left of the way it runs, -1
    // where to the right: what the measure of a path's leftover reads.
    const std::vector<std::vector<partgap::Part>>& outline_pieces() const;
    const std::vector<int>& outline_sides() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Message 4094 for a report that took something out; nothing otherwise.
void say_path_guard(const PathGuardReport& r);

// The last motion record of cut_list (null when it holds none): the
// records a run appends come after it, whatever the run rewrites of the
// modal records that end the list.
CUTNODE* path_guard_anchor();

// What a pocket left uncut where it gave a region or a level up (its
// offset came out unsound), for message 4095: how many, about how much
// area, where the first lies.
struct GivenUp {
    int count = 0;
    double area = 0;
    DPT at{0, 0};
    void add(double a, DPT p) {
        if (count == 0) at = p;
        ++count;
        area += a;
    }
};
void say_given_up(const GivenUp& g);
// The area of the region of an outer contour (less its direct holes) that
// lies provably farther than r from its walls, less the band a tool
// running round the walls at r clears (0 where nothing is shown to lie so
// far): a region whose offset by r comes out empty while this is not 0
// was given up, not too narrow.  Its walls within r cover at most r times
// their length, and r squared halved times every turn they take away
// from the region (a corner turning into it, an arc bulging into it);
// what its area holds beyond that lies farther.  at: a point of its
// outline.
double area_beyond_reach(const CONTOUR* c, double r, DPT* at);
// About the area a tool of radius r running round a contour's outline
// leaves inside it (its own area less its islands' and the band the tool
// clears along it), and a point of its outline.
double area_left_inside(const CONTOUR* c, double r, DPT* at);

// Tests: called as each look begins; the hook may append records to
// cut_list (a move forced into a wall) for the look to find.  Null: none.
extern void (*path_guard_test_hook)();
