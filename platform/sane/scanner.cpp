#include "platform/sane/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
    const bool grey = p.format == SANE_FRAME_GRAY, rgb = p.format == SANE_FRAME_RGB;
    if ((!grey && !rgb) || !p.last_frame || p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
        !(p.depth == 1 || p.depth == 8 || p.depth == 16) || (rgb && p.depth == 1))
        return kScanUnsupported;

    std::vector<uint8_t> data;
    std::vector<uint8_t> buf(65536);
    // A device that names its line count is held to it; one that does not
    // ends the frame with its end-of-file.
    const size_t limit = p.lines > 0 ? static_cast<size_t>(p.lines) * p.bytes_per_line : SIZE_MAX;
    for (;;) {
        SANE_Int len = 0;
        st = sane_read(dev.h, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
        if (st == SANE_STATUS_EOF) break;
        if (st != SANE_STATUS_GOOD) return st;
        const size_t take = std::min(static_cast<size_t>(len), limit - std::min(limit, data.size()));
        data.insert(data.end(), buf.begin(), buf.begin() + static_cast<long>(take));
    }
    const int lines = static_cast<int>(data.size() / static_cast<size_t>(p.bytes_per_line));
    if (lines <= 0) return SANE_STATUS_IO_ERROR;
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
    if (status == kScanUnsupported) return "unsupported frame format";
    return sane_strstatus(static_cast<SANE_Status>(status));
}
