// What the menus ask of the drawing at every update of their states: does
// it hold an editable entity, an editable instance, polyline, closed shape,
// an entity outside the system layers.  Scanning every entity for that
// twice a second made the idle time grow with the drawing; the answers are
// kept instead and worked out again only after the drawing or the layers
// changed.
#pragma once

struct EditSummary {
    bool editable = false;  // an entity on a shown layer outside the system layers
    bool insert = false;    // ... an instance
    bool pline = false;     // ... a polyline
    bool closed = false;    // ... a circle or a closed polyline
    bool unlocked = false;  // any entity outside the system layers
};

// The answers for draw_list as it stands.  A change of the drawing shows in
// its list ends and count, the undo serial (every recorded edit moves it),
// the next entity id and the layers' states; anything else that changes
// which entities are editable calls edit_summary_changed.
const EditSummary& edit_summary();
void edit_summary_changed();
