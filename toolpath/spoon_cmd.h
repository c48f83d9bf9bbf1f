// The spoon-letter pocket command (ID_MVCUT_SPAN): pick the closed shapes,
// then the right button or Enter asks for the profile shape; a click on it
// opens dialog 340 and cuts the pocket (toolpath/spoon.h); the command then
// starts over.
#pragma once

class Dc;

int cmd_mvcut_span(int event, Dc* dc);
