/*
 * Finds, opens and calls the plug-in shared libraries, turning failures into status codes and
 * message boxes. A plug-in name becomes a lower-case library file name, then a path in a plug-in
 * folder that is worked out once and kept in a global. PluginDll owns the library handle; each
 * derived wrapper looks up its entry points after the base Load succeeds and gives a fallback
 * value when an entry point cannot be called. Load must come before the calls. Unload clears the
 * entry points before closing the library and does not call the library's own free function, so a
 * caller that needs it calls Free first.
 */
#include "core/plugin.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/messages.h"
#include "platform/msgbox.h"
#include "platform/procsignals.h"
#include "platform/reset.h"

#ifndef MV_BUILD_PLUGIN_DIR
#define MV_BUILD_PLUGIN_DIR ""
#endif
#ifndef MV_BUILD_TREE_DIR
#define MV_BUILD_TREE_DIR ""
#endif
#ifndef MV_INSTALL_PLUGIN_DIR
#define MV_INSTALL_PLUGIN_DIR "/usr/local/lib/morvane"
#endif

namespace {

// Empty means not worked out yet; plugin_folder fills it on first use.
std::string g_plugin_folder;
// The variable exists so that its initialiser registers the reset during static initialisation.
// The reset empties the folder, which makes the next plugin_folder call work it out again.
const bool g_reset_registered = register_reset([] { g_plugin_folder.clear(); });

}  // namespace

// Returns a reference to the global itself, so text held by reference changes with
// set_plugin_folder or a reset; copy it to keep it.
const std::string& plugin_folder() {
    if (g_plugin_folder.empty()) {
        // The running program's own executable; without it the folder the
        // install was configured for.
        std::error_code ec;
        // The error_code form reports failure in ec instead of throwing, and a failure leads to
        // the configured install folder.
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        g_plugin_folder =
            ec || exe.empty() ? MV_INSTALL_PLUGIN_DIR : plugin_folder_of(exe, MV_BUILD_TREE_DIR, MV_BUILD_PLUGIN_DIR);
    }
    return g_plugin_folder;
}

// Overrides the worked-out folder without checking that it exists. Passing an empty string drops
// the override, since plugin_folder then works the folder out afresh.
void set_plugin_folder(const std::string& folder) { g_plugin_folder = folder; }

namespace {

// Whether path lies inside folder, name by name (a tree "build" holds
// "build/app", not "build-asan"); both as the file system resolves them.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec_path, ec_folder;
    // The weakly canonical form also accepts paths whose last parts do not exist, so a missing
    // folder is not an error here.
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec_path);
    const std::filesystem::path f = std::filesystem::weakly_canonical(folder, ec_folder);
    if (ec_path || ec_folder) return false;
    // An empty folder has no names to compare, so the loop below would end at once and report
    // every path as inside it.
    if (f.empty() || !f.is_absolute()) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        // A path that runs out of names first is outside: /a is not inside /a/b. A path equal to
        // the folder counts as inside.
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

// A program run from the build tree uses the build's plug-ins, but only when both build folders
// are given; otherwise the folder follows from where the executable lies, so an installation can
// be moved as a whole.
std::string plugin_folder_of(const std::string& exe, const std::string& build_tree, const std::string& build_plugins) {
    if (!build_tree.empty() && !build_plugins.empty() && inside(exe, build_tree)) return build_plugins;
    // Installed: prefix/bin/morvane loads from prefix/lib/morvane.
    const std::filesystem::path prefix = std::filesystem::path(exe).lexically_normal().parent_path().parent_path();
    // Two parent steps drop the program name and its folder: /opt/x/bin/app gives the prefix
    // /opt/x, and the result lies under /opt/x/lib.
    return (prefix / "lib" / "morvane").string();
}

// Maps a plug-in name to its library file: "Pavlo.dll" and "PAVLO" both give "libpavlo.so". An
// empty result means the name was refused. Separators and colons are refused so that the file
// stays directly in the plug-in folder.
std::string plugin_file_name(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
    // Refusing a leading dot also ensures that cutting the extension below leaves at least one
    // character.
    if (name[0] == '.') return {};
    std::string base = name;
    // Only the last extension goes: "a.b.dll" becomes "liba.b.so".
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "lib" + base + ".so";
}

