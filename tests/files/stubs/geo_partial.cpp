// A geometry library that lacks DllGeo_cp_ttr: the binder must refuse it
// and still call its release export when it lets it go.
#include <cstdio>
#include <cstdlib>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int DllGeo_GetVersion() { return 1; }
// Leaves a mark file named by MV_GEO_STUB_MARK so the test sees the call.
STUB_EXPORT int DllGeo_Free() {
    if (const char* mark = std::getenv("MV_GEO_STUB_MARK")) {
        if (FILE* f = std::fopen(mark, "a")) {
            std::fputs("free\n", f);
            std::fclose(f);
        }
    }
    return 1;
}
STUB_EXPORT const char* DllGeo_GetLastError(int, int* line) {
    if (line) *line = 0;
    return "";
}
STUB_EXPORT int DllGeo_Ellipse2Arc16(double, double, double, double, double, int*, double*) { return -1; }
STUB_EXPORT int DllGeo_cpr_ttt(const double*, double*) { return -1; }
