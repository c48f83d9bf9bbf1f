// Entity records and lists of the drawing model.
//
// Every shape of the drawing is an ENODE record in a doubly linked list
// headed by an EHEAD.  The per-type records below extend the common head;
// all of them are trivially copyable so that the raw copies by size
// (entity_size_table) stay valid.  Records are allocated with zalloc and
// freed with zfree by the list functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct DPT {
    double x;
    double y;
};

// Entity type codes.
enum : uint8_t {
    ET_LINE = 1,
    ET_ARC_CW = 2,
    ET_ARC_CCW = 3,
    ET_CIRCLE = 4,
    ET_POINT = 5,
    ET_BEZIER3 = 6,
    ET_BEZIER4 = 7,
    ET_PLINE = 9,
    ET_INSERT = 10,
    ET_DIMENSION = 11,
    ET_BLOCK = 16,
};
constexpr int ET_MAX_CODE = 21;

// Flag word bits.
enum : uint32_t {
    EF_SEL_MASK = 0x3,        // selection state (1 selected, 2 taken by a grip edit)
    EF_SELECTED = 0x1,
    EF_GRIP_TAKEN = 0x2,
    EF_PICK = 0x4,            // pick pending
    EF_PICK2 = 0x8,           // second pick mark
    EF_PARKED = 0x10,         // parked selection; joined mark of the join commands
    EF_TRIED = 0x20,          // already-tried mark of the join commands
    EF_NODE_KIND_MASK = 0xC0, // bezier segment end-node kind / island-tree role
    EF_NODE_KIND_SHIFT = 6,
    EF_CLOSED = 0x100,        // polyline closed; instance distorted; dimension made
    EF_DISTORTED = 0x100,
    EF_HAS_ARCS = 0x200,      // instance: its definition contains arcs or circles
    EF_UNDO_MARK = 0x400,
    EF_UNDO_MARK2 = 0x800,
    EF_WINDING_MASK = 0xC000, // island tree winding: 2 clockwise, 3 counter-clockwise
    EF_WINDING_SHIFT = 14,
    EF_DIM_KIND_MASK = 0xFF0000,
    EF_DIM_KIND_SHIFT = 16,
};

struct ENODE;

struct EHEAD {
    int no;
    ENODE* first;
    ENODE* last;
};

// The common head of every entity record.
struct ENODE {
    ENODE* prev;
    ENODE* next;
    int serial;
    int id;
    uint8_t type;
    uint8_t layer;
    uint8_t color;
    uint8_t ltype;
    float width;
    uint32_t flags;
};

// Types 1 (line), 2/3 (arcs), 5 (point), 6 (three-point curve) and
// 7 (four-point curve).  A point uses sp only, a line sp and ep, arcs and
// the three-point curve also cp, the four-point curve all four.
struct SNODE : ENODE {
    DPT sp;
    DPT ep;
    DPT cp;
    DPT cp2;
};

// Type 4, circle.
struct CNODE : ENODE {
    DPT cp;
    double rad;
    int16_t fill;
};

// Type 9, polyline.  sp is always the start of the first segment and ep the
// end of the last (ep == sp when empty).
struct PNODE : ENODE {
    DPT sp;
    DPT ep;
    EHEAD segs;
    float box[4];
    int16_t fill;
};

struct BLOCK;

// Type 10, instance of a shared definition.  block is a handle: null for
// none, the value BLOCK_HANDLE_DEFAULT for the default definition, else a
// BLOCK record of block_list.
struct INSERT : ENODE {
    double x;
    double y;
    BLOCK* block;
    uint32_t group;
    uint16_t code;
    float xscale;
    float yscale;
    float slant;
    float angle;
    float box[4];
    int16_t fill;
};

// Type 11, dimension.
struct DIMENSION : ENODE {
    DPT pts[4];
    char* text;
    EHEAD parts;
    float box[4];
};

// Type 16, shared glyph or group definition, kept in block_list.  It shares
// the entity head so the list functions work on block_list; serial, id and
// width are unused.  The reference count is 32 bits wide so that a glyph used
// more than 65535 times is never freed while in use.
struct BLOCK : ENODE {
    EHEAD members;
    uint16_t code;
    char font[10];
    uint32_t refs;
};

static_assert(std::is_trivially_copyable_v<SNODE>);
static_assert(std::is_trivially_copyable_v<CNODE>);
static_assert(std::is_trivially_copyable_v<PNODE>);
static_assert(std::is_trivially_copyable_v<INSERT>);
static_assert(std::is_trivially_copyable_v<DIMENSION>);
static_assert(std::is_trivially_copyable_v<BLOCK>);

// Flag bits of a character: the alignment of its line (0 left, 1 centred,
// 2 right, 3 fitted between two points), kept in the drawing file.
constexpr uint32_t CHAR_ALIGN_MASK = 0xC000;
constexpr int CHAR_ALIGN_SHIFT = 14;

constexpr uint32_t BLOCK_FLAG_GROUP = 0x200;  // group or default definition
constexpr uint16_t BLOCK_CODE_DEFAULT = 0xFFFF;

