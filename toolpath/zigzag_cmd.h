// The zigzag pocket command (ID_MVCUT_POCKET): pick the closed shapes, then
// the right button or Enter opens dialog 281 and cuts the pocket; the
// command then asks for the next selection.
#pragma once

class Dc;

int cmd_mvcut_pocket(int event, Dc* dc);
