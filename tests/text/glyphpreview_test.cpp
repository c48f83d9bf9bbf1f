#include "text/glyphpreview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/transform.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "text/fontfile.h"
#include "text/fontgen.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Box ink(const QImage& img) {
    Box b;
    const QRgb bg = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Own fonts made from the Ming and DejaVu faces in a temporary font folder.
struct Previews {
    QTemporaryDir work, own;
    QImage img{120, 120, QImage::Format_RGB32};
    Dc dc{&img};
    RECT r{0, 0, 120, 120};
    Previews() {
        build_scramble_table(0, font_scramble_table);
        set_folders(work.path().toStdString(), work.path().toStdString());
        set_ttf_font_source({});
        bg_color = 0x00FFFFFF;
        rb_color = 0x000000FF;
        img.fill(Qt::gray);
    }
    ~Previews() { set_folders({}, {}); }
    std::string o(const char* n) const { return own.path().toStdString() + "/" + n; }
};

}  // namespace

TEST(GlyphPreview, ChineseGlyphFillsItsMeasuredBox) {
    ASSERT_TRUE(fs::exists(kMing)) << "run scripts/install-deps.sh";
    Previews p;
    // The shipped Chinese font as the build staged it.
    fs::copy_file(std::string(MV_STAGED_DATA_DIR) + "/MVMING.CHP", p.o("MVMING.CHP"));
    ASSERT_EQ(make_font_from_ttf(p.o("NOZI.CHP").c_str(), FONT_CLASS_CHINESE, "NoZi", kMing, -1, 0, {0xA441, 0xA440},
                                 3, {1, 1, 2026}, nullptr),
              0);
    init_font_catalogs(p.own.path().toStdString().c_str());
    const int ming = ch_font_catalog.FindByName("MVMING");
    ASSERT_GE(ming, 0);

    EXPECT_EQ(preview_ch_glyph(&p.dc, &ch_font_catalog, ming, p.r, -1, 0), 0xA672);
    // The glyph's own extents in the cell, mapped as the preview maps
    // (-0.1, -0.1)-(1.1, 1.1) onto 120 x 120 pixels (pixel centres).
    EHEAD g;
    ehead_init(&g);
    ASSERT_GT(load_ttf_glyph(&g, kMing, 0xA672, -1, 0, 1), 0);
    double x0, y0, x1, y1;
    ASSERT_EQ(ext_of_ehead(&g, &x0, &y0, &x1, &y1, 1), 1);
    ehead_free(&g);
    const Box b = ink(p.img);
    EXPECT_NEAR(b.x0 + 0.5, (x0 + 0.1) * 100, 1.0);
    EXPECT_NEAR(b.x1 + 0.5, (x1 + 0.1) * 100, 1.0);
    EXPECT_NEAR(b.y0 + 0.5, 120 - (y1 + 0.1) * 100, 1.0);
    EXPECT_NEAR(b.y1 + 0.5, 120 - (y0 + 0.1) * 100, 1.0);

    // Without 0xA672 the first glyph from 0xA440 shows; exact mode clears.
    const int nozi = ch_font_catalog.FindByName("NOZI");
    EXPECT_EQ(preview_ch_glyph(&p.dc, &ch_font_catalog, nozi, p.r, -1, 0), 0xA440);
    EXPECT_EQ(preview_ch_glyph(&p.dc, &ch_font_catalog, nozi, p.r, 0xA672, 1), 0);
    EXPECT_EQ(ink(p.img).x1, -1);  // cleared
}

