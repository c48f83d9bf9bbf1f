// A complete geometry library whose ellipse call always fails: the caller
// must show the library's error text and build nothing from the buffers,
// which this stub fills with values that would make a visible ellipse.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int DllGeo_GetVersion() { return 1; }
STUB_EXPORT int DllGeo_Free() { return 1; }
STUB_EXPORT const char* DllGeo_GetLastError(int, int* line) {
    if (line) *line = 7;
    return "ellipse axes out of range";
}
STUB_EXPORT int DllGeo_Ellipse2Arc16(double cx, double cy, double, double, double, int* dirs, double* pts) {
    for (int i = 0; i < 16; ++i) dirs[i] = 3;
    for (int i = 0; i < 2 + 4 * 16; ++i) pts[i] = (i % 2 ? cy : cx) + i;
    return -1;
}
STUB_EXPORT int DllGeo_cpr_ttt(const double*, double*) { return -1; }
STUB_EXPORT int DllGeo_cp_ttr(const double*, double*) { return -1; }