std::string plugin_file_path(const std::string& name) {
    std::string file = plugin_file_name(name);
    // The empty result of a refused name is passed on instead of becoming the bare folder path;
    // Load relies on this to tell a refusal.
    return file.empty() ? file : plugin_folder() + "/" + file;
}

// Compares after the name mapping, so case and extension do not matter, and a refused name matches
// nothing because its file name is empty. It does not look at the disk.
bool plugin_name_known(const std::string& name) {
    static const char* const kLibraries[] = {"libpavlo.so",  "libvardo.so", "libostrel.so", "libnuvic.so",
                                             "libtrobel.so", "libkovrin.so", "libqesta.so", "libsifka.so",
                                             "liblumex.so",  "libkimra.so", "libhalvo.so",  "libdorvik.so",
                                             "libdwgdxf.so"};
    const std::string file = plugin_file_name(name);
    for (const char* known : kLibraries)
        if (file == known) return true;
    return false;
}

// --- the base ------------------------------------------------------------------------

PluginDll::PluginDll(const char* file_name) : file_name_(file_name ? file_name : "") {}

// Runs after the derived destructors, so the Free they call still finds the library open.
PluginDll::~PluginDll() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

// A refused name has no file name, so the messages show it as it was given.
std::string PluginDll::ShownName() const {
    std::string file = plugin_file_name(file_name_);
    return file.empty() ? file_name_ : file;
}

// Returns 1 with the library open, else 0 with load_status and load_error_ set. This step only
// opens the library; the derived Load methods look up the entry points and finish with Bound.
int PluginDll::Load() {
    // Cleared on every attempt, even when the library is already held, so that an earlier lookup
    // failure does not decide this one.
    missing_export_ = false;
    std::string path = plugin_file_path(file_name_);
    // A library the wrapper already holds is not loaded twice.
    if (!handle_ && !path.empty()) {
        // What a plug-in writes to a pipe or socket whose reader went away
        // fails with EPIPE, whichever program loaded it.
        ignore_broken_pipe_signal();
        // RTLD_NOW makes unresolved functions fail here, where it can be reported, and not at
        // their first call. RTLD_LOCAL keeps one plug-in's symbols from being used to resolve
        // another's.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // dlerror clears its message once read and may return null, so it is read once and the
            // path stands in for it.
            const char* e = dlerror();
            load_error_ = e ? e : path;
        }
    } else if (path.empty()) {
        load_error_ = "refused library name: " + file_name_;
    }
    if (!handle_) {
        load_status = PLUGIN_NOT_LOADED;
        return 0;
    }
    load_status = PLUGIN_OK;
    return 1;
}

// Called after the lookups, it replaces the PLUGIN_OK set by Load when an entry point was missing.
// The library stays open in that case, until Unload or the destructor closes it.
int PluginDll::Bound() {
    if (missing_export_) {
        load_status = PLUGIN_MISSING_EXPORT;
        return 0;
    }
    return 1;
}

// Nulling the handle keeps the destructor from closing the library a second time and lets a later
// Load open it again. The result is 0 in every case.
int PluginDll::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    return 0;
}

