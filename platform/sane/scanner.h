// Scanners through SANE: the devices the backends offer, and one frame
// acquired from a device as rows of samples.
//
// Every call brings SANE up and takes it down again, so a call sees the
// backends' configuration files as they are then and no device stays open
// between two uses.  The folder of those files is SANE's own choice, made
// once per process at its first start (SANE_CONFIG_DIR as it is then).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScanDevice {
    std::string name;  // what scan_acquire takes, e.g. "test:0"
    std::string vendor, model, type;
};

struct ScanFrame {
    int width = 0, height = 0;
    int depth = 0;     // bits per sample: 1, 8 or 16
    int channels = 0;  // 1 grey (or line art), 3 red, green, blue
    int bytes_per_line = 0;
    int dpi = 0;       // the device's resolution, 0 when it gives none
    std::vector<uint8_t> data;

    // Line art (1 bit): a set bit is black.
    bool black(int x, int y) const { return (data[static_cast<size_t>(y) * bytes_per_line + x / 8] >> (7 - x % 8)) & 1; }
};

// Results: 0 done, else a SANE status (SANE_STATUS_*); scan_acquire also
// kScanUnsupported for frames other than one pass of grey or colour.
constexpr int kScanUnsupported = 100;
// A frame larger than kScanMaxBytes (a device naming a larger one, or one
// sending more without naming its line count).
constexpr int kScanTooLarge = 101;
constexpr uint64_t kScanMaxBytes = uint64_t{128} << 20;
// A device that gives nothing in kScanMaxEmptyReads reads in a row has
// stopped sending: a device read in blocking mode gives at least one byte
// a read until the end of its frame, so one that answers every read with
// nothing would otherwise be read for ever.
constexpr int kScanStalled = 102;
constexpr int kScanMaxEmptyReads = 10000;
// SANE's input/output error: a frame without one whole line.
constexpr int kScanIoError = 9;

int scan_devices(std::vector<ScanDevice>* out);
int scan_acquire(const std::string& device, ScanFrame* out);
// A frame as the device describes it: grey or colour, one pass or not,
// the sizes and bits per sample.
constexpr int kScanGrey = 0;
constexpr int kScanRgb = 1;
struct ScanFrameParams {
    int format = -1;  // kScanGrey, kScanRgb, or another (unsupported)
    bool last_frame = true;
    int bytes_per_line = 0, pixels_per_line = 0, lines = 0, depth = 0;
};
// Reads up to max bytes into buf (*len the count): 0, kScanReadEnd at the
// end of the frame, or a SANE status.
constexpr int kScanReadEnd = -1;
using ScanReadFn = std::function<int(uint8_t* buf, int max, int* len)>;
// The frame from a device's description and its data: checked first (every
// line holds its pixels, the frame within the size limit), then read until
// the end or the named line count.  0, or a result as scan_acquire gives.
// Tests may give a smaller size limit.
int scan_take_frame(const ScanFrameParams& p, int dpi, const ScanReadFn& read, ScanFrame* out,
                    uint64_t max_bytes = kScanMaxBytes);

// The text of a result for a message, in the program's words (UTF-8).
std::string scan_status_text(int status);
