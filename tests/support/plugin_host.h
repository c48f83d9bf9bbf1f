// Test host of the plug-in libraries: loads a built plug-in with dlopen,
// takes its exports by name and unloads it again, as the program does.
#pragma once

#include <dlfcn.h>

#include <string>

#ifndef MV_PLUGIN_DIR
#error "MV_PLUGIN_DIR names the folder of the built plug-ins"
#endif

class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost() { unload(); }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    static std::string path_of(const std::string& name) { return std::string(MV_PLUGIN_DIR) + "/lib" + name + ".so"; }

    // Loads lib<name>.so of the plug-in folder; false with error() set.
    bool load(const std::string& name) {
        unload();
        path_ = path_of(name);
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