// Null stands both for a library that is not open and for a name it does not have.
void* PluginDll::Export(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// --- the use sequence's messages ----------------------------------------------------

namespace {

void ok_box(const char* text) {
    MsgBoxRequest r;
    r.text = text;
    r.icon = MB_ICON_ERROR;
    r.buttons = MB_OK_;
    show_msg_box(r);
}

}  // namespace

// Loads and tells the user about a failure, so callers need only stop on 0. The two statuses have
// different messages: the library did not open, or it opened but lacks an entry point.
int plugin_load(PluginDll& dll) {
    if (dll.Load()) return 1;
    char text[600];
    const std::string name = dll.ShownName();
    if (dll.load_status == PLUGIN_NOT_LOADED) {
        // The loaded string is the format and must take exactly one string argument; snprintf cuts
        // a result that exceeds the buffer.
        std::snprintf(text, sizeof text, load_str(2921), name.c_str());
        ok_box(text);
    } else if (dll.load_status == PLUGIN_MISSING_EXPORT) {
        std::snprintf(text, sizeof text, load_str(2922), name.c_str());
        ok_box(text);
    }
    return 0;
}

// Looks only at the wrapper's call_status, not at which entry point failed; label is what the
// message shows for it. True means a message was shown.
bool plugin_call_missing(const PluginDll& dll, const char* label) {
    if (dll.call_status != PLUGIN_MISSING_EXPORT) return false;
    char text[600];
    // The format string must take the label first and the library name second.
    std::snprintf(text, sizeof text, load_str(2923), label ? label : "", dll.ShownName().c_str());
    ok_box(text);
    return true;
}

void plugin_show_text(const char* text) {
    if (text && *text) ok_box(text);
}

// --- the small import plug-ins -------------------------------------------------------

SmallImportPlugin::~SmallImportPlugin() { Free(); }

// Entry points are addresses inside the library, so they must not outlive it. Null ones make the
// wrapper methods return their fallback values.
void SmallImportPlugin::clear_exports() {
    get_version_ = nullptr;
    read_ = nullptr;
    free_ = nullptr;
    get_ehead_ = nullptr;
    get_layer_ = nullptr;
    set_flag_ex_ = nullptr;
    get_last_error_ = nullptr;
}

// The old entry points go first, so a failed load leaves none behind. A result of 0 can also mean
// that the library is open but incomplete.
int SmallImportPlugin::Load() {
    clear_exports();
    if (!PluginDll::Load()) return 0;
    // The entry point names are built from the prefix: "Abc" looks up "Abc_GetVersion", "Abc_Read"
    // and so on.
    Bind(get_version_, prefix_ + "_GetVersion");
    Bind(read_, prefix_ + "_Read");
    Bind(free_, prefix_ + "_Free");
    Bind(get_ehead_, prefix_ + "_GetEHead");
    // Without a layer table the entry point is not looked up, so its absence does not fail the
    // load and GetLayer gives null.
    if (with_layer_) Bind(get_layer_, prefix_ + "_GetLayer");
    Bind(set_flag_ex_, prefix_ + "_SetFlagEx");
    Bind(get_last_error_, prefix_ + "_GetLastError");
    return Bound();
}

// The order matters: clearing before closing leaves no moment when a pointer leads into a closed
// library.
int SmallImportPlugin::Unload() {
    clear_exports();
    return PluginDll::Unload();
}

// A failed call gives the largest unsigned value, so a check for a minimum version alone would
// accept it.
unsigned SmallImportPlugin::GetVersion() { return Call(get_version_) ? get_version_() : static_cast<unsigned>(-1); }
int SmallImportPlugin::Read(const char* path) { return Call(read_) ? read_(path) : -1; }
// Returns 1 when the library's free function ran and 0 when it could not be called. The destructor
// relies on the second case, being harmless when nothing was loaded or Unload came first.
int SmallImportPlugin::Free() {
    if (!Call(free_)) return 0;
    free_();
    return 1;
}
// The list is handed on as the library returns it, without a copy; null can also mean that the
// call was not made.
IMPORT_EHEAD* SmallImportPlugin::GetEHead() { return Call(get_ehead_) ? get_ehead_() : nullptr; }
IMPORT_LAYER_TABLE* SmallImportPlugin::GetLayer() { return Call(get_layer_) ? get_layer_() : nullptr; }
unsigned SmallImportPlugin::SetFlagEx(unsigned mask, unsigned value) {
    return Call(set_flag_ex_) ? set_flag_ex_(mask, value) : 0;
}
const char* SmallImportPlugin::GetLastError(int flag, int* line) {
    return Call(get_last_error_) ? get_last_error_(flag, line) : nullptr;
}

// --- the DXF import plug-in ----------------------------------------------------------

PavloPlugin::~PavloPlugin() { Free(); }

void PavloPlugin::clear_exports() {
    get_version_ = nullptr;
    read_ = nullptr;
    free_ = nullptr;
    get_ehead_ = nullptr;
    get_block_head_ = nullptr;
    get_layer_ = nullptr;
    get_block_ = nullptr;
    set_flag_ = nullptr;
    set_flag_ex_ = nullptr;
    get_last_error_ = nullptr;
}

// Uses fixed entry point names, with blocks besides entities and layers; otherwise the sequence is
// clear, open, look up, report.
int PavloPlugin::Load() {
    clear_exports();
    if (!PluginDll::Load()) return 0;
    Bind(get_version_, "Pavlo_GetVersion");
    Bind(read_, "Pavlo_Read");
    Bind(free_, "Pavlo_Free");
    Bind(get_ehead_, "Pavlo_GetEHead");
    Bind(get_block_head_, "Pavlo_GetBlockHead");
    Bind(get_layer_, "Pavlo_GetLayer");
    Bind(get_block_, "Pavlo_GetBlock");
    Bind(set_flag_, "Pavlo_SetFlag");
    Bind(set_flag_ex_, "Pavlo_SetFlagEx");
    Bind(get_last_error_, "Pavlo_GetLastError");
    return Bound();
}

int PavloPlugin::Unload() {
    clear_exports();
    return PluginDll::Unload();
}

unsigned PavloPlugin::GetVersion() { return Call(get_version_) ? get_version_() : static_cast<unsigned>(-1); }
// When the entry point cannot be called the result is -1 and the four extents keep whatever the
// caller put in them.
int PavloPlugin::Read(const char* path, double* minx, double* miny, double* maxx, double* maxy) {
    return Call(read_) ? read_(path, minx, miny, maxx, maxy) : -1;
}
int PavloPlugin::Free() {
    if (!Call(free_)) return 0;
    free_();
    return 1;
}
IMPORT_EHEAD* PavloPlugin::GetEHead() { return Call(get_ehead_) ? get_ehead_() : nullptr; }
IMPORT_EHEAD* PavloPlugin::GetBlockHead() { return Call(get_block_head_) ? get_block_head_() : nullptr; }
IMPORT_LAYER_TABLE* PavloPlugin::GetLayer() { return Call(get_layer_) ? get_layer_() : nullptr; }
unsigned PavloPlugin::SetFlagEx(unsigned mask, unsigned value) {
    return Call(set_flag_ex_) ? set_flag_ex_(mask, value) : 0;
}
// The program never asks for wide strings, so the text is code-page bytes.
const char* PavloPlugin::GetLastError(int flag, int* line) {
    return Call(get_last_error_) ? static_cast<const char*>(get_last_error_(flag, line)) : nullptr;
}

// --- the geometry library ------------------------------------------------------

GeoPlugin::~GeoPlugin() { Free(); }

void GeoPlugin::clear_exports() {
    get_version_ = nullptr;
    free_ = nullptr;
    get_last_error_ = nullptr;
    ellipse2arc16_ = nullptr;
    cpr_ttt_ = nullptr;
    cp_ttr_ = nullptr;
}

int GeoPlugin::Load() {
    clear_exports();
    if (!PluginDll::Load()) return 0;
    Bind(get_version_, "DllGeo_GetVersion");
    Bind(free_, "DllGeo_Free");
    Bind(get_last_error_, "DllGeo_GetLastError");
    Bind(ellipse2arc16_, "DllGeo_Ellipse2Arc16");
    Bind(cpr_ttt_, "DllGeo_cpr_ttt");
    Bind(cp_ttr_, "DllGeo_cp_ttr");
    return Bound();
}

int GeoPlugin::Unload() {
    clear_exports();
    return PluginDll::Unload();
}

int GeoPlugin::GetVersion() { return Call(get_version_) ? get_version_() : -1; }
int GeoPlugin::Free() {
    if (!Call(free_)) return 0;
    free_();
    return 1;
}
const char* GeoPlugin::GetLastError(int flag, int* line) {
    return Call(get_last_error_) ? get_last_error_(flag, line) : nullptr;
}
// A result of -1 for an entry point that cannot be called leaves dirs and pts unwritten. The
// arrays go to the library without their sizes, so the caller must provide enough room.
int GeoPlugin::Ellipse2Arc16(double cx, double cy, double a, double b, double angle, int* dirs, double* pts) {
    return Call(ellipse2arc16_) ? ellipse2arc16_(cx, cy, a, b, angle, dirs, pts) : -1;
}

// --- the post-processors --------------------------------------------------------

PostPlugin::~PostPlugin() { Free(); }

void PostPlugin::clear_exports() {
    get_version_ = nullptr;
    free_ = nullptr;
    get_last_error_ = nullptr;
    mv_post_ = nullptr;
    get_param_ = nullptr;
}

int PostPlugin::Load() {
    clear_exports();
    if (!PluginDll::Load()) return 0;
    Bind(get_version_, "DllPost_GetVersion");
    Bind(free_, "DllPost_Free");
    Bind(get_last_error_, "DllPost_GetLastError");
    Bind(mv_post_, "DllPost_MvPost");
    Bind(get_param_, "DllPost_GetParam", false);
    return Bound();
}

int PostPlugin::Unload() {
    clear_exports();
    return PluginDll::Unload();
}

int PostPlugin::GetVersion() { return Call(get_version_) ? get_version_() : -1; }
int PostPlugin::Free() {
    if (!Call(free_)) return 0;
    free_();
    return 1;
}
const char* PostPlugin::GetLastError(int flag, int* line) {
    return Call(get_last_error_) ? get_last_error_(flag, line) : nullptr;
}
// The parameter block is passed on unchecked, and -1 is returned when the entry point cannot be
// called.
int PostPlugin::MvPost(POST_PARAM* param) { return Call(mv_post_) ? mv_post_(param) : -1; }

// --- the machine I/O parameter library and the material plug-in ---------------------

int LumexPlugin::Load() {
    // With a single entry point there is no separate clearing method, but the rule is the same:
    // null before loading and before closing.
    set_io_param_ = nullptr;
    if (!PluginDll::Load()) return 0;
    Bind(set_io_param_, "SetIoParam");
    return Bound();
}

int LumexPlugin::Unload() {
    set_io_param_ = nullptr;
    return PluginDll::Unload();
}

int LumexPlugin::SetIoParam(const char* name) { return Call(set_io_param_) ? set_io_param_(name) : -1; }

int SifkaPlugin::Load() {
    main_ = nullptr;
    if (!PluginDll::Load()) return 0;
    Bind(main_, "DllSifka_Main");
    return Bound();
}

int SifkaPlugin::Unload() {
    // Cleared before the library closes, so a later Main returns -1 instead of jumping into
    // unloaded code.
    main_ = nullptr;
    return PluginDll::Unload();
}

int SifkaPlugin::Main(SIFKA_SELECTION* selection) { return Call(main_) ? main_(selection) : -1; }

// --- the cutter driver ------------------------------------------------------------

CutterDriverPlugin::~CutterDriverPlugin() { Free(); }

void CutterDriverPlugin::clear_exports() {
    get_version_ = nullptr;
    query_ = nullptr;
    free_ = nullptr;
    get_err_str_ = nullptr;
}

int CutterDriverPlugin::Load() {
    clear_exports();
    if (!PluginDll::Load()) return 0;
    Bind(get_version_, "fnTvixWhGetVersion");
    Bind(query_, "fnTvixWh");
    Bind(free_, "fnTvixWhFree");
    Bind(get_err_str_, "fnTvixWhGetErrStr");
    return Bound();
}

int CutterDriverPlugin::Unload() {
    clear_exports();
    return PluginDll::Unload();
}

int CutterDriverPlugin::GetVersion() { return Call(get_version_) ? get_version_() : -1; }
// An array parameter is a pointer, so the compiler does not check the size: rect must point to
// four ints of the caller's.
int CutterDriverPlugin::QueryHardClip(const char* name, int rect[4], double scale) {
    return Call(query_) ? query_(name, rect, scale) : -1;
}
const char* CutterDriverPlugin::GetErrStr() { return Call(get_err_str_) ? get_err_str_() : nullptr; }
// Also run by the destructor, while the base class still holds the library open.
int CutterDriverPlugin::Free() {
    if (!Call(free_)) return 0;
    free_();
    return 1;
}
