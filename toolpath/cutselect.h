// The pick that starts the cutting commands: the closed shapes a pocket,
// carving or contour cut works on.
#pragma once

class Dc;

// Resets the command state, shows the command's name, limits the pick to
// pick_types, empties the pick list, sets the selection prompt and starts
// the selection input.
void start_cut_selection(int pick_types, int prompt, Dc* dc);
// Whether any entity of the drawing is selected.
bool any_entity_selected();
