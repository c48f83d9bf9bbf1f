// Regions bounded by closed outlines, and their union, difference and
// intersection, built on the weld of two outlines (core/weld.h).
//
// A region is a set of pieces.  A piece is one simple closed outline (its
// outer boundary) with the simple closed outlines of its holes inside it;
// the holes of a piece never cross one another, and the pieces of a region
// never share area (a piece may lie inside the hole of another).  Read
// even-odd, the outlines of a region bound exactly its area, so they can be
// handed out as a flat list of shapes.
//
// Every operation works on pairs of simple outlines through the weld
// kernel: a union of two crossing outlines gives an outer boundary and the
// gaps it encloses, a difference or intersection of two crossing outlines
// gives simple outlines only.  Curves survive where the caller keeps them
// (weld_scratch_open) and they are not cut.
//
// User-interface thread only (the weld kernel keeps module state).
#pragma once

#include <vector>

#include "core/entity.h"

namespace region {

// One simple closed outline: a closed polyline or a circle, owned.
class Loop {
public:
    Loop() = default;
    // Takes the shape over (a closed polyline or a circle).
    explicit Loop(ENODE* shape);
    ~Loop();
    Loop(Loop&& o) noexcept;
    Loop& operator=(Loop&& o) noexcept;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // A copy of the outline (a new shape).
    Loop copy() const;
    // Makes the loop what copy() would give of it: a loop that is itself
    // a copy stays as it is (a copy of a copy is the same outline), any
    // other is replaced by its copy.  Spares copying an outline that is
    // handed on.
    void settle();
    // Hands the shape out; the loop is empty afterwards.
    ENODE* release();

    const ENODE* shape() const { return shape_; }
    bool empty() const { return shape_ == nullptr; }
    const double* box() const { return box_; }
    // Segments of the outline (1 for a circle): a size for ordering welds.
    int size() const { return size_; }
    // Area enclosed (always positive).
    double area() const;
    // Crossings of the horizontal ray to the left of (x, y) with the
    // outline; negative when the point lies on it.
    int ray_count(double x, double y) const;
    // Points on the outline to test it against others with: its start and
    // the middles of its segments.
    std::vector<DPT> probe_points() const;

private:
    void measure();
    const EHEAD& flat() const;
    ENODE* shape_ = nullptr;
    double box_[4] = {0, 0, 0, 0};
    int size_ = 0;
    mutable EHEAD flat_{0, nullptr, nullptr};
    mutable bool has_flat_ = false;
    bool copied_ = false;  // the shape was made by copy()
};

struct Piece {
    Loop outer;
    std::vector<Loop> holes;

    Piece copy() const;
};
using Region = std::vector<Piece>;

bool boxes_overlap(const double* a, const double* b);

// How many welds of the operations below could not be made since the count
// was last cleared: the outlines crossed but the weld could not tell a
// piece inside or outside, or its pieces did not close.  An operation that
// met one goes on as if the two outlines did not cross, so its result is
// unsound; a caller that needs a sound region clears the count first and
// throws the result away when it grew.
int unsound_welds();
void clear_unsound_welds();
// Tests: asked before each weld of the operations below; true makes it a
// weld that could not be made (counted, nothing cut).  Null: none.
extern bool (*weld_fails_test_hook)();

// How two outlines lie to each other.
enum class Rel { Apart, Cross, FirstInside, SecondInside };
// Whether a lies inside b (1), outside (0), or could not be told (-1: every
// probe point lies on b), for outlines that do not cross.
int loop_inside(const Loop& a, const Loop& b);
Rel relate(const Loop& a, const Loop& b);

// The union of two pieces into out when they share area; false (nothing
// made) when they do not.
bool unite(const Piece& p, const Piece& q, Piece* out);
// A piece minus a simple outline, and a piece cut down to a simple outline.
Region piece_minus(const Piece& p, const Loop& k);
Region piece_and(const Piece& p, const Loop& k);
// A piece minus another piece.
Region piece_minus_piece(const Piece& p, const Piece& q);

// Adds a piece to a region, merging it with every piece it shares area
// with.  Returns how many pieces of the region it merged with.
int add_union(Region& r, Piece x);
// A piece with a tag telling where it came from.
struct Tagged {
    Piece piece;
    int tag;
};
// Unites every piece with every other it shares area with.  Pieces are
// merged near ones first (in the order of a space-filling curve, halves
// united and then joined), so the large outlines are welded only a few
// times.  parent is a union-find over the tags: where two pieces merge,
// their tags are joined.
std::vector<Tagged> unite_all(std::vector<Tagged> items, std::vector<int>& parent);
int tag_root(std::vector<int>& parent, int t);

// a minus b.
Region region_minus(const Region& a, const Region& b);
// The intersection of two regions.
Region region_and(const Region& a, const Region& b);
// The even-odd region of simple closed outlines that do not cross one
// another: each outline at an even depth of nesting is an outer boundary,
// each at an odd depth a hole of the outline around it.
Region region_of_loops(std::vector<Loop> loops);

// Appends every outline of the region to out (outer boundaries and holes
// as separate shapes) and empties the region.
void region_to_list(Region& r, EHEAD* out);

// The outline shapes of a list that region operations take: circles and
// closed polylines; others are left where they are.
bool is_region_shape(const ENODE* e);

}  // namespace region
