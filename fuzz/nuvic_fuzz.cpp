// The Illustrator import plug-in: the bytes as a file, read through the
// plug-in's exports as the program calls them, from the state of a freshly
// loaded plug-in (see small_import_check.h for what must hold).
#include "fuzz/small_import_check.h"

extern "C" {
int Nuvic_Read(const char* path);
IMPORT_EHEAD* Nuvic_GetEHead();
IMPORT_LAYER_TABLE* Nuvic_GetLayer();
const char* Nuvic_GetLastError(int flag, int* line);
int Nuvic_Free();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    import_kit_reset();
    const std::string path = fuzz_write("in.ai", std::string(reinterpret_cast<const char*>(data), size));
    small_fuzz::check_read(path, {0, 10, 99, IMPORT_ERR_NUMBER}, Nuvic_Read, Nuvic_GetEHead, Nuvic_GetLayer, Nuvic_GetLastError, Nuvic_Free);
    import_kit_reset();
    return 0;
}
