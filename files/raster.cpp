/*
 * Reads PCX and BMP images into an uncompressed Raster, converts a Raster between colour depths,
 * writes it back as either format, turns scanner frames into one, and works out zoom and title for
 * an image window. The readers check header, pixel count, data length and memory in that order
 * before allocating, and hand the image over only at the end, so a refused file leaves the
 * caller's Raster as it was. Saving goes the other way: a type number picks format and depth,
 * raster_at_depth converts if needed, and the whole file is built in memory before it is written.
 * The one piece of shared state is the memory limit.
 */
#include "files/raster.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/pcx.h"
#include "platform/sane/scanner.h"
#include "core/messages.h"
#include "platform/reset.h"

namespace {

// Names the image window; image_title starts every title with this string.
constexpr int kStrImage = 3137;
// Why an image file is refused.
constexpr int kStrNoImage = 2943;
// The refusal strings with values are printf formats, so their conversions must match what refuse
// gets in number, order and type. This one takes a format name and a bit count, the next an
// unsigned compression code.
constexpr int kStrDepthNotRead = 2944;
constexpr int kStrCompressionNotRead = 2945;
constexpr int kStrHeaderDamaged = 2946;
// Takes width and height as int and the file's size as unsigned long long.
constexpr int kStrDataShort = 2947;
constexpr int kStrTooManyPixels = 2948;
// Takes width and height as int, then the megabytes needed and the megabytes allowed, both as long
// long.
constexpr int kStrTooMuchMemory = 2949;
constexpr int kStrFileTooLarge = 2968;

uint64_t g_memory_limit = 0;  // 0: from the machine
void reset_raster_limits() { g_memory_limit = 0; }
// The variable exists so that the registration runs as an initialiser at namespace scope.
const bool g_reset_registered = register_reset(&reset_raster_limits);

// The memory an image may take: half the machine's.
uint64_t memory_limit() {
    if (g_memory_limit) return g_memory_limit;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the limit is then a flat 4 GB.
    if (pages <= 0 || page <= 0) return uint64_t{1} << 32;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

// The resolutions an image keeps: what a PCX header's 16 bits hold (a BMP
// file's pixels a metre hold more).  A file's resolution outside them, or
// none, is kept as 0, which every writer stores as no resolution.
constexpr int kMaxDpi = 65535;
int kept_dpi(int dpi) { return dpi >= 1 && dpi <= kMaxDpi ? dpi : 0; }
// A BMP file's pixels a metre in dots an inch (converted only in range).
int dpi_of_ppm(int32_t ppm) {
    // Adding 0.5 before the cut rounds to the nearest whole: 2835 pixels a metre give 72.009 +
    // 0.5, hence 72. Zero and negative values fall below 1 and are kept as 0.
    const double dpi = ppm * 0.0254 + 0.5;
    return dpi >= 1 && dpi < kMaxDpi + 1 ? static_cast<int>(dpi) : 0;
}
// Rounded so that a resolution survives being saved and read again: 300 dpi gives 11811 pixels a
// metre, which dpi_of_ppm turns back into 300.
int32_t ppm_of_dpi(int dpi) { return kept_dpi(dpi) ? static_cast<int32_t>(kept_dpi(dpi) / 0.0254 + 0.5) : 0; }

// A refusal: the code, and the reason in words (Big5) when it is asked for.
template <class... Args>
int refuse(std::string* why, int code, int id, Args... args) {
    // The code is returned unchanged, so a caller can refuse in one return statement; a null why
    // skips the text. Text beyond the buffer is cut off.
    if (why) {
        char text[400];
        // Without arguments the string goes through "%s", so that a percent sign in it is not
        // taken for a conversion.
        if constexpr (sizeof...(args) == 0)
            std::snprintf(text, sizeof text, "%s", load_str(id));
        else
            std::snprintf(text, sizeof text, load_str(id), args...);
        *why = text;
    }
    return code;
}

// The most pixels an image may have.
int check_pixels(long long w, long long h, std::string* why) {
    // The product is taken in 64 bits, because two 32-bit sides from a file header can overflow an
    // int. A result of 0 means that the size is accepted.
    if (w * h <= kRasterMaxPixels) return 0;
    return refuse(why, RASTER_TOO_LARGE, kStrTooManyPixels, static_cast<int>(w), static_cast<int>(h),
                  static_cast<long long>(kRasterMaxPixels));
}

// The memory the image and the window's picture of it take (a byte a
// pixel for indexed depths, three above), checked once the file is known
// to hold the image's data.
int check_memory(long long w, long long h, bool indexed, std::string* why) {
    // The factor 2 counts the image and its window picture. A 1000 x 1000 colour image needs
    // 6,000,000 bytes, which the refusal would round up to 6 MB.
    const uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * (indexed ? 1u : 3u) * 2u;
    if (need > memory_limit())
        return refuse(why, RASTER_TOO_LARGE, kStrTooMuchMemory, static_cast<int>(w), static_cast<int>(h),
                      static_cast<long long>((need + (1u << 20) - 1) >> 20), static_cast<long long>(memory_limit() >> 20));
    return 0;
}

// Colours are packed as 0xRRGGBB throughout; the masks keep a value above 255 from running into
// the neighbouring channel.
uint32_t rgb_of(unsigned r, unsigned g, unsigned b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }
unsigned red(uint32_t c) { return (c >> 16) & 255; }
unsigned green(uint32_t c) { return (c >> 8) & 255; }
unsigned blue(uint32_t c) { return c & 255; }
// The weights add up to 1000 and the 500 rounds, so white gives exactly 255, pure green 150 and
// pure red 76.
unsigned luminance(uint32_t c) { return (299 * red(c) + 587 * green(c) + 114 * blue(c) + 500) / 1000; }
// A 5-bit channel widened to 8 bits: v x 255 / 31, rounded down.
unsigned widen5(unsigned v) { return v * 255 / 31; }

bool size_ok(long long w, long long h) { return w > 0 && h > 0 && w * h <= kRasterMaxPixels; }

// The file is too short for the image its header names.
int data_short(std::string* why, long long w, long long h, size_t file_bytes) {
    return refuse(why, RASTER_BAD_FORMAT, kStrDataShort, static_cast<int>(w), static_cast<int>(h),
                  static_cast<unsigned long long>(file_bytes));
}

// Sets the layout the rest relies on: rows from the top without padding, one index byte a pixel
// for depths up to 8 (even for 1 bit), and three bytes in the order red, green, blue above that.
// The resolution fields are left alone, so callers set them afterwards.
void make(Raster* img, int w, int h, int bits) {
    img->width = w;
    img->height = h;
    img->bits = bits;
    img->palette.clear();
    img->pixels.assign(static_cast<size_t>(w) * h * (bits <= 8 ? 1 : 3), 0);
}

// Only for rasters deeper than 8 bits: the offset counts three bytes a pixel, which would run past
// the end of an indexed image.
void put_rgb(Raster* img, int x, int y, uint32_t c) {
    uint8_t* p = &img->pixels[(static_cast<size_t>(y) * img->width + x) * 3];
    p[0] = static_cast<uint8_t>(red(c));
    p[1] = static_cast<uint8_t>(green(c));
    p[2] = static_cast<uint8_t>(blue(c));
}

// --- PCX ------------------------------------------------------------------------
int read_pcx(std::span<const uint8_t> bytes, Raster* out, std::string* why) {
    ByteReader r(bytes);
    PcxHeader h;
    const PcxCheck check = pcx_read_header(r, &h);
    // A header found good except for not being one bit deep is let through, since the deeper
    // layouts are sorted out just below.
    if (check != PcxCheck::ok && check != PcxCheck::not_one_bit) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    if (h.width() <= 0 || h.height() <= 0) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    const int bpp = h.bits_per_pixel, planes = h.planes;
    int bits = 0;
    // With one bit a pixel in each plane, the planes together form the index, so their number is
    // the depth.
    if (bpp == 1 && planes >= 1 && planes <= 4) bits = planes;
    else if ((bpp == 2 || bpp == 4) && planes == 1) bits = bpp;
    else if (bpp == 8 && planes == 1) bits = 8;
    else if (bpp == 8 && (planes == 3 || planes == 4)) bits = 24;
    else return refuse(why, RASTER_BAD_FORMAT, kStrDepthNotRead, "PCX", bpp * planes);
    const int w = h.width(), ht = h.height();
    if (const int r2 = check_pixels(w, ht, why); r2 != 0) return r2;
    const size_t need = (static_cast<size_t>(w) * bpp + 7) / 8;
    // The pixel loop reads up to this many bytes of each plane, so a shorter line would send it
    // into the next plane or past the row. Ten pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    if (h.bytes_per_line < need) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    // A run of the coded data gives at most 63 bytes and ends with its row:
    // data shorter than the fewest runs that fill every row cannot hold the
    // image the header claims, and no image of that size is made for it.
    const size_t row_bytes = static_cast<size_t>(h.bytes_per_line) * planes;
    const uint64_t fewest = static_cast<uint64_t>(ht) * 2 * ((row_bytes + 62) / 63);
    if (bytes.size() < kPcxHeaderSize || bytes.size() - kPcxHeaderSize < fewest)
        return data_short(why, w, ht, bytes.size());
    if (const int r2 = check_memory(w, ht, bits != 24, why); r2 != 0) return r2;

    Raster img;
    // Depths of 2 and 3 bits are kept as 4, so the rest of the code meets only 1, 4, 8 and 24
    // here. The index values stay the same.
    make(&img, w, ht, bits == 24 ? 24 : (bits == 2 || bits == 3 ? 4 : bits));
    img.xdpi = h.hres;
    img.ydpi = h.vres;
    if (bits == 1) {
        // Two header entries that differ name the colours of 0 and 1; else
        // 0 is black and 1 white.
        const uint32_t c0 = rgb_of(h.palette16[0], h.palette16[1], h.palette16[2]);
        const uint32_t c1 = rgb_of(h.palette16[3], h.palette16[4], h.palette16[5]);
        img.palette = c0 != c1 ? std::vector<uint32_t>{c0, c1} : std::vector<uint32_t>{0x000000, 0xFFFFFF};
    } else if (bits <= 4) {
        // All 16 header colours are taken even for 2 or 3 bits, so the palette matches the 4-bit
        // depth the image is given.
        for (int i = 0; i < 16; ++i)
            img.palette.push_back(rgb_of(h.palette16[3 * i], h.palette16[3 * i + 1], h.palette16[3 * i + 2]));
    } else if (bits == 8) {
        // The 256 colours follow a byte 12 at the end of the file; without
        // them the indexes are grey levels.
        if (bytes.size() >= kPcxHeaderSize + 769 && bytes[bytes.size() - 769] == 12) {
            // The last 768 bytes are 256 triples of red, green and blue; with the marker byte
            // before them the block is 769 bytes long.
            const uint8_t* p = bytes.data() + bytes.size() - 768;
            for (int i = 0; i < 256; ++i) img.palette.push_back(rgb_of(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
        } else {
            for (unsigned i = 0; i < 256; ++i) img.palette.push_back(rgb_of(i, i, i));
        }
    }

    size_t pos = kPcxHeaderSize;
    // Feeds the decoder from the file's bytes in order. Near the end it hands over what is left,
    // and after that 0 bytes, so a damaged run cannot make it read beyond the data.
    PcxRowDecoder dec([&](uint8_t* buf, size_t n) {
        const size_t k = std::min(n, bytes.size() - std::min(pos, bytes.size()));
        if (k) std::memcpy(buf, bytes.data() + pos, k);
        pos += k;
        return k;
    });
    std::vector<uint8_t> row(static_cast<size_t>(h.bytes_per_line) * planes);
    for (int y = 0; y < ht; ++y) {
        // The planes of a row follow each other in the file and are laid out one line length apart
        // in the buffer. A fourth plane of a colour image is not used for pixels, but must still
        // be decoded, or the next row would start inside it.
        for (int p = 0; p < planes; ++p) dec.row(row.data() + static_cast<size_t>(p) * h.bytes_per_line, h.bytes_per_line, false);
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                // Red, green and blue of one pixel lie a whole line length apart, because each
                // plane holds a single channel.
                const uint8_t* b = row.data() + x;
                put_rgb(&img, x, y, rgb_of(b[0], b[h.bytes_per_line], b[2 * h.bytes_per_line]));
                continue;
            }
            unsigned v = 0;
            // Plane p supplies bit p of the index, and the leftmost pixel is the highest bit of
            // its byte. Pixel 10 is in byte 1 at shift 7 - 2 = 5.
            if (bpp == 1) {
                for (int p = 0; p < planes; ++p)
                    v |= ((row[static_cast<size_t>(p) * h.bytes_per_line + x / 8] >> (7 - x % 8)) & 1u) << p;
            } else if (bpp == 8) {
                v = row[x];
            } else {
                // Several pixels share a byte, the leftmost in the high bits. At 2 bits there are
                // 4 to a byte, so pixel 5 is in byte 1 at shift (3 - 1) * 2 = 4.
                const int per = 8 / bpp;
                v = (row[x / per] >> ((per - 1 - x % per) * bpp)) & ((1u << bpp) - 1);
            }
            img.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
        }
    }
    *out = std::move(img);
    return RASTER_OK;
}

// Run-length coding of one plane of one row.
void pcx_encode(ByteWriter& w, const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
        // The two top bits mark a count byte, which leaves six bits for the count and limits a run
        // to 63. A single byte of 0xC0 or more must therefore also get a count: 0xC5 is written as
        // 0xC1 0xC5, while a single 0x41 stands alone.
        if (run > 1 || p[i] >= 0xC0) w.u8(static_cast<uint8_t>(0xC0 | run));
        w.u8(p[i]);
        i += run;
    }
}

// --- BMP ------------------------------------------------------------------------
int read_bmp(std::span<const uint8_t> bytes, Raster* out, std::string* why) {
    ByteReader r(bytes);
    if (r.u8() != 'B' || r.u8() != 'M') return RASTER_BAD_FORMAT;
    r.u32();
    r.u32();
    const uint32_t data_at = r.u32();
    const uint32_t info = r.u32();
    int32_t w = 0, h = 0;
    uint16_t bits = 0;
    uint32_t compression = 0, colors = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    size_t palette_entry = 4;
    // The 12-byte header has 16-bit sides, no compression or resolution fields, and palette
    // entries of 3 bytes instead of 4. The values it lacks keep their zeros.
    if (info == 12) {
        w = r.u16();
        h = r.i16();
        r.u16();
        bits = r.u16();
        palette_entry = 3;
    } else if (info >= 40) {
        w = r.i32();
        h = r.i32();
        r.u16();
        bits = r.u16();
        compression = r.u32();
        r.u32();
        xppm = r.i32();
        yppm = r.i32();
        colors = r.u32();
        r.u32();
        if (compression == 3) {
            // Masks inside a longer header, or behind the short one.
            for (uint32_t& m : masks) m = r.u32();
        }
    } else {
        return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    }
    // The reads above are not checked one by one; a header cut short is caught here, before any of
    // its values is used.
    if (!r.ok()) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    const bool top_down = h < 0;
    // A negative height means that the rows are stored from the top. It is widened before the sign
    // is changed, because the lowest 32-bit value has no positive counterpart in 32 bits.
    const long long hh = top_down ? -static_cast<long long>(h) : h;
    if (w <= 0 || hh <= 0) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return refuse(why, RASTER_BAD_FORMAT, kStrDepthNotRead, "BMP", static_cast<int>(bits));
    if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32))))
        return refuse(why, RASTER_BAD_FORMAT, kStrCompressionNotRead, static_cast<unsigned>(compression));
    if (const int r2 = check_pixels(w, hh, why); r2 != 0) return r2;
    // The palette and the rows the header names must be in the file before
    // an image of that size is made.
    const uint32_t max_colors = bits <= 8 ? 1u << bits : 0;
    // A count of 0 stands for the full palette, and a count too large is cut to it: at 4 bits both
    // 0 and 1000 give 16 colours. Above 8 bits the result is 0, so no palette is read.
    const uint32_t n_colors = colors == 0 || colors > max_colors ? max_colors : colors;
    // Summed in 64 bits, because the header length comes from the file and could wrap a 32-bit
    // sum. Once this check is passed, the 32-bit sum that skips to the palette cannot wrap either.
    const uint64_t palette_end = 14ull + info + static_cast<uint64_t>(n_colors) * palette_entry;
    if (palette_end > bytes.size()) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, which gives 8
    // words or 32 bytes, 2 of them padding.
    const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    // The start of the data is compared first so that the subtraction cannot wrap. Dividing by the
    // stride, which is at least 4 here, avoids a product of file values that could overflow.
    if (data_at > bytes.size() || (bytes.size() - data_at) / stride < static_cast<size_t>(hh))
        return data_short(why, w, hh, bytes.size());
    if (const int r2 = check_memory(w, hh, bits <= 8, why); r2 != 0) return r2;

    Raster img;
    make(&img, w, static_cast<int>(hh), bits);
    img.xdpi = dpi_of_ppm(xppm);
    img.ydpi = dpi_of_ppm(yppm);
    if (bits <= 8) {
        ByteReader pr(bytes);
        pr.skip(14 + info);
        for (uint32_t i = 0; i < n_colors; ++i) {
            const uint8_t b = pr.u8(), g = pr.u8(), rr = pr.u8();
            if (palette_entry == 4) pr.u8();
            img.palette.push_back(rgb_of(rr, g, b));
        }
        if (!pr.ok()) return refuse(why, RASTER_BAD_FORMAT, kStrHeaderDamaged);
    }
    auto shift_of = [](uint32_t m) {
        int s = 0;
        while (m && !(m & 1)) m >>= 1, ++s;
        return s;
    };
    // Takes channel k out of a 16-bit pixel by its mask and stretches it to 0..255. With the mask
    // 0x07E0 the shift is 5 and the top value 63, so 32 becomes 32 * 255 / 63 = 129. An empty mask
    // returns early, since it would otherwise divide by 0.
    auto channel = [&](uint32_t v, int k) -> unsigned {
        const uint32_t m = masks[k];
        if (!m) return 0;
        const int s = shift_of(m);
        const uint32_t top = m >> s;
        return static_cast<unsigned>(((v & m) >> s) * 255 / top);
    };
    for (int y = 0; y < img.height; ++y) {
        // Unless the height was negative, the file's first row is the bottom one, so the row order
        // is turned round here.
        const int file_row = top_down ? y : img.height - 1 - y;
        const uint8_t* row = bytes.data() + data_at + static_cast<size_t>(file_row) * stride;
        for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
                const int per = 8 / bits;
                unsigned v = (row[x / per] >> ((per - 1 - x % per) * bits)) & ((1u << bits) - 1);
                // A file may name fewer colours than its depth allows; indexes beyond them fall
                // back to colour 0, which keeps every stored index inside the palette.
                if (v >= img.palette.size()) v = 0;
                img.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
            } else if (bits == 16) {
                // Pixels are put together low byte first, whatever the machine's own byte order.
                const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
                if (compression == 0)
                    put_rgb(&img, x, y, rgb_of(widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31)));
                else
                    put_rgb(&img, x, y, rgb_of(channel(v, 0), channel(v, 1), channel(v, 2)));
            } else {
                // The bytes are in the order blue, green, red; the fourth byte of a 32-bit pixel
                // is passed over.
                const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
                put_rgb(&img, x, y, rgb_of(p[2], p[1], p[0]));
            }
        }
    }
    *out = std::move(img);
    return RASTER_OK;
}

