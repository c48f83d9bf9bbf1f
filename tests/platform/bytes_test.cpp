#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "tests/support/bytes_check.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Every field kind written in order, with the bytes it must produce.
TEST(ByteWriterReader, FieldsHaveTheirExactBytesAndReadBack) {
    ByteWriter w;
    w.u8(0xAB);
    w.i8(-2);
    w.u16(0x1234);
    w.i16(-2);
    w.u32(0x11223344);
    w.i32(-3);
    w.u64(0x0102030405060708ull);
    w.f32(0.25f);
    w.f64(-2.5);
    w.u16be(0x1234);
    w.u32be(0x11223344);
    w.i16be(-2);
    w.ptr32();
    w.ptr32(0xDEADBEEF);
    w.padded("ab", 4);
    w.zeros(2);
    ASSERT_TRUE(w.ok());
    const std::vector<uint8_t> want = bytes({
        0xAB, 0xFE,                                      // u8, i8
        0x34, 0x12, 0xFE, 0xFF,                          // u16, i16
        0x44, 0x33, 0x22, 0x11, 0xFD, 0xFF, 0xFF, 0xFF,  // u32, i32
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // u64
        0x00, 0x00, 0x80, 0x3E,                          // 0.25f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,  // -2.5
        0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFE,  // big-endian
        0x00, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE,  // pointer placeholders
        'a', 'b', 0x00, 0x00, 0x00, 0x00,                // padded, zeros
    });
    EXPECT_TRUE(same_bytes(w.data(), want));

    ByteReader r(w.data());
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.i8(), -2);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_EQ(r.i32(), -3);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.f32(), 0.25f);
    EXPECT_EQ(r.f64(), -2.5);
    EXPECT_EQ(r.u16be(), 0x1234);
    EXPECT_EQ(r.u32be(), 0x11223344u);
    EXPECT_EQ(r.i16be(), -2);
    EXPECT_EQ(r.ptr32(), 0u);
    EXPECT_EQ(r.ptr32(), 0xDEADBEEFu);
    char field[4];
    EXPECT_TRUE(r.bytes(field, 4));
    EXPECT_EQ(std::string(field, 4), std::string("ab\0\0", 4));
    EXPECT_TRUE(r.skip(2));
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.ok());
}

// Every little-endian field width read at every offset of a buffer (so at
// every alignment) and from every cut of it: the value put together a byte
// at a time, or zero with the error at the field's start when the field
// does not fit whole.
TEST(ByteReader, FieldsAtEveryOffsetAndCutGiveTheirBytesOrAnErrorAtTheirStart) {
    std::vector<uint8_t> b;
    for (int k = 0; k < 19; ++k) b.push_back(static_cast<uint8_t>(0x9D * k + 0x41));
    auto le = [&](size_t at, size_t width) {
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;) v = (v << 8) | b[at + i];
        return v;
    };
    struct Field {
        size_t width;
        uint64_t (*read)(ByteReader&);
    };
    const Field fields[] = {
        {2, [](ByteReader& r) -> uint64_t { return r.u16(); }},
        {2, [](ByteReader& r) -> uint64_t { return static_cast<uint16_t>(r.i16()); }},
        {4, [](ByteReader& r) -> uint64_t { return r.u32(); }},
        {4, [](ByteReader& r) -> uint64_t { return static_cast<uint32_t>(r.i32()); }},
        {4, [](ByteReader& r) -> uint64_t { return r.ptr32(); }},
        {4, [](ByteReader& r) -> uint64_t {
             const float f = r.f32();
             uint32_t u;
             std::memcpy(&u, &f, 4);
             return u;
         }},
        {8, [](ByteReader& r) -> uint64_t { return r.u64(); }},
        {8, [](ByteReader& r) -> uint64_t { return static_cast<uint64_t>(r.i64()); }},
        {8, [](ByteReader& r) -> uint64_t {
             const double d = r.f64();
             uint64_t u;
             std::memcpy(&u, &d, 8);
             return u;
         }},
    };
    for (size_t f = 0; f < std::size(fields); ++f)
        for (size_t len = 0; len <= b.size(); ++len)
            for (size_t at = 0; at <= len; ++at) {
                SCOPED_TRACE("field " + std::to_string(f) + " at " + std::to_string(at) + " of " + std::to_string(len));
                ByteReader r(b.data(), len);
                ASSERT_TRUE(r.seek(at));
                const uint64_t got = fields[f].read(r);
                const size_t w = fields[f].width;
                if (at + w <= len) {
                    EXPECT_EQ(got, le(at, w));
                    EXPECT_TRUE(r.ok());
                    EXPECT_EQ(r.pos(), at + w);
                } else {
                    EXPECT_EQ(got, 0u);
                    EXPECT_EQ(r.error(), ByteError::truncated);
                    EXPECT_EQ(r.error_offset(), at);
                    EXPECT_EQ(r.pos(), at);
                }
            }
}

