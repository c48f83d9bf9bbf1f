// The exports of the HPGL file import plug-in.
#include "plugins/exports.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/mv_export.h"
#include "plugins/ostrel/hpgl_reader.h"

namespace {

constexpr SmallMessage kMessages[] = {
    {IMPORT_ERR_OPEN, "找不到檔案 \"%s\"", false},
    {IMPORT_ERR_MEMORY, "記憶體不足", false},
    {40, "第 %d 行資料錯誤", false},
};

}  // namespace

MV_EXPORT unsigned Ostrel_GetVersion() { return 0x04000000u; }

MV_EXPORT int Ostrel_Read(const char* path) {
    int r = small_begin_read(path);
    // The reader's result is passed on unchanged: a file such as "IN;SP1;" draws nothing and still
    // counts as read, with an empty entity list.
    if (r == 0) r = read_hpgl_file(small_file_path());
    return small_end_read(r);
}

MV_EXPORT IMPORT_EHEAD* Ostrel_GetEHead() { return import_entity_head(); }

// Everything the pen draws goes straight into the entity list, so there is no block to find.
MV_EXPORT IMPORT_BLOCK* Ostrel_GetBlock(const char*) { return nullptr; }

MV_EXPORT IMPORT_EHEAD* Ostrel_GetBlockHead() { return import_block_head(); }

MV_EXPORT IMPORT_LAYER_TABLE* Ostrel_GetLayer() { return import_layer_table(); }

MV_EXPORT unsigned Ostrel_SetFlagEx(unsigned, unsigned value) { return value; }

MV_EXPORT int Ostrel_Free() { return import_free_results(); }

MV_EXPORT const char* Ostrel_GetLastError(int flag, int* line) {
    // The quotient is the number of rows, 3 now, and follows the table when a row is added.
    return small_message(kMessages, sizeof kMessages / sizeof kMessages[0], flag, line);
}

MV_EXPORT_CHECK(Ostrel_GetVersion, Import_GetVersion_fn);
MV_EXPORT_CHECK(Ostrel_Read, Import_Read_fn);
MV_EXPORT_CHECK(Ostrel_GetEHead, Import_GetEHead_fn);
MV_EXPORT_CHECK(Ostrel_GetBlock, Import_GetBlock_fn);
MV_EXPORT_CHECK(Ostrel_GetBlockHead, Import_GetBlockHead_fn);
MV_EXPORT_CHECK(Ostrel_GetLayer, Import_GetLayer_fn);
MV_EXPORT_CHECK(Ostrel_SetFlagEx, Import_SetFlagEx_fn);
MV_EXPORT_CHECK(Ostrel_Free, Import_Free_fn);
MV_EXPORT_CHECK(Ostrel_GetLastError, Import_GetLastError_fn);
