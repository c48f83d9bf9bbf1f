// A post-processor for the host's tests: MvPost of a null record answers
// -10 with a text.  STUB_WITH_GETPARAM adds the optional parameter export.
#include "plugins/exports.h"
#include "plugins/mv_export.h"

namespace {
const char* g_text = "";
}

MV_EXPORT int DllPost_GetVersion() { return 0x0200; }
MV_EXPORT void DllPost_Free() {}
MV_EXPORT const char* DllPost_GetLastError(int, int* line) {
    if (line) *line = 0;
    return g_text;
}
MV_EXPORT int DllPost_MvPost(POST_PARAM* param) {
    if (!param) {
        g_text = "no job record";
        return -10;
    }
    return 0;
}
#ifdef STUB_WITH_GETPARAM
MV_EXPORT void* DllPost_GetParam() { return nullptr; }
MV_EXPORT_CHECK(DllPost_GetParam, DllPost_GetParam_fn);
#endif

MV_EXPORT_CHECK(DllPost_GetVersion, DllPost_GetVersion_fn);
MV_EXPORT_CHECK(DllPost_Free, DllPost_Free_fn);
MV_EXPORT_CHECK(DllPost_GetLastError, DllPost_GetLastError_fn);
MV_EXPORT_CHECK(DllPost_MvPost, DllPost_MvPost_fn);