// Picks the smallest squared distance in red, green and blue. Of equally distant colours the first
// wins, because a later one must be strictly closer.
int nearest(const uint32_t* pal, int n, uint32_t c) {
    int best = 0;
    long long best_d = -1;
    for (int i = 0; i < n; ++i) {
        const long long dr = int(red(pal[i])) - int(red(c)), dg = int(green(pal[i])) - int(green(c)),
                        db = int(blue(pal[i])) - int(blue(c));
        const long long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) best = i, best_d = d;
    }
    return best;
}

}  // namespace

const uint32_t kStandardColors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Gives 0xRRGGBB for either layout, so the conversions need not care about the source's depth. An
// index without a palette entry reads as black; the coordinates are not checked.
uint32_t Raster::rgb(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * width + x;
    if (indexed()) return pixels[i] < palette.size() ? palette[pixels[i]] : 0;
    return rgb_of(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]);
}

// The format is chosen by the first bytes alone, not by a file name: 10 for PCX, the letters BM
// for BMP.
int read_raster_bytes(std::span<const uint8_t> bytes, Raster* out, std::string* why) {
    if (bytes.size() >= 1 && bytes[0] == 10) return read_pcx(bytes, out, why);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return read_bmp(bytes, out, why);
    return refuse(why, RASTER_BAD_FORMAT, kStrNoImage);
}

