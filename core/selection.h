// Selection lists.
//
// The selection state of an entity lives in its own flag word (bits 0-1 the
// state, bit 2 a pending pick, bit 3 a second pick mark).  Beside it two
// global pointer lists remember sets of entities without owning them:
// sel_set, the entities the current or last command works on, and
// pick_list, the entities in the order the operator picked them.
//
// A pointer list is a chain of blocks of 256 slots.  Removing a pointer only
// empties its slot so that the order of the others survives; the compaction
// functions squeeze the empty slots out later, keeping the order.
//
// The lists never check that a stored entity still lives.  Code that frees
// an entity which may be listed calls sel_purge_entity (or sel_purge_ehead
// for a whole list) first.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

constexpr int SEL_BLOCK_SLOTS = 256;

struct SELBLOCK {
    SELBLOCK* prev;
    SELBLOCK* next;
    int used;  // slots filled so far (high-water mark)
    int live;  // slots that hold a pointer
    int hole;  // lowest emptied slot, a hint (0 when none is known)
    ENODE* item[SEL_BLOCK_SLOTS];
};

// Same shape as an EHEAD, with blocks as its nodes; no counts blocks.
struct SELLIST {
    int no;
    SELBLOCK* first;
    SELBLOCK* last;
};

// Iteration cursor of sel_next; one cursor serves every list.
struct SEL_CURSOR {
    SELBLOCK* block;
    int slot;
    int index;  // block number
};

// Draw-mode words passed through to the renderer.
constexpr uint32_t DRAWF_STYLE_DOT = 0x02000000;
constexpr uint32_t DRAWF_DRAW = 0x08000000;
constexpr uint32_t DRAWF_MEASURE = 0x10000000;
constexpr uint32_t DRAWF_OWN_COLOR = 0x20000000;
constexpr uint32_t DRAWF_XOR = 0x40000000;
// Each entity in its own colour (erases the highlight).
constexpr uint32_t DRAW_MODE_NORMAL = DRAWF_DRAW | DRAWF_OWN_COLOR;  // 0x28000000

// Pick-mask bit: skip blank characters (instances of the default definition).
constexpr int PICK_SKIP_BLANK = 0x2000;
constexpr int PICK_MASK_DEFAULT = 895;  // types 1-7, 9 and 10

extern SELLIST sel_set;
extern SELLIST pick_list;
extern int pick_add;
extern int pick_type_mask;
extern int sel_dirty;
extern SEL_CURSOR sel_cursor;

// ---------------------------------------------------------------------------
// Hooks into the view.  Until the view installs them nothing is drawn, the
// highlight mode is the dotted look in colour 0 and Ctrl reads as released.

// The renderer's draw_entity (entity, draw mode, device context, force).
using EntityDrawFn = int (*)(ENODE* e, uint32_t mode, Dc* dc, int force);
void set_entity_draw_fn(EntityDrawFn fn);
// Draws one entity through the installed renderer; 0 when none is installed.
int sel_draw_entity(ENODE* e, uint32_t mode, Dc* dc);

// The highlight mode: the highlight colour with the dotted pen, drawn.
using HighlightModeFn = uint32_t (*)();
void set_highlight_mode_fn(HighlightModeFn fn);
uint32_t highlight_mode();

using KeyStateFn = int (*)();
void set_ctrl_state_fn(KeyStateFn fn);
// 1 while the Ctrl key is down.
int ctrl_held();

// Type bit of an entity type for pick masks: 0 for type 0, else 1 << (t - 1).
int entity_type_bit(int type);

// ---------------------------------------------------------------------------
// Pointer-list operations.
SELBLOCK* sel_add(SELLIST* l, ENODE* e);
SELBLOCK* sel_find(SELLIST* l, const ENODE* e, int* slot);
int sel_remove(SELLIST* l, const ENODE* e);
void sel_clear(SELLIST* l);
void sel_free(SELLIST* l);
int sel_count(const SELLIST* l);
int sel_not_empty(const SELLIST* l);
int sel_count_state(const SELLIST* l, int s);
ENODE* sel_next(SELLIST* l, const ENODE* prev);
ENODE* pick_list_next(const ENODE* prev);
void sel_free_all();

