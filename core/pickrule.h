// Which layers picks may take entities from.  Every way of choosing
// entities for a command follows the one rule (a click, a window, select
// all, last, previous and invert, the selection kept from idle picking,
// grips, the walks along a string of text or a chain of shapes, the whole
// string or group taken with Ctrl), so nothing of a locked, point-only or
// hidden layer reaches a command that did not ask for such entities.
#pragma once

struct ENODE;
struct EHEAD;
struct SELLIST;
class Dc;

// Locked and point-only layers count as shown to picks while the running
// command allows it (changing properties does); otherwise picks take only
// entities on layers that are on.  Declared for the view in view/pick.h too.
extern int pick_locked_ok;

// 1 when picks may take an entity of the layer: a layer that is shown and
// not the system layer, a locked or point-only one only while
// pick_locked_ok; else 0.
int layer_takes_picks(int layer);

// 1 when picks may take the entity: layer_takes_picks of its layer.
int entity_takes_picks(const ENODE* e);

// The selection lists follow the rule too: sel_filter_types and
// sel_filter_types_draw (core/selection.h) keep only entities picks may
// take, besides their type filter.
// Drops from l every entity picks may not take: it is unselected, drawn
// normally with dc and leaves the list.  Returns the number dropped.
int sel_drop_protected(SELLIST* l, Dc* dc);
// The selection at rest after a layer changed state: the entities of
// pick_list and the selected entities of list that picks may no longer take
// are unselected and dropped (drawn normally with dc).  Returns the number
// of entities unselected.
int drop_protected_selection(EHEAD* list, Dc* dc);