// A file over the size limit gets a reason in words; one that cannot be read gives RASTER_MISSING
// and leaves why unchanged.
int read_raster_file(const std::string& path, Raster* out, std::string* why) {
    std::string data;
    bool too_large = false;
    if (!read_file_bytes_max(path, data, kRasterMaxFileBytes, &too_large))
        return too_large ? refuse(why, RASTER_TOO_LARGE, kStrFileTooLarge, static_cast<int>(kRasterMaxFileBytes >> 20))
                         : RASTER_MISSING;
    return read_raster_bytes(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), out, why);
}

// Takes bytes; 0 goes back to half the machine's memory.
void set_raster_memory_limit(uint64_t bytes) { g_memory_limit = bytes; }

// Returns a new image and leaves the source alone. Going to fewer colours loses detail for good,
// so each conversion should start from the deepest image at hand.
Raster raster_at_depth(const Raster& src, int bits) {
    Raster img;
    make(&img, src.width, src.height, bits);
    img.xdpi = src.xdpi;
    img.ydpi = src.ydpi;
    const int w = src.width, h = src.height;
    auto each = [&](auto&& f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f(x, y, static_cast<size_t>(y) * w + x);
    };
    switch (bits) {
    case 1:
        img.palette = {0x000000, 0xFFFFFF};
        // Each pixel is judged alone, without dithering: pure green with luminance 150 turns
        // white, pure red with 76 black.
        each([&](int x, int y, size_t i) { img.pixels[i] = luminance(src.rgb(x, y)) >= 128 ? 1 : 0; });
        break;
    case 4:
        // An image already 4 bits deep keeps its own colours; everything else, a 1-bit image
        // included, is matched to the 16 standard ones.
        if (src.indexed() && src.bits == 4 && src.palette.size() <= 16) {
            img.palette = src.palette;
            img.pixels = src.pixels;
        } else {
            img.palette.assign(kStandardColors, kStandardColors + 16);
            // Remembers the match for each colour met, so that the search through 16 entries runs
            // once a colour and not once a pixel.
            std::map<uint32_t, uint8_t> memo;
            each([&](int x, int y, size_t i) {
                const uint32_t c = src.rgb(x, y);
                auto it = memo.find(c);
                if (it == memo.end()) it = memo.emplace(c, static_cast<uint8_t>(nearest(kStandardColors, 16, c))).first;
                img.pixels[i] = it->second;
            });
        }
        break;
    case 8: {
        // Indexed pixels take a byte at any depth, so a shallower image can be copied as it
        // stands, with its palette left at its own length.
        if (src.indexed()) {
            img.palette = src.palette;
            img.pixels = src.pixels;
            break;
        }
        std::map<uint32_t, uint8_t> index;
        bool few = true;
        each([&](int x, int y, size_t) {
            if (!few) return;
            const uint32_t c = src.rgb(x, y);
            if (index.count(c)) return;
            // The colour that would be the 257th ends the exact way; the remaining pixels are then
            // passed over quickly.
            if (index.size() == 256) {
                few = false;
                return;
            }
            index.emplace(c, 0);
        });
        if (few) {
            // Numbers are given only after all colours are known. The map is sorted, so the
            // palette runs in ascending 0xRRGGBB order and does not depend on where the colours
            // occur.
            for (auto& [c, k] : index) {
                k = static_cast<uint8_t>(img.palette.size());
                img.palette.push_back(c);
            }
            each([&](int x, int y, size_t i) { img.pixels[i] = index[src.rgb(x, y)]; });
        } else {
            // 3 bits of red, 3 of green, 2 of blue.
            for (unsigned k = 0; k < 256; ++k)
                img.palette.push_back(rgb_of((k >> 5) * 255 / 7, ((k >> 2) & 7) * 255 / 7, (k & 3) * 255 / 3));
            // Each channel is rounded to its nearest step. Red 200, green 0, blue 128 give 5, 0
            // and 2, so the index is 5 << 5 | 2 = 162, whose palette entry is 182, 0, 170.
            each([&](int x, int y, size_t i) {
                const uint32_t c = src.rgb(x, y);
                img.pixels[i] = static_cast<uint8_t>((red(c) * 7 + 127) / 255 << 5 | (green(c) * 7 + 127) / 255 << 2 |
                                                     (blue(c) * 3 + 127) / 255);
            });
        }
        break;
    }
    case 16:
        // The pixels keep three bytes but are reduced to what 5 bits a channel can show: 200 >> 3
        // is 25, widened to 205. Shifting 205 down gives 25 again, so bmp_bytes loses nothing more
        // when it packs them.
        each([&](int x, int y, size_t) {
            const uint32_t c = src.rgb(x, y);
            put_rgb(&img, x, y, rgb_of(widen5(red(c) >> 3), widen5(green(c) >> 3), widen5(blue(c) >> 3)));
        });
        break;
    default:
        // The depth asked for may be another one above 8, such as 32; the image is labelled 24 in
        // any case.
        img.bits = 24;
        each([&](int x, int y, size_t) { put_rgb(&img, x, y, src.rgb(x, y)); });
        break;
    }
    return img;
}

