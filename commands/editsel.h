// What the editing commands of the selection share (erase, explode, move,
// rotate, mirror, copy, scale, position): the selection step that keeps the
// idle selection or lets the operator pick, the draw modes of erasing and of
// the exclusive-or drag image, and the rule for filled entities.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/entity_ops.h"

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
// The same with the command's own pick step (a command that logs the pick
// order) and its own ending (one that keeps its selection).
int selection_step_event(int event, Dc* dc, int (*apply_picks)(EHEAD* list, Dc* dc), void (*end)(Dc* dc));

// The transforms the editing commands drag and apply: a translation, and a
// rotation by angle (radians, counter-clockwise) about c.
inline XFORM translation(double dx, double dy) {
    XFORM t;
    xform_identity(&t);
    t.e = dx;
    t.f = dy;
    return t;
}
inline XFORM rotation_about(DPT c, double angle) {
    XFORM m;
    xform_identity(&m);
    xform_rotate_about(c.x, c.y, angle, &m);
    return m;
}

// The drag copy of the selection freed; free_drag also tells the drag image
// that none of it is on the screen.
void drag_free_copy();
void free_drag();
// A translation drag starts at input_pt: it becomes the base point (ref_pt,
// and base_pt for the readout), the rubber line starts there, and the
// selection is copied for the drag image.
void start_translation_drag();
// The rubber line and the drag image follow the cursor, the image moved by
// the translation from ref_pt to the cursor point.
void drag_follow(Dc* dc);

// A command that takes a selection of the types of mask, then a base point
// and a second point, the selection dragged along in exclusive-or between
// them (move, shadow).  Once the second point is given, the images are off
// the screen and the drag copy is freed, finish gets the translation from
// the base point to the second point; ESC, cancel, the middle button and an
// empty Enter take the images off, free the copy and call cancel.  Both end
// the command.
struct DragTranslateCommand {
    int mask;
    void (*finish)(const XFORM& t, Dc* dc);
    void (*cancel)(Dc* dc);
};
int run_drag_translate_command(int event, Dc* dc, const DragTranslateCommand& c);

// Grips and frames are drawn over the drawing in copy mode, and erasing them
// in the background colour cuts into the entities they cross.  The drawing
// is drawn again, in list order and clipped, inside the world rectangle
// from lo to hi (selected entities highlighted), so that the rectangle shows
// what a full redraw shows.
void redraw_world_rect(DPT lo, DPT hi, Dc* dc);
// The same along the outline of the box from mn to mx, margin to each side.
void redraw_box_outline(DPT mn, DPT mx, double margin, Dc* dc);

// Entities erased in the background colour leave holes in the entities that
// cross them.  The box of the selected entities is taken before a change,
// and the drawing is drawn again inside it (grown by the marker size) after
// the change; nothing without a device context.
// The changed entities are drawn again there too, after what comes before
// them in the list and under what comes after: the area a change leaves is
// the union of the boxes before and after it.
EBOX selected_area();
// The box of the entities of sel_set.
EBOX sel_set_area();
void redraw_area(const EBOX& area, Dc* dc);
