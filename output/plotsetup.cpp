/*
 * Lists the plotter definitions of a folder, makes a chosen list entry the active model and
 * computes the plot-area arrow steps. The functions share one numbering: 0 to 9 are built-in
 * models and 10 is drivers[0], so take_plotter_choice needs the same vector that
 * list_plotter_drivers filled. The loaded definition is recognised by its title, not by its file
 * name.
 */
#include "output/plotsetup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadedName = "TVIX-PLT.DRV";
constexpr int kBuiltIn = 10;

bool is_driver_name(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The length test keeps prefix and suffix from overlapping: "plt.drv" has exactly 7
    // characters.
    return name.size() >= 7 && name.compare(0, 3, "plt") == 0 && name.compare(name.size() - 4, 4, ".drv") == 0;
}

}  // namespace

int list_plotter_drivers(const std::string& folder, std::vector<PlotDriverEntry>* out, int* current) {
    out->clear();
    const std::string& loaded = user_plotter.title;
    std::string title;
    const std::string loaded_path = resolve_path_ci(folder, kLoadedName);
    if (!loaded.empty() && read_plotter_title(loaded_path, &title)) out->push_back({title, kLoadedName});
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_driver_name(name) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the same list on every run
    for (const std::string& name : names) {
        // The cap includes the loaded entry and cuts in file-name order, before the sort by title.
        if (static_cast<int>(out->size()) >= kMaxPlotDrivers) break;
        if (!read_plotter_title(folder + "/" + name, &title) || title == loaded) continue;
        out->push_back({title, name});
    }
    if (out->size() > 1)
        std::stable_sort(out->begin(), out->end(),
                         [](const PlotDriverEntry& a, const PlotDriverEntry& b) { return a.title < b.title; });
    *current = 0;
    // Looked up after the sort, which may have moved the loaded entry from the front.
    for (size_t i = 0; i < out->size(); ++i)
        if (!loaded.empty() && (*out)[i].title == loaded) {
            *current = static_cast<int>(i) + 1;
            break;
        }
    return static_cast<int>(out->size());
}

int plotter_list_selection(int model, int current) {
    if (model >= 0 && model < kBuiltIn) return model;
    // current is 1-based, so 1 gives row 10, the first definition.
    return current > 0 ? 9 + current : 0;
}

int take_plotter_choice(const std::string& folder, const std::vector<PlotDriverEntry>& drivers, int index) {
    if (index < kBuiltIn) {
        plot_model = std::max(0, index);
        return 0;
    }
    const size_t k = static_cast<size_t>(index - kBuiltIn);
    if (k >= drivers.size()) return -1;
    const PlotDriverEntry& d = drivers[k];
    if (d.title != user_plotter.title) {
        const std::string target = resolve_path_ci(folder, kLoadedName);
        // A failed copy returns before plot_model or the loaded definition is touched.
        if (!copy_file_atomic(folder + "/" + d.file, target)) return -1;
        read_user_plotter(target);
    }
    plot_model = 10;
    return 0;
}

double plot_area_step(double v, int delta) {
    const double t = v * 0.001;
    const double step = t >= 100 ? 100 : t >= 10 ? 10 : t >= 1 ? 1 : t >= 0.1 ? 0.1 : 0.01;
    // For v = 2500, t is 2.5 and the step 1: delta -1 gives 2501, delta 1 gives 2499.
    const double next = v - step * delta;
    return next <= 0.01 ? 0.01 : next;
}