// Types 1 to 4 are PCX with 1, 4, 8 and 24 bits, types 5 to 9 BMP with 1, 4, 8, 16 and 24. For any
// other number the outputs are left unset.
bool raster_save_type(int type, bool* pcx, int* bits) {
    static const int kBits[kRasterSaveTypes] = {1, 4, 8, 24, 1, 4, 8, 16, 24};
    if (type < 1 || type > kRasterSaveTypes) return false;
    *pcx = type <= 4;
    *bits = kBits[type - 1];
    return true;
}

// Takes the depths 1, 4, 8 and 24, those raster_save_type pairs with PCX, and needs an image with
// at least one pixel, since the header stores the last column and row.
std::string pcx_bytes(const Raster& src, int bits) {
    const Raster img = src.bits == bits ? src : raster_at_depth(src, bits);
    const int w = img.width, h = img.height;
    // 1 and 4 bits: one bit a pixel in 1 or 4 planes; 8 bits: one byte;
    // 24 bits: three planes of bytes.
    const int bpp = bits <= 4 ? 1 : 8;
    const int planes = bits == 4 ? 4 : bits == 24 ? 3 : 1;
    size_t line = (static_cast<size_t>(w) * bpp + 7) / 8;
    // Lines are made even: 17 pixels of 1 bit need 3 bytes and get 4. The extra byte stays 0.
    line += line & 1;
    ByteWriter wr;
    wr.u8(10);
    wr.u8(5);
    wr.u8(1);
    wr.u8(static_cast<uint8_t>(bpp));
    wr.u16(0);
    wr.u16(0);
    wr.u16(static_cast<uint16_t>(w - 1));
    wr.u16(static_cast<uint16_t>(h - 1));
    wr.u16(static_cast<uint16_t>(kept_dpi(img.xdpi)));
    wr.u16(static_cast<uint16_t>(kept_dpi(img.ydpi)));
    // The 16 header colours serve depths up to 4 bits. Deeper images leave them black, but the 48
    // bytes must be there to keep the later fields in place.
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = bits <= 4 && i < static_cast<int>(img.palette.size()) ? img.palette[i] : 0;
        wr.u8(static_cast<uint8_t>(red(c)));
        wr.u8(static_cast<uint8_t>(green(c)));
        wr.u8(static_cast<uint8_t>(blue(c)));
    }
    wr.u8(0);
    wr.u8(static_cast<uint8_t>(planes));
    wr.u16(static_cast<uint16_t>(line));
    wr.u16(1);  // colour palette
    // The fields so far take 70 bytes: 4 single ones, 12 for the six 16-bit values, 48 of palette
    // and 6 more. A field added above must be taken off here, or the pixel data starts in the
    // wrong place.
    wr.zeros(kPcxHeaderSize - 70);
    std::vector<uint8_t> plane(line);
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < planes; ++p) {
            // The buffer is reused, and the 1-bit case only sets bits, so ones left from the plane
            // before would show through.
            std::fill(plane.begin(), plane.end(), 0);
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (bits == 24) {
                    plane[x] = img.pixels[3 * i + p];
                } else if (bits == 8) {
                    plane[x] = img.pixels[i];
                } else if ((img.pixels[i] >> p) & 1) {
                    plane[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
            // Each plane is coded on its own, so no run crosses from one plane or row into the
            // next.
            pcx_encode(wr, plane.data(), plane.size());
        }
    }
    // Marker and palette must be the very last 769 bytes, because read_pcx looks for them by
    // counting back from the end.
    if (bits == 8) {
        wr.u8(12);
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = i < static_cast<int>(img.palette.size()) ? img.palette[i] : 0;
            wr.u8(static_cast<uint8_t>(red(c)));
            wr.u8(static_cast<uint8_t>(green(c)));
            wr.u8(static_cast<uint8_t>(blue(c)));
        }
    }
    return wr.str();
}

