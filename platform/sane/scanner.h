// Scanners through SANE: the devices the backends offer, and one frame
// acquired from a device as rows of samples.
//
// Every call brings SANE up and takes it down again, so a call sees the
// backends' configuration as it is then (SANE_CONFIG_DIR included) and no
// device stays open between two uses.
#pragma once

#include <cstdint>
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

int scan_devices(std::vector<ScanDevice>* out);
int scan_acquire(const std::string& device, ScanFrame* out);
// The text of a result for a message.
std::string scan_status_text(int status);
