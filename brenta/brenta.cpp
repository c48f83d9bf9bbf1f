// brenta: switches USB printing support off and on by renaming its setup
// file, "UsbPrint.inf" <-> "UsbPrint.iii", in the folder that
// MORVANE_USBPRINT_DIR names, else in "UsbPrint" of the working folder
// (made when missing, and named on the console first).  One console line
// per step; the result is the exit code (0 renamed, -1 folder unknown or
// rename failed, -2 file missing, 0 for arguments that select nothing).
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/usbprint.h"

namespace {

// Renames old_name to new_name in the folder; writes what it did.
int rename_inf_file(const char* old_name, const char* new_name) {
    const std::string dir = usbprint_dir();
    if (dir.empty()) {
        std::printf("%s", "USB printing folder unknown: no working folder\n");
        return -1;
    }
    if (usbprint_dir_is_default()) {
        // The working folder's own: made on first use, so the operator
        // finds where the switch works.
        const std::string parent = dir.substr(0, dir.rfind('/'));
        ::mkdir(parent.c_str(), 0755);
        ::mkdir(dir.c_str(), 0755);
        std::printf("USB printing folder [%s]\n", dir.c_str());
    }
    const std::string folder = usbprint_folder_path(dir);
    const std::string old_path = folder + old_name;
    const std::string new_path = folder + new_name;
    if (::access(old_path.c_str(), F_OK) != 0) {
        std::printf("file not exist %s", old_path.c_str());
        return -2;
    }
    // The file is ours to rename here: no ownership or access tools run.
    const int r = rename_no_replace(old_path, new_path);
    std::printf("rename [%s] to [%s], nRet=%d(0=OK)", old_path.c_str(), new_path.c_str(), r);
    return r;
}

bool is_one_of(const char* arg, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcasecmp(arg, n) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int r = 0;
    if (argc == 1 || (argc == 2 && is_one_of(argv[1], {"/REGSERVER", "-REGSERVER"})))
        r = rename_inf_file("UsbPrint.iii", "UsbPrint.inf");
    else if (argc == 2 && is_one_of(argv[1], {"/R", "-R", "/UNREGSERVER", "-UNREGSERVER"}))
        r = rename_inf_file("UsbPrint.inf", "UsbPrint.iii");
    std::fflush(stdout);
    return r;
}
