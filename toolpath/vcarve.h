// Corner-lift carving with a V tool: the tool follows the centre lines of a
// region (the medial axis of its boundary), as deep as the cone touches both
// walls; where the region is wider than the maximum depth allows it follows
// the walls' offset at the maximum radius (the edge of a flat bottom), and
// into sharp convex corners it is lifted to the surface.
//
// carve_contour works on one contour of an island tree with its islands:
// the boundaries become chains of straight segments with classified corners
// (vcarve_prep.cpp), the medial axis is found vertex by vertex as circles
// touching three boundary sites (vcarve_sites.cpp), strung into paths
// (vcarve_walk.cpp) and written into cut_list (vcarve_emit.cpp).
//
// User-interface thread only: the run's state is module state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "toolpath/cutpath.h"

class Dc;

// --- parameters ---------------------------------------------------------------
extern double lift_max_depth;      // maximum depth below z_work_plane
extern double lift_max_radius;     // the cone's radius at that depth
extern double lift_tip_angle;      // full included angle of the tool, degrees
extern int lift_overcut_on;        // corner lifts are carried above the surface
extern double lift_overcut_height; // that height above z_work_plane
extern int lift_twice;             // every traced path is cut forth and back
// 0: the spoon pocket borrows the carving for its flat-bottom outlines
// alone, as the walls' offset by the maximum radius: sharp corners get no
// lift, a flat run turns round a corner by its arc (never by two lines
// meeting beyond it), curves are taken as the arcs the offsets fit them
// with, and arcs bulging into the region are cut into pieces outside them
// (toolpath/vcarve_prep.cpp), so that no outline comes nearer the walls
// than the radius; 1 otherwise.
extern int lift_corners_on;
extern int lift_clear_mode;        // treatment of flat bottoms (0 none)
extern double lift_seg_step;       // longest chord turning arcs and curves into segments
// The flat-bottom outlines of the contours carved (closed polylines and
// circles), collected while lift_clear_mode is not 0.
extern EHEAD lift_path_list;
// Asked every 256 steps of the walk; 1 stops it with result 3.  Null: never.
extern int (*lift_esc_poll)();

// Flag bit of a contour the outward mode made to wrap a group of outermost
// contours: it has no shape of its own, they are its islands and the
// material lies all round them.
constexpr uint32_t CF_LIFT_WRAP = 0x4;

// z of the cone at radius r and back.
double depth_of_radius(double r);
double radius_of_depth(double z);

// Carves one contour with its islands (a wrapping contour: its islands
// alone) into cut_list.  0 when done (also
// when a table could not be allocated: then nothing is cut), 3 when ESC
// stopped the walk.
int carve_contour(CONTOUR* c, Dc* dc);

// --- prepared chains ------------------------------------------------------------
// Corner classes of a chain joint, seen from the material.
enum : int {
    CORNER_CONVEX = 0,
    CORNER_CONCAVE = 1,
    CORNER_SHARP = 2,
    CORNER_STRAIGHT = 3,
};

// One boundary as a closed chain of straight segments, material on its left:
// segment i runs from pt[i] to pt[(i + 1) % n]; cls[i] is the class of the
// corner at pt[i] (between segment i - 1 and segment i); curve[i] is set
// when segment i comes from cutting an arc or a curve.
struct VcChain {
    std::vector<DPT> pt;
    std::vector<uint8_t> cls;
    std::vector<uint8_t> curve;
    bool material = true;  // the contour bounds material (an outer contour); false: an island
};

// The segment step of a contour (arcs and curves are cut into chords about
// this long).
double lift_step_of(const CONTOUR* c, bool material);
// The operator's resolution, 0.005 mm.
constexpr double LIFT_RESOLUTION_MM = 0.005;
// How far a prepared chain may stray from the drawn outline, in drawing
// units: nine tenths of the resolution, the rest being left to the walk's
// sampling of curved centre lines.  The tool's cone touches the chain, so
// it never reaches farther past the outline than this.
double lift_chord_tol();
// Builds the chain of a circle or closed polyline: arcs and curves cut into
// chords of at most step that stray no farther than lift_chord_tol() from
// them (more and shorter chords where step would), tiny and collinear
// joints merged where the merged segment keeps within that distance of the
// outline, corners classified, oriented with the material on the left,
// rotated to the chosen start corner for radius R.
// false when the shape gives fewer than 3 segments or memory runs out.
bool build_chain(const ENODE* shape, bool material, double step, double R, VcChain* out);
// Class of a joint turning by angle (radians, positive left) on a chain
// whose material lies on its left.
int classify_turn(double angle);
// The index of the segment the chain should start with for radius R.
int choose_chain_start(const VcChain& ch, double R);
// Chains of one region that touch or cross (a hole meeting the rim or
// another hole, or poking through the chords of an arc it comes within a
// chord's stray of) leave no material between them: they are joined into
// the loops that bound what lies inside the outer chain and outside every
// hole, cut where they meet; stretches lying along each other that run
// against each other go.  Where loops touch at a point each keeps its own
// corner there.  The loop of the largest area comes first.  false when no
// chains meet (or the stretches do not come round into loops): the chains
// are left as they are.
bool join_touching_chains(std::vector<VcChain>* chains, double R);

// --- paths ---------------------------------------------------------------------------
// One piece of a carved path: a 3-D line, or a flat arc (kind 2 clockwise,
// 3 counter-clockwise about c) at the maximum depth.
struct LiftPiece {
    int kind;
    DPT3 a, b;
    DPT c;
    bool flat;  // lies at the maximum depth (an edge of a flat bottom)
};
struct LiftPath {
    std::vector<LiftPiece> pieces;
    bool closed = false;
};

// What the last carve_contour made, for the tests and the bottom clearing:
// its paths in cutting order, the corners it lifted and its medial-axis
// vertices (centres and radii of the circles touching three sites).
struct VcReport {
    std::vector<LiftPath> paths;
    std::vector<VcChain> chains;
    std::vector<DPT> lifted;          // corners lifted, in order
    std::vector<DPT> vertex;          // medial-axis vertices
    std::vector<double> vertex_r;
    std::vector<std::vector<int>> vertex_sites;  // touching sites of each vertex (see vc_site_*)
    int steps = 0;
    int result = 0;
};
extern VcReport vc_last;

// Site numbers in vertex_sites: a segment s (numbered over all chains in
// order) is s, the point at the start corner of s is -(s + 1).
// The flat-bottom outlines of paths: the flat pieces chained into closed
// polylines (appended to out).
void extract_bottom_outlines(const std::vector<LiftPath>& paths, EHEAD* out);

// The contours of the run whose flat bottoms could be gathered neither
// from their paths nor as the walls' offset: nothing of them is cleared.
struct GivenUp;
extern GivenUp lift_bottoms_given_up;
// Tests: asked for each contour whose flat bottoms are gathered; true
// takes them for bottoms that can be gathered neither way.  Null: none.
extern bool (*lift_bottoms_test_hook)(const CONTOUR* c);
