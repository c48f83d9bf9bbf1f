// A small import plug-in for the host's tests, built once per prefix
// (STUB_PREFIX: Nuvic, Ostrel, Trobel, Vardo).  Read of a path ending in
// "fail" answers 7 with a text, of one ending in "quiet" 8 with an empty
// text, of one ending in "large" the entity budget's result with a text of
// its own; any other path gives one line.  STUB_WITH_LAYER adds GetLayer,
// STUB_NO_SETFLAGEX leaves SetFlagEx out.  Free leaves a mark in the file
// named by MV_IMPORT_STUB_MARK, so a test sees that it ran.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugins/exports.h"
#include "plugins/mv_export.h"

#define STUB_CAT2(a, b) a##b
#define STUB_CAT(a, b) STUB_CAT2(a, b)
#define STUB(name) STUB_CAT(STUB_PREFIX, name)

namespace {

IMPORT_EHEAD g_list{};
IMPORT_LINE g_line{};
const char* g_text = "";
#ifndef STUB_NO_SETFLAGEX
unsigned g_flags = 0;
#endif
#ifdef STUB_WITH_LAYER
IMPORT_LAYER_TABLE g_layers{};
#endif

bool ends_with(const char* s, const char* tail) {
    size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

}  // namespace

MV_EXPORT unsigned STUB(_GetVersion)() { return 0x01000000u; }

MV_EXPORT int STUB(_Read)(const char* path) {
    g_list = IMPORT_EHEAD{};
    if (!path) path = "";
    if (ends_with(path, "fail")) {
        g_text = "line 3: no such instruction";
        return 7;
    }
    if (ends_with(path, "large")) {
        g_text = "More than 1000000 entities: the import was stopped";
        return IMPORT_ERR_TOO_LARGE;
    }
    if (ends_with(path, "quiet")) {
        g_text = "";
        return 8;
    }
    g_text = "";
    g_line = IMPORT_LINE{};
    g_line.kind = IK_LINE;
    g_line.colour = IMPORT_BY_LAYER;
    g_line.ltype = IMPORT_BY_LAYER;
    g_line.width = IMPORT_WIDTH_BY_LAYER;
    g_line.ep = {10, 5};
    g_list.no = 1;
    g_list.first = g_list.last = &g_line;
    return 0;
}

MV_EXPORT int STUB(_Free)() {
    g_list = IMPORT_EHEAD{};
    if (const char* mark = std::getenv("MV_IMPORT_STUB_MARK")) {
        if (FILE* f = std::fopen(mark, "a")) {
            std::fputs("free\n", f);
            std::fclose(f);
        }
    }
    return 0;
}

MV_EXPORT IMPORT_EHEAD* STUB(_GetEHead)() { return &g_list; }

#ifdef STUB_WITH_LAYER
MV_EXPORT IMPORT_LAYER_TABLE* STUB(_GetLayer)() { return &g_layers; }
MV_EXPORT_CHECK(STUB(_GetLayer), Import_GetLayer_fn);
#endif

#ifndef STUB_NO_SETFLAGEX
MV_EXPORT unsigned STUB(_SetFlagEx)(unsigned mask, unsigned value) {
    g_flags = (g_flags & ~mask) | (value & mask);
    return g_flags;
}
MV_EXPORT_CHECK(STUB(_SetFlagEx), Import_SetFlagEx_fn);
#endif

MV_EXPORT const char* STUB(_GetLastError)(int flag, int* line) {
    if (flag == 0 && line) *line = 3;
    return g_text;
}

MV_EXPORT_CHECK(STUB(_GetVersion), Import_GetVersion_fn);
MV_EXPORT_CHECK(STUB(_Read), Import_Read_fn);
MV_EXPORT_CHECK(STUB(_Free), Import_Free_fn);
MV_EXPORT_CHECK(STUB(_GetEHead), Import_GetEHead_fn);
MV_EXPORT_CHECK(STUB(_GetLastError), Import_GetLastError_fn);
