// Raster images of the image window (PCX and BMP files), read from memory.
// What a read accepts has every pixel within its palette, converts to
// every save depth, and reads back from each saved file with its size, its
// resolution and the depth of the save.
#include <span>
#include <string>

#include "files/raster.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    Raster img;
    if (read_raster_bytes(std::span<const uint8_t>(data, size), &img) != RASTER_OK) return 0;
    fuzz_check(img.pixels.size() == static_cast<size_t>(img.width) * img.height * (img.indexed() ? 1 : 3),
               "the pixels do not fill the image");
    if (img.indexed())
        for (uint8_t v : img.pixels) fuzz_check(v < img.palette.size(), "a pixel outside the palette");
    // Saving large images here would only cost time.
    if (static_cast<long long>(img.width) * img.height > 4096) return 0;
    for (int type = 1; type <= kRasterSaveTypes; ++type) {
        bool pcx = false;
        int bits = 0;
        raster_save_type(type, &pcx, &bits);
        const std::string bytes = pcx ? pcx_bytes(img, bits) : bmp_bytes(img, bits);
        Raster back;
        fuzz_check(read_raster_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &back) ==
                       RASTER_OK,
                   "a saved image does not read back", std::to_string(type));
        fuzz_check(back.width == img.width && back.height == img.height && back.bits == bits,
                   "a saved image reads back at another size or depth", std::to_string(type));
        fuzz_check(back.xdpi == img.xdpi && back.ydpi == img.ydpi, "a saved image reads back at another resolution",
                   std::to_string(type));
    }
    return 0;
}