TEST(GlyphPreview, EnglishBlankShowsA) {
    Previews p;
    ASSERT_EQ(make_font_from_ttf(p.o("MVSANS.ENP").c_str(), FONT_CLASS_ENGLISH, "Sans", kDejaVu, -1, 0, {'A', 'B'}, 3,
                                 {1, 1, 2026}, nullptr),
              0);
    init_font_catalogs(p.own.path().toStdString().c_str());
    const int sans = en_font_catalog.FindByName("MVSANS");
    ASSERT_GE(sans, 0);
    EXPECT_EQ(preview_en_glyph(&p.dc, &en_font_catalog, sans, p.r, 32, 0), 65);
    const Box b = ink(p.img);
    EXPECT_GT(b.x1 - b.x0, 60);  // 'A' fills most of its own box
    EXPECT_EQ(preview_en_glyph(&p.dc, &en_font_catalog, sans, p.r, 'B', 1), 'B');
    EXPECT_EQ(preview_en_glyph(&p.dc, &en_font_catalog, sans, p.r, 'C', 1), 0);

    // A TrueType entry: 'A' of DejaVu Sans, and the view mapping restored.
    const double left = view_left, mm = mm_per_px_x;
    EXPECT_EQ(ttf_glyph_preview(&p.dc, p.r, 1, kDejaVu, 'A', -1, 0), 'A');
    EXPECT_EQ(view_left, left);
    EXPECT_EQ(mm_per_px_x, mm);
    EXPECT_GT(ink(p.img).x1, 0);
    EXPECT_EQ(ttf_glyph_preview(&p.dc, p.r, 1, kDejaVu, ' ', -1, 0), 0);  // no contours
}

// Symbols 5 and 9 only: the preview shows the first symbol from the start,
// wrapping after 256, in the preview box of the symbol's stored box.
TEST(GlyphPreview, SymbolFromTheStartNumber) {
    Previews p;
    const std::string path = p.o("TWO.SYP");
    ASSERT_EQ(make_symbol_font_from_ttf(path.c_str(), "Two", kDejaVu, -1, 0, {}, 0, 3, {1, 1, 2026}, nullptr), 0);
    // 5: a black square; 9: a black vertical rectangle.
    for (auto [n, cp] : {std::pair{5u, 0x25A0u}, std::pair{9u, 0x25AEu}}) {
        EHEAD g;
        ehead_init(&g);
        ASSERT_GT(load_ttf_unicode_glyph(&g, kDejaVu, cp, -1, 0, 1), 0);
        ASSERT_EQ(store_cell_glyph(&g, path.c_str(), FONT_CLASS_SYMBOL, n), 1);
        ehead_free(&g);
    }
    init_font_catalogs(p.own.path().toStdString().c_str());
    const int two = sym_font_catalog.FindByName("TWO");
    ASSERT_GE(two, 0);
    EXPECT_EQ(symbol_font_count(two), 9);

    const struct {
        int start, exact, want;
        bool inked;
    } cases[] = {
        {6, 0, 9, true}, {10, 0, 5, true}, {0, 0, 5, true}, {-3, 0, 5, true}, {300, 0, 5, true},
        {9, 1, 9, true}, {6, 1, 0, false},
    };
    for (const auto& c : cases) {
        p.img.fill(Qt::gray);
        EXPECT_EQ(draw_symbol_preview(&p.dc, &sym_font_catalog, two, p.r, c.start, c.exact), c.want) << c.start;
        EXPECT_EQ(ink(p.img).x1 >= 0, c.inked) << c.start;
    }

    // Symbol 9 (taller than wide) in its preview box: the ink plus a tenth
    // of its size on each side, so the ink spans 10/12 of the height,
    // centred across.
    draw_symbol_preview(&p.dc, &sym_font_catalog, two, p.r, 9, 1);
    const Box b = ink(p.img);
    EXPECT_NEAR(b.y1 - b.y0 + 1, 100, 2);
    EXPECT_NEAR(b.y0, 10, 1.5);
    EXPECT_NEAR((b.x0 + b.x1 + 1) / 2.0, 60, 1.5);
    EXPECT_LT(b.x1 - b.x0, 80);

    // A missing file clears the box and gives the start back.
    fs::remove(path);
    EXPECT_EQ(draw_symbol_preview(&p.dc, &sym_font_catalog, two, p.r, 7, 0), 7);
    EXPECT_EQ(ink(p.img).x1, -1);
}
