// The user menu file (MORVANE.MNX): read, parsed into its tree and put on a
// menu bar.
#include <QMenuBar>
#include <string>

#include "app/usermenu.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string path = fuzz_write("work/MORVANE.MNX", std::string(reinterpret_cast<const char*>(data), size));
    CUserMenu menu;
    QMenuBar bar;
    menu.Load(path.c_str(), &bar);
    menu.ReleaseMenus(&bar);
    return 0;
}
