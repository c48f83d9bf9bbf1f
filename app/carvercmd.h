// The machine set-up command (雕刻機參數): runs the machine set-up dialog on
// the settings of the engraving machine and stores what it returns.
//
// OK stores the port and serial settings, the unit (inches also switch the
// toolpath's inch mode), the alignment and offsets, moves the material
// frame when its base point or size changed, takes the chosen table row's
// size, and, unless the parameters are locked, stores the printer name,
// writes the environment file and, when another post model was chosen,
// copies its post table over "TVIX-MV.DRV" and its machine table over
// "TVIX-TBL.DEF" (each through a temporary file and a rename).  Cancel
// loads the machine table again (the dialog loads a chosen model's table).
#pragma once

class Dc;

// 1 after OK, 0 after Cancel.
int machine_setup_cmd(Dc* dc);
