// Raster images: PCX and BMP files written by netpbm read with their
// pixels and depth; every save type written at its depth and decoded by
// netpbm to the pixels our reader returns; conversions between depths;
// damaged files; the zoom and title arithmetic of the image window.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "files/imagedlg.h"
#include "files/raster.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/big_file.h"
#include "tests/support/bytes_check.h"

namespace {

struct Rgb {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// k random colours over a w x h picture.
Rgb random_picture(int w, int h, int k, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> colors;
    for (int i = 0; i < k; ++i) colors.push_back(rng() & 0xFFFFFF);
    Rgb p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.px.push_back(colors[rng() % k]);
    return p;
}

std::string ppm_bytes(const Rgb& p) {
    std::string s = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
    for (uint32_t c : p.px) {
        s += static_cast<char>(c >> 16);
        s += static_cast<char>(c >> 8);
        s += static_cast<char>(c);
    }
    return s;
}

// A binary PPM as netpbm writes it (maxval 255).
bool parse_ppm(const std::string& s, Rgb* out) {
    int w = 0, h = 0, max = 0, n = 0;
    if (std::sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &max, &n) != 3 || max != 255) return false;
    const size_t at = static_cast<size_t>(n) + 1;
    if (s.size() < at + static_cast<size_t>(w) * h * 3) return false;
    out->w = w;
    out->h = h;
    out->px.clear();
    for (int i = 0; i < w * h; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(s.data() + at + 3 * i);
        out->px.push_back(uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]);
    }
    return true;
}

bool run(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

Rgb pixels_of(const Raster& r) {
    Rgb p{r.width, r.height, {}};
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) p.px.push_back(r.rgb(x, y));
    return p;
}

class RasterFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // The file decoded by netpbm into a PPM.
    bool netpbm_decode(const std::string& file, bool pcx, Rgb* out) {
        const std::string ppm = file + ".ppm";
        if (!run(std::string(pcx ? "pcxtoppm" : "bmptopnm") + " '" + file + "' 2>/dev/null | ppmtoppm > '" + ppm + "' 2>/dev/null"))
            return false;
        std::string s;
        return read_file_bytes(ppm, s) && parse_ppm(s, out);
    }
    QTemporaryDir dir_;
};

TEST_F(RasterFiles, NetpbmFilesReadWithTheirPixelsAndDepth) {
    struct Case {
        const char* tool;  // netpbm command, the PPM file appended
        int colors;
        int depth;
    } cases[] = {
        {"ppmtopcx", 2, 1},          {"ppmtopcx", 16, 4},         {"ppmtopcx -packed", 16, 4},
        {"ppmtopcx -8bit", 200, 8},  {"ppmtopcx -24bit", 500, 24}, {"ppmtobmp -bpp 1", 2, 1},
        {"ppmtobmp -bpp 4", 16, 4},  {"ppmtobmp -bpp 8", 200, 8},  {"ppmtobmp -bpp 24", 500, 24},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const Rgb want = random_picture(37, 11, c.colors, 7 + n);
        const std::string ppm = path("in" + std::to_string(n) + ".ppm");
        const std::string file = path("img" + std::to_string(n++));
        ASSERT_TRUE(atomic_write_file(ppm, ppm_bytes(want)));
        ASSERT_TRUE(run(std::string(c.tool) + " '" + ppm + "' > '" + file + "' 2>/dev/null"));
        Raster img;
        ASSERT_EQ(read_raster_file(file, &img), RASTER_OK);
        EXPECT_EQ(img.bits, c.depth);
        const Rgb got = pixels_of(img);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        EXPECT_EQ(got.px, want.px);
    }
}

TEST_F(RasterFiles, SixteenBitBmpReadsAsFiveBitChannels) {
    // 2 x 2, bottom row first: red, blue / white, (16, 8, 1) in 5-bit steps.
    ByteWriter w;
    const uint16_t px[4] = {0x7C00, 0x001F, 0x7FFF, 16 << 10 | 8 << 5 | 1};
    w.u8('B'), w.u8('M'), w.u32(54 + 8), w.u32(0), w.u32(54);
    w.u32(40), w.i32(2), w.i32(2), w.u16(1), w.u16(16), w.u32(0), w.u32(8), w.i32(0), w.i32(0), w.u32(0), w.u32(0);
    for (uint16_t v : px) w.u16(v);
    const std::string bytes = w.str();
    Raster img;
    ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &img), RASTER_OK);
    EXPECT_EQ(img.bits, 16);
    EXPECT_EQ(img.rgb(0, 1), 0xFF0000u);
    EXPECT_EQ(img.rgb(1, 1), 0x0000FFu);
    EXPECT_EQ(img.rgb(0, 0), 0xFFFFFFu);
    EXPECT_EQ(img.rgb(1, 0), 0x834108u);  // 16 x 255 / 31, 8 x 255 / 31, 1 x 255 / 31

    // netpbm decodes the same file to the same pixels.
    const std::string file = path("hi.bmp");
    ASSERT_TRUE(atomic_write_file(file, bytes));
    Rgb theirs;
    ASSERT_TRUE(netpbm_decode(file, false, &theirs));
    EXPECT_EQ(theirs.px, pixels_of(img).px);
}

