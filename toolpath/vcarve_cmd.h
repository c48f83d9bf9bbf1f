// The corner-lift carving command (ID_MVCUT_3D): pick the closed shapes,
// then the right button or Enter opens dialog 341 and carves them
// (toolpath/vcarve_run.h); the command then ends.
#pragma once

class Dc;

int cmd_mvcut_3d(int event, Dc* dc);
