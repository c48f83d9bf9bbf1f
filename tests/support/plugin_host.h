// Test host of the plug-in libraries: loads a built plug-in with dlopen,
// takes its exports by name and unloads it again, as the program does.
#pragma once

#include <dlfcn.h>

#include <string>

#include "core/plugin.h"  // plugin_file_name: the one name rule

#ifndef MV_PLUGIN_DIR
#error "MV_PLUGIN_DIR names the folder of the built plug-ins"
#endif

class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost() { unload(); }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The file a library name stands for in the built plug-in folder, by
    // the program's own name rule ("Pavlo.dll" and "pavlo" both give
    // libpavlo.so); empty when the rule refuses the name.
    static std::string path_of(const std::string& name) {
        const std::string file = plugin_file_name(name);
        return file.empty() ? file : std::string(MV_PLUGIN_DIR) + "/" + file;
    }

    // Loads the named library of the plug-in folder; false with error() set.
    bool load(const std::string& name) {
        unload();
        path_ = path_of(name);
        if (path_.empty()) {
            error_ = "refused library name: " + name;
            return false;
        }
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = dlerror();
            error_ = e ? e : "dlopen failed";
        }
        return handle_ != nullptr;
    }

    // Unloads the library; true when it is really gone from the process.
    bool unload() {
        if (!handle_) return true;
        dlclose(handle_);
        handle_ = nullptr;
        void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) {
            dlclose(still);
            return false;
        }
        return true;
    }

    template <class F>
    F sym(const char* name) const {
        return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    }

    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};
