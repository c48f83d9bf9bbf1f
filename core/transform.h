// Services applied to whole entities: transforms by an XFORM, plain,
// exploding and transforming copies, the extents accumulator and the
// extents of entities and lists, the flattening of curves into points, end
// tangents and midpoints, exploding a polyline, the editable-entity tests,
// attribute copies, the recognition of Bezier circles and quarter arcs, and
// the point marker.  They live by concern in core/transform.cpp (transforms,
// hooks, globals, marker), entity_copy.cpp, extents.cpp, flatten.cpp,
// directions.cpp, editable.cpp and bezier_shapes.cpp.
//
// The flag argument of the transforms: bit 0 set means the transform mirrors
// (negative determinant); arcs then swap their direction (type 2 <-> 3).
// "distorted" means the transform does not keep circles circular (shear or
// unequal scales): arcs and circles are then approximated by three-point
// curves.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/entity_ops.h"

class Dc;

// ---------------------------------------------------------------------------
// Globals.
extern double ext_min_x, ext_min_y, ext_max_x, ext_max_y;
extern int copy_limit_on;  // 1: exploding copies stop at COPY_LIMIT (previews)
extern int copy_count;     // entities made by the current exploding copy
extern DPT ref_dir;        // unit direction set by set_ref_vector
extern DPT last_end_pt;    // the point set with it
constexpr int PT_BUF_SIZE = 320;
// Flattening buffer, one per thread (the auto-snap worker flattens curves
// while the user-interface thread draws).
extern thread_local DPT pt_buf[PT_BUF_SIZE];
extern int cmd_blip;             // running command's marker switch: 0 off, 1 on, 2 always
constexpr int COPY_LIMIT = 1000;

// ---------------------------------------------------------------------------
// Hooks into the view.  Until the view installs them nothing is drawn and
// the view scale reads as 0 (curves are then flattened with the largest
// step counts).

// Millimetres per device unit along x.
using MmPerPxFn = double (*)();
void set_mm_per_px_fn(MmPerPxFn fn);
double view_mm_per_px_x();
// Draws the n - 1 lines between consecutive points; returns the result of
// the last line.
using DrawPointsFn = int (*)(int n, const DPT* pts, Dc* dc);
void set_draw_points_fn(DrawPointsFn fn);
// Draws the small cross marker at a point in exclusive-or mode with the
// rubber-band colour.
using DrawMarkFn = void (*)(double x, double y, Dc* dc);
void set_draw_mark_fn(DrawMarkFn fn);
// The "BlipMode" setting (1 until the settings install their reader).
using BlipModeFn = int (*)();
void set_blip_mode_fn(BlipModeFn fn);
// Rebuilds the drawn parts of a dimension from its points, kind and text
// (the dimension commands install it).
using DimensionBuildFn = int (*)(DIMENSION* d);
void set_dimension_build_fn(DimensionBuildFn fn);
int rebuild_dimension(DIMENSION* d);
// Receives the diagnostic texts the main window answers without showing.
using DiagTextFn = void (*)(const char* text);
void set_diag_text_fn(DiagTextFn fn);

// ---------------------------------------------------------------------------
// Transforms (in place).
int xform_enode(ENODE* e, const XFORM* x, int flags);
int xform_pline(PNODE* p, const XFORM* x, int flags);
int xform_dimension(DIMENSION* d, const XFORM* x, int flags);
int xform_ehead(EHEAD* list, const XFORM* x, int flags, double angle);
// Every entity in state 1: transformed, state cleared, drawn in the normal
// mode while its box and the extents are refreshed.  Returns the count.
int xform_selected(EHEAD* list, const XFORM* x, int flags, Dc* dc);
// The placement transform of an instance; 1 when it turns the drawing over
// (its determinant is negative: the x and y scales differ in sign).
int insert_xform(const INSERT* i, XFORM* out);
void make_place_xform(double x0, double y0, double xscale, double yscale, double slant, double rotation,
                      XFORM* out, int* mirrored);
// The identity with the scales sx, sy on its diagonal, then a rotation by
// angle, then a translation by (dx, dy): a unit circle becomes the ellipse
// of half-axes sx, sy turned by angle about (dx, dy).
void build_xform(double dx, double dy, double sx, double sy, double angle, XFORM* out);

// ---------------------------------------------------------------------------
// Plain copies (unstamped: id and serial 0).
ENODE* copy_enode(EHEAD* list, const ENODE* e);
PNODE* copy_pline(const PNODE* p);
DIMENSION* copy_dimension(const DIMENSION* d);
int copy_ehead(EHEAD* dst, const EHEAD* src);
int copy_pline_segs(EHEAD* dst, const PNODE* p);
int count_selected(const EHEAD* list);

