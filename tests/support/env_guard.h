// An environment variable set for the length of a scope: its earlier value
// (or its absence) comes back at the end.
#pragma once

#include <stdlib.h>

#include <string>

struct EnvGuard {
    std::string name;
    bool had;
    std::string old;
    EnvGuard(const char* n, const std::string& value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        setenv(n, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
};
