// The IGES import plug-in: the bytes as a file, read through the
// plug-in's exports as the program calls them, from the state of a freshly
// loaded plug-in (see small_import_check.h for what must hold).
#include "fuzz/small_import_check.h"

extern "C" {
int Trobel_Read(const char* path);
IMPORT_EHEAD* Trobel_GetEHead();
IMPORT_LAYER_TABLE* Trobel_GetLayer();
const char* Trobel_GetLastError(int flag, int* line);
int Trobel_Free();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    import_kit_reset();
    const std::string path = fuzz_write("in.igs", std::string(reinterpret_cast<const char*>(data), size));
    small_fuzz::check_read(path, {0, 2, 3, 10, 11, 20, 21, IMPORT_ERR_NUMBER}, Trobel_Read, Trobel_GetEHead, Trobel_GetLayer, Trobel_GetLastError, Trobel_Free);
    import_kit_reset();
    return 0;
}
