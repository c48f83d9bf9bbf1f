/*
 * Holds the two media dimensions, both 450 until other code assigns them.
 */
#include "core/media.h"

double media_size = 450.0;
double cfg_plot_height = 450.0;