// ---------------------------------------------------------------------------
// Exploding and transforming copies (they count into copy_count).
int copy_selected_exploded(EHEAD* list, EHEAD* out);
int copy_selected_limited(EHEAD* list, EHEAD* out);
int copy_exploded_enode(ENODE* e, EHEAD* out);
// The shapes an instance of the definition gives whatever is made from it
// (an exploded or transformed copy, a definition of its own, an offset, a
// cut): its members, or none (null) for the default definition.  An
// instance of the default definition is a blank character, or one whose
// glyph is missing: it draws nothing, and the point the definition holds
// only gives the instance a place; copied out it would be drawn, and
// drilled by an engraving where the text has a space.
const EHEAD* definition_shapes(const BLOCK* b);
EHEAD* definition_shapes(BLOCK* b);
int copy_dimension_parts(DIMENSION* d, EHEAD* out);
int xform_copy_ehead(EHEAD* list, const XFORM* x, int flags, int distorted, EHEAD* out);
int xform_copy_enode(ENODE* e, const XFORM* x, int flags, int distorted, EHEAD* out);
PNODE* xform_copy_pline(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted);
int xform_copy_segments(EHEAD* out, const PNODE* p, const XFORM* x, int flags, int distorted);
// Approximates an arc by three-point curves mapped through x.  mode 1: the
// target is a PNODE* whose start is set and to which the pieces are added;
// mode 0: the target is an EHEAD* receiving separate curves.  Returns the
// number of pieces, 0 for a degenerate arc, negative when a curve could not
// be made.
int xform_arc_into(void* target, int type, DPT sp, DPT ep, DPT cp, int mode, const XFORM* x);
int circle_to_pline_xform(PNODE* p, DPT centre, double r, const XFORM* x);
// While a DistortedArcFit is open on a thread, an arc or circle copied
// through a transform that distorts it (xform_arc_into, and the exploding
// and transforming copies with distorted set) becomes as many three-point
// curves as keep every point of them within tol (drawing units) of the
// true ellipse arc, and never fewer than without it (at most 40 degrees of
// the member's circle each); a circle then becomes such curves too instead
// of four cubic quarters.  The roads that make cut paths open one: the
// machine follows the curves only to its own resolution, and the copy must
// not spend it.  Nested ones stand aside for the innermost.
class DistortedArcFit {
public:
    explicit DistortedArcFit(double tol);
    ~DistortedArcFit();
    DistortedArcFit(const DistortedArcFit&) = delete;
    DistortedArcFit& operator=(const DistortedArcFit&) = delete;

private:
    double outer_;
};
// The tolerance of the copies that make cut paths.
constexpr double kCutArcFit = 0.0002;
int make_unit_circle_pline(PNODE* p);

// ---------------------------------------------------------------------------
// Extents accumulator.
void ext_reset();
void ext_add_xy(double x, double y);
void ext_add_pt(DPT p);
void ext_add_pts(int n, const DPT* pts);
void ext_add_seg_xy(double x1, double y1, double x2, double y2);
void ext_add_seg(DPT p, DPT q);
void ext_add_circle_xy(double cx, double cy, double r);
void ext_add_circle(DPT c, double r);
int ext_add_arc_xy(int type, DPT sp, DPT ep, DPT cp);
int ext_add_arc(const ENODE* arc);
void ext_add_fbox(const float* box);
// Widens the accumulator by the box of an entity (curves in 12 steps).
void ext_add_enode(const ENODE* e);
// Widens the accumulator by a box.
void ext_add_box(const EBOX& box);
int ext_of_selected(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y);
int ext_of_ehead(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y, int reset);
void ext_default_box(double* min_x, double* min_y, double* max_x, double* max_y);
// The accumulator as a float box {min x, min y, max x, max y}.
void ext_to_fbox(float* out);

// Measuring: what the renderer does without a device context.  These
// refresh the stored boxes of polylines, instances and dimensions from their
// geometry; the renderer shares them for its measuring mode.
//
// Measures one entity: a polyline, instance or dimension gets its box (the
// accumulator then holds that box; a polyline also its closed bit); other
// types change nothing.  Returns 1 when a box was refreshed, 0 otherwise.
int measure_entity(ENODE* e);
// Every entity of a list.
void measure_ehead(EHEAD* list);
// The box of a dimension from its parts (default box when it has none).
void dim_update_box(DIMENSION* d);
// Widens the accumulator by an entity (polyline segment walk included) as
// mapped through x; arcs and circles by their exact extreme points, curves
// by their flattened points.
void ext_add_enode_xform(const ENODE* e, const XFORM* x);
// An arc mapped through x (exact, also for distorting transforms).
void ext_add_arc_xform(int type, DPT sp, DPT ep, DPT cp, const XFORM* x);

