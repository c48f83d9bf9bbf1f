/*
 * Finds, loads and binds shared libraries at run time. A bare library name becomes a path in the
 * plug-in folder, dlopen supplies the handle, and the derived wrappers look up their exports by
 * name and keep them as function pointers. The forwarding methods go through those pointers, so
 * Load has to come first; a call whose export is not bound reports PLUGIN_MISSING_EXPORT in
 * call_status.
 */
#include "files/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/reset.h"

#ifndef MV_BUILD_PLUGIN_DIR
#define MV_BUILD_PLUGIN_DIR ""
#endif
#ifndef MV_INSTALL_PLUGIN_DIR
#define MV_INSTALL_PLUGIN_DIR "/usr/local/lib/morvane"
#endif

namespace {

// Empty means that no folder has been settled yet; plugin_folder() then chooses one.
std::string g_plugin_folder;
const bool g_reset_registered = register_reset([] { g_plugin_folder.clear(); });

bool is_dir(const char* path) {
    struct stat st {};
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const std::string& plugin_folder() {
    // The choice is kept, so a build folder that appears later is not noticed until a reset or
    // set_plugin_folder().
    if (g_plugin_folder.empty()) {
        g_plugin_folder = is_dir(MV_BUILD_PLUGIN_DIR) ? MV_BUILD_PLUGIN_DIR : MV_INSTALL_PLUGIN_DIR;
    }
    return g_plugin_folder;
}

// Setting an empty folder brings the automatic choice back at the next plugin_folder() call.
void set_plugin_folder(const std::string& folder) { g_plugin_folder = folder; }

std::string plugin_file_path(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
    // This also refuses "..", which holds no separator.
    if (name[0] == '.') return {};
    std::string base = name;
    // Just the last extension is cut: "Kimra.v2.dll" gives "libkimra.v2.so".
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plugin_folder() + "/lib" + base + ".so";
}

PluginDll::PluginDll(const char* file_name) : file_name_(file_name ? file_name : "") {}

// Derived destructors run before this one, so the Free() they call still finds the library mapped.
PluginDll::~PluginDll() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

// RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
// keeps the library's symbols from serving libraries loaded later. A refused name gives an empty
// path and ends as PLUGIN_NOT_LOADED.
int PluginDll::Load() {
    std::string path = plugin_file_path(file_name_);
    // A library the wrapper already holds is not loaded twice.
    if (!handle_ && !path.empty()) handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        load_status = PLUGIN_NOT_LOADED;
        return 0;
    }
    load_status = PLUGIN_OK;
    return 1;
}

int PluginDll::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    return 0;
}

void* PluginDll::Export(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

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
    if (!PluginDll::Load()) return 0;
    // dlsym knows no signatures, so the function types in the header must match the library
    // exactly.
    get_version_ = reinterpret_cast<DllGeoGetVersionFn>(Export("DllGeo_GetVersion"));
    free_ = reinterpret_cast<DllGeoFreeFn>(Export("DllGeo_Free"));
    get_last_error_ = reinterpret_cast<DllGeoGetLastErrorFn>(Export("DllGeo_GetLastError"));
    ellipse2arc16_ = reinterpret_cast<DllGeoEllipse2Arc16Fn>(Export("DllGeo_Ellipse2Arc16"));
    cpr_ttt_ = reinterpret_cast<DllGeoCprTttFn>(Export("DllGeo_cpr_ttt"));
    cp_ttr_ = reinterpret_cast<DllGeoCpTtrFn>(Export("DllGeo_cp_ttr"));
    // One missing export fails the load, but the library stays open and the exports found stay
    // bound until Unload or destruction.
    if (!get_version_ || !free_ || !get_last_error_ || !ellipse2arc16_ || !cpr_ttt_ || !cp_ttr_) {
        load_status = PLUGIN_MISSING_EXPORT;
        return 0;
    }
    return 1;
}

int GeoPlugin::Unload() {
    // The pointers go first, as they would point into unmapped code after dlclose. Free() in the
    // destructor then finds nothing to call.
    clear_exports();
    return PluginDll::Unload();
}

// The library may return -1 itself; call_status tells that apart from an unbound export.
int GeoPlugin::GetVersion() {
    call_status = PLUGIN_OK;
    if (!get_version_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return -1;
    }
    return get_version_();
}

int GeoPlugin::Free() {
    call_status = PLUGIN_OK;
    if (!free_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return 0;
    }
    // The library's own result is dropped: 1 says that the export was called, not that it
    // succeeded.
    free_();
    return 1;
}

const char* GeoPlugin::GetLastError(int flag, int* line) {
    call_status = PLUGIN_OK;
    if (!get_last_error_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return nullptr;
    }
    return get_last_error_(flag, line);
}

// The caller provides 16 ints in dirs and 2 + 4 * 16 = 66 doubles in pts; no sizes are passed on.
int GeoPlugin::Ellipse2Arc16(double cx, double cy, double a, double b, double angle, int* dirs, double* pts) {
    call_status = PLUGIN_OK;
    if (!ellipse2arc16_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return -1;
    }
    return ellipse2arc16_(cx, cy, a, b, angle, dirs, pts);
}

// --- the cutter driver ------------------------------------------------------------

CutterDriverPlugin::~CutterDriverPlugin() { Free(); }

void CutterDriverPlugin::clear_exports() {
    get_version_ = nullptr;
    query_ = nullptr;
    free_ = nullptr;
    get_err_str_ = nullptr;
}

int CutterDriverPlugin::Load() {
    if (!PluginDll::Load()) return 0;
    get_version_ = reinterpret_cast<TvixWhGetVersionFn>(Export("fnTvixWhGetVersion"));
    query_ = reinterpret_cast<TvixWhFn>(Export("fnTvixWh"));
    free_ = reinterpret_cast<TvixWhFreeFn>(Export("fnTvixWhFree"));
    get_err_str_ = reinterpret_cast<TvixWhGetErrStrFn>(Export("fnTvixWhGetErrStr"));
    if (!get_version_ || !query_ || !free_ || !get_err_str_) {
        load_status = PLUGIN_MISSING_EXPORT;
        return 0;
    }
    return 1;
}

int CutterDriverPlugin::Unload() {
    // Cleared before the library is closed, for the same reason as in GeoPlugin.
    clear_exports();
    return PluginDll::Unload();
}

int CutterDriverPlugin::GetVersion() {
    call_status = PLUGIN_OK;
    if (!get_version_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return -1;
    }
    return get_version_();
}

// When the export is not bound, rect is left untouched.
int CutterDriverPlugin::QueryHardClip(const char* name, int rect[4], double scale) {
    call_status = PLUGIN_OK;
    if (!query_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return -1;
    }
    return query_(name, rect, scale);
}

// The text may lie in the library's own storage, so copy it if it is needed after unloading.
const char* CutterDriverPlugin::GetErrStr() {
    call_status = PLUGIN_OK;
    if (!get_err_str_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return nullptr;
    }
    return get_err_str_();
}

int CutterDriverPlugin::Free() {
    call_status = PLUGIN_OK;
    if (!free_) {
        call_status = PLUGIN_MISSING_EXPORT;
        return 0;
    }
    free_();
    return 1;
}
