/*
 * Checks how a look is picked and applied, judging it by return codes, the application's style
 * sheet and the pixels of a toolbar grabbed offscreen. Files in a folder pick the look, and
 * without a marker the system version does. Applying a look changes state the whole application
 * shares, so a toolbar built afterwards is painted with it. The tests that paint therefore set
 * their own look first and rely on none left by an earlier test. The gradient text is also parsed
 * straight from memory, with no folder involved.
 */
#include "app/skins.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"

namespace {

std::string fixture(const char* sub) { return std::string(MV_FIXTURES_DIR) + "/skins/" + sub; }

// The two colour types pack red, green and blue in different orders, so channels are compared one
// by one. The tolerance is inclusive and holds for each channel separately; alpha is ignored.
bool near(QRgb px, COLORREF c, int tol) {
    return std::abs(qRed(px) - red_of(c)) <= tol && std::abs(qGreen(px) - green_of(c)) <= tol &&
           std::abs(qBlue(px) - blue_of(c)) <= tol;
}

// A new bar on every call takes up the style sheet in force at that moment, and grab paints it
// without showing it.
QImage render_toolbar() {
    QToolBar bar;
    bar.resize(200, 40);
    return bar.grab().toImage();
}

TEST(SkinFiles, FirstMarkerWins) {
    struct Case {
        const char* folder;
        int major, minor;
        int look;
    };
    QTemporaryDir empty;
    const Case cases[] = {
        {"xp_mac", 0, 0, SKIN_XP},         // "Xp.bin" beats "Mac.bin"
        {"funny_two", 0, 0, SKIN_GRADIENT},
        {"mac_upper", 0, 0, SKIN_FLAT},    // any letter case
    };
    for (const Case& c : cases) EXPECT_EQ(choose_skin_look(fixture(c.folder), c.major, c.minor), c.look) << c.folder;
    // Without a marker the system version decides.
    EXPECT_EQ(choose_skin_look(empty.path().toStdString(), 5, 1), SKIN_XP);
    // 6.1 is newer than 5.1 and still gives the classic look, so the XP look is not simply for 5.1
    // and later.
    EXPECT_EQ(choose_skin_look(empty.path().toStdString(), 6, 1), SKIN_CLASSIC);
    EXPECT_EQ(choose_skin_look(empty.path().toStdString()), SKIN_CLASSIC);
    // Unlike the calls above, this one is expected to apply its choice too: the current look and
    // the application's palette are read back afterwards.
    EXPECT_EQ(choose_skin(fixture("xp_mac")), SKIN_XP);
    EXPECT_EQ(skin_look(), SKIN_XP);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(240, 240, 240));
}

TEST(SkinFiles, GradientTextParser) {
    const SkinGradient d = skin_gradient_defaults();
    struct Case {
        const char* text;
        int lines;
        COLORREF start0;
    };
    // A faulty line ends the parsing: in the fourth row the second line has its six numbers, yet
    // the count stays 0 and the default remains. Empty lines are skipped, and a fourth full line
    // is not counted. In the modulo row 256 becomes 0, and -1 and 511 both become 255.
    const Case cases[] = {
        {"1,2,3,4,5,6", 1, rgb_color(1, 2, 3)},
        {" 1, 2,3,4,5,6 trailing", 1, rgb_color(1, 2, 3)},  // blanks before numbers, text after
        {"1,2,3,4,5", 0, d.start[0]},                         // five numbers
        {"1,2,3,4,5\n6,7,8,9,10,11", 0, d.start[0]},          // a line never borrows from the next
        {"1 ,2,3,4,5,6", 0, d.start[0]},                      // blank before a comma
        {"256,-1,511,0,0,0", 1, rgb_color(0, 255, 255)},      // channels modulo 256
        {"1,2,3,4,5,6\r\n\r\n7,8,9,10,11,12\n13,14,15,16,17,18\n19,20,21,22,23,24", 3, rgb_color(1, 2, 3)},
        {"", 0, d.start[0]},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, so a rejected text is seen to leave the first pair
        // untouched.
        SkinGradient g = skin_gradient_defaults();
        EXPECT_EQ(parse_gradient_text(c.text, std::strlen(c.text), &g), c.lines) << c.text;
        EXPECT_EQ(g.start[0], c.start0) << c.text;
    }
    SkinGradient g = skin_gradient_defaults();
    const char* three = "1,2,3,4,5,6\r\n\r\n7,8,9,10,11,12\n13,14,15,16,17,18";
    ASSERT_EQ(parse_gradient_text(three, std::strlen(three), &g), 3);
    // The empty line uses up no pair: 7 to 12 still land in the second, whose end is the last
    // three numbers.
    EXPECT_EQ(g.end[1], rgb_color(10, 11, 12));
    EXPECT_EQ(g.start[2], rgb_color(13, 14, 15));
}

