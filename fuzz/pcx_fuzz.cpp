// 1-bit PCX images, through the raster-to-vector library's logic: the
// header check, every row decoded within its bounds, then the whole image
// traced as outlines and as centre lines with a small band budget (so the
// band borders are crossed).  What any image must leave: result 0 or 2; on
// 0 a vector file of a 256-byte header and whole 17-byte records of the
// four codes, whose count field holds the low 16 bits of their number, with
// every closed polyline's records chained end to start.
#include <cmath>
#include <cstring>
#include <string>

#include "dorvik/rtv.h"
#include "dorvik/rtvcore.h"
#include "fuzz/harness.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/pcx.h"

namespace {

void check_rows(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    PcxHeader h;
    if (pcx_read_header(r, &h) != PcxCheck::ok) return;
    size_t pos = kPcxHeaderSize;
    PcxRowDecoder dec([&](uint8_t* buf, size_t n) {
        const size_t k = std::min(n, size - pos);
        std::memcpy(buf, data + pos, k);
        pos += k;
        return k;
    });
    std::string row(h.bytes_per_line, '\0');
    for (int y = 0; y < h.height() && !dec.ended(); ++y)
        dec.row(reinterpret_cast<uint8_t*>(row.data()), row.size(), true);
}

void check_trace(const std::string& path, int method, int line_mode) {
    RtvRequest req;
    req.image = path;
    req.method = method;
    req.level = 1;
    req.line_mode = line_mode;
    RtvLimits lim;
    lim.band_bytes = 4096;
    RtvProgress quiet;
    const int r = rtv_vectorise(req, quiet, lim);
    fuzz_check(r == RTV_OK || r == RTV_BAD_FORMAT || r == RTV_NO_MEMORY, "result outside 0, 1, 2", std::to_string(r));
    std::string bytes;
    const bool have = read_file_bytes(org_path_for(path), bytes);
    fuzz_check(have == (r == RTV_OK), "a vector file exists exactly after success");
    if (!have) return;
    fuzz_check(bytes.size() >= 256 && (bytes.size() - 256) % 17 == 0, "the vector file is not whole records",
               std::to_string(bytes.size()));
    OrgFile f;
    fuzz_check(read_org_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &f) == OrgRead::ok,
               "the vector file reads back with errors");
    fuzz_check(f.count == (f.records.size() & 0xFFFF), "count field differs from the records");
    for (size_t i = 0; i < f.records.size(); ++i) {
        const OrgRecord& rec = f.records[i];
        fuzz_check(rec.code == ORG_CLOSED_FIRST || rec.code == ORG_CLOSED_NEXT || rec.code == ORG_OPEN_FIRST ||
                       rec.code == ORG_OPEN_NEXT,
                   "a record of an unknown code");
        fuzz_check(std::isfinite(rec.x1) && std::isfinite(rec.y1) && std::isfinite(rec.x2) && std::isfinite(rec.y2),
                   "a coordinate that is not finite");
        if (rec.code == ORG_CLOSED_NEXT || rec.code == ORG_OPEN_NEXT) {
            fuzz_check(i > 0 && f.records[i - 1].x2 == rec.x1 && f.records[i - 1].y2 == rec.y1,
                       "a continuing record does not start where the previous one ended");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    check_rows(data, size);
    const std::string path = fuzz_write("image.pcx", std::string(reinterpret_cast<const char*>(data), size));
    for (int method : {0, 1})
        for (int mode : {1, 0}) check_trace(path, method, mode);
    return 0;
}
