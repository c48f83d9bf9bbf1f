// What the recording post (tests/output/stubs/post_recorder.cpp) wrote for a
// job: its lines "key=value" in the file named by MV_POSTREC_FILE.
#pragma once

#include <fstream>
#include <map>
#include <string>

inline std::map<std::string, std::string> post_record(const std::string& path) {
    std::map<std::string, std::string> m;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}
