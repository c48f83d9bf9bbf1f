// Raster images of the image window: PCX and BMP files read and written
// at the depths the window offers, the conversions between depths, and the
// window's zoom, scroll and title arithmetic.
//
// An image keeps the depth of its file (1, 4, 8, 16, 24 or 32 bits) and its
// pixels either as palette indexes (depths up to 8, one byte a pixel) or as
// red, green and blue bytes (16 bits and above; 16-bit pixels hold their
// 5-bit channels widened).  Every file is read and written field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "view/cmdids.h"

struct Raster {
    int width = 0, height = 0;
    int bits = 0;                   // the depth of the file it came from
    int xdpi = 0, ydpi = 0;         // resolution, 0 when the file gives none
    std::vector<uint32_t> palette;  // 0xRRGGBB, for depths up to 8
    std::vector<uint8_t> pixels;    // rows top down

    bool indexed() const { return bits <= 8; }
    bool empty() const { return width <= 0 || height <= 0; }
    // The colour of a pixel, 0xRRGGBB.
    uint32_t rgb(int x, int y) const;
};

// Results of reading and saving.
enum {
    RASTER_OK = 1,
    RASTER_MISSING = -2,     // the file cannot be opened
    RASTER_BAD_FORMAT = -3,  // neither a PCX nor a BMP file this reader takes
    RASTER_TOO_LARGE = -4,   // more pixels than an image may hold here
    RASTER_WRITE_FAILED = -5,
    RASTER_BAD_TYPE = -16,   // a save type outside 1-9
};

// The most pixels an image read here may have.
constexpr long long kRasterMaxPixels = 1LL << 28;
// The largest image file read: a larger one is refused from its size.
constexpr uint64_t kRasterMaxFileBytes = 128u << 20;

// PCX (first byte 10) or BMP ("BM") by the bytes themselves.  Every header
// is checked before its image is made: the pixels it names against the
// data the file holds for them, the most pixels an image may have, and the
// memory the image and its picture in the window would take.  A refusal
// (RASTER_BAD_FORMAT, RASTER_TOO_LARGE) puts its reason in words (Big5)
// in `why` when it is given.
int read_raster_bytes(std::span<const uint8_t> bytes, Raster* out, std::string* why = nullptr);
int read_raster_file(const std::string& path, Raster* out, std::string* why = nullptr);
// The memory an image and its picture may take (0: half the machine's);
// tests set a small one.  Every test case starts from 0.
void set_raster_memory_limit(uint64_t bytes);

// The image at another depth (1, 4, 8, 16 or 24 bits).  1 bit: black below
// half the luminance, white from it (palette black, white).  4 bits: an
// image of 4 bits keeps its palette, others take the nearest of the 16
// standard colours.  8 bits: indexed images keep their indexes and palette,
// others their own colours when there are at most 256, else a 3-3-2 cube.
// 16 bits: red, green and blue cut to 5 bits each.  24 bits: the colours.
Raster raster_at_depth(const Raster& src, int bits);
// The 16 standard colours (0 black ... 15 white).
extern const uint32_t kStandardColors[16];

// Save types of the image window: 1-4 PCX with 1, 4, 8, 24 bits, 5-9 BMP
// with 1, 4, 8, 16, 24 bits.
constexpr int kRasterSaveTypes = 9;
bool raster_save_type(int type, bool* pcx, int* bits);
// The file bytes of an image at a depth (converted first when its depth
// differs).
std::string pcx_bytes(const Raster& img, int bits);
std::string bmp_bytes(const Raster& img, int bits);
// Writes the file of a save type through a temporary file in its folder:
// RASTER_OK, RASTER_BAD_TYPE or RASTER_WRITE_FAILED.
int save_raster_file(const std::string& path, const Raster& img, int type);

// A frame a scanner delivered as an image: line art as 1 bit (a set bit
// black), grey as 8 bits of grey levels, colour as 24 bits; 16-bit samples
// keep their high byte.  The scanner's resolution becomes the image's.
struct ScanFrame;
Raster raster_from_scan(const ScanFrame& f);

// --- the window's view of an image ----------------------------------------------

// Zoom numerator and denominator of a zoom command (fit: 1:1; ids of the
// range without a zoom of their own: 1:1).
void image_zoom_of(int id, int* num, int* den);
// a * b / c rounded to the nearest integer, in 64 bits.
int mul_div(int a, int b, int c);

struct ImageZoom {
    int num = 1, den = 1;
    int cmd = ID_IMAGE_ZOOM_FIT;
    int scaled_w = 0, scaled_h = 0;  // the zoomed image in device pixels
    int scroll_x = 0, scroll_y = 0;  // in image pixels
    int line_step = 1;               // device pixels a scroll line moves

    bool fit() const { return cmd == ID_IMAGE_ZOOM_FIT; }
    // A value of 0 or less keeps the old one; the scroll positions return to 0.
    void set(int n, int d, int width, int height);
    // Device offset of a scroll position and back.
    int to_device(int image_px) const { return mul_div(image_px, num, den); }
    int to_image(int device_px) const { return mul_div(device_px, den, num); }
    // Clamps a device scroll offset to 0 .. scaled - client.
    static int clamp_scroll(int device, int scaled, int client);
};

// The window title (Big5): "影像 (充滿, W X H X depth)" in fit mode, else
// "影像 (n:d, W X H X depth)"; just the name without an image.
std::string image_title(const ImageZoom& z, const Raster* img);
// The depth text of a title (UTF-8): 1 "1", 4 "16", 8 "256", 15/16 "高彩",
// 24 "全彩", 32 "32 位元全彩", else "".
const char* image_depth_text(int bits);
