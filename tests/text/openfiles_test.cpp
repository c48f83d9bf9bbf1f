// Long runs of font reads leave no file open: glyph loads, kerning look-ups
// and font-list scans each open the font and must close it on every path,
// or a session runs out of descriptors and loses letters and saves.  The
// descriptor limit is lowered for the run, so a reader that forgot one file
// a read fails within it as well as shows in the count.  MV_FD_ROUNDS sets
// the number of glyph loads and look-ups (default 1,000; a session's worth
// is 5,000 and more).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/entity.h"
#include "core/fontcat.h"
#include "platform/files.h"
#include "tests/support/bytes_check.h"
#include "tests/support/open_files.h"
#include "text/layout.h"
#include "text/ttflist.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

TEST(OpenFiles, GlyphLoadsKerningAndFaceNamesCloseTheirFont) {
    const std::string mv = fixture_path("fonts/mvtest.ttf");
    ASSERT_TRUE(fs::exists(kDejaVu)) << "run scripts/install-deps.sh";
    const int glyphs = rounds_from_env("MV_FD_ROUNDS", 1000);
    const int start = open_descriptor_count();
    ASSERT_GT(start, 0);
    ScopedDescriptorLimit limit(16);
    ASSERT_TRUE(limit.ok());

    EHEAD out;
    ehead_init(&out);
    int failed = 0;
    for (int i = 0; i < glyphs; ++i) {
        // Most from the small generated font, some from an installed one.
        const bool big = i % 50 == 0;
        const int r = load_ttf_glyph(&out, big ? kDejaVu : mv, big ? 'g' : i % 2 ? 'V' : 'A', -1, 0, 1);  // 'V' is composite
        if (r <= 0 || out.no == 0) ++failed;
    }
    ehead_free(&out);
    EXPECT_EQ(failed, 0) << "of " << glyphs << " glyph loads";
    EXPECT_EQ(open_descriptor_count(), start) << "after " << glyphs << " glyph loads";

    int wrong = 0;
    for (int i = 0; i < glyphs; ++i)
        if (ttf_pair_kerning(mv, 'A', 'V', -1, 0) != -0.08) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << glyphs << " kerning look-ups";
    EXPECT_EQ(open_descriptor_count(), start) << "after " << glyphs << " kerning look-ups";

    // The face name alone, of a readable font and of files that are none.
    QTemporaryDir dir;
    const std::string junk = dir.path().toStdString() + "/junk.ttf";
    ASSERT_TRUE(atomic_write_file(junk, std::string(64, 'x')));
    for (int i = 0; i < glyphs / 10; ++i) {
        TtfReader r;
        std::string name;
        EXPECT_EQ(r.ReadFaceName(mv, &name), 0);
        EXPECT_LT(r.ReadFaceName(junk, &name), 0);
        EXPECT_EQ(r.Open(junk), -3);
        EXPECT_EQ(r.Open(dir.path().toStdString() + "/none.ttf"), -2);
        EXPECT_EQ(r.Open(mv), 0);  // left open: the reader closes it when it goes
    }
    EXPECT_EQ(open_descriptor_count(), start) << "after reading face names";
}

TEST(OpenFiles, FontListScansCloseTheirFonts) {
    ASSERT_TRUE(fs::exists(kDejaVu)) << "run scripts/install-deps.sh";
    QTemporaryDir work, fonts;
    const std::string folder = fonts.path().toStdString();
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), folder + "/mvtest.ttf");
    fs::create_symlink(kDejaVu, folder + "/DejaVuSans.ttf");
    set_folders(work.path().toStdString(), work.path().toStdString());
    set_ttf_font_dirs({folder});
    const int scans = std::max(20, rounds_from_env("MV_FD_ROUNDS", 1000) / 50);

    ASSERT_EQ(init_ttf_fonts(), 2);  // the first scan may open what stays for the run
    const int start = open_descriptor_count();
    {
        ScopedDescriptorLimit limit(16);
        ASSERT_TRUE(limit.ok());
        int short_lists = 0;
        for (int i = 0; i < scans; ++i)
            if (init_ttf_fonts() != 2) ++short_lists;
        EXPECT_EQ(short_lists, 0) << "of " << scans << " scans";
        EXPECT_EQ(open_descriptor_count(), start) << "after " << scans << " font-list scans";
    }
    set_folders({}, {});
    set_ttf_font_dirs({});
    set_ttf_font_source({});
}
