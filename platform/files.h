// Files and folders.  The system names its files case-insensitively and with
// '\' separators; these helpers find them on a case-sensitive file system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Turns '\' into '/'.
std::string to_native_separators(std::string path);

// Finds `rel` (which may hold '\' or '/' separators and any case) under
// `folder`, matching each component case-insensitively.  Returns the real
// path of the first match, or an empty string when nothing matches.
std::string find_file_ci(const std::string& folder, const std::string& rel);

// The path to use for `rel` under `folder`: the existing file when one
// matches case-insensitively, else folder/rel with native separators (so a
// new file can be created there).
std::string resolve_path_ci(const std::string& folder, const std::string& rel);

// The program folder (read-only data shipped with the program) and the
// per-user working folder (environment file, autosave, tool table, hand-off
// files).  init_folders decides both; `work_override` names the working
// folder when not empty.  A missing working folder is created and seeded
// with a copy of the program folder; an existing one receives the shipped
// own font files (.CHP, .ENP, .SYP) it lacks.
void init_folders(const std::string& argv0, const std::string& work_override = {});
const std::string& program_folder();
// Copies the files of folder `from` (not its subfolders) whose extension is
// one of `extensions` (any letter case) into folder `to` when `to` has no
// file of that name in any letter case; an existing file is never replaced.
// Each copy is written in full before it gets its name.  The number copied.
int copy_missing_files(const std::string& from, const std::string& to, const std::vector<std::string>& extensions);
const std::string& working_folder();
// Sets the folders directly (tests).
void set_folders(const std::string& program, const std::string& work);
// A folder of this process alone for scratch files (mode 0700, made on
// first use under $TMPDIR or /tmp and removed with its files at exit), so
// two running programs never share a scratch file.  Empty when it cannot be
// made.
const std::string& private_temp_folder();

// Writes `data` to `path` through a temporary file in the same folder that is
// flushed, synced and renamed over the target.  On failure the target is
// untouched and the temporary removed.  When `path` is a symbolic link the
// file it points to is replaced and the link stays.  A target nobody may
// write (see is_write_protected) is refused with errno EACCES.  The
// temporaries an earlier writer of the target left when it was killed go
// first.  Returns true on success.
bool atomic_write_file(const std::string& path, const std::string& data);

// True when `path` names an existing file the operator has protected from
// writing: no write permission for anyone, or none for this user.  The
// program replaces files by a rename, which the file's own permissions do
// not stop, so every writer asks this first and refuses such a file as
// opening it for writing would be refused.  (A user allowed everything, as
// root is, is still refused a file without any write permission.)
bool is_write_protected(const std::string& path);

// The file a path finally names: symbolic links followed (relative links
// from their own folder), at most 40 of them; a link to nothing yields the
// path it points to, so a write creates that file.
std::string resolve_links(const std::string& path);

// The temporary files the program writes beside a target before renaming
// them over it are named "<name>.~mvtmp-<pid>-XXXXXX": the tag, the id of
// the writing process and six letters or digits, so that no copy the
// operator keeps beside a file ("<name>.backup", "<name>.v2copy" ...) is
// ever taken for one, and two writers never share one.
// Makes such a file for the target (the file a link names), created
// exclusively with `mode` (the process's mask applies); its descriptor
// and name, or -1 with errno set.
int create_temp_beside(const std::string& target, std::string& made, unsigned mode = 0600);
// True when `name` is the name of one of the program's temporaries of the
// file named `base` (names without folders); its writer's process id in
// *pid.
bool is_temp_name_of(const std::string& name, const std::string& base, long* pid = nullptr);
// A save cut short (the program killed, the machine off) leaves its
// temporary behind; this removes those of `path` (of the file a link names)
// whose writer is no longer running on this machine, and returns how many
// it removed.  A temporary another writer is still writing stays, and
// nothing else is ever touched.
int remove_stray_temp_files(const std::string& path);
// Copies the regular file `from` to a new temporary file of `target`
// (made by create_temp_beside), with `from`'s permissions, flushed and
// synced, for renaming over `target` later.  Returns 0 and the copy's path
// in `copy`; -1 when no file can be made in the folder, -2 when reading or
// writing failed (nothing is left behind then).
int keep_copy_beside(const std::string& from, const std::string& target, std::string& copy);

