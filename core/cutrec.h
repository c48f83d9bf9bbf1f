// Cut-path records: the toolpath of the document is one ordered list of
// cut records, cut_list.  Motions carry their from point; the machine's
// modal values (tool, spindle, feeds, Z levels, program origin) are written
// into the list only when they change, just before the next motion.
//
// The records are plain data; their list is a head of its own type (same
// shape as the entity list head) so that cut records and entities are never
// mixed up.  The view draws and measures them, the posts read them; the
// builders that write them are in toolpath/cutpath.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/entity.h"

// Kinds of cut record (bits 0-7 of the type word).
enum CUT_TYPE : uint32_t {
    CT_RAPID = 0,         // rapid move in XY: from, to
    CT_LINE = 1,          // cutting line: from, to
    CT_ARC_CW = 2,        // cutting arc: from, to, centre
    CT_ARC_CCW = 3,
    CT_CIRCLE = 4,        // full circle on the path: from, centre, radius, drawn radius
    CT_DRILL = 5,         // drill point: from, to, z
    CT_BEZIER3 = 6,       // from, end, control
    CT_BEZIER4 = 7,       // from, end, control 1, control 2
    CT_CIRCLE_CW = 12,
    CT_CIRCLE_CCW = 13,
    CT_RAPID_Z = 20,      // z
    CT_FEED_Z = 21,       // z (plunge)
    CT_LINE3D = 31,       // from xyz, to xyz
    CT_ORIGIN = 92,       // program origin x, y, z
    CT_MOTION_LIMIT = 98, // types below are motions (92 excepted)
    CT_TOOL = 111,        // int tool number
    CT_SPINDLE = 112,
    CT_FEED = 113,
    CT_PLUNGE_FEED = 114,
    CT_TOOL_DIA = 116,
    CT_COMP_DIA = 117,
    CT_Z_RAPID = 120,
    CT_Z_CUT = 121,
    CT_Z_RAPID_PLUNGE = 122,
    CT_Z_REFERENCE = 123,
};

// Bits of the type word beyond the kind.
enum : uint32_t {
    CUT_KIND_MASK = 0xFF,
    CUT_RANGE_MEMBER_MASK = 0x300,  // member mark of a marked range
    CUT_PICK_MASK = 0xC00,          // pick marks of the cut-path pick
    CUT_DRILL_KIND = 0x8000,        // drill kind of a type-5 record
    CUT_MODE_MASK = 0x300000,       // cut mode / compensation side of a motion
    CUT_MODE_SHIFT = 20,
    CUT_RANGE_START = 0x400000,
    CUT_RANGE_END = 0x800000,
};

struct DPT3 {
    double x, y, z;
};

// Payloads by kind.
struct CutSeg {  // 0, 1, 2, 3, 6, 7: c1 is the centre of an arc or the control point of a curve
    DPT from, to, c1, c2;
};
struct CutCircle {  // 4, 12, 13
    DPT from, centre;
    double radius, drawn_radius;
};
struct CutDrill {  // 5
    DPT from, to;
    double z;
};
struct CutLine3d {  // 31
    DPT3 from, to;
};

union CUTDATA {
    CutSeg seg;
    CutCircle circle;
    CutDrill drill;
    CutLine3d line3d;
    DPT3 origin;    // 92
    double value;   // 20, 21 and the real modal records
    int ivalue;     // 111
};

struct CUTNODE {
    CUTNODE* prev;
    CUTNODE* next;
    uint32_t type;  // CUT_TYPE in bits 0-7 plus the marks above
    void* attach;   // owned auxiliary record (zalloc'ed), freed with the node
    CUTDATA d;

    uint32_t kind() const { return type & CUT_KIND_MASK; }
};
static_assert(std::is_trivially_copyable_v<CUTNODE>);

// The auxiliary record a motion of kind 3 or less may carry (zalloc'ed, in
// CUTNODE::attach): a corner piece followed by an offset segment.  When the
// record also has cut mode bits, the drawing shows this in place of the
// record's own geometry.  Zero-filled it holds no corner and a segment of
// kind 0, which is shown as a rapid line from seg_from to seg_to.
struct CutAttachment {
    int seg_kind;     // 0 none (a rapid line), 1 line, 2 arc clockwise, 3 arc counter-clockwise
    DPT seg_from;     // start of the segment; the corner piece ends here
    DPT seg_to;       // end of the segment
    DPT seg_centre;   // centre of an arc segment
    int corner_kind;  // 1 line, 2 arc clockwise, 3 arc counter-clockwise,
                      // 12 two lines through corner[0], 13 three lines through
                      // corner[0] and corner[1]; any other value: no corner
    DPT corner_from;  // start of the corner piece
    DPT corner[2];    // corner points; corner[0] is the centre of an arc corner
};
static_assert(std::is_trivially_copyable_v<CutAttachment>);

struct CUTHEAD {
    int no;
    CUTNODE* first;
    CUTNODE* last;
};

// --- list operations -------------------------------------------------------
CUTHEAD* cut_head_init(CUTHEAD* h);
// A zero-filled record of the given kind (the cut mode bits are not set);
// null when memory runs out.
CUTNODE* new_cut_node(uint32_t type);
int cut_append(CUTHEAD* h, CUTNODE* n);
int cut_unlink(CUTHEAD* h, CUTNODE* n);
// Unlinks and frees one record with its attachment.
void cut_delete(CUTHEAD* h, CUTNODE* n);
void free_cut_node(CUTNODE* n);

// The document's cut path.
extern CUTHEAD cut_list;
// 1 when one of the records of cut_list is a motion, Z or drill record.
int has_cut_moves();
// Frees every record of the list and empties the head; 0, or 1 for null.
int free_cut_list(CUTHEAD* h);