// A long run of fields of every width, so the owned buffer grows many
// times between them, and a field patched after a seek: the bytes are the
// values' little-endian bytes laid down one by one.  Whatever room the
// writer starts from (none, a little or a lot of stale bytes, or the room a
// writer before it handed back) the bytes written are exactly the fields,
// and the room handed back holds at least them.
TEST(ByteWriter, FieldsOfEveryWidthAcrossTheBuffersGrowthHaveTheirBytes) {
    std::vector<uint8_t> handed_back;
    for (const size_t start : {size_t(0), size_t(5), size_t(1) << 16, size_t(1)}) {
        SCOPED_TRACE(start);
        // 1: the room the previous writer handed back.
        std::vector<uint8_t> room = start == 1 ? std::move(handed_back) : std::vector<uint8_t>(start, 0xEE);
        const size_t room_size = room.size();
        ByteWriter w(std::move(room));
        std::vector<uint8_t> want;
        auto le = [&](uint64_t v, int width) {
            for (int i = 0; i < width; ++i) want.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        uint64_t v = 0x0123456789ABCDEFull;
        for (int k = 0; k < 3000; ++k) {
            v = v * 6364136223846793005ull + 1442695040888963407ull;
            switch (k % 6) {
            case 0: w.u8(static_cast<uint8_t>(v)); le(v, 1); break;
            case 1: w.u16(static_cast<uint16_t>(v)); le(v, 2); break;
            case 2: w.u32(static_cast<uint32_t>(v)); le(v, 4); break;
            case 3: w.u64(v); le(v, 8); break;
            case 4: {
                const uint32_t u = static_cast<uint32_t>(v);
                float f;
                std::memcpy(&f, &u, 4);
                w.f32(f);
                le(u, 4);
                break;
            }
            default: {
                double d;
                std::memcpy(&d, &v, 8);
                w.f64(d);
                le(v, 8);
                break;
            }
            }
        }
        ASSERT_TRUE(w.seek(3));
        w.u32(0xA1B2C3D4u);
        for (int i = 0; i < 4; ++i) want[3 + static_cast<size_t>(i)] = static_cast<uint8_t>(0xA1B2C3D4u >> (8 * i));
        EXPECT_EQ(w.pos(), 7u);
        EXPECT_EQ(w.size(), want.size());
        ASSERT_TRUE(w.ok());
        EXPECT_TRUE(same_bytes(w.data(), want));
        handed_back = w.release_room();
        EXPECT_GE(handed_back.size(), std::max(want.size(), room_size));
        EXPECT_EQ(w.size(), 0u);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), handed_back.begin()));
    }
}

TEST(ByteReader, ErrorIsStickyWithItsOffsetAndLaterReadsAreZero) {
    const std::vector<uint8_t> b = bytes({1, 2, 3, 4, 5, 6});
    ByteReader r(b);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32be(), 0x03040506u);
    EXPECT_EQ(r.u8(), 0);  // one byte past the end
    EXPECT_EQ(r.error(), ByteError::truncated);
    EXPECT_EQ(r.error_offset(), 6u);

    ByteReader s(b);
    EXPECT_EQ(s.u32(), 0x04030201u);
    EXPECT_EQ(s.u32(), 0u);  // only two left: nothing is taken
    EXPECT_EQ(s.pos(), 4u);
    EXPECT_EQ(s.error_offset(), 4u);
    // After the error every read gives zero values and moves nothing, even
    // one that would fit.
    EXPECT_EQ(s.u8(), 0);
    EXPECT_EQ(s.u16(), 0);
    EXPECT_EQ(s.f64(), 0.0);
    EXPECT_EQ(s.big5_field(1), "");
    char buf[2] = {'x', 'x'};
    EXPECT_FALSE(s.bytes(buf, 2));
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(s.view(1).empty());
    EXPECT_EQ(s.sub(1).size(), 0u);
    EXPECT_FALSE(s.seek(0));
    EXPECT_FALSE(s.skip(0));
    EXPECT_EQ(s.pos(), 4u);
    // A later failure does not replace the first.
    EXPECT_FALSE(s.fail_at(1));
    EXPECT_EQ(s.error(), ByteError::truncated);
    EXPECT_EQ(s.error_offset(), 4u);
}

