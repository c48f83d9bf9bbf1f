// The plug-in host: one small wrapper family through which the program
// reaches every shared library it does not link against.  A wrapper loads
// its library by name when asked, binds the library's exports by name,
// forwards calls to them and unloads the library when it is destroyed.
// Wrappers are local objects of the function that uses them, so no library
// stays loaded between two uses.
//
// One name rule: a library is named by a bare name ("Pavlo.dll", "Kimra",
// "qesta.dll") and is the file lib<lower-case base name>.so of the one
// plug-in folder.  A name holding a folder is refused, so no file outside
// the plug-in folder is ever loaded as code.
//
// The use sequence of every caller: construct the wrapper, plugin_load()
// (messages 2921 and 2922), the main call, plugin_call_missing() (message
// 2923), after a reported error plugin_show_text() with the library's own
// text, use the results, let the wrapper go.
#pragma once

#include <string>

#include "plugins/exports.h"

// Status values of a wrapper.
enum : int {
    PLUGIN_OK = 0,
    PLUGIN_NOT_LOADED = 1,      // load status: the library file could not be loaded
    PLUGIN_MISSING_EXPORT = 2,  // load status: a required export is missing; call status: the export is not bound
};

// The folder the plug-ins are loaded from: the one set last, else the
// folder of the running program (plugin_folder_of its executable).
const std::string& plugin_folder();
void set_plugin_folder(const std::string& folder);
// The plug-in folder of the program whose executable is exe (an absolute
// path): build_plugins when exe lies inside the build tree build_tree (the
// program runs where it was built), else lib/morvane of the prefix the
// executable is installed in (prefix/bin/morvane: prefix/lib/morvane).  No
// other folder counts, whatever exists there: the program runs only code
// of its own install or its own build.
std::string plugin_folder_of(const std::string& exe, const std::string& build_tree,
                             const std::string& build_plugins);
// The file a bare library name stands for: "Pavlo.dll" -> "libpavlo.so";
// empty when the name is empty or holds a folder.
std::string plugin_file_name(const std::string& name);
// The same file in the plug-in folder; empty when the name is refused.
std::string plugin_file_path(const std::string& name);
// Whether a name read from a data file (a post table's plug-in field) may be
// loaded: the rule above accepts it and its base name is one of the
// system's own libraries, so a data file never makes any other code run.
bool plugin_name_known(const std::string& name);

class PluginDll {
public:
    explicit PluginDll(const char* file_name);
    virtual ~PluginDll();
    PluginDll(const PluginDll&) = delete;
    PluginDll& operator=(const PluginDll&) = delete;

    // Loads the library: 1 when loaded (and, in a derived class, bound), 0
    // when not; load_status then tells why.  A derived class loads through
    // the base, binds all its exports, then returns Bound().
    virtual int Load();
    // Frees the library and clears the handle (and, in a derived class, the
    // export pointers).  Returns 0.
    virtual int Unload();

    // The name given to the constructor.
    const std::string& FileName() const { return file_name_; }
    // The name the messages give: the library file looked for.
    std::string ShownName() const;
    bool IsLoaded() const { return handle_ != nullptr; }
    // The loader's text of the last failed load (for a log; never shown).
    const std::string& LoadError() const { return load_error_; }

    int load_status = PLUGIN_OK;
    int call_status = PLUGIN_OK;

protected:
    // The address of an export; null when absent or not loaded.
    void* Export(const char* name) const;
    // Stores the address of one export in its pointer; a required export
    // that is absent makes Bound() fail.
    template <class F>
    void Bind(F& slot, const char* name, bool required = true) {
        slot = reinterpret_cast<F>(Export(name));
        if (!slot && required) missing_export_ = true;
    }
    template <class F>
    void Bind(F& slot, const std::string& name, bool required = true) {
        Bind(slot, name.c_str(), required);
    }
    // After the exports are bound: 1, or 0 with load status 2.
    int Bound();
    // Opens a forwarding call: call status 0, or 2 (and false) when the
    // export is not bound.
    template <class F>
    bool Call(F export_ptr) {
        call_status = export_ptr ? PLUGIN_OK : PLUGIN_MISSING_EXPORT;
        return export_ptr != nullptr;
    }

private:
    std::string file_name_;
    void* handle_ = nullptr;
    bool missing_export_ = false;
    std::string load_error_;
};

// The use sequence's messages, each in a box with OK only.
// Loads the wrapper; on failure shows 2921 (file not loaded) or 2922 (an
// export missing) naming the library.  1 when bound.
int plugin_load(PluginDll& dll);
// After the main call: when its export was not bound, shows 2923 with the
// function label ("Read()", "Ellipse2Arc16()") and the library; true then.
bool plugin_call_missing(const PluginDll& dll, const char* label);
// The library's own text after a reported error; nothing when null or empty.
void plugin_show_text(const char* text);

// --- the import plug-ins ---------------------------------------------------------

// The small import plug-ins share one binder: the exports under the
// plug-in's prefix; GetLayer is bound (and required) only where asked.
class SmallImportPlugin : public PluginDll {
public:
    ~SmallImportPlugin() override;
    int Load() override;
    int Unload() override;

    unsigned GetVersion();  // -1 (all bits) when not bound
    int Read(const char* path);
    int Free();
    IMPORT_EHEAD* GetEHead();
    IMPORT_LAYER_TABLE* GetLayer();
    unsigned SetFlagEx(unsigned mask, unsigned value);
    const char* GetLastError(int flag, int* line);

protected:
    SmallImportPlugin(const char* file_name, const char* prefix, bool with_layer)
        : PluginDll(file_name), prefix_(prefix), with_layer_(with_layer) {}

private:
    void clear_exports();