// Opens a device or a pipe for writing without waiting for anything at its
// other end (a carrier, a printer that is ready): a pipe no program reads
// yet is tried again for up to grace_ms, for a reader that is just
// starting, and then refused with ENXIO, never waited for without end.
// Writes to it wait as usual.  A descriptor, or -1 with errno set.
int open_output_node(const std::string& path, int grace_ms = 1500);

// A file written for the operator a piece at a time (a plot, a post's
// output), whole or not at all.  A regular file (or none yet) is written
// under a temporary name beside it and renamed over it only by commit;
// anything else (a device, a pipe) is opened as it stands and gets the
// bytes as they come.  Destroyed without a commit, the temporary goes and
// the target stays as it was.
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;
    ~WholeFileWriter() { discard(); }

    // Opens the output for `path` (the file a link names): 0, or an errno
    // value: EISDIR for a folder, EACCES for a write-protected file, else
    // why the temporary (or the device) could not be opened.  Temporaries
    // a killed writer of the same file left go first.
    int open(const std::string& path);
    // The stream to write to while open (binary); it stays the writer's.
    std::FILE* file() const { return file_; }
    bool is_open() const { return file_ != nullptr; }
    // Whether the bytes go straight to a device or pipe.
    bool in_place() const { return in_place_; }
    // Whether a file of the name was there when the output was opened.
    bool target_existed() const { return existed_; }
    const std::string& target() const { return target_; }
    // Ends the output: the temporary flushed, synced and renamed over the
    // target (a device flushed and closed).  0, or an errno value (then the
    // temporary is gone and the target as it was).
    int commit();
    // Ends the output without keeping it: the temporary goes, the target
    // stays as it was (a device is closed).
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string target_, temp_;
    bool in_place_ = false;
    bool existed_ = false;
};

// Reads the whole regular file at `path` into `data`.  False (and `data`
// empty) when it cannot be opened, is a folder or another non-regular file,
// or a read fails.
bool read_file_bytes(const std::string& path, std::string& data);

// Reads the regular file at `path` as read_file_bytes does, unless it holds
// more than `max` bytes: then false with `*too_large` set and nothing read
// (a file of any size is refused from its size, before anything is
// allocated).
bool read_file_bytes_max(const std::string& path, std::string& data, uint64_t max, bool* too_large);

// The program's own data and setting files (the environment and INI files,
// the tool table, the ports table, material cutting data, machine and link
// settings, the user menu, argument files) hold a few kilobytes.  Their
// readers refuse one larger than this from its size, before reading it, so
// that a damaged or foreign file of any size costs no memory.
inline constexpr uint64_t kDataFileMaxBytes = 4u << 20;

// True when `path` names a regular file (or a link to one) of more than
// `max` bytes.
bool file_larger_than(const std::string& path, uint64_t max);

// Copies the regular file `from` over `to` a block at a time: written in
// full under a temporary name beside `to` and synced, then renamed over it
// (keeping the permissions of the file it replaces), so that `to` is always
// either its old file or the whole copy.  False (nothing changed) when
// `from` is no regular file or a read, write or the rename failed.
bool copy_file_atomic(const std::string& from, const std::string& to);

// Reads at most the first `max` bytes of the regular file at `path` into
// `data` (fewer when the file is shorter).  False when it cannot be opened,
// is no regular file or a read fails.
bool read_file_head(const std::string& path, size_t max, std::string& data);

// True when `path` names a regular file (or a link to one).
bool is_regular_file_path(const std::string& path);

// std::fopen for reading, refusing anything but a regular file (a folder
// opens for reading but yields only read errors); nullptr on refusal.
std::FILE* fopen_regular(const std::string& path, const char* mode = "rb");

// Reads up to n bytes at byte `at` of fd without moving its position,
// going on after short reads and interrupted calls: the number read (short
// only where the file ends), -1 on an error.
long read_at_most(int fd, void* buf, size_t n, int64_t at);
// read_at_most that asks for all n bytes: false unless every one was read.
bool read_exactly_at(int fd, void* buf, size_t n, int64_t at);
// Writes all n bytes at byte `at` of fd without moving its position,
// going on after short writes and interrupted calls: false unless every
// one was written.
bool write_exactly_at(int fd, const void* buf, size_t n, int64_t at);
