// The exports of the Illustrator file import plug-in.
#include "plugins/exports.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/mv_export.h"
#include "plugins/nuvic/ai_reader.h"

namespace {

// Set by Nuvic_Read, not by the reader, so it must differ from the reader's results 0, 1 and 10 to
// keep a message of its own.
constexpr int kNoData = 99;

constexpr SmallMessage kMessages[] = {
    {IMPORT_ERR_OPEN, "找不到檔案 \"%s\"", false},
    {IMPORT_ERR_MEMORY, "記憶體不足", false},
    {kNoData,
     "AI 檔沒有資料,或版本太新(V9 以上)\n"
     "請將檔案存成 V8 或更早的版本後再匯入",
     false},
};

}  // namespace

MV_EXPORT unsigned Nuvic_GetVersion() { return 0x04000000u; }

MV_EXPORT int Nuvic_Read(const char* path) {
    // A result other than 0 here skips the reader but still goes through small_end_read below, so
    // begin and end stay paired.
    int r = small_begin_read(path);
    if (r == 0) {
        // Only a result of 0 is checked for an empty list: 0 with no entities becomes 99, while 10
        // with no entities stays 10.
        r = read_ai_file(small_file_path());
        // A file that gives nothing is taken for a newer version.
        if (r == 0 && import_entity_head()->no == 0) r = kNoData;
    }
    return small_end_read(r);
}

MV_EXPORT IMPORT_EHEAD* Nuvic_GetEHead() { return import_entity_head(); }

// The reader yields only polylines, so no name finds a block.
MV_EXPORT IMPORT_BLOCK* Nuvic_GetBlock(const char*) { return nullptr; }

MV_EXPORT IMPORT_EHEAD* Nuvic_GetBlockHead() { return import_block_head(); }

MV_EXPORT IMPORT_LAYER_TABLE* Nuvic_GetLayer() { return import_layer_table(); }

// Stores nothing: flags do not change how a file is read.
MV_EXPORT unsigned Nuvic_SetFlagEx(unsigned, unsigned value) { return value; }

MV_EXPORT int Nuvic_Free() { return import_free_results(); }

MV_EXPORT const char* Nuvic_GetLastError(int flag, int* line) {
    return small_message(kMessages, sizeof kMessages / sizeof kMessages[0], flag, line);
}

MV_EXPORT_CHECK(Nuvic_GetVersion, Import_GetVersion_fn);
MV_EXPORT_CHECK(Nuvic_Read, Import_Read_fn);
MV_EXPORT_CHECK(Nuvic_GetEHead, Import_GetEHead_fn);
MV_EXPORT_CHECK(Nuvic_GetBlock, Import_GetBlock_fn);
MV_EXPORT_CHECK(Nuvic_GetBlockHead, Import_GetBlockHead_fn);
MV_EXPORT_CHECK(Nuvic_GetLayer, Import_GetLayer_fn);
MV_EXPORT_CHECK(Nuvic_SetFlagEx, Import_SetFlagEx_fn);
MV_EXPORT_CHECK(Nuvic_Free, Import_Free_fn);
MV_EXPORT_CHECK(Nuvic_GetLastError, Import_GetLastError_fn);