std::string bmp_bytes(const Raster& src, int bits) {
    const Raster img = src.bits == bits ? src : raster_at_depth(src, bits);
    const int w = img.width, h = img.height;
    const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    const uint32_t colors = bits <= 8 ? 1u << bits : 0;
    // The pixels start after the two headers and the full colour table: at 54 + 4 * 256 = 1078 for
    // 8 bits, and at 54 for 16 and 24.
    const uint32_t data_at = 14 + 40 + 4 * colors;
    const uint32_t size = data_at + static_cast<uint32_t>(stride * h);
    ByteWriter wr;
    wr.u8('B');
    wr.u8('M');
    wr.u32(size);
    wr.u32(0);
    wr.u32(data_at);
    wr.u32(40);
    wr.i32(w);
    wr.i32(h);
    wr.u16(1);
    wr.u16(static_cast<uint16_t>(bits));
    wr.u32(0);  // not compressed; 16 bits are 5-5-5
    wr.u32(static_cast<uint32_t>(stride * h));
    wr.i32(ppm_of_dpi(img.xdpi));
    wr.i32(ppm_of_dpi(img.ydpi));
    // A colour count of 0 means the full table for the depth, which is why the loop below writes
    // every entry and fills missing ones with black.
    wr.u32(0);
    wr.u32(0);
    for (uint32_t i = 0; i < colors; ++i) {
        const uint32_t c = i < img.palette.size() ? img.palette[i] : 0;
        wr.u8(static_cast<uint8_t>(blue(c)));
        wr.u8(static_cast<uint8_t>(green(c)));
        wr.u8(static_cast<uint8_t>(red(c)));
        wr.u8(0);
    }
    std::vector<uint8_t> row(stride);
    // The height was written as positive, which means bottom row first, so the rows go out in
    // reverse.
    for (int y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (bits <= 8) {
                const int per = 8 / bits;
                // The leftmost pixel takes the high bits: at 4 bits pixel 0 is shifted by 4 and
                // pixel 1 by 0. Bits are only added, so the row has to be cleared first.
                row[x / per] |= static_cast<uint8_t>(img.pixels[i] << ((per - 1 - x % per) * bits));
            } else if (bits == 16) {
                const uint32_t c = img.rgb(x, y);
                const uint16_t v = static_cast<uint16_t>((red(c) >> 3) << 10 | (green(c) >> 3) << 5 | (blue(c) >> 3));
                row[2 * x] = static_cast<uint8_t>(v);
                row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                const uint8_t* p = &img.pixels[3 * i];
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            }
        }
        wr.bytes(row.data(), row.size());
    }
    return wr.str();
}

