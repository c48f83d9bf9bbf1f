// The entry of the raster-to-vector library: the parameter block, the
// image and the vector file, the choice of tracer, the result and its
// messages.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

#include "dorvik/rtvcore.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/tlv.h"

// Clears out first, so a false return never leaves values from an earlier request. The options are
// taken before the image item is checked, so they may be filled in even when the result is false.
bool rtv_read_param(const void* block, RtvRequest* out) {
    *out = RtvRequest{};
    if (!block) return false;
    ByteReader r(block, kRtvParamSize);
    TlvList list;
    list.parse(r);  // the items read before a malformed one still count
    const TlvItem* img = list.find(RTV_ITEM_IMAGE);
    out->method = list.i16(RTV_ITEM_METHOD, 0);
    out->level = list.i16(RTV_ITEM_LEVEL, 3);
    out->line_mode = list.i16(RTV_ITEM_LINE_MODE, 0);
    // The image item holds an address, as wide as an address is here.
    if (!img || img->data.size() != sizeof(void*)) return false;
    uint64_t a = 0;
    // The address is stored lowest byte first: bytes 78 56 34 12 followed by zeros give
    // 0x12345678.
    for (size_t i = 0; i < sizeof(void*); ++i) a |= uint64_t(img->data[i]) << (8 * i);
    const char* path = reinterpret_cast<const char*>(static_cast<uintptr_t>(a));
    if (!path) return false;
    // The path is copied, so the request does not depend on the caller's string afterwards; one
    // with no terminator within kRtvMaxPath bytes is cut there.
    out->image.assign(path, strnlen(path, kRtvMaxPath));
    return !out->image.empty();
}

std::string org_path_for(const std::string& image) {
    const size_t slash = image.rfind('/');
    const size_t dot = image.rfind('.');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot < name) return image + ".org";
    return image.substr(0, dot) + ".org";
}

const char* rtv_error_text(int code) {
    switch (code) {
        case RTV_NO_MEMORY: return "記憶體不足";
        case RTV_BAD_FORMAT: return "檔案格式錯誤.無法處理此檔案";
        case RTV_NO_IMAGE: return "檔案不存在或無法開啟此檔案";
        case RTV_WRITE_FAILED: return "磁碟機寫入錯誤,或無法寫入";
        default: return "";
    }
}

void rtv_error_box(int code) {
    // Codes outside 1 to 4 have no text and show no box.
    if (code < 1 || code > 4) return;
    platform_beep(440, 150);
    MsgBoxRequest req;
    req.title = utf8_to_big5("錯誤");
    req.text = utf8_to_big5(rtv_error_text(code));
    req.icon = MB_ICON_ERROR;
    req.buttons = MB_OK_;
    show_msg_box(req);
}

namespace {

using Clock = std::chrono::steady_clock;

// Fractions are dropped: 2.9 seconds count as 2.
int whole_seconds(Clock::time_point a, Clock::time_point b) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(b - a).count());
}

int run(const RtvRequest& req, RtvProgress& progress, const RtvLimits& lim, const std::string& org) {
    // The image opens for reading only: a read-only image traces.
    std::FILE* f = fopen_regular(req.image, "rb");
    if (!f) return RTV_NO_IMAGE;
    struct Closer {
        // Holds a reference to f, so setting f to null after the early close keeps this from
        // closing it twice. It covers the early returns and exceptions.
        std::FILE*& f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{f};
    uint8_t head[kPcxHeaderSize];
    const size_t got = std::fread(head, 1, sizeof head, f);
    if (got < 1 || head[0] != 10) return RTV_BAD_FORMAT;
    ByteReader hr(head, got);
    PcxHeader h;
    if (pcx_read_header(hr, &h) != PcxCheck::ok) return RTV_BAD_FORMAT;

    // An old vector file goes; the new one must be possible to create.
    ::unlink(org.c_str());
    // Opening for writing leaves an empty file and finds an unwritable place before the tracing is
    // done, not after it.
    if (std::FILE* probe = std::fopen(org.c_str(), "wb"))
        std::fclose(probe);
    else
        return RTV_WRITE_FAILED;

    const RtvParams prm = rtv_params(req.method, req.level, req.line_mode);
    // Reading goes on where the header read stopped, so nothing may move the file position in
    // between.
    PcxRowDecoder dec([&f](uint8_t* buf, size_t n) { return f ? std::fread(buf, 1, n, f) : size_t(0); });
    RtvImage img(dec, h);
    const bool centre = prm.method == 1;
    RtvOutput out(1.0, centre ? 0.5 : 0.0, img.height(), centre ? 3 : 1, prm.angle_tol, !centre, lim.max_points);

    const Clock::time_point t0 = Clock::now();
    progress.begin();
    bool traced = false;
    {
        // Two steps per image row, one when it is read and one when its band is traced: 100 rows
        // make 200.
        RtvSteps steps(progress, 2L * img.height());
        steps.restart(2L * img.height());
        traced = centre ? rtv_trace_centre_lines(img, prm, lim, out, steps, progress)
                        : rtv_trace_outlines(img, prm, lim, out, steps, progress);
    }
    std::fclose(f);
    f = nullptr;
    // The tracers return false when the band buffer holds too few rows: under 3 for outlines,
    // under 19 for centre lines (18 of margin and border plus one owned).
    if (!traced) {
        progress.end();
        return RTV_NO_MEMORY;
    }
    const Clock::time_point t1 = Clock::now();
    out.join_and_write(progress);
    const Clock::time_point t2 = Clock::now();
    progress.end();

    RtvSummary sum;
    sum.image = req.image;
    sum.trace_seconds = whole_seconds(t0, t1);
    sum.total_seconds = whole_seconds(t0, t2);
    // Taken as a difference so the parts add up to the total: 1.6 s of tracing and 3.4 s in all
    // show as 1, 2 and 3.
    sum.join_seconds = sum.total_seconds - sum.trace_seconds;
    sum.count = out.segments();
    progress.result(sum);

    OrgFile fields;
    fields.hres = static_cast<int16_t>(h.hres);
    fields.vres = static_cast<int16_t>(h.vres);
    fields.method = static_cast<int16_t>(req.method);
    fields.xmin = static_cast<int16_t>(h.xmin);
    fields.ymin = static_cast<int16_t>(h.ymin);
    fields.xmax = static_cast<int16_t>(h.xmax);
    fields.ymax = static_cast<int16_t>(h.ymax);
    // The field keeps the low 16 bits: 70000 segments are stored as 4464.
    fields.count = static_cast<uint16_t>(out.segments() & 0xFFFF);
    std::vector<uint8_t> bytes = org_header_bytes(fields);
    bytes.insert(bytes.end(), out.records().begin(), out.records().end());
    if (!atomic_write_file(org, std::string(bytes.begin(), bytes.end()))) return RTV_WRITE_FAILED;
    return RTV_OK;
}

}  // namespace

// Turns an allocation failure into a result code, after unwinding has closed the image. Every
// failure ends in the same cleanup, so even an image that cannot be opened removes the vector file
// of an earlier run.
int rtv_vectorise(const RtvRequest& req, RtvProgress& progress, const RtvLimits& lim) {
    const std::string org = org_path_for(req.image);
    int r;
    try {
        r = run(req, progress, lim, org);
    } catch (const std::bad_alloc&) {
        r = RTV_NO_MEMORY;
    }
    if (r != RTV_OK) {
        // No vector file remains after a failure.
        ::unlink(org.c_str());
        rtv_error_box(r);
    }
    return r;
}
