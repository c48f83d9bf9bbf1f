// Selection by attribute: which colours, layers and line types the entities
// of a list use, and marking the entities whose value the operator ticked.
//
// Each works on a byte array with one flag per value: 256 colours (by the
// resolved colour: "by layer" is the layer's colour, the default colour its
// number), the layers of layer_table, or the line types of ltype_table (by
// the resolved line type).
//
// An entity is marked (EF_PICK set, EF_PICK2 cleared) when its type bit is
// in pick_type_mask, its layer is on (state 1: not off, locked or
// point-only) and not the system layer, window_skip does not exclude it, its
// value is ticked, and picks add while it is unselected or remove while it
// is selected.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/selection.h"

class Dc;

constexpr int SELBY_COLORS = 256;
constexpr uint8_t SELBY_EXCLUDED = 255;  // used_layers: a layer never offered

// Clears the 256 flags, then sets the resolved colour of every entity on a
// shown (state 1), non-system layer.  Returns the number of colours used.
int used_colors(const EHEAD* list, uint8_t* flags);
// Flags sized to count (the layer count): 255 for system layers and layers
// whose state is not 1, then 1 for the layer of every entity (below count)
// unless its flag is 255.  Returns the number of layers with flag 1.
int used_layers(const EHEAD* list, uint8_t* flags, int count);
// Flags sized to count (the line-type count): the resolved line type of
// every entity on a shown, non-system layer, when below count.  Returns the
// number of line types used.
int used_ltypes(const EHEAD* list, uint8_t* flags, int count);

// The number of entities marked.
int mark_by_color(EHEAD* list, const uint8_t* ticked);
int mark_by_layer(EHEAD* list, const uint8_t* ticked, int count);
int mark_by_ltype(EHEAD* list, const uint8_t* ticked, int count);

// The eligibility rule without the ticked value.
int selby_eligible(const ENODE* e);

// --- select last, invert, keep types -------------------------------------------------
// Select last (33610): the last entity of list gets the pick mark when it
// may be picked (type mask, a layer picks may take: layer_takes_picks, not
// skipped by the window filters) and its state would change; it becomes
// pick_hit's entity while sel_window_ok is 0.  1 when marked.
int select_last_entity(EHEAD* list);
// Invert (33613): every pickable entity that is not selected becomes
// selected and is drawn highlighted; every selected one is unselected and
// drawn normally.  Returns the number of entities changed.
int invert_selection(EHEAD* list, Dc* dc);
// Every entity of list whose type bit is not in mask is drawn normally,
// unselected and removed from list; returns the number removed.
int pick_list_keep_types(SELLIST* list, int mask, Dc* dc);
