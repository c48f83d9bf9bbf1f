// The distance of a frame from what it frames ([Layout] BoundaryOffset of
// the environment file): the frame command's default distance, which the
// distance it last used replaces, and the distance of the boundary drawn
// round new texts.  Reset with the text settings (text/textcfg.h).
#pragma once

extern double boundary_offset;
