// The registry profile (an INI file): every value the program reads from
// it at start-up, and the snap settings written back and read again.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/layerbar.h"
#include "app/mvapp.h"
#include "fuzz/harness.h"
#include "view/pointinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string path = fuzz_fresh_profile();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) fuzz_fail("cannot write the profile", path);
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    load_osnap_settings();
    int widths[3];
    layer_watch_widths(widths);
    RecentFileList recent;
    recent.Load();
    // What is written back reads back as the same list.
    char first[512], second[512];
    format_track_angles(track_user_angles, first, sizeof first);
    save_osnap_settings();
    load_osnap_settings();
    format_track_angles(track_user_angles, second, sizeof second);
    fuzz_check(std::string(first) == second, "user angles changed through the profile", std::string(first) + " / " + second);
    return 0;
}
