/*
 * Defines the shared frame distance, which starts out at 3.0.
 */
#include "core/framecfg.h"

double boundary_offset = 3.0;
