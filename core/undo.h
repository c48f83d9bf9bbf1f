// Undo and redo of drawing commands.
//
// Every entity carries two stamps: serial, the number of the undo step that
// last wrote it, and id, its identity across steps (multiples of 10, handed
// out in ascending order, so draw_list stays sorted by id).  A step keeps
// only copies of the entities as they were before it (and the entities it
// deleted), in ascending id order.  Undo exchanges those copies with the live
// entities by id and moves what the step created into redo_list; redo merges
// redo_list back and records the exchange as a new step.
//
// The steps live in a ring of undo_depth + 1 slots: undo_newest indexes the
// newest step and undo_oldest an empty sentinel slot; the ring is empty when
// the two are equal.
//
// The recording convention of every command that changes the drawing:
//  - new entities: stamp_record (one entity) or stamp_ehead_record (a list);
//  - changed entities: undo_begin, undo_save_enode before each change (or
//    undo_save_selected), undo_next_serial;
//  - deleted entities: undo_begin, undo_delete_enode or
//    undo_delete_selected, undo_next_serial;
//  - replacement (explode, join): stamp the new entities, undo_record,
//    delete the old ones into the step, undo_step_set_flag.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

struct UNDO_STEP {
    int serial;   // undo_serial when the step was opened
    int flag;     // 1: the step deleted entities and created others in their place
    EHEAD saved;  // entities as they were before the step, ascending ids; owned
};

constexpr int UNDO_DEPTH_DEFAULT = 4;
constexpr int UNDO_DEPTH_MAX = 99;
constexpr int UNDO_SERIAL_START = 1;
constexpr int ENTITY_ID_START = 10;
constexpr int ENTITY_ID_STEP = 10;

extern int undo_serial;     // serial of the step being recorded
extern int next_entity_id;  // next id to hand out
extern int undo_depth;
extern UNDO_STEP* undo_ring;
extern int undo_newest;
extern int undo_oldest;
extern EHEAD* undo_cur;  // saved list of the open (newest) step; null with depth 0
extern EHEAD redo_list;
extern int undo_step_flag;  // flag of the step the last undo took off the ring

// ---------------------------------------------------------------------------
// Hooks into the view.  Entities are drawn through the renderer installed
// with set_entity_draw_fn (core/selection.h).  Until the view installs the
// hooks below, erasing uses a white background, fills count as hidden and
// invalidating does nothing.
struct UndoViewHooks {
    uint32_t (*erase_mode)() = nullptr;  // draw mode of the background colour
    int (*fill_display)() = nullptr;     // 1 when fills are shown
    void (*invalidate)() = nullptr;      // repaint the whole view later
};
void set_undo_view_hooks(const UndoViewHooks& hooks);

// ---------------------------------------------------------------------------
// Ring and lifetime.
void undo_init();
void undo_clear();
void undo_clear_keep_ids();
void undo_free();
int clamp_undo_depth(int n);
int set_undo_depth(int n);
int get_undo_depth();
int can_undo();
int can_redo();
EHEAD* undo_step_list(int i);
EHEAD* undo_cur_list();
EHEAD* redo_list_head();
// Calls fn with every list of stored entities: the saved list of each slot
// of the undo ring (empty slots included) and redo_list.  Code that rewrites
// an attribute of every entity (renumbering layers) reaches all copies this
// way, so that undo and redo bring back consistent entities.
void undo_for_each_list(void (*fn)(EHEAD* list, void* ctx), void* ctx);

// Recording.
void undo_begin();
void undo_next_serial();
void undo_record();
void stamp_new(ENODE* e);
void stamp_serial(ENODE* e);
void stamp_as_copy(ENODE* e, const ENODE* replaced);
int stamp_ehead(EHEAD* list);
int stamp_ehead_record(EHEAD* list);
void stamp_record(ENODE* e);
int stamp_draw(ENODE* e, uint32_t flags, Dc* dc);
int stamp_record_draw(ENODE* e, uint32_t flags, Dc* dc);
ENODE* undo_save_enode(ENODE* e);
ENODE* undo_save_enode_sorted(ENODE* e);
int undo_save_selected(EHEAD* list);
int undo_save_selected_step(EHEAD* list);
ENODE* undo_save_enode_step(ENODE* e);
int undo_delete_enode(EHEAD* list, ENODE* e);
int undo_delete_selected(EHEAD* list);
int undo_delete_selected_step(EHEAD* list);
void undo_step_set_flag();
int undo_keep_enode(ENODE* e);

// Ids.
int next_id_after(int id);
int get_entity_id(const ENODE* e);
void set_entity_id(ENODE* e, int id);
int get_serial(const ENODE* e);
void set_serial(ENODE* e, int serial);
int shift_entity_ids(EHEAD* list, int a, int n);
int renumber_ehead(EHEAD* list, int a);

// Undo and redo.  Drawing goes to dc (null: nothing drawn; nothing is drawn
// entity by entity while fills are shown, the view is invalidated instead).
// undo_last: 1 when a step was undone, 0 with depth 0, -1 (error box 2474)
// with an empty ring.  redo_last: 1 when redone, 0 with depth 0, -1 (error
// box 2475) with an empty redo_list.  A redo also takes out again the
// entities that the undone step had deleted, so undo followed by redo leaves
// the drawing as after the step.
int undo_last(Dc* dc);
int redo_last(Dc* dc);

// Merges S into D by id (both ascending); the displaced states go into R.
// With draw set, each displaced entity is erased and its replacement drawn.
void undo_merge(EHEAD* d, EHEAD* s, EHEAD* r, int draw, Dc* dc);
