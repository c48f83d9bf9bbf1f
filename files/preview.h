// The picture of a drawing file in the open dialog: the file is read apart
// from the document (files/wrdfile.h, DetachedDrawing), its shown shapes
// measured, the view mapping set so that they fit the rectangle with a
// margin of 10 percent, and every shape drawn with thin pens in its own
// colour.  Layers the file hides are not drawn; the document is not touched.
#pragma once

#include "platform/devtypes.h"

class Dc;

// Kinds: 0 drawing file (.WRD, and .CLF whose drawing part is one), 1 older
// drawing file (.CPF), 2 text.  The extension overrides the kind (.WRD 0,
// .CPF 1, .TXT and .CHN 2, any letter case).  The rectangle is cleared
// first.  0 when the path is empty or cannot be read, else 1.
int draw_file_preview(int kind, const char* path, const RECT* r, Dc* dc);

// Instances drawn inside instances: deeper ones are left out (a group
// holding itself ends here).
constexpr int PREVIEW_MAX_NESTING = 8;
