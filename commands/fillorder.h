// The paint order commands (34003-34009): the drawing is painted in the
// order of its list, a later entity over the earlier ones, so moving the
// selected entities within draw_list decides which filled shape covers
// which.  Every move keeps the entity ids ascending along the list (undo
// restores entities by id) and is one undo step when something moved.
// Nothing is ever put behind the work-area frame.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;
struct SELLIST;

// The work-area frame of list: its first polyline on the system layer with
// four segments and frame kind 1 (flag bits 16-23); null when none.
ENODE* find_sys_frame(EHEAD* list);

// Exchanges the places of two different entities of list: 1, else 0.
int swap_entities(EHEAD* list, ENODE* a, ENODE* b);
// Moves every node of run in front of node (to the end when node is null
// or list empty); run is left empty.
void insert_list_before(EHEAD* list, EHEAD* run, ENODE* node);

// The moves.  Each returns the number of entities saved for undo, 0 when
// nothing moved, -1 for a null list (order_to_back also without a frame).
// Pick order (pl) decides the order of the selection moved to the front or
// the back; selected entities missing from pl follow in list order.
int order_up_one(EHEAD* list);
int order_down_one(EHEAD* list);
int order_to_front(EHEAD* list, SELLIST* pl);
int order_to_back(EHEAD* list, SELLIST* pl);
int order_reverse(EHEAD* list);
// 34007: the selection just in front of ref (after it in the list); 34008:
// just behind it.  Behind the first entity of the list means the list's
// start.
int order_relative(int id, EHEAD* list, ENODE* ref);
// The move of command id (34003-34006, 34009); 0 for another id.
int apply_fill_order(int id, EHEAD* list, SELLIST* pl);

// The CMD_HANDLERs: 34003-34006 and 34009, 34007 and 34008.
int cmd_fill_order(int event, Dc* dc);
int cmd_fill_order_relative(int event, Dc* dc);
