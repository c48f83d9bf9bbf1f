// The plotter's media, width and height ([Plot] of the environment file,
// read and reset with the output settings, output/outcfg.h): without a
// work-area frame the work area is this size from the origin.
#pragma once

extern double media_size;
extern double cfg_plot_height;
