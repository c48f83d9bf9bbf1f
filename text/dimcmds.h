// The dimension commands: horizontal, vertical and aligned (34021-34023),
// angular (34024), radius and diameter (34025, 34026), baseline and
// continued (34027, 34028) and leader (34029).  Each repeats after every
// dimension it makes until it is cancelled; the point and text steps show an
// exclusive-or preview of the dimension's lines, arcs and arrows.
#pragma once

#include "core/entity.h"

class Dc;

// The points of the dimension being made, the text it will get (the
// measured value or the operator's text) and the base of the baseline and
// continued commands.
extern DPT dim_pts[4];
extern char dim_text_buf[168];
extern DIMENSION* dim_base;

int cmd_dim_linear(int event, Dc* dc);
int cmd_dim_angle(int event, Dc* dc);
int cmd_dim_radius(int event, Dc* dc);
int cmd_dim_leader(int event, Dc* dc);
int cmd_dim_baseline(int event, Dc* dc);
int cmd_dim_continue(int event, Dc* dc);

// The last dimension of the list of the horizontal, vertical, aligned or
// angular kind on a shown layer; null when none.
DIMENSION* find_last_dimension(const EHEAD* list);

// Registers the handlers and installs BuildDimension as the drawing
// model's dimension builder.
void install_dimension_commands();