inline BLOCK* block_handle_default() { return reinterpret_cast<BLOCK*>(uintptr_t{1}); }

// Typed views of an entity.  The caller knows the type.
inline SNODE* as_seg(ENODE* e) { return static_cast<SNODE*>(e); }
inline const SNODE* as_seg(const ENODE* e) { return static_cast<const SNODE*>(e); }
inline CNODE* as_circle(ENODE* e) { return static_cast<CNODE*>(e); }
inline const CNODE* as_circle(const ENODE* e) { return static_cast<const CNODE*>(e); }
inline PNODE* as_pline(ENODE* e) { return static_cast<PNODE*>(e); }
inline const PNODE* as_pline(const ENODE* e) { return static_cast<const PNODE*>(e); }
inline INSERT* as_insert(ENODE* e) { return static_cast<INSERT*>(e); }
inline const INSERT* as_insert(const ENODE* e) { return static_cast<const INSERT*>(e); }
inline DIMENSION* as_dim(ENODE* e) { return static_cast<DIMENSION*>(e); }
inline const DIMENSION* as_dim(const ENODE* e) { return static_cast<const DIMENSION*>(e); }
inline BLOCK* as_block(ENODE* e) { return static_cast<BLOCK*>(e); }
inline const BLOCK* as_block(const ENODE* e) { return static_cast<const BLOCK*>(e); }

// 2-D affine transform: (x, y) -> (a x + c y + e, b x + d y + f).
struct XFORM {
    double a, b, c, d, e, f;
};

// Singly linked list of records whose first field is their next pointer.
struct SLNODE {
    SLNODE* next;
};
struct SLIST {
    int count;
    SLNODE* head;
    SLNODE* tail;
};

// ---------------------------------------------------------------------------
// Globals of the drawing model.
extern EHEAD draw_list;
extern EHEAD block_list;
extern int cur_layer;
extern int cur_color;
extern int cur_ltype;
extern int16_t cur_fill;
extern uint32_t group_serial;
extern const int entity_size_table[ET_MAX_CODE + 1];

// ---------------------------------------------------------------------------
// List operations.
ENODE* ent_link(ENODE* a, ENODE* b);
EHEAD* ehead_init(EHEAD* h);
int ehead_append(EHEAD* h, ENODE* n);
int ehead_prepend(EHEAD* h, ENODE* n);
int ehead_insert_before(EHEAD* h, ENODE* before, ENODE* n);
EHEAD* ehead_splice(EHEAD* dst, EHEAD* src);
int ehead_unlink(EHEAD* h, ENODE* n);
void ehead_delete(EHEAD* h, ENODE* n);
int ehead_free(EHEAD* h);
int ehead_free_list(EHEAD* h);
int ehead_close_ring(EHEAD* h);
void ehead_open_ring(EHEAD* h);
int block_list_free(EHEAD* h);

// Frees one entity with its parts (segments, definition reference,
// dimension parts and text).  The entity must not be in a list.
void free_enode(ENODE* e);

// Called with every entity record just before the list functions free it,
// so services that keep pointers to entities (the selection lists) can drop
// them.  Null (the default) calls nothing.
using EnodeFreeHook = void (*)(ENODE* e);
void set_enode_free_hook(EnodeFreeHook fn);

// Polyline operations.
void pline_init(PNODE* p);
int pline_add_seg(PNODE* p, ENODE* s);
int pline_prepend_seg(PNODE* p, ENODE* s);
int pline_insert_seg(PNODE* p, ENODE* before, ENODE* s);
int pline_remove_seg(PNODE* p, ENODE* s);
int pline_delete_seg(PNODE* p, ENODE* s);
int pline_free_segs(PNODE* p);
int pline_join(PNODE* a, PNODE* b);
ENODE* pline_nth_seg(PNODE* p, int n);
ENODE* pline_prev_seg(PNODE* p, ENODE* s);
void seg_start_pt(const PNODE* p, const ENODE* s, DPT* out);
int pline_has_curves(const PNODE* p);
int pline_is_ring(const PNODE* p);
int pline_close_ring(PNODE* p);
void pline_open_ring(PNODE* p);
int pline_set_ring(PNODE* p, int on);
int pline_update_closed(PNODE* p);

// Raw copies.
void ent_copy_raw(ENODE* dst, const ENODE* src);
int ent_assign(ENODE* dst, const ENODE* src);
void block_assign(BLOCK* dst, const BLOCK* src);