TEST(ByteReader, SeekSkipAndFormatErrors) {
    const std::vector<uint8_t> b = bytes({10, 20, 30, 40});
    struct Case {
        const char* what;
        bool (*act)(ByteReader&);
        ByteError error;
        size_t offset;
    };
    const Case cases[] = {
        {"seek to end", [](ByteReader& r) { return r.seek(4); }, ByteError::none, 0},
        {"seek past end", [](ByteReader& r) { return r.skip(1) && r.seek(5); }, ByteError::bad_seek, 1},
        {"skip all", [](ByteReader& r) { return r.skip(4); }, ByteError::none, 0},
        {"skip past end", [](ByteReader& r) { return r.skip(3) && r.skip(2); }, ByteError::truncated, 3},
        {"huge skip", [](ByteReader& r) { return r.skip(1) && r.skip(SIZE_MAX); }, ByteError::truncated, 1},
        {"reader rejects", [](ByteReader& r) { return r.skip(2) && r.fail(); }, ByteError::bad_value, 2},
        {"rejects at", [](ByteReader& r) { return r.fail_at(1, ByteError::bad_value); }, ByteError::bad_value, 1},
    };
    for (const Case& c : cases) {
        ByteReader r(b);
        EXPECT_EQ(c.act(r), c.error == ByteError::none) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        if (c.error != ByteError::none) {
            EXPECT_EQ(r.error_offset(), c.offset) << c.what;
        }
    }
    ByteReader r(b);
    ASSERT_TRUE(r.seek(2));
    EXPECT_EQ(r.u8(), 30);
    EXPECT_EQ(r.remaining(), 1u);
    ASSERT_TRUE(r.seek(0));
    EXPECT_EQ(r.u8(), 10);
}

TEST(ByteReader, EmptyReaderAndZeroLengthFields) {
    ByteReader r;
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.skip(0));
    EXPECT_TRUE(r.view(0).empty());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.big5_field(0), "");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.error(), ByteError::truncated);
    EXPECT_EQ(r.error_offset(), 0u);
}

TEST(ByteReader, SubReaderCountsFromItsField) {
    const std::vector<uint8_t> b = bytes({9, 1, 2, 3, 4, 7});
    ByteReader r(b);
    r.u8();
    ByteReader field = r.sub(4);
    EXPECT_EQ(r.pos(), 5u);
    EXPECT_EQ(field.u16be(), 0x0102);
    EXPECT_EQ(field.u32(), 0u);  // two bytes left in the field, not in the file
    EXPECT_EQ(field.error_offset(), 2u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 7);
}

