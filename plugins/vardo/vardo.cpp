// The exports of the NC program import plug-in.
#include "plugins/exports.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/mv_export.h"
#include "plugins/vardo/nc_reader.h"

namespace {

constexpr SmallMessage kMessages[] = {
    {IMPORT_ERR_OPEN, "找不到檔案 \"%s\"", false},
    {IMPORT_ERR_MEMORY, "記憶體不足", false},
};

}  // namespace

MV_EXPORT unsigned Vardo_GetVersion() { return 0x04000000u; }

// A file is read between the kit's begin and end calls; when begin returns nonzero, neither the
// setting nor the program is read and that code goes straight to small_end_read.
MV_EXPORT int Vardo_Read(const char* path) {
    int r = small_begin_read(path);
    if (r == 0) {
        // Whether cutting moves are chained is read for every file.
        const bool chain = shell_profile_int("Vardo", "", "ChainPolyline", 1) == 1;
        // With chaining, G1 moves from (0,0) to (10,0) to (10,5) make one polyline of two
        // segments; without it, two separate lines. Only a setting of exactly 1 chains, so 0 and 2
        // both give single entities.
        r = read_nc_file(small_file_path(), chain);
    }
    return small_end_read(r);
}

// The same list head that read_nc_file draws into, so the entities appear here without being
// passed on.
MV_EXPORT IMPORT_EHEAD* Vardo_GetEHead() { return import_entity_head(); }

MV_EXPORT IMPORT_BLOCK* Vardo_GetBlock(const char*) { return nullptr; }

MV_EXPORT IMPORT_EHEAD* Vardo_GetBlockHead() { return import_block_head(); }

MV_EXPORT IMPORT_LAYER_TABLE* Vardo_GetLayer() { return import_layer_table(); }

// The value comes back unchanged and is not kept; chaining is governed by the profile setting
// alone.
MV_EXPORT unsigned Vardo_SetFlagEx(unsigned, unsigned value) { return value; }

MV_EXPORT int Vardo_Free() { return import_free_results(); }

MV_EXPORT const char* Vardo_GetLastError(int flag, int* line) {
    return small_message(kMessages, sizeof kMessages / sizeof kMessages[0], flag, line);
}

MV_EXPORT_CHECK(Vardo_GetVersion, Import_GetVersion_fn);
MV_EXPORT_CHECK(Vardo_Read, Import_Read_fn);
MV_EXPORT_CHECK(Vardo_GetEHead, Import_GetEHead_fn);
MV_EXPORT_CHECK(Vardo_GetBlock, Import_GetBlock_fn);
MV_EXPORT_CHECK(Vardo_GetBlockHead, Import_GetBlockHead_fn);
MV_EXPORT_CHECK(Vardo_GetLayer, Import_GetLayer_fn);
MV_EXPORT_CHECK(Vardo_SetFlagEx, Import_SetFlagEx_fn);
MV_EXPORT_CHECK(Vardo_Free, Import_Free_fn);
MV_EXPORT_CHECK(Vardo_GetLastError, Import_GetLastError_fn);
