/*
 * Works out a folder from the environment and gives a file in it another extension without
 * overwriting. install_usbprint_inf takes the folder from usbprint_dir, looks the name up there
 * and hands both paths to rename_no_replace, whose result it returns.
 */
#include "platform/usbprint.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

bool usbprint_dir_is_default() {
    const char* d = std::getenv("MORVANE_USBPRINT_DIR");
    return !d || !*d;
}

std::string usbprint_dir() {
    if (!usbprint_dir_is_default()) return std::getenv("MORVANE_USBPRINT_DIR");
    std::string work;
    if (const char* p = std::getenv("MORVANE_PROGRAM_DIR"); p && *p) {
        work = p;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        work = std::string(x) + "/morvane";
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        work = std::string(h) + "/.local/share/morvane";
    }
    if (work.empty()) return {};
    return usbprint_folder_path(work) + "UsbPrint";
}

std::string usbprint_folder_path(const std::string& dir) {
    if (!dir.empty() && dir.back() == '/') return dir;
    return dir + '/';
}

int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported; other errors, such as EEXIST
    // for a taken target, are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a hard link fails on an
    // existing target just the same, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    // When the old name cannot go, the new link is removed again, so that the file does not stay
    // under both names.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return -1;
    }
    return 0;
}

int install_usbprint_inf(const char* name, const char* new_ext) {
    const std::string dir = usbprint_dir();
    // Tested before the slash is added, since an empty folder would turn into the root "/".
    if (dir.empty()) return -2;
    if (!name || !*name || !new_ext) return -1;
    const std::string folder = usbprint_folder_path(dir);
    const std::string old_path = find_file_ci(folder, name);
    if (old_path.empty() || ::access(old_path.c_str(), W_OK) != 0) return -1;
    std::string new_name = name;
    const size_t dot = new_name.rfind('.');
    if (dot != std::string::npos) new_name.erase(dot);
    new_name += new_ext;
    return rename_no_replace(old_path, folder + new_name);
}