// ---------------------------------------------------------------------------
// Flattening and curve points.
double flatten_unit();
int bezier3_steps(DPT sp, DPT ep, DPT cp);
int bezier4_steps(DPT sp, DPT ep, DPT cp, DPT cp2);
// The three-point curve in n steps (made even, clamped to 4..98) by halving
// from both ends; returns the number of points written (d + 1).
int eval_bezier3(int n, DPT sp, DPT ep, DPT cp, DPT* out);
int bezier3_points(DPT sp, DPT ep, DPT cp, DPT* out);
int bezier3_points_min20(DPT sp, DPT ep, DPT cp, DPT* out, uint32_t flags);
int bezier4_eval(int n, DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out);
int bezier4_points(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out);
int bezier4_points_min20(DPT sp, DPT ep, DPT cp, DPT cp2, DPT* out, uint32_t flags);
int draw_points(int n, const DPT* pts, Dc* dc);
int draw_bezier4(DPT sp, DPT ep, DPT cp, DPT cp2, Dc* dc);
void bezier3_to_bezier4(DPT sp, DPT ep, DPT cp, DPT* c1, DPT* c2);

// ---------------------------------------------------------------------------
// Directions, midpoints and polylines.
int end_tangent(const ENODE* e, int which, DPT* dir, DPT* pt);
int entity_mid_dir(const ENODE* e, DPT* pt, DPT* dir);
void set_ref_vector(DPT a, DPT b);
PNODE* pline_from_ehead(EHEAD* list);
// The segments of a polyline as separate lines and arcs (curves become
// chains of arcs), appended to out after it is emptied.  0 when done, 1
// when memory ran out.
int pnode2ehead_a(EHEAD* out, const PNODE* p);

// The lines and arcs pnode2ehead_a makes of p, handed to piece(type, sp,
// ep, cp, ctx) in order (a line's cp is zero): without making entities
// when the open CurveReuse keeps them for p, else through pnode2ehead_a.
// 0 when done, 1 when memory ran out (nothing handed over then).
int pnode_pieces_a(const PNODE* p, void (*piece)(int type, DPT sp, DPT ep, DPT cp, void* ctx), void* ctx);

// While a CurveReuse is open, the lines and arcs pnode2ehead_a makes of a
// polyline registered with it are worked out the first time and made again
// from that record at every later call: a generator that offsets the same
// drawn outlines level after level converts their curves once.  The
// elements made are the same either way.  A registered polyline must stay
// unchanged and alive while the CurveReuse is open; nested ones stand aside
// for the innermost.  User-interface thread only.
class CurveReuse {
public:
    CurveReuse();
    ~CurveReuse();
    CurveReuse(const CurveReuse&) = delete;
    CurveReuse& operator=(const CurveReuse&) = delete;
    // Registers p when it holds curves (lines and arcs convert as cheaply
    // as they copy).
    void add(const PNODE* p);
    // While on, every polyline of more than one segment holding curves that
    // pnode2ehead_a converts is registered by that conversion, with its
    // first segment and count: a later call finds the record only while
    // they are the same (a polyline turned round in place has another
    // first segment).  For polylines that stay alive while it is open, such
    // as the outlines an island tree is built from.
    void adopt(bool on);
    struct Record;

private:
    Record* record_;
    CurveReuse* outer_;
};

// ---------------------------------------------------------------------------
// Editable tests: an entity is editable when its layer is shown and its
// name does not begin with "*SYS".
int count_editable(const EHEAD* list);
int has_editable(const EHEAD* list);
int has_editable_pline(const EHEAD* list);
int has_editable_insert(const EHEAD* list);
int has_editable_closed(const EHEAD* list);
int has_unlocked(const EHEAD* list);
int has_selected(const EHEAD* list);

// ---------------------------------------------------------------------------
// Other entity services.
void copy_attribs(ENODE* dst, const ENODE* src);
void copy_flags(ENODE* dst, const ENODE* src);
void copy_attribs_flags(ENODE* dst, const ENODE* src);
int draw_clear_state_ehead(EHEAD* list, uint32_t mode, Dc* dc);
// A four-point curve that is a Bezier quarter-type arc: the arc type (2 or
// 3) and, when out is given, the arc in out; 0 otherwise.
int bezier4_is_arc(const ENODE* seg, SNODE* out);
// A polyline of ten cubic pieces forming a circle: 1 with centre and radius.
int pline_circle10(const PNODE* p, DPT* centre, double* r);
// Turns imported Bezier circles into circles and Bezier quarter arcs into
// arcs; returns the number of polylines and segments changed.  A polyline
// that becomes a circle is replaced in the list by a new circle record with
// its id, serial, attributes, flags and fill.
int plines_arcs_from_beziers(EHEAD* list, int circles, int arcs);
void draw_mark_xy(double x, double y, Dc* dc);
void draw_mark_pt(DPT p, Dc* dc);
void draw_mark_if(double x, double y, Dc* dc);
