// The exports of the IGES file import plug-in.
#include "plugins/exports.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/mv_export.h"
#include "plugins/trobel/iges_reader.h"

namespace {

// Keyed by the codes read_iges_file returns, so a new failure code there needs a row here; 0 means
// success and has none.
constexpr SmallMessage kMessages[] = {
    {IMPORT_ERR_OPEN, "找不到檔案 \"%s\"", false},
    {2, "檔案結束，但資料不完整 !", false},
    {3, "全域參數資料不完整 !", true},
    {IMPORT_ERR_MEMORY, "記憶體不足", false},
    {11, "DE 資料不完整 !", true},
    {20, "PD 段資料不完整 !", true},
    {21, "PD 資料錯誤 !", true},
};

}  // namespace

MV_EXPORT unsigned Trobel_GetVersion() { return 0x04000000u; }

MV_EXPORT int Trobel_Read(const char* path) {
    int r = small_begin_read(path);
    // Runs only after small_begin_read gives 0, and takes the path from small_file_path() rather
    // than the argument; a nonzero code skips the reader.
    if (r == 0) r = read_iges_file(small_file_path());
    // Reached on failure too, so the begin call is paired with an end call whose result goes to
    // the caller.
    return small_end_read(r);
}

MV_EXPORT IMPORT_EHEAD* Trobel_GetEHead() { return import_entity_head(); }

// Ignores the name and gives null for every block.
MV_EXPORT IMPORT_BLOCK* Trobel_GetBlock(const char*) { return nullptr; }

MV_EXPORT IMPORT_EHEAD* Trobel_GetBlockHead() { return import_block_head(); }

MV_EXPORT IMPORT_LAYER_TABLE* Trobel_GetLayer() { return import_layer_table(); }

// Hands the value straight back and stores nothing, so no flag changes the reading.
MV_EXPORT unsigned Trobel_SetFlagEx(unsigned, unsigned value) { return value; }

MV_EXPORT int Trobel_Free() { return import_free_results(); }

MV_EXPORT const char* Trobel_GetLastError(int flag, int* line) {
    // The row count comes from the array size, so adding a message needs no change here.
    return small_message(kMessages, sizeof kMessages / sizeof kMessages[0], flag, line);
}

MV_EXPORT_CHECK(Trobel_GetVersion, Import_GetVersion_fn);
MV_EXPORT_CHECK(Trobel_Read, Import_Read_fn);
MV_EXPORT_CHECK(Trobel_GetEHead, Import_GetEHead_fn);
MV_EXPORT_CHECK(Trobel_GetBlock, Import_GetBlock_fn);
MV_EXPORT_CHECK(Trobel_GetBlockHead, Import_GetBlockHead_fn);
MV_EXPORT_CHECK(Trobel_GetLayer, Import_GetLayer_fn);
MV_EXPORT_CHECK(Trobel_SetFlagEx, Import_SetFlagEx_fn);
MV_EXPORT_CHECK(Trobel_Free, Import_Free_fn);
MV_EXPORT_CHECK(Trobel_GetLastError, Import_GetLastError_fn);
