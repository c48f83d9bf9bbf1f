// The pick that starts the cutting commands: the closed shapes a pocket,
// carving or contour cut works on, the shapes an engraving follows.  They
// are selected as the editing commands select theirs: single picks, windows
// and crossing windows begun on empty space, the selection menu, and the
// selection made while idle before the command.
#pragma once

class Dc;

// What the pockets, the carving and the contour cut take: circles, closed
// polylines and instances, without blank characters.
constexpr int kClosedShapePickTypes = 0x3308;

// Resets the command state with windows allowed, shows the command's name,
// limits the pick to pick_types, empties the pick list, sets the selection
// prompt and starts the selection input.  With take_kept (at the command's
// start) the selection kept from idle picking is taken over instead of
// dropped (take_cut_preselection).
void start_cut_selection(int pick_types, int prompt, Dc* dc, bool take_kept = false);
// The selection the dispatcher kept from idle picking for a starting
// command, in pick_list: the entities the command's pick would take
// (pick_type_mask and its closed-only and blank filters, a layer picks may
// take) become selected
// and are drawn highlighted, and stay in pick_list in the order they were
// picked; the others are drawn normally, unselected and dropped.  Returns
// the number taken.
int take_cut_preselection(Dc* dc);
// Whether any entity of the drawing is selected.
bool any_entity_selected();