    std::string prefix_;
    bool with_layer_;
    Import_GetVersion_fn get_version_ = nullptr;
    Import_Read_fn read_ = nullptr;
    Import_Free_fn free_ = nullptr;
    Import_GetEHead_fn get_ehead_ = nullptr;
    Import_GetLayer_fn get_layer_ = nullptr;
    Import_SetFlagEx_fn set_flag_ex_ = nullptr;
    Import_GetLastError_fn get_last_error_ = nullptr;
};

// The AI import.
class NuvicPlugin : public SmallImportPlugin {
public:
    explicit NuvicPlugin(const char* file_name = "Nuvic.dll") : SmallImportPlugin(file_name, "Nuvic", false) {}
};
// The HPGL import.
class OstrelPlugin : public SmallImportPlugin {
public:
    explicit OstrelPlugin(const char* file_name = "Ostrel.dll") : SmallImportPlugin(file_name, "Ostrel", false) {}
};
// The IGES import.
class TrobelPlugin : public SmallImportPlugin {
public:
    explicit TrobelPlugin(const char* file_name = "Trobel.dll") : SmallImportPlugin(file_name, "Trobel", false) {}
};
// The NC import; it also hands out a layer table.
class VardoPlugin : public SmallImportPlugin {
public:
    explicit VardoPlugin(const char* file_name = "Vardo.dll") : SmallImportPlugin(file_name, "Vardo", true) {}
};

// The DXF import.
class PavloPlugin : public PluginDll {
public:
    explicit PavloPlugin(const char* file_name = "Pavlo.dll") : PluginDll(file_name) {}
    ~PavloPlugin() override;
    int Load() override;
    int Unload() override;

    unsigned GetVersion();  // -1 (all bits) when not bound
    // The path as code-page bytes; each extent pointer may be null.
    int Read(const char* path, double* minx, double* miny, double* maxx, double* maxy);
    int Free();
    IMPORT_EHEAD* GetEHead();
    IMPORT_EHEAD* GetBlockHead();
    IMPORT_LAYER_TABLE* GetLayer();
    unsigned SetFlagEx(unsigned mask, unsigned value);
    const char* GetLastError(int flag, int* line);

private:
    void clear_exports();

    Pavlo_GetVersion_fn get_version_ = nullptr;
    Pavlo_Read_fn read_ = nullptr;
    Pavlo_Free_fn free_ = nullptr;
    Pavlo_GetEHead_fn get_ehead_ = nullptr;
    Pavlo_GetBlockHead_fn get_block_head_ = nullptr;
    Pavlo_GetLayer_fn get_layer_ = nullptr;
    Pavlo_GetBlock_fn get_block_ = nullptr;
    Pavlo_SetFlag_fn set_flag_ = nullptr;
    Pavlo_SetFlagEx_fn set_flag_ex_ = nullptr;
    Pavlo_GetLastError_fn get_last_error_ = nullptr;
};

// --- the geometry library ----------------------------------------------------------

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

    DllGeo_GetVersion_fn get_version_ = nullptr;
    DllGeo_Free_fn free_ = nullptr;
    DllGeo_GetLastError_fn get_last_error_ = nullptr;
    DllGeo_Ellipse2Arc16_fn ellipse2arc16_ = nullptr;
    DllGeo_cpr_ttt_fn cpr_ttt_ = nullptr;
    DllGeo_cp_ttr_fn cp_ttr_ = nullptr;
};

// --- the post-processors -----------------------------------------------------------

class PostPlugin : public PluginDll {
public:
    explicit PostPlugin(const char* file_name) : PluginDll(file_name) {}
    ~PostPlugin() override;

    int Load() override;
    int Unload() override;

    int GetVersion();
    int Free();
    const char* GetLastError(int flag, int* line);
    int MvPost(POST_PARAM* param);
    // Whether the optional parameter export is there (it is never called).
    bool HasGetParam() const { return get_param_ != nullptr; }

private:
    void clear_exports();

    DllPost_GetVersion_fn get_version_ = nullptr;
    DllPost_Free_fn free_ = nullptr;
    DllPost_GetLastError_fn get_last_error_ = nullptr;
    DllPost_MvPost_fn mv_post_ = nullptr;
    DllPost_GetParam_fn get_param_ = nullptr;
};

// --- the machine I/O parameter library and the material plug-in ---------------------

// "LUMEX.DLL": only its dialog export is bound here.
class LumexPlugin : public PluginDll {
public:
    explicit LumexPlugin(const char* file_name = "LUMEX.DLL") : PluginDll(file_name) {}
    int Load() override;
    int Unload() override;
    // The dialog on the named parameter file: the result of its last load,
    // or -1 (call status 2) when not bound.
    int SetIoParam(const char* name);

private:
    SetIoParam_fn set_io_param_ = nullptr;
};

// "Sifka.Dll": the material dialog.
class SifkaPlugin : public PluginDll {
public:
    explicit SifkaPlugin(const char* file_name = "Sifka.Dll") : PluginDll(file_name) {}
    int Load() override;
    int Unload() override;
    // 0 when the operator confirmed (the record holds the choice), 1 when
    // not, -1 (call status 2) when not bound.
    int Main(SIFKA_SELECTION* selection);

private:
    DllSifka_Main_fn main_ = nullptr;
};

// --- the cutter driver ---------------------------------------------------------------

// Asks a cutter on a printer port for its hard clip.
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

    fnTvixWhGetVersion_fn get_version_ = nullptr;
    fnTvixWh_fn query_ = nullptr;
    fnTvixWhFree_fn free_ = nullptr;
    fnTvixWhGetErrStr_fn get_err_str_ = nullptr;
};