int save_raster_file(const std::string& path, const Raster& img, int type) {
    bool pcx = false;
    int bits = 0;
    // The type is checked before the image, so an unknown type is reported as such even for an
    // empty image.
    if (!raster_save_type(type, &pcx, &bits)) return RASTER_BAD_TYPE;
    if (img.empty()) return RASTER_WRITE_FAILED;
    const std::string data = pcx ? pcx_bytes(img, bits) : bmp_bytes(img, bits);
    return atomic_write_file(path, data) ? RASTER_OK : RASTER_WRITE_FAILED;
}

// Every refusal returns the empty Raster, so callers test empty() for failure.
Raster raster_from_scan(const ScanFrame& f) {
    Raster img;
    if (f.width <= 0 || f.height <= 0 || !size_ok(f.width, f.height)) return img;
    if (!(f.channels == 1 || f.channels == 3) || !(f.depth == 1 || f.depth == 8 || f.depth == 16) ||
        (f.channels == 3 && f.depth == 1))
        return img;
    // Rows are read by the frame's line length: each must hold its pixels,
    // and the data every row.
    const uint64_t row_bytes = (static_cast<uint64_t>(f.width) * f.channels * f.depth + 7) / 8;
    // Dividing the data size by the line length counts the whole rows present, without a product
    // that could overflow.
    if (f.bytes_per_line <= 0 || static_cast<uint64_t>(f.bytes_per_line) < row_bytes ||
        f.data.size() / static_cast<size_t>(f.bytes_per_line) < static_cast<size_t>(f.height))
        return img;
    // Colour frames become 24 bits whatever their sample depth, and grey ones of 8 or 16 bits
    // become 8 with a grey palette.
    const int bits = f.channels == 3 ? 24 : f.depth == 1 ? 1 : 8;
    make(&img, f.width, f.height, bits);
    img.xdpi = img.ydpi = kept_dpi(f.dpi);
    if (bits == 1) img.palette = {0x000000, 0xFFFFFF};
    if (bits == 8)
        for (unsigned i = 0; i < 256; ++i) img.palette.push_back(rgb_of(i, i, i));
    // Channels of a pixel lie side by side: in a colour frame, channel 1 of pixel 2 is sample 7.
    // Of 16 bits only the high byte is kept, 0xABCD giving 0xAB. The copy avoids reading a 16-bit
    // value from an odd address.
    auto sample = [&](int x, int y, int c) -> uint8_t {
        const uint8_t* row = f.data.data() + static_cast<size_t>(y) * f.bytes_per_line;
        const size_t i = static_cast<size_t>(x) * f.channels + c;
        if (f.depth == 8) return row[i];
        uint16_t v = 0;
        std::memcpy(&v, row + 2 * i, 2);  // samples of 16 bits are in the machine's byte order
        return static_cast<uint8_t>(v >> 8);
    };
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const size_t i = static_cast<size_t>(y) * f.width + x;
            // Black is index 0 because the palette set above begins with black.
            if (bits == 1)
                img.pixels[i] = f.black(x, y) ? 0 : 1;
            else if (bits == 8)
                img.pixels[i] = sample(x, y, 0);
            else
                put_rgb(&img, x, y, rgb_of(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)));
        }
    return img;
}

