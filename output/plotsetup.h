// What the plotter set-up dialogs choose without a window: the model list
// (the ten built-in models, then the user plotter definitions "plt*.drv" of
// a folder shown by their titles), taking a definition as the user model,
// and the steps of the plot-area arrows.
#pragma once

#include <string>
#include <vector>

// A definition file of the list: its title and its file name.
struct PlotDriverEntry {
    std::string title;
    std::string file;
};
// At most this many definitions are listed.
constexpr int kMaxPlotDrivers = 100;

// The definitions of folder: the loaded definition "TVIX-PLT.DRV" first
// (when it has a title), then every "plt*.drv" whose title line is readable
// and differs from the loaded title, sorted by title when there is more
// than one.  *current is the 1-based position of the loaded title, 0 when
// none.  Returns the number of entries.
int list_plotter_drivers(const std::string& folder, std::vector<PlotDriverEntry>* out, int* current);

// The selection of a model list: the model when it is built in, else 9 +
// the current definition (0 when none matches).
int plotter_list_selection(int model, int current);

// Takes list entry `index` (above 9: a definition) chosen on OK: a
// definition other than the loaded one replaces "TVIX-PLT.DRV" of folder
// (written to a temporary file and renamed over it) and is read again; any
// definition makes the model 10, a built-in entry the model itself.  0, or
// -1 when the definition could not be copied (nothing changed).
int take_plotter_choice(const std::string& folder, const std::vector<PlotDriverEntry>& drivers, int index);

// One step of a plot-area arrow: the value moved by delta steps against the
// arrow (v - step x delta), the step by the size of v (100, 10, 1, 0.1 or
// 0.01 for v x 0.001 from 100, 10, 1, 0.1 or below), at least 0.01.
double plot_area_step(double v, int delta);
