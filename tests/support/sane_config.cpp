/*
 * Keeps one temporary SANE folder per process behind a function-local static and lets a scoped
 * object fill it with backend files, then blank dll.conf and delete those files.
 */
#include "tests/support/sane_config.h"

#include <stdlib.h>

#include <QTemporaryDir>
#include <filesystem>

#include "platform/files.h"

const std::string& sane_config_folder() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        const std::string p = dir.path().toStdString();
        atomic_write_file(p + "/dll.conf", "\n");
        setenv("SANE_CONFIG_DIR", p.c_str(), 1);
        return p;
    }();
    return path;
}

SaneBackends::SaneBackends(const std::string& dll_conf, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string& dir = sane_config_folder();
    ok_ = !dir.empty();
    for (const auto& [name, text] : files) {
        ok_ = ok_ && atomic_write_file(dir + "/" + name, text);
        // Listed even when its write failed or was skipped; the destructor's remove takes an error
        // code and passes over absent files.
        written_.push_back(dir + "/" + name);
    }
    ok_ = ok_ && atomic_write_file(dir + "/dll.conf", dll_conf);
}

SaneBackends::~SaneBackends() {
    atomic_write_file(sane_config_folder() + "/dll.conf", "\n");
    std::error_code ec;
    for (const std::string& f : written_) std::filesystem::remove(f, ec);
}