// Removes every occurrence of an entity from sel_set and pick_list.  Call it
// before freeing an entity that may be listed.  Returns the slots emptied.
int sel_purge_entity(const ENODE* e);
// The same for every entity of a list (e.g. before the list is freed).
int sel_purge_ehead(const EHEAD* h);

// State operations on the stored entities.
int sel_draw(SELLIST* l, uint32_t mode, Dc* dc);
int sel_unselect(SELLIST* l);
int sel_draw_unselect(SELLIST* l, uint32_t mode, Dc* dc);
int sel_draw_state(SELLIST* l, uint32_t mode, int s, Dc* dc);
int sel_unselect_state(SELLIST* l, int s);
int sel_put_state(SELLIST* l, int s);
int sel_filter_types(SELLIST* l, int s, int mask, Dc* dc);
int sel_filter_types_draw(SELLIST* l, int s, int mask, uint32_t mode, Dc* dc);
ENODE* sel_take_single(SELLIST* l, int s, int mask);

// sel_set operations.
int sel_set_count();
void sel_set_clear();
int sel_set_fill(EHEAD* list, int all);
int sel_set_one(ENODE* e);
int sel_set_fill_unselect(EHEAD* list, uint32_t mode, Dc* dc, int fill);
// flags is the transform's flag word (bit 0: the transform mirrors).
int sel_set_fill_xform(EHEAD* list, const XFORM* x, int flags, Dc* dc, int fill);
int mark_picks_from_sel_set(EHEAD* list);

// Operations on the entities of an entity list.
int select_enode(ENODE* e, uint32_t mode, Dc* dc);
int select_enode_hl(ENODE* e, Dc* dc);
int select_string(EHEAD* list, uint32_t group, int on, uint32_t mode, Dc* dc);
int apply_picks(EHEAD* list, uint32_t mode, Dc* dc);
int apply_picks_hl(EHEAD* list, Dc* dc);
int apply_picks_logged(EHEAD* list, uint32_t mode, Dc* dc);
int apply_picks_logged_hl(EHEAD* list, Dc* dc);
int draw_selected(EHEAD* list, uint32_t mode, Dc* dc);
int unselect_draw(EHEAD* list, uint32_t mode, Dc* dc);
int unselect_draw_dc(EHEAD* list, uint32_t mode, Dc* dc);
int unselect_all(EHEAD* list);
int clear_pick_marks(EHEAD* list);
int select_all_raw(EHEAD* list);
ENODE* clear_state_bits(ENODE* e);
int clear_state_bits_ehead(EHEAD* list);
int park_selection(EHEAD* list);
int restore_parked_selection(EHEAD* list);
int selection_to_picks(EHEAD* list);
int delete_selected(EHEAD* list);

// Compaction of pick_list (any list may be compacted the same way).
// One step: compacts one block, or does one merge, or clears sel_dirty.
// Returns 1 when something was done.
int sel_compact_step(SELLIST* l);
int pick_list_compact_step();
// Full compaction: every block compact, merged to the front, empty blocks
// at the end freed (the first block stays), sel_dirty cleared.
void sel_compact(SELLIST* l);
void pick_list_compact();

// Installs the hook through which every freed entity record leaves the
// pointer lists.
void install_selection();

// Shown, not a system layer and selected with a fill: 1 when the list holds
// such an entity.
int sel_has_selected_fill(SELLIST* l);

// Select all: marks every pickable entity of the list whose state would
// change (pick flag set, second mark cleared); returns the number marked.
// The picking layer installs its window filter.
using WindowSkipFn = int (*)(const ENODE* e);
void set_window_skip_fn(WindowSkipFn fn);
int mark_all_pickable(EHEAD* h);
