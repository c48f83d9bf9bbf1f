// A drawing converter for the DXF plug-in's tests, copied beside a copy of
// the plug-in as libdwgdxf.so.  It writes one line per call, "mode input
// output", into calls.log in its own folder, refuses mode 3 and copies the
// input (an ASCII DXF file in the tests) to the output in mode 0.  Built
// with STUB_NO_EXPORT it lacks the entry point.
#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>

#include "plugins/mv_export.h"

#ifndef STUB_NO_EXPORT
namespace {

std::string narrow(const char16_t* w) {
    std::string s;
    for (; w && *w; ++w) s += *w < 0x80 ? static_cast<char>(*w) : '?';
    return s;
}

std::string own_folder() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&own_folder), &info);
    std::string p = info.dli_fname ? info.dli_fname : "";
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

void say(char16_t* msg, const char* text) {
    size_t i = 0;
    for (; text[i] && i < 511; ++i) msg[i] = static_cast<unsigned char>(text[i]);
    msg[i] = 0;
}

}  // namespace

MV_EXPORT int ConvertFileU(const char16_t* in, const char16_t* out, int mode, char16_t* msg) {
    // Every path must be ASCII.
    for (const char16_t* p : {in, out})
        for (const char16_t* c = p; c && *c; ++c)
            if (*c >= 0x80) {
                say(msg, "test converter: a path beyond ASCII");
                return 0;
            }
    std::ofstream(own_folder() + "/calls.log", std::ios::app) << mode << ' ' << narrow(in) << ' ' << narrow(out) << '\n';
    if (mode == 3) {
        say(msg, "test converter: mode 3 refused");
        return 0;
    }
    std::ifstream src(narrow(in), std::ios::binary);
    std::ostringstream data;
    data << src.rdbuf();
    std::ofstream(narrow(out), std::ios::binary) << data.str();
    return 1;
}
#else
MV_EXPORT int SomethingElse() { return 0; }
#endif
