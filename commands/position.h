// The position command (33217): the selection is moved, copied, rotated and
// scaled through a frame drawn about it.  A press on the frame's band moves
// it (with Ctrl held: turns it about the rotation centre), on a grip 0-7
// scales it (the grips of commands/scale.h), on the rotation centre moves
// that centre.  After each change the frame is built again about the
// selection and the operator goes on; ESC, cancel or an empty Enter end it.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

int cmd_position(int event, Dc* dc);

// The frame about the selection and the centre of its rotations.
struct POSITION_FRAME {
    DPT mn{}, mx{};  // lower-left and upper-right corner
    DPT centre{};    // rotation centre
    int built = 0;   // times the frame was built in this run
};

// The outline (line-editing colour), squares of half the marker size at
// grips 0-7 (highlight colour) and two circles of radius marker_size / 2 and
// marker_size about the rotation centre; all in the background colour when
// flags are the background colour plus the draw bit.
void draw_position_frame(const POSITION_FRAME& f, uint32_t flags, Dc* dc);
// What a press at p takes: grip 0-7, 8 the rotation centre (each within the
// marker size, in that order), 9 the band along the outline (inside the
// frame grown by the marker size, not inside it shrunk by it), 10 the band
// while Ctrl is held; -1 nothing.
int hit_position_frame(DPT mn, DPT mx, DPT centre, DPT p);

// Like copy_selected_xform (commands/copy.h), but each source is unselected
// and drawn normally and each copy stays selected and is drawn highlighted.
// 0 for a null list, else 1.
int copy_selected_xform_keep(EHEAD* target, EHEAD* source, const XFORM* x, int mirror, Dc* dc);
