// A scanned frame as a device describes and sends it (the scanner's
// reading without the scanner library), and the picture the image window
// makes of it.  The first 15 bytes are the description (format, one pass,
// depth, and the line length, pixels per line and line count as 32-bit
// numbers), the next the size of the device's reads; the rest is the data.
// What any frame must give: a refusal with nothing kept, or whole lines
// that hold their pixels, no more than the named line count and within the
// size limit; and a picture of the frame's size whose every pixel was read
// from inside the data.
#include <algorithm>
#include <cstring>
#include <string>

#include "files/raster.h"
#include "fuzz/harness.h"
#include "platform/sane/scanner.h"

namespace {

int32_t i32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 16) return 0;
    ScanFrameParams p;
    p.format = data[0] % 3 == 2 ? 5 : data[0] % 3;
    p.last_frame = (data[1] & 1) == 0;
    static const int depths[] = {1, 8, 16, 4};
    p.depth = depths[data[2] % 4];
    p.bytes_per_line = i32(data + 3);
    p.pixels_per_line = i32(data + 7);
    p.lines = i32(data + 11);
    const size_t chunk = 1 + data[15];
    const uint8_t* body = data + 16;
    const size_t body_size = size - 16;

    size_t sent = 0;
    int reads = 0;
    auto read = [&](uint8_t* buf, int max, int* len) {
        ++reads;
        fuzz_check(reads <= static_cast<int>(body_size) + 2, "reading on after the end of the frame");
        if (sent >= body_size) return kScanReadEnd;
        const size_t n = std::min({chunk, body_size - sent, static_cast<size_t>(max)});
        std::memcpy(buf, body + sent, n);
        sent += n;
        *len = static_cast<int>(n);
        return 0;
    };
    ScanFrame f;
    const int r = scan_take_frame(p, 200, read, &f);
    if (r != 0) {
        fuzz_check(f.data.empty() && f.height == 0, "a refused frame kept its data");
        return 0;
    }
    fuzz_check(f.bytes_per_line == p.bytes_per_line && f.width == p.pixels_per_line, "the frame's sizes changed");
    const uint64_t need = (uint64_t(f.width) * f.channels * f.depth + 7) / 8;
    fuzz_check(uint64_t(f.bytes_per_line) >= need, "a line too short for its pixels kept");
    fuzz_check(f.height > 0 && f.data.size() == size_t(f.height) * size_t(f.bytes_per_line), "lines not whole");
    fuzz_check(p.lines <= 0 || f.height <= p.lines, "more lines than the device named");
    fuzz_check(f.data.size() <= kScanMaxBytes && f.data.size() <= body_size, "more data kept than sent");
    fuzz_check(std::equal(f.data.begin(), f.data.end(), body), "the data kept differs from the data sent");

    const Raster img = raster_from_scan(f);
    if (img.empty()) return 0;
    fuzz_check(img.width == f.width && img.height == f.height, "the picture's size differs from the frame's");
    if (f.depth == 8 && f.channels == 1)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                fuzz_check(img.pixels[size_t(y) * img.width + x] == f.data[size_t(y) * f.bytes_per_line + x],
                           "a grey pixel differs from its sample");
    return 0;
}
