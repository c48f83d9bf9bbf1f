#include "platform/sane/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

static_assert(kScanIoError == SANE_STATUS_IO_ERROR, "the read error is SANE's");

namespace {

// SANE for the time of one call.
struct SaneSession {
    SANE_Status status;
    SaneSession() {
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
    }
    ~SaneSession() {
        if (status == SANE_STATUS_GOOD) sane_exit();
    }
};

struct SaneDevice {
    SANE_Handle h = nullptr;
    ~SaneDevice() {
        if (h) {
            sane_cancel(h);
            sane_close(h);
        }
    }
};

// The resolution option of an open device in dots per inch; 0 without one.
int resolution_of(SANE_Handle h) {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d) return 0;
        if (!d->name || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0 || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
            continue;
        SANE_Word v = 0;
        if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return 0;
        std::vector<SANE_Word> buf(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
        if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD) return 0;
        v = buf[0];
        return d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(v) + 0.5) : v;
    }
}

}  // namespace

int scan_devices(std::vector<ScanDevice>* out) {
    out->clear();
    SaneSession s;
    if (s.status != SANE_STATUS_GOOD) return s.status;
    const SANE_Device** list = nullptr;
    const SANE_Status st = sane_get_devices(&list, SANE_FALSE);
    if (st != SANE_STATUS_GOOD) return st;
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        out->push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                        d->type ? d->type : ""});
    }
    return 0;
}

int scan_acquire(const std::string& device, ScanFrame* out) {
    *out = ScanFrame{};
    SaneSession s;
    if (s.status != SANE_STATUS_GOOD) return s.status;
    SaneDevice dev;
    SANE_Status st = sane_open(device.c_str(), &dev.h);
    if (st != SANE_STATUS_GOOD) {
        dev.h = nullptr;
        return st;
    }
    const int dpi = resolution_of(dev.h);
    st = sane_start(dev.h);
    if (st != SANE_STATUS_GOOD) return st;
    SANE_Parameters p{};
    st = sane_get_parameters(dev.h, &p);
    if (st != SANE_STATUS_GOOD) return st;
    ScanFrameParams fp;
    fp.format = p.format == SANE_FRAME_GRAY ? kScanGrey : p.format == SANE_FRAME_RGB ? kScanRgb : -1;
    fp.last_frame = p.last_frame != 0;
    fp.bytes_per_line = p.bytes_per_line;
    fp.pixels_per_line = p.pixels_per_line;
    fp.lines = p.lines;
    fp.depth = p.depth;
    return scan_take_frame(fp, dpi, [&](uint8_t* buf, int max, int* len) {
        SANE_Int got = 0;
        const SANE_Status r = sane_read(dev.h, buf, max, &got);
        *len = got;
        return r == SANE_STATUS_EOF ? kScanReadEnd : r == SANE_STATUS_GOOD ? 0 : static_cast<int>(r);
    }, out);
}

int scan_take_frame(const ScanFrameParams& p, int dpi, const ScanReadFn& read, ScanFrame* out, uint64_t max_bytes) {
    *out = ScanFrame{};
    const bool grey = p.format == kScanGrey, rgb = p.format == kScanRgb;
    if ((!grey && !rgb) || !p.last_frame || p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
        !(p.depth == 1 || p.depth == 8 || p.depth == 16) || (rgb && p.depth == 1))
        return kScanUnsupported;
    // Every line holds its pixels: the rows are read by the line length.
    const uint64_t need = (uint64_t{static_cast<uint32_t>(p.pixels_per_line)} * (rgb ? 3 : 1) * p.depth + 7) / 8;
    if (static_cast<uint64_t>(p.bytes_per_line) < need) return kScanUnsupported;
    if (p.lines > 0 && uint64_t{static_cast<uint32_t>(p.lines)} * static_cast<uint64_t>(p.bytes_per_line) > max_bytes)
        return kScanTooLarge;

    std::vector<uint8_t> data;
    std::vector<uint8_t> buf(65536);
    // A device that names its line count is held to it (the frame ends with
    // its last line); one that does not ends the frame with its end-of-file,
    // within the size limit.
    const size_t limit = p.lines > 0 ? static_cast<size_t>(p.lines) * static_cast<size_t>(p.bytes_per_line)
                                     : static_cast<size_t>(max_bytes);
    int empty = 0;  // reads in a row that gave nothing
    for (;;) {
        int len = 0;
        const int st = read(buf.data(), static_cast<int>(buf.size()), &len);
        if (st == kScanReadEnd) break;
        if (st != 0) return st;
        const size_t got = std::min(static_cast<size_t>(std::max(len, 0)), buf.size());
        // A device that answers read after read with nothing has stopped
        // sending: the scan ends with that, rather than wait for ever.
        if (got == 0) {
            if (++empty >= kScanMaxEmptyReads) return kScanStalled;
            continue;
        }
        empty = 0;
        if (p.lines <= 0 && data.size() + got > limit) return kScanTooLarge;
        const size_t take = std::min(got, limit - std::min(limit, data.size()));
        data.insert(data.end(), buf.begin(), buf.begin() + static_cast<long>(take));
        // Every named line is there: what a device sends beyond is not
        // waited for.
        if (p.lines > 0 && data.size() >= limit) break;
    }
    const int lines = static_cast<int>(data.size() / static_cast<size_t>(p.bytes_per_line));
    if (lines <= 0) return kScanIoError;
    data.resize(static_cast<size_t>(lines) * p.bytes_per_line);
    out->width = p.pixels_per_line;
    out->height = lines;
    out->depth = p.depth;
    out->channels = rgb ? 3 : 1;
    out->bytes_per_line = p.bytes_per_line;
    out->dpi = dpi;
    out->data = std::move(data);
    return 0;
}

std::string scan_status_text(int status) {
    if (status == kScanUnsupported) return "不支援的影像格式";
    if (status == kScanTooLarge) return "影像超過 128 MB 之上限";
    if (status == kScanStalled) return "掃瞄機停止傳送資料";
    // The scanning service's own words are English: its statuses in ours.
    switch (status) {
    case SANE_STATUS_UNSUPPORTED: return "掃瞄機不支援這個操作";
    case SANE_STATUS_CANCELLED: return "掃瞄已取消";
    case SANE_STATUS_DEVICE_BUSY: return "掃瞄機忙碌中,請稍後再試";
    case SANE_STATUS_INVAL: return "掃瞄機無法使用或資料無效";
    case SANE_STATUS_EOF: return "沒有更多資料";
    case SANE_STATUS_JAMMED: return "送紙器卡紙";
    case SANE_STATUS_NO_DOCS: return "送紙器沒有文件";
    case SANE_STATUS_COVER_OPEN: return "掃瞄機上蓋開啟";
    case SANE_STATUS_IO_ERROR: return "掃瞄機輸出入錯誤";
    case SANE_STATUS_NO_MEM: return "記憶體不足";
    case SANE_STATUS_ACCESS_DENIED: return "沒有使用掃瞄機的權限";
    case 12: return "燈管尚未就緒,請稍後再試";  // warming up
    case 13: return "掃瞄機構已鎖住(運送鎖)";  // locked for transport
    default: return "掃瞄服務錯誤 " + std::to_string(status);
    }
}
