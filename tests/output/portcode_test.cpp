/*
 * Checks how port codes are mapped, validated, split and named. A full code is a kind's hundred
 * plus an index: 100, 200, 300 and 400 start kinds 0 to 3, so 331 is kind 2, index 31. Set and
 * Normalize turn small legacy values into full codes and replace what they cannot map with 100.
 * Several cases write the public code field directly, to test the reading methods on unmapped
 * values.
 */
#include <gtest/gtest.h>

#include "outkit/portcode.h"

TEST(PortCode, SetMapsLegacyValuesAndReplacesInvalidCodes) {
    const struct {
        int in, stored;
    } cases[] = {
        {0, 100},   {1, 101},   {2, 200},   {3, 201},   {4, 102},   {5, 103},   {6, 300},   {13, 307},
        {14, 400},  {15, 100},  {99, 100},  {100, 100}, {131, 131}, {132, 100}, {150, 100}, {199, 100},
        {200, 200}, {202, 202}, {203, 100}, {300, 300}, {331, 331}, {332, 100}, {400, 400}, {431, 431},
        {432, 100}, {-5, 100},  {999, 100},
    };
    for (const auto& c : cases) {
        CPortCode p;
        // No case expects 555, so a Set that left the field untouched would fail.
        p.code = 555;
        EXPECT_EQ(p.Set(c.in), 0);
        EXPECT_EQ(p.code, c.stored) << "Set(" << c.in << ")";
        EXPECT_EQ(p.IsValid(), 1);
    }
}

TEST(PortCode, ValidityOfStoredCodes) {
    // Legacy 0 and 14 count as valid while still unmapped, so a valid code is not necessarily a
    // full one.
    const struct {
        int code, valid;
    } cases[] = {{0, 1},   {14, 1},  {15, 0},  {100, 1}, {131, 1}, {132, 0}, {201, 1},
                 {203, 0}, {300, 1}, {331, 1}, {400, 1}, {431, 1}, {500, 0}, {-1, 0}};
    for (const auto& c : cases) {
        CPortCode p;
        p.code = c.code;  // as read from a settings file, unmapped
        EXPECT_EQ(p.IsValid(), c.valid) << c.code;
        EXPECT_EQ(CPortCode::IsValidCode(c.code), c.valid) << c.code;
    }
    CPortCode p;
    p.code = 3;
    EXPECT_EQ(p.Normalize(), 201);
    p.code = 777;
    EXPECT_EQ(p.Normalize(), 100);
}

TEST(PortCode, SplitAndFormat) {
    const struct {
        // 232 keeps kind 1, but its index 32 is out of range and becomes 0; 950 has no kind and
        // gives 0, 0.
        int code, kind, index;
    } splits[] = {{331, 2, 31}, {232, 1, 0}, {100, 0, 0}, {131, 0, 31}, {202, 1, 2}, {431, 3, 31}, {950, 0, 0}};
    for (const auto& s : splits) {
        CPortCode p;
        p.code = s.code;
        int kind = -1, index = -1;
        EXPECT_EQ(p.Split(&kind, &index), s.index) << s.code;
        EXPECT_EQ(kind, s.kind) << s.code;
        EXPECT_EQ(index, s.index) << s.code;
    }
    CPortCode p(201);
    EXPECT_EQ(p.Split(nullptr, nullptr), 1);

    // Names count from one, so index 2 is COM3. Index 3 is too high for kind 1 and gives LPT1; the
    // unknown kind 5 gives COM1.
    const struct {
        int kind, index;
        const char* name;
    } names[] = {{0, 2, "COM3"},   {1, 0, "LPT1"},      {2, 1, "USB002"}, {2, 0, "USB001"},
                 {3, 7, "ByPrinter"}, {5, 40, "COM1"}, {1, 3, "LPT1"},   {0, 31, "COM32"}};
    for (const auto& n : names) EXPECT_STREQ(CPortCode::Format(n.kind, n.index), n.name);
}

TEST(PortCode, UsbPortTest) {
    EXPECT_EQ(is_usb_port(6), 1);  // legacy 6 is USB001
    EXPECT_EQ(is_usb_port(300), 1);
    EXPECT_EQ(is_usb_port(331), 1);
    EXPECT_EQ(is_usb_port(332), 0);
    EXPECT_EQ(is_usb_port(400), 0);
    EXPECT_EQ(is_usb_port(999), 0);
    EXPECT_EQ(is_usb_port(101), 0);
}

TEST(PortCode, NoCaseStringArrayFinds) {
    CNoCaseStringArray a;
    EXPECT_EQ(a.FindNoCase("x"), -1);
    a.Add("HP LaserJet");
    a.Add("Plotter-1");
    EXPECT_EQ(a.FindNoCase("hp laserjet"), 0);
    EXPECT_EQ(a.FindNoCase("PLOTTER-1"), 1);
    // The whole string has to match; the start of an entry is not enough.
    EXPECT_EQ(a.FindNoCase("Plotter"), -1);
    EXPECT_EQ(a.FindNoCase(nullptr), -1);
}

TEST(PortCode, SerialAndPortIndex) {
    struct Case {
        int code, serial, index;
    } cases[]{{100, 1, 0}, {103, 1, 3}, {131, 1, 31}, {200, 0, 0}, {202, 0, 2}, {307, 0, 7}, {400, 0, 0}};
    for (const Case& c : cases) {
        CPortCode p;
        p.code = c.code;
        EXPECT_EQ(p.IsSerial(), c.serial) << c.code;
        EXPECT_EQ(p.PortIndex(), c.index) << c.code;
    }
}
