// A scanned frame as the device describes and sends it, through the same
// reading the scanner uses, and into the image window's picture: frames
// whose lines cannot hold their pixels, or that grow past the size limit,
// are refused before any row is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/raster.h"
#include "platform/sane/scanner.h"

namespace {

// A device that sends `total` bytes of `fill` in reads of at most `chunk`.
struct FakeDevice {
    uint64_t total = 0;
    size_t chunk = 65536;
    uint8_t fill = 0x55;
    uint64_t sent = 0;
    int reads = 0;
    int operator()(uint8_t* buf, int max, int* len) {
        ++reads;
        if (sent >= total) return kScanReadEnd;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({total - sent, chunk, static_cast<uint64_t>(max)}));
        std::memset(buf, fill, n);
        sent += n;
        *len = static_cast<int>(n);
        return 0;
    }
};

TEST(ScanFrame, DescriptionsCheckedBeforeReading) {
    struct Case {
        const char* what;
        ScanFrameParams p;
        uint64_t sent;
        int result;
        int height;
    };
    const Case cases[] = {
        {"grey 8 bits, named lines", {kScanGrey, true, 10, 10, 3, 8}, 30, 0, 3},
        {"grey, more sent than named", {kScanGrey, true, 10, 10, 3, 8}, 100, 0, 3},
        {"grey, lines not named", {kScanGrey, true, 10, 10, -1, 8}, 45, 0, 4},
        {"line art, 9 pixels in 2 bytes", {kScanGrey, true, 2, 9, 2, 1}, 4, 0, 2},
        {"colour 16 bits", {kScanRgb, true, 12, 2, 1, 16}, 12, 0, 1},
        {"line art, 9 pixels in 1 byte", {kScanGrey, true, 1, 9, 2, 1}, 2, kScanUnsupported, 0},
        {"colour, line shorter than its pixels", {kScanRgb, true, 10, 10, 2, 8}, 20, kScanUnsupported, 0},
        {"grey 16 bits, line of 8 bits", {kScanGrey, true, 10, 10, 2, 16}, 20, kScanUnsupported, 0},
        {"huge width", {kScanRgb, true, 0x7FFFFFFF, 0x7FFFFFFF, 1, 16}, 0, kScanUnsupported, 0},
        {"named size past the limit", {kScanGrey, true, 65536, 65536, 65536, 8}, 0, kScanTooLarge, 0},
        {"not one pass", {kScanRgb, false, 30, 10, 1, 8}, 30, kScanUnsupported, 0},
        {"other format", {7, true, 10, 10, 1, 8}, 10, kScanUnsupported, 0},
        {"less than a line", {kScanGrey, true, 10, 10, 3, 8}, 9, kScanIoError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice dev;
        dev.total = c.sent;
        dev.chunk = 7;
        ScanFrame f;
        EXPECT_EQ(scan_take_frame(c.p, 300, std::ref(dev), &f), c.result);
        EXPECT_EQ(f.height, c.height);
        if (c.result != 0) {
            EXPECT_TRUE(f.data.empty());
            continue;
        }
        EXPECT_EQ(f.data.size(), static_cast<size_t>(f.height) * c.p.bytes_per_line);
        EXPECT_EQ(f.dpi, 300);
        const Raster img = raster_from_scan(f);
        EXPECT_EQ(img.width, c.p.pixels_per_line);
        EXPECT_EQ(img.height, c.height);
    }
}

TEST(ScanFrame, EndlessDeviceStopsAtTheLimit) {
    // A device that names no line count and never ends its frame.
    FakeDevice dev;
    dev.total = ~uint64_t{0};
    ScanFrame f;
    const uint64_t limit = 1u << 20;
    EXPECT_EQ(scan_take_frame({kScanGrey, true, 4096, 4096, -1, 8}, 0, std::ref(dev), &f, limit), kScanTooLarge);
    EXPECT_TRUE(f.data.empty());
    EXPECT_LE(dev.sent, limit + 65536);
    // The same limit for a device that names more lines than it takes.
    EXPECT_EQ(scan_take_frame({kScanGrey, true, 4096, 4096, 257, 8}, 0, std::ref(dev), &f, limit), kScanTooLarge);
    EXPECT_EQ(scan_take_frame({kScanGrey, true, 4096, 4096, 256, 8}, 0, std::ref(dev), &f, limit), 0);
    EXPECT_EQ(f.height, 256);
    EXPECT_EQ(scan_status_text(kScanTooLarge), "影像超過 128 MB 之上限");
}

// A device that sends `data` bytes in pieces of 10, each after `gap` reads
// that give nothing, and then gives nothing at all, read after read (a
// device that hangs without saying so).  It ends the frame itself only
// after far more reads than any reader should make, so that a reader that
// waits for ever ends the test.
struct SilentDevice {
    uint64_t data = 0;
    int gap = 0;
    uint64_t sent = 0;
    long reads = 0;
    int quiet = 0;
    int operator()(uint8_t* buf, int max, int* len) {
        *len = 0;
        if (++reads > 20'000'000) return kScanReadEnd;
        if (sent >= data) return 0;
        if (quiet < gap) {
            ++quiet;
            return 0;
        }
        quiet = 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({data - sent, 10, static_cast<uint64_t>(max)}));
        std::memset(buf, 0x55, n);
        sent += n;
        *len = static_cast<int>(n);
        return 0;
    }
};

