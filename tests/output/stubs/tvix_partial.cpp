// A cutter driver that lacks its error-text export: the binder must refuse
// it and still call its release export when it lets it go (a mark file
// named by MV_TVIX_STUB_MARK shows the call).
#include <cstdio>
#include <cstdlib>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int fnTvixWhGetVersion() { return 0x01000000; }
STUB_EXPORT int fnTvixWh(const char*, int*, double) { return 0; }
STUB_EXPORT void fnTvixWhFree() {
    if (const char* mark = std::getenv("MV_TVIX_STUB_MARK")) {
        if (FILE* f = std::fopen(mark, "a")) {
            std::fputs("free\n", f);
            std::fclose(f);
        }
    }
}