// --- zoom -----------------------------------------------------------------------------
int mul_div(int a, int b, int c) {
    // A zero divisor gives -1 instead of a crash.
    if (c == 0) return -1;
    // The product is held in 64 bits, so that two large ints do not overflow before the division.
    // Adding half the divisor then rounds: 101 * 1 / 2 becomes (101 + 1) / 2 = 51.
    const long long p = static_cast<long long>(a) * b;
    const long long half = (c < 0 ? -c : c) / 2;
    const long long q = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p - (p >= 0 ? half : -half)) / c;
    return static_cast<int>(q);
}

void image_zoom_of(int id, int* num, int* den) {
    *num = *den = 1;
    // The factor is the distance between ids, so the ids 1:1 to 5:1 must follow ID_IMAGE_ZOOM_FIT
    // without gaps, and those from 1:2 to 1:5 each other. An id not listed gives 1:1.
    if (id >= ID_IMAGE_ZOOM_1_1 && id <= ID_IMAGE_ZOOM_5_1) *num = id - ID_IMAGE_ZOOM_FIT;
    else if (id == ID_IMAGE_ZOOM_6_1) *num = 6;
    else if (id == ID_IMAGE_ZOOM_8_1) *num = 8;
    else if (id == ID_IMAGE_ZOOM_10_1) *num = 10;
    else if (id >= ID_IMAGE_ZOOM_1_2 && id <= ID_IMAGE_ZOOM_1_5) *den = id - ID_IMAGE_ZOOM_1_2 + 2;
    else if (id == ID_IMAGE_ZOOM_1_10) *den = 10;
}