TEST(SkinLooks, FunnyWithTwoLinesChangesPairsOneAndTwoAndPaintsTheBars) {
    ASSERT_EQ(set_skin(SKIN_GRADIENT, fixture("funny_two")), SKIN_GRADIENT);
    const SkinGradient& g = skin_gradient();
    const SkinGradient d = skin_gradient_defaults();
    EXPECT_EQ(g.start[0], rgb_color(10, 20, 30));
    EXPECT_EQ(g.end[0], rgb_color(240, 230, 220));
    EXPECT_EQ(g.start[1], rgb_color(1, 2, 3));
    EXPECT_EQ(g.end[1], rgb_color(4, 5, 6));
    EXPECT_EQ(g.start[2], d.start[2]);
    EXPECT_EQ(g.end[2], d.end[2]);
    // The toolbar's background runs from pair 1's start at the top to its end
    // at the bottom.
    const QImage img = render_toolbar();
    ASSERT_FALSE(img.isNull());
    // For an image 40 rows high this gives 240 / 40 + 2 = 8. Red climbs from 10 to 240, about 5.75
    // a row, so an edge row may be one step off its end colour.
    const int step = 240 / img.height() + 2;  // one row of the gradient
    EXPECT_TRUE(near(img.pixel(100, 0), g.start[0], step)) << std::hex << img.pixel(100, 0);
    EXPECT_TRUE(near(img.pixel(100, img.height() - 1), g.end[0], step)) << std::hex << img.pixel(100, img.height() - 1);
}

// A look whose file is missing or unusable falls back to classic, and the return value names the
// look applied, not the one asked for.
TEST(SkinLooks, FunnyWithFiveNumbersOrMissingGivesTheClassicLook) {
    EXPECT_EQ(set_skin(SKIN_GRADIENT, fixture("funny_five")), SKIN_CLASSIC);
    EXPECT_TRUE(skin_style_sheet().isEmpty());
    QTemporaryDir empty;
    EXPECT_EQ(set_skin(SKIN_GRADIENT, empty.path().toStdString()), SKIN_CLASSIC);
    EXPECT_EQ(set_skin(SKIN_TEXTURE, empty.path().toStdString()), SKIN_CLASSIC);
    EXPECT_EQ(choose_skin(fixture("funny_five")), SKIN_CLASSIC);
}

// A number outside the looks returns -1, unlike a missing file, and leaves both the look and the
// style sheet as they were.
TEST(SkinLooks, OutOfRangeOnlyBeeps) {
    ASSERT_EQ(set_skin(SKIN_FLAT, fixture("mac_upper")), SKIN_FLAT);
    const QString sheet = qApp->styleSheet();
    EXPECT_TRUE(sheet.contains("rgb(221, 221, 221)"));
    EXPECT_EQ(set_skin(5, fixture("mac_upper")), -1);
    EXPECT_EQ(set_skin(-1, fixture("mac_upper")), -1);
    EXPECT_EQ(msg_capture().beeps.size(), 2u);
    EXPECT_EQ(skin_look(), SKIN_FLAT);
    EXPECT_EQ(qApp->styleSheet(), sheet);
}

