/*
 * Checks the switch between GB and Big5 codes, which the presence of a data file in a folder turns
 * on. The tests share one global, gb_big5_switch, and each points it at a fresh temporary folder
 * before converting anything. Nothing here resets it afterwards, so a new test must load its own
 * folder first rather than rely on the mode it finds.
 */
#include "core/gbswitch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "platform/files.h"

namespace {

// Empty data still creates the file, which the empty gb2.dat cases need. A failed open ends only
// this helper, not the calling test.
void write_file(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

TEST(GbSwitch, OffWithoutTheFileEveryConversionReturnsItsInput) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    set_folders(folder, folder);
    EXPECT_EQ(init_gb_big5_switch(), 0);
    EXPECT_EQ(gb_big5_switch.IsOn(), 0);
    for (unsigned code : {0xD7D6u, 0xA672u, 0x41u, 0xB9FAu}) {
        EXPECT_EQ(gb_big5_switch.GbToBig5Code(code), code);
        EXPECT_EQ(gb_big5_switch.Big5ToGbCode(code), code);
    }
    const std::string big5 = utf8_to_big5("字型A");
    char dst[32];
    // The result is 0 even though dst receives the whole text, so with the switch off it is not a
    // length.
    EXPECT_EQ(gb_big5_switch.Big5ToGbString(big5.c_str(), dst, sizeof dst), 0);
    EXPECT_EQ(std::string(dst), big5);
    EXPECT_EQ(gb_big5_switch.GbToBig5String(big5.c_str(), dst, sizeof dst), 0);
    EXPECT_EQ(std::string(dst), big5);
    // The same buffer is left alone.
    char same[8] = "abc";
    EXPECT_EQ(gb_big5_switch.Big5ToGbString(same, same, sizeof same), 0);
    EXPECT_STREQ(same, "abc");
}

TEST(GbSwitch, AnyGb2DatSwitchesGbModeOn) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Empty, two-byte and ten-byte contents under either letter case all count: presence decides,
    // not content.
    const Case cases[] = {{"gb2.dat", ""}, {"GB2.DAT", "xy"}, {"gb2.dat", "0123456789"}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        write_file(folder + "/" + c.name, c.content);
        set_folders(folder, folder);
        EXPECT_EQ(init_gb_big5_switch(), 1) << c.name << " '" << c.content << "'";
        EXPECT_EQ(gb_big5_switch.IsOn(), 1);
    }
    // Another data file does not switch it on.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    write_file(folder + "/other.dat", "");
    // The loop left the switch on, so 0 here must come from this folder.
    EXPECT_EQ(gb_big5_switch.Load(folder), 0);
}

TEST(GbSwitch, CodesAndStringsConvertInGbMode) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    write_file(folder + "/gb2.dat", "");
    ASSERT_EQ(gb_big5_switch.Load(folder), 1);

    struct Pair {
        unsigned gb, big5;
    };
    for (Pair p : {Pair{0xD7D6, 0xA672}, Pair{0xA6B5, 0xA358}}) {
        EXPECT_EQ(gb_big5_switch.GbToBig5Code(p.gb), p.big5) << std::hex << p.gb;
        EXPECT_EQ(gb_big5_switch.Big5ToGbCode(p.big5), p.gb) << std::hex << p.big5;
    }
    EXPECT_EQ(gb_big5_switch.GbToBig5Code(0x41), 0x41u);  // single-byte codes are shared
    EXPECT_EQ(gb_big5_switch.GbToBig5Code(0xB9FA), 0u);   // a simplified form Big5 lacks

    const std::string big5 = utf8_to_big5("字A");  // A6 72 41
    char gb[16];
    EXPECT_EQ(gb_big5_switch.Big5ToGbString(big5.c_str(), gb, sizeof gb), 3);
    // The literal is split because a hex escape would otherwise take the A as a further digit.
    EXPECT_EQ(std::string(gb), "\xD7\xD6" "A");
    char back[16];
    EXPECT_EQ(gb_big5_switch.GbToBig5String(gb, back, sizeof back), 3);
    EXPECT_EQ(std::string(back), big5);
    // A destination too small never ends in half a character.
    char small[3];
    // Four source bytes meet a three-byte buffer: one character and the terminator fit, and the
    // second character is dropped whole.
    EXPECT_EQ(gb_big5_switch.Big5ToGbString(utf8_to_big5("字字").c_str(), small, sizeof small), 2);
    EXPECT_EQ(std::string(small), "\xD7\xD6");
    // An unmappable character becomes '?'.
    char q[8];
    EXPECT_EQ(gb_big5_switch.GbToBig5String("\xB9\xFA", q, sizeof q), 1);
    EXPECT_STREQ(q, "?");
}

}  // namespace
