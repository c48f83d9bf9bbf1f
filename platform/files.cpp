/*
 * Finds files by names in any letter case, sets up the program and working folders, and reads and
 * replaces files whole. Replacing follows one path: resolve_links finds the real target,
 * create_temp_beside makes a tagged temporary in its folder, the data is written and synced, and a
 * rename puts it in place. The process number in the temporary's name lets remove_stray_temp_files
 * tell a dead writer's leftover from work in progress. The two folders are globals that
 * init_folders or set_folders must fill before they are asked for.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both stay empty until init_folders or set_folders runs, and no lock guards them.
std::string g_program_folder;
std::string g_working_folder;

// Empty parts are dropped, so "a//b\c/" gives a, b, c. A leading slash is lost too, so callers
// test for an absolute path themselves.
std::vector<std::string> split_components(const std::string& rel) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rel) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Finds one directory entry named `name` in any case; exact matches win.
std::string find_entry_ci(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    // An exact match is settled here without reading the whole folder.
    if (fs::exists(dir / name, ec)) return name;
    std::string found;
    // A folder that cannot be opened gives no entries, so the result is empty, just as for a name
    // that is not there.
    for (const auto& ent : fs::directory_iterator(dir, ec)) {
        std::string n = ent.path().filename().string();
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            // The smallest name in byte order wins, whatever order the folder lists them in:
            // "ABC.TXT" goes before "Abc.txt".
            if (found.empty() || n < found) found = n;  // stable choice among several
        }
    }
    return found;
}

}  // namespace

std::string to_native_separators(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Looks up each component in the folder found so far, so every level may differ in case: with
// "/w/DATA/PART.NC" on disk, folder "/w" and "Data\part.nc" give that path. One missing component
// makes the result empty; an empty rel gives the folder itself if it exists.
std::string find_file_ci(const std::string& folder, const std::string& rel) {
    std::string native = to_native_separators(rel);
    fs::path cur;
    std::vector<std::string> parts;
    // An absolute rel ignores the folder.
    if (!native.empty() && native[0] == '/') {
        cur = "/";
        parts = split_components(native);
    } else {
        cur = folder.empty() ? fs::path(".") : fs::path(folder);
        parts = split_components(native);
    }
    for (const auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            cur = cur / "..";
            continue;
        }
        std::string name = find_entry_ci(cur, part);
        if (name.empty()) return {};
        cur /= name;
    }
    std::error_code ec;
    // The lookups have not covered a path without components or one ending in "..", so the whole
    // path is tested once more.
    if (!fs::exists(cur, ec)) return {};
    return cur.string();
}

// Gives a path even when the file does not exist yet, for a file about to be created:
// "data\new.nc" under "/w" becomes "/w/DATA/new.nc" when only the folder DATA exists.
std::string resolve_path_ci(const std::string& folder, const std::string& rel) {
    std::string found = find_file_ci(folder, rel);
    if (!found.empty()) return found;
    std::string native = to_native_separators(rel);
    if (!native.empty() && native[0] == '/') return native;
    // Keep whatever leading folders exist in their real case.
    std::vector<std::string> parts = split_components(native);
    fs::path cur = folder.empty() ? fs::path(".") : fs::path(folder);
    for (size_t i = 0; i < parts.size(); ++i) {
        // The last part is not looked up and keeps the caller's spelling. Below a missing folder
        // nothing is found either, so the remaining parts also stay as given.
        std::string name = (i + 1 < parts.size()) ? find_entry_ci(cur, parts[i]) : std::string();
        cur /= name.empty() ? parts[i] : name;
    }
    return cur.string();
}

// The /proc link names the running executable however it was started; argv0, taken from the
// current folder, serves only when the link cannot be read.
static std::string exe_dir(const std::string& argv0) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) p = fs::absolute(argv0, ec);
    return p.parent_path().string();
}

// The program folder is settled first, because a new working folder is filled from it. Errors on
// the way are not reported.
void init_folders(const std::string& argv0, const std::string& work_override) {
    std::error_code ec;
    // Program folder: MORVANE_DATA when set, else the install's share/morvane
    // next to the executable, else the source tree's data/.
    const char* env = std::getenv("MORVANE_DATA");
    if (env && *env && fs::is_directory(env, ec)) {
        g_program_folder = fs::absolute(env, ec).string();
    } else {
        fs::path installed = fs::path(exe_dir(argv0)) / ".." / "share" / "morvane";
        if (fs::is_directory(installed, ec))
            g_program_folder = fs::canonical(installed, ec).string();
        else if (fs::is_directory(MV_STAGED_DATA_DIR, ec))
            g_program_folder = MV_STAGED_DATA_DIR;
        else if (fs::is_directory(MV_INSTALL_DATA_DIR, ec) && std::string(MV_INSTALL_DATA_DIR) != MV_SOURCE_DATA_DIR &&
                 !fs::is_directory(MV_SOURCE_DATA_DIR, ec))
            g_program_folder = MV_INSTALL_DATA_DIR;
        else
            g_program_folder = MV_SOURCE_DATA_DIR;
    }

    if (!work_override.empty()) {
        // Made absolute, so a later change of the current folder does not move it.
        g_working_folder = fs::absolute(work_override, ec).string();
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        fs::path base;
        if (xdg && *xdg) base = xdg;
        else {
            const char* home = std::getenv("HOME");
            base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
        }
        g_working_folder = (base / "morvane").string();
    }
    // Only a working folder that does not exist is filled in full, so files the operator later
    // deletes or changes are not brought back by this copy at the next start.
    if (!fs::exists(g_working_folder, ec)) {
        fs::create_directories(g_working_folder, ec);
        if (fs::is_directory(g_program_folder, ec)) {
            fs::copy(g_program_folder, g_working_folder,
                     fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
            // The shipped data may be read-only; the working copy is the user's.
            for (auto it = fs::recursive_directory_iterator(g_working_folder, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // Adds to the permissions and leaves the other bits as they are.
                fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                                fs::perm_options::add, ec);
                // The owner needs the execute bit to enter a folder; it is added before the
                // iterator steps down into it.
                if (it->is_directory(ec))
                    fs::permissions(it->path(), fs::perms::owner_exec, fs::perm_options::add, ec);
            }
        }
    }
    // Font files shipped after the working folder was made join it; a file
    // the operator has (under any letter case) stays as it is.
    copy_missing_files(g_program_folder, g_working_folder, {".CHP", ".ENP", ".SYP"});
    // So does the tool library (the program folder's one .DAT file): a
    // working folder made before it shipped lists it in the tool library
    // dialog from then on; the operator's own library stays.
    copy_missing_files(g_program_folder, g_working_folder, {".DAT"});
    // The default folder of the drawings and NC files ("DATA" of the working
    // folder) is where the settings point before the user names another; a
    // working folder seeded without it would make those settings invalid.
    fs::create_directory(fs::path(g_working_folder) / "DATA", ec);
}

// Looks at the top level of `from` only. Extensions are given with their dot and match in any
// case, so ".CHP" also takes "rom.chp". Returns how many files were added; a file that fails is
// passed over and the rest go on.
int copy_missing_files(const std::string& from, const std::string& to, const std::vector<std::string>& extensions) {
    std::error_code ec;
    if (!fs::is_directory(from, ec) || !fs::is_directory(to, ec)) return 0;
    int copied = 0;
    for (const auto& ent : fs::directory_iterator(from, ec)) {
        if (!ent.is_regular_file(ec)) continue;
        const std::string name = ent.path().filename().string();
        const std::string ext = ent.path().extension().string();
        bool wanted = false;
        for (const std::string& e : extensions) wanted = wanted || strcasecmp(e.c_str(), ext.c_str()) == 0;
        // The lookup ignores case, so an existing "Rom.chp" keeps "ROM.CHP" from being copied
        // beside it.
        if (!wanted || !find_entry_ci(to, name).empty()) continue;
        // Copied a block at a time in full under a temporary name, then
        // linked to its name: the link fails rather than replace a file that
        // appeared meanwhile.
        const std::string target = (fs::path(to) / name).string();
        std::string tmp;
        if (keep_copy_beside(ent.path().string(), target, tmp) != 0) continue;
        // The mode is set because keep_copy_beside carries over the source's, which may be
        // read-only. Once linked, the data has two names, so the unlink below takes away only the
        // temporary one; after a failed link it removes the copy itself.
        if (::chmod(tmp.c_str(), 0644) == 0 && ::link(tmp.c_str(), target.c_str()) == 0) ++copied;
        ::unlink(tmp.c_str());
    }
    return copied;
}

const std::string& program_folder() { return g_program_folder; }
const std::string& working_folder() { return g_working_folder; }

namespace {
// Empty until private_temp_folder has made the folder.
std::string g_private_temp;
void remove_private_temp() {
    std::error_code ec;
    if (!g_private_temp.empty()) std::filesystem::remove_all(g_private_temp, ec);
}
}  // namespace

// Makes the folder on the first call and returns the same one afterwards. When it cannot be made
// the result is empty, and the next call tries again.
const std::string& private_temp_folder() {
    if (g_private_temp.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/morvane-XXXXXX";
        // mkdtemp writes the final name over the X's in tmpl itself. The removal is registered
        // only once there is a folder, and runs at a normal exit, not when a signal kills the
        // process.
        if (mkdtemp(tmpl.data())) {
            g_private_temp = tmpl;
            std::atexit(&remove_private_temp);
        }
    }
    return g_private_temp;
}

// Takes both folders as given: unlike init_folders it neither checks them nor creates or fills
// anything.
void set_folders(const std::string& program, const std::string& work) {
    g_program_folder = program;
    g_working_folder = work;
}

// Follows the links of the last component, so that a rename replaces the file and not the link
// pointing to it. A link to a missing file gives that file's name, and a path that is no link
// comes back unchanged.
std::string resolve_links(const std::string& path) {
    fs::path cur(path);
    // The limit ends a chain of links that leads back to itself.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(cur, ec))) break;
        fs::path to = fs::read_symlink(cur, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: "/a/x" pointing to "../b/y" gives
        // "/a/../b/y".
        cur = to.is_absolute() ? to : cur.parent_path() / to;
    }
    return cur.string();
}

namespace {

// Temporaries are named like "part.nc.~mvtmp-1234-aB3xY9": target name, tag, process number, six
// letters or digits. create_temp_beside writes this form and is_temp_name_of reads it, so the two
// must change together.
constexpr char kTempTag[] = ".~mvtmp-";

// One write may take only part of the data, so the loop goes on from where it stopped. On false,
// some of the bytes may already be in the file.
bool write_all(int fd, const char* p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// "part.nc" gives ".", "/part.nc" gives "/", and "/a/part.nc" gives "/a".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the process `pid` runs on this machine (one of another user
// counts: it may not be signalled, but it is there).
bool process_running(long pid) {
    // Zero and negative numbers address process groups in kill, and a number read from a file name
    // can have ten digits, more than a process number holds.
    if (pid <= 0 || pid > 0x7fffffff) return false;
    if (pid == static_cast<long>(::getpid())) return true;
    // Signal 0 delivers nothing; it only tests whether the process exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Makes the rename over a target last with its folder.
void sync_folder_of(const std::string& path) {
    // Failure is ignored here, as the rename has already taken place.
    const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

// A missing file or a folder counts as not protected. The writers ask this first because a rename
// needs rights on the folder only and would replace a read-only file without complaint.
bool is_write_protected(const std::string& path) {
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // The mode bits are tested apart from access, which grants root writing whatever they say: a
    // file with mode 0444 counts as protected for root too.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// For "part.nc.~mvtmp-1234-aB3xY9" and base "part.nc" this stores 1234 in *pid. `pid` may be null,
// and is left untouched when the name does not match.
bool is_temp_name_of(const std::string& name, const std::string& base, long* pid) {
    const size_t tag = sizeof kTempTag - 1;
    if (name.size() <= base.size() + tag || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size(), tag, kTempTag) != 0)
        return false;
    size_t i = base.size() + tag;
    long id = 0;
    size_t digits = 0;
    // Stops after ten digits; an eleventh then fails the test for '-' below.
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && digits < 10; ++i, ++digits)
        id = id * 10 + (name[i] - '0');
    if (digits == 0 || i >= name.size() || name[i] != '-' || name.size() - i - 1 != 6) return false;
    for (++i; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    if (pid) *pid = id;
    return true;
}

// The temporary lies in the target's own folder, so the later rename stays within one file system.
// Returns a descriptor the caller must close, with the path in `made`; on failure -1 with errno
// set and `made` empty. The process's umask still cuts `mode`.
int create_temp_beside(const std::string& target_in, std::string& made, unsigned mode) {
    made.clear();
    const std::string target = resolve_links(target_in);
    const std::string dir = folder_of(target);
    const std::string stem = (dir == "/" ? "/" : dir + "/") + name_of(target) + kTempTag +
                             std::to_string(static_cast<long>(::getpid())) + "-";
    static const char kAlnum[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::atomic<unsigned long long> counter{0};
    unsigned long long x = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int tries = 0; tries < 100; ++tries) {
        // The counter is shared by all calls, so two that read the same clock value still go
        // different ways.
        x ^= (++counter) * 0x9E3779B97F4A7C15ull;
        unsigned long long r = x;
        std::string name = stem;
        // is_temp_name_of accepts exactly six characters here.
        for (int i = 0; i < 6; ++i) {
            r = r * 6364136223846793005ull + 1442695040888963407ull;
            name += kAlnum[(r >> 33) % 62];
        }
        // O_EXCL makes the name certain to be new: an existing file or link fails with EEXIST and
        // leads to another try, while any other error ends the search.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Readers find either the old contents or the new, never a part, since the target is untouched
// until the rename. On failure the temporary is removed and errno tells the reason.
bool atomic_write_file(const std::string& path_in, const std::string& data) {
    const std::string path = resolve_links(path_in);
    if (is_write_protected(path)) {
        errno = EACCES;
        return false;
    }
    remove_stray_temp_files(path);
    std::string name;
    const int fd = create_temp_beside(path, name);
    if (fd < 0) return false;
    bool ok = write_all(fd, data.data(), data.size());
    int err = ok ? 0 : errno;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. `err` keeps the first error met.
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok) {
        // Keep the permissions of the file being replaced, else rw for the user.
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) ::chmod(name.c_str(), st.st_mode & 07777);
        else ::chmod(name.c_str(), 0644);
        if (::rename(name.c_str(), path.c_str()) != 0) ok = false, err = errno;
    }
    if (!ok) {
        ::unlink(name.c_str());
        // The unlink may have changed errno, so the first error is put back.
        errno = err;
    }
    return ok;
}

// Clears temporaries left by writers that ended before their rename. This process counts as
// running, so its own temporaries stay as well. Returns the number removed.
int remove_stray_temp_files(const std::string& path_in) {
    if (path_in.empty()) return 0;
    const fs::path target(resolve_links(path_in));
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string base = target.filename().string();
    int removed = 0;
    // Restored at the end, so that cleaning up does not disturb an error the caller has yet to
    // read.
    const int saved_errno = errno;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        long pid = 0;
        if (!is_temp_name_of(it->path().filename().string(), base, &pid)) continue;
        std::error_code ec2;
        // Temporaries are made as plain files, so a folder or link that merely has such a name is
        // left alone.
        if (!it->is_regular_file(ec2) || it->is_symlink(ec2)) continue;
        // A writer still at work keeps its temporary.
        if (process_running(pid)) continue;
        if (fs::remove(it->path(), ec2)) ++removed;
    }
    errno = saved_errno;
    return removed;
}

// Returns 0 with the finished copy's path in `copy`, which the caller must rename or unlink; -1
// when no temporary could be made; -2 when reading or writing failed, with the temporary already
// removed.
int keep_copy_beside(const std::string& from, const std::string& target_in, std::string& copy) {
    copy.clear();
    std::string name;
    const int out = create_temp_beside(target_in, name);
    if (out < 0) return -1;
    bool ok = false;
    // Without O_NONBLOCK a named pipe would hold the open until a writer came; the test below then
    // refuses anything but a regular file.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (in >= 0 && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
        ok = true;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            if (!write_all(out, buf, static_cast<size_t>(n))) {
                ok = false;
                break;
            }
        }
        // fchmod sets the source's exact mode, which the umask may have cut when the temporary was
        // created.
        ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    }
    if (in >= 0) ::close(in);
    // close comes first in the expression, so it runs even when the copy has already failed.
    ok = (::close(out) == 0) && ok;
    if (!ok) {
        ::unlink(name.c_str());
        return -2;
    }
    copy = name;
    return 0;
}

// Opens a device or pipe for writing. A pipe without a reader is tried again until grace_ms has
// passed; with 0 there is one try. Returns a descriptor whose writes wait, or -1 with errno set.
int open_output_node(const std::string& path, int grace_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    int fd;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) break;
        if (errno == EINTR) continue;
        if (errno != ENXIO || std::chrono::steady_clock::now() >= until) return -1;
        struct stat st {};
        // Only a pipe is worth waiting for; a device that answers ENXIO fails at once. errno is
        // set again because stat may have changed it.
        if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = ENXIO;
            return -1;
        }
        // 20 ms between tries, so a grace of 100 ms allows about five more.
        timespec ts{0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    // Not waiting was meant for the open alone: left on, a full pipe would fail a write with
    // EAGAIN instead of holding it.
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Returns 0 or an errno value. A file still open from before is discarded first. After success the
// data goes through file_, and commit or discard must follow; until commit, a regular target keeps
// its old contents.
int WholeFileWriter::open(const std::string& path) {
    discard();
    existed_ = false;
    in_place_ = false;
    target_ = resolve_links(path);
    if (target_.empty()) return ENOENT;
    struct stat st{};
    existed_ = ::stat(target_.c_str(), &st) == 0;
    if (existed_ && S_ISDIR(st.st_mode)) return EISDIR;
    if (existed_ && !S_ISREG(st.st_mode)) {
        // A device or a pipe: there is no file to keep.  Opened without
        // waiting for a reader of the pipe (ENXIO when none), a carrier or
        // a printer that is ready; its writes wait as usual.
        in_place_ = true;
        const int fd = open_output_node(target_);
        if (fd < 0) return errno;
        // From here fclose also closes the descriptor; only when fdopen fails must it be closed by
        // hand.
        if (!(file_ = ::fdopen(fd, "wb"))) {
            const int e = errno ? errno : EIO;
            ::close(fd);
            return e;
        }
        return 0;
    }
    if (existed_ && is_write_protected(target_)) return EACCES;
    remove_stray_temp_files(target_);
    // A new file gets the permissions any new file of the user gets, the
    // file replaced keeps its own.
    const int fd = create_temp_beside(target_, temp_, 0666);
    if (fd < 0) {
        const int e = errno;
        temp_.clear();
        return e ? e : EIO;
    }
    // Sets the old mode exactly, past the umask: with umask 022 a new file gets 0644, while a
    // replaced one that had 0664 keeps 0664.
    if (existed_) ::fchmod(fd, st.st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int e = errno;
        ::close(fd);
        // file_ is null here, so this only removes the temporary.
        discard();
        return e ? e : EIO;
    }
    return 0;
}

// Returns 0 or the first error. The stream is closed either way, so a second call gives EBADF.
int WholeFileWriter::commit() {
    if (!file_) return EBADF;
    int err = 0;
    // ferror also catches a write that failed earlier, which a successful flush would hide.
    if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno ? errno : EIO;
    // Pipes and many devices do not support fsync, so it is left out for them.
    if (!err && !in_place_ && ::fsync(::fileno(file_)) != 0) err = errno;
    if (std::fclose(file_) != 0 && !err) err = errno ? errno : EIO;
    file_ = nullptr;
    // The bytes went straight to the device or pipe, so there is nothing to rename or take back.
    if (in_place_) return err;
    if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return err;
    }
    // Forgotten before anything else, so that a later discard does not unlink a name that is no
    // longer this writer's.
    temp_.clear();
    sync_folder_of(target_);
    return 0;
}

// Does nothing when no file is open, as after a commit. For a device or pipe, the close still
// sends what is buffered, and what was sent stays sent.
void WholeFileWriter::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

namespace {

// Reads at most `head` bytes (all with SIZE_MAX) of a regular file; a file
// larger than `max` bytes is refused from its size with *too_large set.
bool read_regular(const std::string& path, std::string& data, size_t head, uint64_t max, bool* too_large) {
    data.clear();
    if (too_large) *too_large = false;
    if (path.empty()) return false;
    // Non-blocking, so that a named pipe does not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    // Tested on the open descriptor, so the file checked is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // A file of exactly `max` bytes is accepted.
    if (static_cast<uint64_t>(st.st_size) > max) {
        ::close(fd);
        if (too_large) *too_large = true;
        return false;
    }
    char buf[65536];
    bool ok = true;
    while (data.size() < head) {
        // With a head of 100000 the first read asks for 65536 bytes and, if it gets them, the next
        // for 34464. A shorter file simply ends the loop and still succeeds.
        const size_t want = std::min(sizeof buf, head - data.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        // A file that grows while it is read is held to the same limit.
        if (data.size() > max) {
            ok = false;
            if (too_large) *too_large = true;
            break;
        }
    }
    ::close(fd);
    // A failed read hands back no partial data.
    if (!ok) data.clear();
    return ok;
}

}  // namespace

// False also for a missing file, a folder or a device, so false does not mean the file can be
// read.
bool file_larger_than(const std::string& path, uint64_t max) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) > max;
}

// The target stays whole until the rename, as the copy is built beside it. On failure the
// temporary is removed.
bool copy_file_atomic(const std::string& from, const std::string& to_in) {
    const std::string to = resolve_links(to_in);
    std::string copy;
    if (keep_copy_beside(from, to, copy) != 0) return false;
    // The copy carries the permissions of the file it replaces, else those
    // of its source.
    struct stat st{};
    if (::stat(to.c_str(), &st) == 0) ::chmod(copy.c_str(), st.st_mode & 07777);
    if (::rename(copy.c_str(), to.c_str()) != 0) {
        ::unlink(copy.c_str());
        return false;
    }
    return true;
}

bool read_file_bytes(const std::string& path, std::string& data) {
    return read_regular(path, data, SIZE_MAX, UINT64_MAX, nullptr);
}

// On false, *too_large tells a file over the limit from one that could not be read; `too_large`
// may be null.
bool read_file_bytes_max(const std::string& path, std::string& data, uint64_t max, bool* too_large) {
    return read_regular(path, data, SIZE_MAX, max, too_large);
}

// A file shorter than `max` is returned whole and counts as success.
bool read_file_head(const std::string& path, size_t max, std::string& data) {
    return read_regular(path, data, max, UINT64_MAX, nullptr);
}

// stat follows links, so a link to a regular file counts as one.
bool is_regular_file_path(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first test keeps fopen from waiting on a pipe, and means no mode creates a missing file
// through this call. The caller closes the stream.
std::FILE* fopen_regular(const std::string& path, const char* mode) {
    if (!is_regular_file_path(path)) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return nullptr;
    struct stat st{};
    // The path may have come to name something else since the first test, so the opened file is
    // tested too.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Returns the bytes read, fewer than n only at the end of the file: asking for 10 at offset 0 of a
// 6-byte file gives 6. An error gives -1. The descriptor's own position does not move.
long read_at_most(int fd, void* buf, size_t n, int64_t at) {
    auto* out = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + static_cast<int64_t>(got)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

// Reaching the end of the file early counts as failure, though the bytes read so far are already
// in buf.
bool read_exactly_at(int fd, void* buf, size_t n, int64_t at) {
    return read_at_most(fd, buf, n, at) == static_cast<long>(n);
}

// On false, the first part of the data may already be in the file. Writing past the end makes the
// file longer.
bool write_exactly_at(int fd, const void* buf, size_t n, int64_t at) {
    const auto* in = static_cast<const unsigned char*>(buf);
    size_t put = 0;
    while (put < n) {
        const ssize_t r = ::pwrite(fd, in + put, n - put, static_cast<off_t>(at + static_cast<int64_t>(put)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        put += static_cast<size_t>(r);
    }
    return true;
}