TEST_F(RasterFiles, EverySaveTypeWritesItsDepthAndNetpbmDecodesOurPixels) {
    // A true-colour picture of many colours, and one of 2 colours read from
    // a 1-bit file, saved as each of the nine types.
    Raster rgb;
    {
        const Rgb p = random_picture(29, 13, 1000, 3);
        rgb.width = p.w;
        rgb.height = p.h;
        rgb.bits = 24;
        for (uint32_t c : p.px) {
            rgb.pixels.push_back(static_cast<uint8_t>(c >> 16));
            rgb.pixels.push_back(static_cast<uint8_t>(c >> 8));
            rgb.pixels.push_back(static_cast<uint8_t>(c));
        }
    }
    for (int type = 1; type <= kRasterSaveTypes; ++type) {
        SCOPED_TRACE(type);
        bool pcx = false;
        int bits = 0;
        ASSERT_TRUE(raster_save_type(type, &pcx, &bits));
        const std::string file = path("save" + std::to_string(type) + (pcx ? ".pcx" : ".bmp"));
        ASSERT_EQ(save_raster_file(file, rgb, type), RASTER_OK);
        std::string bytes;
        ASSERT_TRUE(read_file_bytes(file, bytes));
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        if (pcx) {
            EXPECT_EQ(b[3] * b[65], bits) << "bits per pixel x planes";
        } else {
            EXPECT_EQ(b[28] | b[29] << 8, bits) << "biBitCount";
        }

        Raster ours;
        ASSERT_EQ(read_raster_file(file, &ours), RASTER_OK);
        EXPECT_EQ(ours.bits, bits);
        Rgb theirs;
        ASSERT_TRUE(netpbm_decode(file, pcx, &theirs));
        EXPECT_EQ(theirs.px, pixels_of(ours).px);
        // 24 bits keep every colour; 1 bit is the luminance threshold.
        if (bits == 24) { EXPECT_EQ(pixels_of(ours).px, pixels_of(rgb).px); }
        if (bits == 1) {
            for (int y = 0; y < rgb.height; ++y)
                for (int x = 0; x < rgb.width; ++x) {
                    const uint32_t c = rgb.rgb(x, y);
                    const int lum = (299 * int(c >> 16) + 587 * int((c >> 8) & 255) + 114 * int(c & 255) + 500) / 1000;
                    ASSERT_EQ(ours.rgb(x, y), lum >= 128 ? 0xFFFFFFu : 0u) << x << "," << y;
                }
        }
    }
    EXPECT_EQ(save_raster_file(path("x.pcx"), rgb, 0), RASTER_BAD_TYPE);
    EXPECT_EQ(save_raster_file(path("x.pcx"), rgb, 10), RASTER_BAD_TYPE);
}