// Constructors.  Each appends to the given list (null: unlinked).
SNODE* new_point(EHEAD* h, DPT p);
SNODE* new_line(EHEAD* h, DPT sp, DPT ep);
SNODE* new_arc(EHEAD* h, int type, DPT sp, DPT ep, DPT cp);
CNODE* new_circle(EHEAD* h, DPT cp, double rad);
SNODE* new_bezier3(EHEAD* h, DPT sp, DPT ep, DPT cp);
SNODE* new_bezier4(EHEAD* h, DPT sp, DPT ep, DPT cp, DPT cp2);
PNODE* new_pline(EHEAD* h, DPT sp, DPT ep);
PNODE* new_pline_at(EHEAD* h, DPT p);
PNODE* new_rect(EHEAD* h, DPT c1, DPT c2);
INSERT* alloc_insert();
INSERT* new_insert(EHEAD* h, double x, double y, double xscale, double yscale, double slant, double angle);
BLOCK* new_block(EHEAD* h);
// A new anonymous definition (flag 0x200, one reference) in block_list
// whose members are the nodes of list; list must not be used afterwards.
// Null when list is missing or memory runs out.
BLOCK* new_block_from_list(EHEAD* list);

SNODE* new_point_xy(EHEAD* h, double x, double y);
SNODE* new_line_xy(EHEAD* h, double x1, double y1, double x2, double y2);
SNODE* new_arc_xy(EHEAD* h, int type, double sx, double sy, double ex, double ey, double cx, double cy);
CNODE* new_circle_xy(EHEAD* h, double cx, double cy, double rad);
SNODE* new_bezier3_xy(EHEAD* h, double sx, double sy, double ex, double ey, double cx, double cy);
SNODE* new_bezier4_xy(EHEAD* h, double sx, double sy, double ex, double ey, double c1x, double c1y, double c2x,
                      double c2y);
PNODE* new_pline_xy(EHEAD* h, double sx, double sy, double ex, double ey);
PNODE* new_rect_xy(EHEAD* h, double x1, double y1, double x2, double y2);

// Segments appended to a polyline from its current end.
SNODE* CREAT_SET_PLINE(PNODE* p, DPT end);
SNODE* CREAT_SET_PARC(PNODE* p, int type, DPT end, DPT centre);
SNODE* CREAT_SET_PBEZ3(PNODE* p, DPT end, DPT control);
SNODE* CREAT_SET_PBEZ4(PNODE* p, DPT end, DPT c1, DPT c2);
SNODE* CREAT_SET_PLINE_XY(PNODE* p, double x, double y);
SNODE* CREAT_SET_PARC_XY(PNODE* p, int type, double ex, double ey, double cx, double cy);
SNODE* CREAT_SET_PBEZ3_XY(PNODE* p, double ex, double ey, double cx, double cy);
SNODE* CREAT_SET_PBEZ4_XY(PNODE* p, double ex, double ey, double c1x, double c1y, double c2x, double c2y);

// Definition list.
int init_block_list();
BLOCK* resolve_block(BLOCK* h);
BLOCK* default_block();
BLOCK* ref_default_block();
BLOCK* block_at_index(int i);
int block_index(BLOCK* b);
BLOCK* find_glyph_block(const char* font, unsigned code);
INSERT* find_insert_of_block(EHEAD* h, BLOCK* b);
void get_block_shapes(BLOCK* h, EHEAD* out);
void addref_block(BLOCK* b);
BLOCK* resolve_addref_block(BLOCK* h);
int release_block(BLOCK* h);

// XFORM operations.
void xform_identity(XFORM* m);
void xform_copy(XFORM* dst, const XFORM* src);
void xform_translate(double dx, double dy, XFORM* m);
void xform_rotate(double angle, XFORM* m);
void xform_rotate_about(double x, double y, double angle, XFORM* m);
void xform_mirror_x(XFORM* m);
void xform_mirror_y(XFORM* m);
void xform_mirror_line(double a, double b, double c, XFORM* m);
void xform_concat(XFORM* m, const XFORM* n);
void xform_scale(double s, XFORM* m);
void xform_apply_pt(DPT p, const XFORM* m, DPT* out);
void xform_apply(double x, double y, const XFORM* m, DPT* out);

// SLIST operations.
void slist_init(SLIST* l);
int slist_append(SLIST* l, SLNODE* n);
SLNODE* slist_find_prev(SLIST* l, SLNODE* n);
int slist_remove(SLIST* l, SLNODE* n);
int slist_delete(SLIST* l, SLNODE* n);
int slist_free(SLIST* l);

// Utilities.
void* zalloc(long n);
// A block for a record the caller copies whole into it straight away: as
// zalloc gives, its bytes left as they are instead of zero-filled (a copy
// would overwrite every one).  Freed by zfree.
void* alloc_unfilled(long n);
void zfree(void* p);
void order_pair(double a, double b, double* lo, double* hi);
long round_half_away(double x);
// x with n decimals (trailing zeros cut, one kept) into buf of size bytes;
// a value too long for buf is written in exponent form, and "" when even
// that does not fit.
char* format_real(char* buf, size_t size, int n, double x);
int peek_upper(const char* s);
void mem_swap(void* a, void* b, int n);

// Typed allocation helper: a zero-filled record of type T.
template <class T>
T* zalloc_rec() {
    static_assert(std::is_trivially_copyable_v<T>);
    return static_cast<T*>(zalloc(static_cast<long>(sizeof(T))));
}

// Empties the drawing model's globals (draw_list, block_list, current
// attributes) without the undo and selection services; tests use it.
void entity_reset_globals();
