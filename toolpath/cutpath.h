// Building the cut path: the builder state (tool position, pending modal
// values, the machine's settings) and the calls that append motions and
// modal records to cut_list (core/cutrec.h).
#pragma once

#include <cstdint>

#include "core/cutrec.h"

class Dc;

// --- builder state -------------------------------------------------------
extern DPT3 cut_pos;          // current tool position
extern int cut_at_origin;     // 1 while the tool still stands at the program origin after a reset
extern int cut_mode_bits;     // 2-bit cut mode stamped into new motions
extern uint32_t cut_pending;  // modal records still to be written (CUT_PEND_* below)
extern int cur_tool;          // current tool number, 1-based, into list 0 of tool_table
extern double cfg_tool_dia;
extern double cfg_tool_dia_comp;
extern int cfg_finish_tool_no;
extern int cut_spindle;
extern double cut_feed;
extern double cut_plunge_feed;
extern double z_rapid;
extern double z_cut_depth;
extern double z_rapid_plunge;
extern double z_work_plane;
extern DPT3 prog_origin;
extern double cut_z;
extern int cut_comp_dir;
extern int cfg_comp_dir;

enum : uint32_t {
    CUT_PEND_ORIGIN = 1u << 0,
    CUT_PEND_SPINDLE = 1u << 1,
    CUT_PEND_FEED = 1u << 2,
    CUT_PEND_PLUNGE = 1u << 3,
    CUT_PEND_Z_RAPID = 1u << 4,
    CUT_PEND_Z_CUT = 1u << 5,
    CUT_PEND_Z_RAPID_PLUNGE = 1u << 6,
    CUT_PEND_Z_REFERENCE = 1u << 7,
    CUT_PEND_TOOL_DIA = 1u << 8,
    CUT_PEND_COMP_DIA = 1u << 9,
    CUT_PEND_TOOL_SHIFT = 17,
    CUT_PEND_TOOL_MASK = 0xFFu << 17,  // non-zero: a tool record is pending
};

// --- modal records ---------------------------------------------------------
// Overwrites the payload of the first origin record (returns 1) or appends
// one (returns 2; 0 when memory runs out).
int set_cut_origin(const DPT3& xyz);
// Append a modal record with an int (111) or a double value; return 1
// (0 when memory runs out).
int add_modal_int(uint32_t type, int value);
int add_modal_real(uint32_t type, double value);
// Marks one modal record as pending (111 and 112-114, 120-123).
void mark_modal_pending(uint32_t type);
// A new tool: tool record, spindle and both feeds pending.
void mark_tool_change();
// Brings the run of modal records at the end of cut_list (after its last
// motion or origin record) up to date: a pending value of a record in the
// run is written into it in place (and no longer pending); a pending tool
// change removes the run's tool, spindle and feed records and writes them
// anew (its Z records become pending).
void settle_trailing_modals();
// Writes the pending modal records.
void flush_cut_modal();
// Starts a new cut program: everything pending, flushed, the tool back at
// the program origin.
void reset_cut_state();
int start_cut_program();

// 0 when either is null, 1 when the same record, -1 when b lies before a,
// else 1.
int cut_node_order(const CUTNODE* a, const CUTNODE* b);
int is_drill_node(const CUTNODE* n);

// --- drawing of new records ------------------------------------------------
// The builders draw each record they append when given a device context, and
// a restored checkpoint erases the records it removes.  The cut-path drawing
// installs both; until then nothing is drawn.
struct CutDrawHooks {
    // Draws one new record in the pen of its kind.
    void (*draw_new)(CUTNODE* n, Dc* dc) = nullptr;
    // Erases count records starting at first (they are still linked).
    void (*erase)(CUTNODE* first, int count, Dc* dc) = nullptr;
};
CutDrawHooks& cut_draw_hooks();

