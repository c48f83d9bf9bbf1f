// The offset commands: 33212 offsets one picked shape by a distance or
// through a point (an instance also at actual size); 33405 draws inner and
// outer lines around the selected closed shapes (dialog 207); 33406 makes
// outline letters of them (dialog 208).  Settings: effects/offset_settings.h.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"

class Dc;
struct HIT_REC;

int cmd_edit_offset(int event, Dc* dc);
int cmd_effect_inout_line(int event, Dc* dc);

// The offset of the shape of a pick hit: the hit segment and the point p
// give the side and, in through mode (mode 1), the distance; mode 0 offsets
// by d.  The new shapes are one undo step, drawn and appended to
// draw_list; an instance gets a copy of itself holding the offset of its
// definition (the source is left selected).  1 when something was made, 0
// when the distance is below 1e-8 or nothing came of the offset.
int offset_picked_entity(int mode, const HIT_REC& hit, DPT p, double d, Dc* dc);

// The tree's offsets (outward and inward as asked, welded when weld is on)
// into result: with group on as one instance at the origin of a new
// anonymous definition on layer "*B", else the shapes themselves.  1 when
// something was made, -1 (nothing made) where the welded outlines could
// not be made, else 0.
int offset_to_result(EHEAD* result, CHEAD* tree, int out_on, double out_d, int in_on, double in_d, int weld,
                     int group, Dc* dc);

// Dialog runners: 1 after OK (settings stored), -1 after Cancel.
int run_inout_dlg();
int run_outline_dlg();