TEST_F(RasterFiles, DepthConversionsKeepWhatTheTargetCanHold) {
    // A 4-bit image keeps its palette at 4 and 8 bits; true colour goes to
    // the nearest standard colour at 4 bits and to its own palette at 8
    // bits when it has at most 256 colours.
    Raster four;
    four.width = 3;
    four.height = 1;
    four.bits = 4;
    four.palette = {0x123456, 0xABCDEF, 0x00FF00};
    four.pixels = {0, 1, 2};
    for (int bits : {4, 8}) {
        const Raster r = raster_at_depth(four, bits);
        EXPECT_EQ(pixels_of(r).px, pixels_of(four).px) << bits;
    }
    Raster rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bits = 24;
    rgb.pixels = {250, 5, 5, 10, 10, 120};
    const Raster std16 = raster_at_depth(rgb, 4);
    EXPECT_EQ(std16.rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(std16.rgb(1, 0), 0x000080u);
    EXPECT_EQ(pixels_of(raster_at_depth(rgb, 8)).px, pixels_of(rgb).px);
    EXPECT_EQ(raster_at_depth(rgb, 16).rgb(0, 0), 0xFF0000u);
}

TEST_F(RasterFiles, DamagedAndHugeFilesAreRefusedWithoutCrashing) {
    const std::string bmp = bmp_bytes(raster_at_depth(Raster{5, 3, 24, 0, 0, {}, std::vector<uint8_t>(45, 9)}, 8), 8);
    const std::string pcx = pcx_bytes(raster_at_depth(Raster{5, 3, 24, 0, 0, {}, std::vector<uint8_t>(45, 9)}, 24), 24);
    for (const std::string& whole : {bmp, pcx}) {
        for (size_t len = 0; len < whole.size(); ++len) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(len));
            Raster img;
            const int r = read_raster_bytes(cut, &img);
            if (r == RASTER_OK) {
                ASSERT_EQ(img.pixels.size(), static_cast<size_t>(img.width) * img.height * (img.indexed() ? 1 : 3));
            }
        }
    }
    // A header naming 65536 x 65536 pixels.
    std::string big = pcx;
    big[8] = big[9] = big[10] = big[11] = '\xFF';
    big[66] = big[67] = '\xFF';
    Raster img;
    EXPECT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(big.data()), big.size()}, &img), RASTER_TOO_LARGE);
    // A header naming 16384 x 16384 pixels of 24 bits over four bytes of
    // data, which cannot fill it: refused before any image is made.
    std::string claim = pcx.substr(0, 132);
    claim[8] = claim[10] = '\xFF';
    claim[9] = claim[11] = '\x3F';
    claim[66] = '\x00';
    claim[67] = '\x40';
    EXPECT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(claim.data()), claim.size()}, &img),
              RASTER_BAD_FORMAT);
    const std::string text = "not an image";
    EXPECT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &img), RASTER_BAD_FORMAT);
    EXPECT_EQ(read_raster_file(path("missing.pcx"), &img), RASTER_MISSING);
}

// A BMP file and information header for w x h pixels at `bits` with a
// compression code, followed by `data` zero bytes (no palette).
std::string bmp_head(int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t data) {
    ByteWriter wr;
    wr.u8('B'), wr.u8('M'), wr.u32(static_cast<uint32_t>(54 + data)), wr.u32(0), wr.u32(54);
    wr.u32(40), wr.i32(w), wr.i32(h), wr.u16(1), wr.u16(bits), wr.u32(compression), wr.u32(0);
    wr.i32(0), wr.i32(0), wr.u32(0), wr.u32(0);
    wr.zeros(data);
    return wr.str();
}

// A string of the table with its numbers put in.
template <class... Args>
std::string filled(int id, Args... args) {
    char text[600];
    std::snprintf(text, sizeof text, load_str(id), args...);
    return text;
}

