// What the editing commands of the selection share (erase, explode, move,
// rotate, mirror, copy, scale, position): the selection step that keeps the
// idle selection or lets the operator pick, the draw modes of erasing and of
// the exclusive-or drag image, and the rule for filled entities.
#pragma once

#include <cstdint>

class Dc;

// Filled entities cannot be erased one by one over their fill: when fills
// are shown and a selected entity is filled, the whole view is invalidated
// and null is returned, so that nothing is drawn entity by entity; else dc.
Dc* dc_unless_filled(Dc* dc);

// Erasing in the background colour.
uint32_t bg_erase_mode();
// The drag image: the highlight colour in exclusive-or.
uint32_t drag_image_flags();

// The idle selection taken over at the start: the picked entities whose type
// passes mask (any_type: every picked entity) become selected and are drawn
// highlighted.  1 when something was kept and the command goes on at once.
int keep_preselection(bool any_type, int mask, Dc* dc);

// The events of the selection step: 1 when the selection ended (Enter or
// the right button), 0 when the event was handled, -1 when the command was
// ended (ESC, cancel).
int selection_step_event(int event, Dc* dc);