TEST(SkinLooks, FlatLookColours) {
    // A half goes towards the first colour, so the order of arguments matters: 221 with 128 gives
    // 175, 0 with 255 gives 127, but 255 with 0 gives 128.
    EXPECT_EQ(mix_color(rgb_color(221, 221, 221), rgb_color(128, 128, 128)), rgb_color(175, 175, 175));
    EXPECT_EQ(mix_color(rgb_color(0, 10, 255), rgb_color(255, 11, 0)), rgb_color(127, 10, 128));
    ASSERT_EQ(set_skin(SKIN_FLAT, ""), SKIN_FLAT);
    const QImage img = render_toolbar();
    EXPECT_EQ(img.pixel(100, 20), qRgb(221, 221, 221));
}

TEST(SkinLooks, TextureTilesTheImage) {
    QTemporaryDir dir;
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(qRgb(10, 200, 30));
    // One odd pixel in the tile's corner shows where each copy starts. With tiles laid from the
    // bar's top left, it recurs where both coordinates divide by 4, as at (100, 20) and (104, 24),
    // while (101, 21) falls on the green.
    tile.setPixel(0, 0, qRgb(250, 0, 0));
    // The file is a PNG whatever its name says.
    ASSERT_TRUE(tile.save(dir.filePath("Image.bin"), "PNG"));
    ASSERT_EQ(choose_skin(dir.path().toStdString()), SKIN_TEXTURE);
    const QImage img = render_toolbar();
    EXPECT_EQ(img.pixel(100, 20), qRgb(250, 0, 0));
    EXPECT_EQ(img.pixel(104, 24), qRgb(250, 0, 0));
    EXPECT_EQ(img.pixel(101, 21), qRgb(10, 200, 30));
}


// The picture's path is a quoted string of the style sheet: folder names
// with quotes, backslashes, brackets or line ends keep the picture found
// and cannot add rules of their own.  A backslash before a hexadecimal
// digit, which the toolkit would read as a character code, gives the
// classic look.
TEST(SkinLooks, TextureFoundInFoldersOfAnyName) {
    struct Case {
        const char* name;
        int look;
    };
    // What follows the backslash decides: "s" in the second row and the path's own slash in the
    // third are no hexadecimal digits, but the 4 in the last row is. The bracket row would paint
    // the bar rgb(1, 2, 3) if its text got out of the quoted string.
    const Case cases[] = {
        {"plain", SKIN_TEXTURE},
        {"back\\slash", SKIN_TEXTURE},
        {"ends with\\", SKIN_TEXTURE},
        {"quote\"d", SKIN_TEXTURE},
        {"escaped\\\"quote", SKIN_TEXTURE},
        {"bracket) } QToolBar { background: rgb(1, 2, 3); } x { a: url(\"", SKIN_TEXTURE},
        {"line\nend", SKIN_TEXTURE},
        {"tab\tand\rreturn", SKIN_TEXTURE},
        {"code\\41", SKIN_CLASSIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString sub = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(sub));
        QImage tile(4, 4, QImage::Format_RGB32);
        tile.fill(qRgb(10, 200, 30));
        tile.setPixel(0, 0, qRgb(250, 0, 0));
        ASSERT_TRUE(tile.save(sub + "/Image.bin", "PNG"));
        ASSERT_EQ(choose_skin(sub.toStdString()), c.look);
        if (c.look != SKIN_TEXTURE) {
            EXPECT_TRUE(skin_style_sheet().isEmpty());
            continue;
        }
        const QImage img = render_toolbar();
        EXPECT_EQ(img.pixel(100, 20), qRgb(250, 0, 0));
        EXPECT_EQ(img.pixel(101, 21), qRgb(10, 200, 30));
        EXPECT_EQ(img.pixel(102, 21), qRgb(10, 200, 30));
    }
    // The temporary folders are removed after each round while the look stays in force, so classic
    // is restored to leave no style sheet naming a deleted picture.
    set_skin(SKIN_CLASSIC, "");
}

}  // namespace