// --- builders ---------------------------------------------------------------
// Each appends one record from cut_pos and moves cut_pos; 1 when a record
// was appended, 0 when the move was dropped (positions equal within 1e-6).
// With a device context the new record is drawn at once.
int add_rapid_xy(double x, double y, Dc* dc);
int add_cut_line(double x, double y, Dc* dc);
int add_feed_z(double z);
// Dropped when z equals cut_pos z.  Right after a reset it is also dropped
// while the program origin's z is at or above z; a rapid Z above the
// origin's height is recorded (the first XY rapid then runs at that height)
// and leaves the tool standing at the origin.
int add_rapid_z(double z);
// Brings the tool to p at cut_z: a lift to z_rapid, a rapid and a plunge, or
// only the plunge when the tool already stands above p.
void approach_point(DPT p, Dc* dc);
// Approach p0, then a line to p1; nothing when p0 and p1 coincide.  0.
int add_cut_segment(DPT p0, DPT p1, Dc* dc);
// Approach sp, then an arc of kind dir (2 clockwise, 3 counter-clockwise)
// to ep about cp.  0.
int add_cut_arc(int dir, DPT sp, DPT ep, DPT cp, Dc* dc);
// A full circle: type 2 or 12 clockwise, 3 or 13 counter-clockwise, 4 on the
// path, anything else 13.  side 1 or 2 is the compensation side (bits 20-21)
// and w the width by which the drawn radius differs.  cut_pos stays.  0.
int add_cut_circle(int type, int side, DPT centre, double radius, double w, Dc* dc);
inline int add_cut_circle(int type, DPT centre, double radius, Dc* dc) {
    return add_cut_circle(type, 0, centre, radius, 0.0, dc);
}
// A drill point: to (x, y), then down to z; cut_pos z stays.
int add_drill_point(double x, double y, double z, Dc* dc);
// Approach p0, then a quadratic (control c) or cubic (c1, c2) curve.  0.
int add_cut_bezier3(DPT p0, DPT end, DPT control, Dc* dc);
int add_cut_bezier4(DPT p0, DPT end, DPT c1, DPT c2, Dc* dc);
// A 3-D line from cut_pos to xyz.
int add_line3d(const DPT3& xyz, Dc* dc);

// Forwarding forms with separate coordinates.
inline int add_rapid_xy(DPT p, Dc* dc) { return add_rapid_xy(p.x, p.y, dc); }
inline int add_cut_line(DPT p, Dc* dc) { return add_cut_line(p.x, p.y, dc); }
inline int add_line3d(double x, double y, double z, Dc* dc) { return add_line3d(DPT3{x, y, z}, dc); }

// Record constructors for the path editing: a record with the given points
// (motions carry cut_mode_bits), appended when a list is given; cut_pos is
// not touched.  Null when memory runs out.
CUTNODE* make_cut_line(CUTHEAD* list, DPT from, DPT to);
CUTNODE* make_cut_arc(CUTHEAD* list, int dir, DPT from, DPT to, DPT centre);
CUTNODE* make_modal_real(CUTHEAD* list, uint32_t type, double value);

// --- checkpoint ----------------------------------------------------------------
// mode 1 saves the end of cut_list and the builder state; any other mode
// restores them: the records added since are erased (with a device context)
// and freed, and the modal records that ended the list at the save come back
// with the values they had.  One save slot; a restore empties it.  1.
int checkpoint_cut_list(int mode, Dc* dc);
// Keeps the saved checkpoint aside while it lives, for a step that takes
// and restores a checkpoint of its own inside a run holding one; the
// run's checkpoint is back when it goes.
class CutCheckpointNest {
public:
    CutCheckpointNest();
    ~CutCheckpointNest();
    CutCheckpointNest(const CutCheckpointNest&) = delete;
    CutCheckpointNest& operator=(const CutCheckpointNest&) = delete;

private:
    void* kept_;
};

// --- zigzag pocket nodes ------------------------------------------------------
// Plain nodes of the zigzag pocket (never in cut_list): one point, or two.
struct ZIGNODE {
    ZIGNODE* prev;
    ZIGNODE* next;
    DPT3 pt;
};
struct ZIGPAIR {
    ZIGPAIR* prev;
    ZIGPAIR* next;
    DPT3 a;
    DPT3 b;
};
template <class N>
struct ZIGHEAD {
    int no = 0;
    N* first = nullptr;
    N* last = nullptr;
};
// Zero-filled node appended to the list; null when memory runs out.
ZIGNODE* add_zig_node(ZIGHEAD<ZIGNODE>* h, const DPT3& pt);
ZIGPAIR* add_zig_pair(ZIGHEAD<ZIGPAIR>* h, const DPT3& a, const DPT3& b);
void free_zig_list(ZIGHEAD<ZIGNODE>* h);
void free_zig_list(ZIGHEAD<ZIGPAIR>* h);

// Unit normal of the direction from q to p: on the right for dir 2, on the
// left for dir 3.  1, or 0 when p and q coincide (out is then the normal of
// (1, 0)).
int segment_normal(int dir, DPT p, DPT q, DPT* out);

// One byte to or from a low-level file handle: ch or the byte 0-255, -1 on
// failure or at the end.
int fd_putc(int ch, int fd);
int fd_getc(int fd);