// The image window's load refuses every file it cannot read with one box
// that names the file and says why, and keeps the image it had.
TEST_F(RasterFiles, EveryRefusedImageIsSaidWithItsNameAndReason) {
    const Raster gray{5, 3, 24, 0, 0, {}, std::vector<uint8_t>(45, 9)};
    const std::string bmp8 = bmp_bytes(raster_at_depth(gray, 8), 8);
    const std::string bmp24 = bmp_bytes(raster_at_depth(Raster{20, 10, 24, 0, 0, {}, std::vector<uint8_t>(600, 9)}, 24), 24);
    const std::string pcx24 = pcx_bytes(gray, 24);
    std::string planes = pcx24;
    planes[65] = 2;  // two planes of 8 bits
    std::string huge = pcx24;
    huge[8] = huge[9] = huge[10] = huge[11] = '\xFF';
    huge[66] = huge[67] = '\xFF';
    const std::string big_rgb = bmp_bytes(Raster{1000, 1000, 24, 0, 0, {}, std::vector<uint8_t>(3000000, 200)}, 24);
    struct Case {
        const char* name;
        std::string bytes;
        int want;
        std::string why;
        uint64_t memory = 0;  // the memory an image may take (0: the machine's)
    } cases[] = {
        {"no.tif", std::string("II*\0\x08\0\0\0", 8) + std::string(60, '\0'), RASTER_BAD_FORMAT, filled(2943)},
        {"empty.bmp", "", RASTER_BAD_FORMAT, filled(2943)},
        {"claims.bmp", bmp_head(13894, 10240, 16, 0, 16), RASTER_BAD_FORMAT, filled(2947, 13894, 10240, 70ull)},
        {"cut.bmp", bmp8.substr(0, 30), RASTER_BAD_FORMAT, filled(2946)},
        {"nopalette.bmp", bmp8.substr(0, 60), RASTER_BAD_FORMAT, filled(2946)},
        {"rows.bmp", bmp24.substr(0, 54 + 60 * 9), RASTER_BAD_FORMAT, filled(2947, 20, 10, 594ull)},
        {"rle.bmp", bmp_head(4, 4, 8, 1, 1100), RASTER_BAD_FORMAT, filled(2945, 1u)},
        {"depth.bmp", bmp_head(4, 4, 3, 0, 64), RASTER_BAD_FORMAT, filled(2944, "BMP", 3)},
        {"zero.bmp", bmp_head(0, 5, 24, 0, 64), RASTER_BAD_FORMAT, filled(2946)},
        {"cut.pcx", pcx24.substr(0, 100), RASTER_BAD_FORMAT, filled(2946)},
        {"rows.pcx", pcx24.substr(0, 128), RASTER_BAD_FORMAT, filled(2947, 5, 3, 128ull)},
        {"planes.pcx", planes, RASTER_BAD_FORMAT, filled(2944, "PCX", 16)},
        {"huge.pcx", huge, RASTER_TOO_LARGE, filled(2948, 65536, 65536, kRasterMaxPixels)},
        {"memory.bmp", big_rgb, RASTER_TOO_LARGE, filled(2949, 1000, 1000, 6ll, 4ll), 4u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_current_image(Raster{2, 1, 24, 0, 0, {}, std::vector<uint8_t>(6, 1)});
        set_raster_memory_limit(c.memory);
        const std::string file = path(c.name);
        ASSERT_TRUE(atomic_write_file(file, c.bytes));
        msg_capture().clear();
        EXPECT_EQ(image_load_file(file), c.want);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        const std::string want = filled(2942, c.why.c_str()) + " \"" + path_text(file) + "\"";
        EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), big5_to_utf8(want));
        EXPECT_EQ(current_image().width, 2) << "the image stays";
    }
    set_raster_memory_limit(0);
    image_free();
}

// A header is checked against the file's length and the memory its image
// would take before the image is made: the 70-byte BMP that names 13894 x
// 10240 pixels of 16 bits takes no memory to refuse.
TEST_F(RasterFiles, AHeaderIsCheckedBeforeItsImageIsMade) {
    const std::string file = path("claims.bmp");
    ASSERT_TRUE(atomic_write_file(file, bmp_head(13894, 10240, 16, 0, 16)));
    const ChildRun run = run_in_child([&] {
        Raster img;
        return read_raster_file(file, &img);
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, RASTER_BAD_FORMAT);
    EXPECT_LT(run.peak_growth, 64ull << 20) << "an image was made for the header";
}

TEST(ImageZoom, ScaledSizeLineStepAndTitle) {
    struct Case {
        int id;
        int w, h, step;
        const char* title;
    } cases[] = {
        {33932, 100, 50, 1, "影像 (1:3, 300 X 150 X 全彩)"},
        {33924, 900, 450, 3, "影像 (3:1, 300 X 150 X 全彩)"},
        {33929, 3000, 1500, 10, "影像 (10:1, 300 X 150 X 全彩)"},
        {33935, 30, 15, 1, "影像 (1:10, 300 X 150 X 全彩)"},
        {33930, 300, 150, 1, "影像 (1:1, 300 X 150 X 全彩)"},  // an id without a zoom of its own
        {33921, 300, 150, 1, "影像 (充滿, 300 X 150 X 全彩)"},
    };
    Raster img;
    img.width = 300;
    img.height = 150;
    img.bits = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ImageZoom z;
        z.cmd = c.id;
        int n = 0, d = 0;
        image_zoom_of(c.id, &n, &d);
        z.set(n, d, img.width, img.height);
        EXPECT_EQ(z.scaled_w, c.w);
        EXPECT_EQ(z.scaled_h, c.h);
        EXPECT_EQ(z.line_step, c.step);
        EXPECT_EQ(big5_to_utf8(image_title(z, &img)), c.title);
    }
    // 1:3 of 301 rounds to the nearest pixel; a device offset maps back.
    ImageZoom z;
    z.set(1, 3, 301, 152);
    EXPECT_EQ(z.scaled_w, 100);
    EXPECT_EQ(z.scaled_h, 51);
    EXPECT_EQ(z.to_image(10), 30);
    EXPECT_EQ(ImageZoom::clamp_scroll(-5, 900, 400), 0);
    EXPECT_EQ(ImageZoom::clamp_scroll(700, 900, 400), 500);
    EXPECT_EQ(ImageZoom::clamp_scroll(700, 300, 400), 0);
    const char* depths[][2] = {{"1", "1"}, {"4", "16"}, {"8", "256"}, {"16", "高彩"}, {"24", "全彩"}, {"32", "32 位元全彩"}, {"2", ""}};
    for (auto& d : depths) EXPECT_STREQ(image_depth_text(std::atoi(d[0])), d[1]);
    EXPECT_EQ(big5_to_utf8(image_title(z, nullptr)), "影像");
}

}  // namespace