TEST(Big5Field, WriteCutsAtCharacterBoundaryAndReadStopsAtNul) {
    struct Case {
        std::string utf8;
        size_t width, max_text;
        std::string field;  // the bytes written, as Big5 (NULs follow)
    };
    const std::string ceng = utf8_to_big5("層");
    ASSERT_EQ(ceng.size(), 2u);
    const Case cases[] = {
        {"AB", 4, SIZE_MAX, "AB"},
        {"ABCD", 4, SIZE_MAX, "ABC"},      // a NUL always ends the field
        {"ABCD", 4, 4, "ABCD"},            // unless the format fills it
        {"AB層", 4, SIZE_MAX, "AB"},       // the character would not fit whole
        {"A層", 4, SIZE_MAX, "A" + ceng},  // it fits
        {"層層", 4, 4, ceng + ceng},
        {"", 3, SIZE_MAX, ""},
    };
    for (const Case& c : cases) {
        const std::string big5 = utf8_to_big5(c.utf8);
        ByteWriter w;
        w.big5_field(big5, c.width, c.max_text);
        ASSERT_EQ(w.size(), c.width) << c.utf8;
        std::string want = c.field;
        want.resize(c.width, '\0');
        EXPECT_EQ(w.str(), want) << c.utf8;
        ByteReader r(w.data());
        EXPECT_EQ(r.big5_field(c.width, c.max_text), c.field) << c.utf8;
        EXPECT_TRUE(r.at_end()) << c.utf8;
    }

    // Damaged fields: no NUL, a lone lead byte at the cut, bytes after a NUL.
    struct Damaged {
        std::string raw;
        size_t max_text;
        std::string text;
    };
    const Damaged damaged[] = {
        {"ABCD", SIZE_MAX, "ABC"},
        {"AB\xA4Z", SIZE_MAX, "AB"},
        {std::string("A\0BC", 4), SIZE_MAX, "A"},
        {std::string("\xA4", 1) + std::string(3, '\0'), SIZE_MAX, ""},
        {"ABC\xA4", 4, "ABC"},
    };
    for (const Damaged& d : damaged) {
        ByteReader r(d.raw);
        EXPECT_EQ(r.big5_field(4, d.max_text), d.text);
        EXPECT_EQ(r.pos(), 4u);  // the whole field is consumed
    }
}

TEST(ByteWriter, FixedBufferNeverWritesPastItsEnd) {
    uint8_t buf[8];
    std::memset(buf, 0x55, sizeof buf);
    ByteWriter w(buf, 6);
    w.u32(0x01020304);
    w.u32(0x05060708);  // does not fit: nothing written
    EXPECT_EQ(w.error(), ByteError::truncated);
    EXPECT_EQ(w.error_offset(), 4u);
    w.u8(9);  // sticky
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(buf[4], 0x55);
    EXPECT_EQ(buf[6], 0x55);
    EXPECT_TRUE(w.take().empty());

    ByteWriter exact(buf, 6);
    exact.u16(1);
    exact.padded("abcdef", 4);  // cut to its field
    EXPECT_TRUE(exact.ok());
    EXPECT_EQ(exact.size(), 6u);
    EXPECT_EQ(buf[5], 'd');
    EXPECT_EQ(buf[6], 0x55);

    ByteWriter none(nullptr, 16);
    none.u8(1);
    EXPECT_EQ(none.error(), ByteError::truncated);
}

TEST(ByteWriter, SeekPatchesAFieldWrittenEarlier) {
    ByteWriter w;
    w.u32(0);  // length, known later
    w.padded("hello", 5);
    const size_t end = w.pos();
    ASSERT_TRUE(w.seek(0));
    w.u32(static_cast<uint32_t>(end - 4));
    ASSERT_TRUE(w.seek(end));
    w.u8('!');
    EXPECT_EQ(w.str(), std::string("\x05\0\0\0hello!", 10));
    EXPECT_FALSE(w.seek(11));
    EXPECT_EQ(w.error(), ByteError::bad_seek);
}

TEST(ByteCheckHelpers, ReportFirstDifferenceAndCatchReadersThatAcceptCuts) {
    const std::vector<uint8_t> a = bytes({1, 2, 3});
    EXPECT_TRUE(same_bytes(a, a));
    const ::testing::AssertionResult diff = same_bytes(a, bytes({1, 9, 3}));
    EXPECT_FALSE(diff);
    EXPECT_NE(std::string(diff.message()).find("offset 1"), std::string::npos);
    EXPECT_FALSE(same_bytes(a, bytes({1, 2})));
    EXPECT_FALSE(same_bytes_as_file(a, fixture_path("no/such/file")));

    // A reader of one u16 and one u8 fails at every cut...
    auto strict = [](std::span<const uint8_t> b) {
        ByteReader r(b);
        r.u16();
        r.u8();
        return r.status();
    };
    EXPECT_TRUE(rejects_every_cut(a, strict));
    // ...one that stops early on short input is caught.
    auto lax = [](std::span<const uint8_t> b) {
        ByteReader r(b);
        if (b.size() >= 2) {
            r.u16();
            if (b.size() >= 3) r.u8();
        }
        return r.status();
    };
    EXPECT_FALSE(rejects_every_cut(a, lax));
}

}  // namespace