// A part that is not positive keeps its old value, so passing zeros only recomputes the sizes for
// a new image.
void ImageZoom::set(int n, int d, int width, int height) {
    if (n > 0) num = n;
    if (d > 0) den = d;
    // When enlarging, a line step is one image pixel, 3 device pixels at 3:1; when reducing, it is
    // one device pixel.
    line_step = num >= den ? num : 1;
    scaled_w = mul_div(width, num, den);
    scaled_h = mul_div(height, num, den);
    // The old offsets were measured at the old scale, so the view goes back to the top left
    // corner.
    scroll_x = scroll_y = 0;
}

int ImageZoom::clamp_scroll(int device, int scaled, int client) {
    // A picture 500 wide in a client area of 300 scrolls from 0 to 200. One that fits gives a
    // negative difference, raised to 0 so that the range stays valid and the offset is held at 0.
    return std::clamp(device, 0, std::max(0, scaled - client));
}

// Gives UTF-8 text, the number of colours up to 8 bits and words above that; an unknown depth
// gives an empty text.
const char* image_depth_text(int bits) {
    switch (bits) {
    case 1: return "1";
    case 4: return "16";
    case 8: return "256";
    case 15:
    case 16: return "高彩";
    case 24: return "全彩";
    case 32: return "32 位元全彩";
    default: return "";
    }
}

std::string image_title(const ImageZoom& z, const Raster* img) {
    const char* name = load_str(kStrImage);
    // Without an image there is no size or depth to show, so the title is the bare window name.
    if (!img || img->empty()) return name;
    // The title is Big5 like the string table's name of the window.
    const std::string depth = utf8_to_big5(image_depth_text(img->bits));
    char text[200];
    if (z.fit())
        std::snprintf(text, sizeof text, "%s (%s, %d X %d X %s)", name, utf8_to_big5("充滿").c_str(), img->width,
                      img->height, depth.c_str());
    else
        std::snprintf(text, sizeof text, "%s (%d:%d, %d X %d X %s)", name, z.num, z.den, img->width, img->height,
                      depth.c_str());
    return text;
}
