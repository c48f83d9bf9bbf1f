// The plug-in host: one small wrapper family through which the program
// reaches every shared library it does not link against.  A wrapper loads
// its library by name when asked, binds the library's exports by name,
// forwards calls to them and unloads the library when it is destroyed.
// Wrappers are local objects of the function that uses them, so no library
// stays loaded between two uses.
//
// Library names are bare names ("Kimra.dll"): the name is resolved in the
// plug-in folder as lib<lower-case base name>.so.  A name holding a folder
// is refused, so no file outside the plug-in folder is ever loaded as code.
#pragma once

#include <string>

// Status values of a wrapper.
enum : int {
    PLUGIN_OK = 0,
    PLUGIN_NOT_LOADED = 1,   // the library file could not be loaded
    PLUGIN_MISSING_EXPORT = 2,  // load status: an export is missing; call status: the export is not bound
};

// The folder the plug-ins are loaded from: the one set last, else the
// build tree's plug-in folder when it exists, else the installed one.
const std::string& plugin_folder();
void set_plugin_folder(const std::string& folder);
// The file a bare library name stands for: "Kimra.dll" -> "<folder>/libkimra.so".
// Empty when the name is empty or holds a folder.
std::string plugin_file_path(const std::string& name);

class PluginDll {
public:
    explicit PluginDll(const char* file_name);
    virtual ~PluginDll();
    PluginDll(const PluginDll&) = delete;
    PluginDll& operator=(const PluginDll&) = delete;

    // Loads the library: 1 when loaded (and, in a derived class, bound), 0
    // when not; load_status then tells why.
    virtual int Load();
    // Frees the library and clears the handle (and the export pointers).
    virtual int Unload();

    const std::string& FileName() const { return file_name_; }
    bool IsLoaded() const { return handle_ != nullptr; }

    int load_status = PLUGIN_OK;
    int call_status = PLUGIN_OK;

protected:
    // The address of an export; null when absent or not loaded.
    void* Export(const char* name) const;

private:
    std::string file_name_;
    void* handle_ = nullptr;
};

// The binder of the geometry library.  Its exports, all plain C functions.
using DllGeoGetVersionFn = int (*)();
using DllGeoFreeFn = int (*)();
using DllGeoGetLastErrorFn = const char* (*)(int flag, int* line);
// centre x, centre y, half-axis a along angle, half-axis b, angle (radians);
// dirs receives the 16 arc directions (2 clockwise, 3 counter-clockwise),
// pts the start point followed by 16 records {centre x, y, end x, y}:
// GEO_ELLIPSE_DOUBLES doubles.  Negative on failure.
using DllGeoEllipse2Arc16Fn = int (*)(double cx, double cy, double a, double b, double angle, int* dirs,
                                      double* pts);
using DllGeoCprTttFn = int (*)(const double* in, double* out);
using DllGeoCpTtrFn = int (*)(const double* in, double* out);
constexpr int GEO_ELLIPSE_ARCS = 16;
constexpr int GEO_ELLIPSE_DOUBLES = 2 + 4 * GEO_ELLIPSE_ARCS;

class GeoPlugin : public PluginDll {
public:
    explicit GeoPlugin(const char* file_name) : PluginDll(file_name) {}
    ~GeoPlugin() override;

    int Load() override;
    int Unload() override;

    int GetVersion();
    int Free();
    const char* GetLastError(int flag, int* line);
    int Ellipse2Arc16(double cx, double cy, double a, double b, double angle, int* dirs, double* pts);

private:
    void clear_exports();

    DllGeoGetVersionFn get_version_ = nullptr;
    DllGeoFreeFn free_ = nullptr;
    DllGeoGetLastErrorFn get_last_error_ = nullptr;
    DllGeoEllipse2Arc16Fn ellipse2arc16_ = nullptr;
    DllGeoCprTttFn cpr_ttt_ = nullptr;
    DllGeoCpTtrFn cp_ttr_ = nullptr;
};

// The binder of the cutter driver library, which asks a cutter on a printer
// port for its hard clip.  Its exports, all plain C functions.
using TvixWhGetVersionFn = int (*)();
// Port or printer name, four ints out (lower-left x, y, upper-right x, y in
// the cutter's steps), steps per millimetre.  0, else the driver's code.
using TvixWhFn = int (*)(const char* name, int* rect, double scale);
using TvixWhFreeFn = void (*)();
using TvixWhGetErrStrFn = const char* (*)();

class CutterDriverPlugin : public PluginDll {
public:
    explicit CutterDriverPlugin(const char* file_name) : PluginDll(file_name) {}
    // Calls the driver's release export when it is bound.
    ~CutterDriverPlugin() override;

    int Load() override;
    int Unload() override;

    int GetVersion();
    // The query: the driver's result, or -1 (call status 2) when not bound.
    int QueryHardClip(const char* name, int rect[4], double scale);
    // The driver's text of its last error; null when not bound.
    const char* GetErrStr();
    int Free();

private:
    void clear_exports();

    TvixWhGetVersionFn get_version_ = nullptr;
    TvixWhFn query_ = nullptr;
    TvixWhFreeFn free_ = nullptr;
    TvixWhGetErrStrFn get_err_str_ = nullptr;
};
