// The scanner library's configuration for a test process.  SANE takes the
// folder of its configuration files (SANE_CONFIG_DIR) once per process, at
// its first start, and reads the files in that folder again at every start:
// a case that named a folder of its own after another case had started SANE
// was not heard, and saw the first case's backends.  So a test process has
// one folder of its own, named before its first case and holding no backend
// (no test ever asks the machine's own scanners), and a case that wants
// scanners writes the backends' files into it for as long as it runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The process's folder, made and named in SANE_CONFIG_DIR on the first call.
const std::string& sane_config_folder();

// Backends configured for the length of a scope: dll.conf lists them, and
// each further file (name, text) is written beside it.  At the end the
// folder holds no backend again.
class SaneBackends {
public:
    SaneBackends(const std::string& dll_conf, const std::vector<std::pair<std::string, std::string>>& files = {});
    ~SaneBackends();
    SaneBackends(const SaneBackends&) = delete;
    SaneBackends& operator=(const SaneBackends&) = delete;
    bool ok() const { return ok_; }
    const std::string& folder() const { return sane_config_folder(); }

private:
    std::vector<std::string> written_;
    bool ok_ = false;
};