// A BMP file's resolution (pixels a metre) is kept in dots an inch when a
// PCX header can hold it too (1 to 65535), else as none; every save writes
// what was kept and reads back with it.  A resolution of 0x7FFFFFFF pixels
// a metre was converted back past an int when the image was saved.
TEST_F(RasterFiles, AResolutionOutOfRangeIsKeptAsNoneAndEverySaveReadsBackWithIt) {
    auto bmp_with = [](int32_t xppm, int32_t yppm) {
        ByteWriter w;
        w.u8('B'), w.u8('M'), w.u32(54 + 8), w.u32(0), w.u32(54);
        w.u32(40), w.i32(2), w.i32(1), w.u16(1), w.u16(24), w.u32(0), w.u32(8), w.i32(xppm), w.i32(yppm), w.u32(0),
            w.u32(0);
        for (int i = 0; i < 8; ++i) w.u8(static_cast<uint8_t>(40 * i));
        return w.str();
    };
    struct Case {
        int32_t ppm;
        int dpi;
    } cases[] = {
        {11811, 300},          {0, 0},          {-1, 0},  {INT32_MIN, 0},  {0x7FFFFFFF, 0},
        {2580118, 65535},      {2580158, 0},    {20, 1},  {19, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        const std::string bytes = bmp_with(c.ppm, 11811);
        Raster img;
        ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &img), RASTER_OK);
        EXPECT_EQ(img.xdpi, c.dpi);
        EXPECT_EQ(img.ydpi, 300);
        for (int type = 1; type <= kRasterSaveTypes; ++type) {
            SCOPED_TRACE(type);
            bool pcx = false;
            int bits = 0;
            raster_save_type(type, &pcx, &bits);
            const std::string saved = pcx ? pcx_bytes(img, bits) : bmp_bytes(img, bits);
            Raster back;
            ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(saved.data()), saved.size()}, &back),
                      RASTER_OK);
            EXPECT_EQ(back.xdpi, c.dpi);
            EXPECT_EQ(back.ydpi, 300);
        }
    }
    // The fuzzer's BMP, whose pixels a metre is 0x7FFFFFFF, read from its
    // file and saved back in every type.
    {
        Raster img;
        ASSERT_EQ(read_raster_file(fixture_path("fuzz/raster-with-a-resolution-past-an-int.bin"), &img), RASTER_OK);
        EXPECT_EQ(img.xdpi, 0);
        for (int type = 1; type <= kRasterSaveTypes; ++type) {
            SCOPED_TRACE(type);
            bool pcx = false;
            int bits = 0;
            raster_save_type(type, &pcx, &bits);
            const std::string saved = pcx ? pcx_bytes(img, bits) : bmp_bytes(img, bits);
            Raster back;
            ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(saved.data()), saved.size()}, &back),
                      RASTER_OK);
            EXPECT_EQ(back.xdpi, img.xdpi);
            EXPECT_EQ(back.ydpi, img.ydpi);
        }
    }
    // A resolution no file gave (made by the program) is saved as none when
    // no file could hold it.
    for (int dpi : {INT32_MAX, INT32_MIN, 65536, -300}) {
        SCOPED_TRACE(dpi);
        Raster img;
        const std::string bytes = bmp_with(11811, 11811);
        ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &img), RASTER_OK);
        img.xdpi = dpi;
        for (bool pcx : {false, true}) {
            const std::string saved = pcx ? pcx_bytes(img, 24) : bmp_bytes(img, 24);
            Raster back;
            ASSERT_EQ(read_raster_bytes({reinterpret_cast<const uint8_t*>(saved.data()), saved.size()}, &back),
                      RASTER_OK);
            EXPECT_EQ(back.xdpi, 0);
            EXPECT_EQ(back.ydpi, 300);
        }
    }
}
