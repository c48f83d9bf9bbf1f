// The slant and rotation command (33004): the selected characters get one
// absolute slant and, unless the operator keeps them, one absolute
// rotation, each about its own base point; the characters do not move.
// Both angles are typed in degrees or shown with a point relative to a
// reference character, with a live preview of a slanted and turned box.
#pragma once

#include "core/entity.h"

class Dc;

// The preview transform: about (x0, y0) the shear x' = sx x + tan(slant)
// sy y, y' = sy y, then a counter-clockwise rotation.
void slant_rotate_xform(double x0, double y0, double sx, double sy, double slant, double rotation, XFORM* out);

// Empties drag and fills it with the preview box (four lines, counter-
// clockwise from the lower left corner) and sets *ref: the cell and base
// point of the selected character nearest the view centre, or, when there
// is none or its cell is not wholly inside the view, the middle half of the
// view and its centre.  The box is made the current drag image.
void make_angle_preview(EHEAD* list, EHEAD* drag, DPT* ref);

// Every selected instance gets the slant (its distorted flag follows) and,
// with with_rotation, the rotation; each is measured again.  Returns the
// number of selected entities.
int set_slant_rotation(EHEAD* list, double slant, double rotation, int with_rotation);

// The slant a point shows against the reference point: the angle between
// the vertical and the line from ref to p, positive leaning right.  While
// dragging a point level with or straight above ref gives 0; on a click a
// level point is refused (0 returned) and a point straight above gives 0.
double slant_while_dragging(DPT ref, DPT p);
int slant_of_click(DPT ref, DPT p, double* slant);
// The direction from ref to p; 0 when they coincide.
double rotation_of_point(DPT ref, DPT p);

// Typed angles (degrees in, radians out).  The slant: 1 when it parses with
// an absolute value up to 90 (an empty line is 0), else 0.  The rotation:
// 1 with a value, 0 when the line is empty or starts with N (rotations stay
// as they are), -1 when it does not parse.
int typed_slant(const char* text, double* slant);
int typed_rotation(const char* text, double* rotation);

int cmd_shape_angle(int event, Dc* dc);