TEST(ScanFrame, DeviceThatStopsSendingEndsTheScan) {
    struct Case {
        const char* what;
        ScanFrameParams p;
        uint64_t data;
        int gap;
        int result;
        int height;
    };
    const Case cases[] = {
        {"nothing at all, lines named", {kScanGrey, true, 10, 10, 3, 8}, 0, 0, kScanStalled, 0},
        {"nothing at all, lines not named", {kScanGrey, true, 10, 10, -1, 8}, 0, 0, kScanStalled, 0},
        {"one line of three, then nothing", {kScanGrey, true, 10, 10, 3, 8}, 10, 0, kScanStalled, 0},
        {"empty reads between the pieces", {kScanGrey, true, 10, 10, 3, 8}, 30, 500, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SilentDevice dev;
        dev.data = c.data;
        dev.gap = c.gap;
        ScanFrame f;
        EXPECT_EQ(scan_take_frame(c.p, 0, std::ref(dev), &f), c.result);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.data.empty(), c.result != 0);
        // Reading stops soon after the device fell silent.
        EXPECT_LE(dev.reads, static_cast<long>(c.data / 10 * (c.gap + 1)) + kScanMaxEmptyReads + 1);
    }
    EXPECT_EQ(scan_status_text(kScanStalled), "掃瞄機停止傳送資料");
}

// A frame made by hand (not through the reading) is checked again where
// its rows become pixels.
TEST(ScanFrame, PictureRefusesFramesShorterThanTheirRows) {
    struct Case {
        const char* what;
        int width, height, depth, channels, bytes_per_line;
        size_t data;
        bool ok;
    };
    const Case cases[] = {
        {"whole", 16, 2, 8, 3, 48, 96, true},
        {"line art whole", 9, 2, 1, 1, 2, 4, true},
        {"line shorter than its pixels", 16, 2, 8, 3, 16, 96, false},
        {"line art line too short", 9, 2, 1, 1, 1, 4, false},
        {"data shorter than its rows", 16, 2, 8, 3, 48, 95, false},
        {"no line length", 16, 2, 8, 1, 0, 32, false},
        {"unknown depth", 16, 2, 4, 1, 16, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFrame f;
        f.width = c.width;
        f.height = c.height;
        f.depth = c.depth;
        f.channels = c.channels;
        f.bytes_per_line = c.bytes_per_line;
        f.data.assign(c.data, 0x80);
        EXPECT_EQ(!raster_from_scan(f).empty(), c.ok);
    }
}

}  // namespace
