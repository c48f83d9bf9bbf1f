// The PCX header and row decoder, and tag-length-value lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pcx.h"
#include "platform/tlv.h"
#include "tests/support/bytes_check.h"

namespace {

// Builds a 128-byte header in field order: four single bytes, the window and resolutions as six
// 16-bit values, 49 zero bytes, a byte of 1 and the bytes per line, which lands at offset 66. The
// rest stays zero. Coordinates are cut to 16 bits, so 65535 is the largest that survives.
std::vector<uint8_t> header(int bpp, int xmin, int ymin, int xmax, int ymax, int bpl, int first = 10) {
    std::vector<uint8_t> h(128, 0);
    ByteWriter w(h.data(), h.size());
    w.u8(uint8_t(first));
    w.u8(5);
    w.u8(1);
    w.u8(uint8_t(bpp));
    for (int v : {xmin, ymin, xmax, ymax, 300, 200}) w.u16(uint16_t(v));
    w.zeros(48 + 1);
    w.u8(1);
    w.u16(uint16_t(bpl));
    return h;
}

TEST(PcxHeader, FieldsAndAcceptance) {
    struct Case {
        std::vector<uint8_t> bytes;
        PcxCheck want;
        int width, height;
    };
    // Sizes are inclusive: 0 to 99 is 100 wide, 10 to 10 is 1, and 0 to 65535 is 65536, which no
    // longer fits 16 bits. An xmax one below xmin gives width 0 and a bad window. The last case
    // starts with the right byte and fails for being one byte short.
    const std::vector<Case> cases = {
        {header(1, 0, 0, 99, 9, 13), PcxCheck::ok, 100, 10},
        {header(1, 10, 20, 10, 20, 2), PcxCheck::ok, 1, 1},
        {header(1, 0, 0, 65535, 65535, 8192), PcxCheck::ok, 65536, 65536},
        {header(8, 0, 0, 9, 9, 10), PcxCheck::not_one_bit, 10, 10},
        {header(1, 0, 0, 9, 9, 2, 11), PcxCheck::not_pcx, 10, 10},
        {header(1, 5, 0, 4, 9, 2), PcxCheck::bad_window, 0, 10},
        {std::vector<uint8_t>(127, 10), PcxCheck::not_pcx, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ByteReader r(cases[i].bytes);
        PcxHeader h;
        EXPECT_EQ(pcx_read_header(r, &h), cases[i].want);
        // A short header has no fields to compare. The other refused ones are still compared,
        // since the fields are filled in whatever the verdict.
        if (cases[i].bytes.size() < 128) continue;
        EXPECT_EQ(h.width(), cases[i].width);
        EXPECT_EQ(h.height(), cases[i].height);
        EXPECT_EQ(h.hres, 300);
        EXPECT_EQ(h.vres, 200);
    }
    const std::vector<uint8_t> bytes = header(1, 0, 0, 99, 9, 13);
    ByteReader r(bytes);
    PcxHeader h;
    pcx_read_header(r, &h);
    EXPECT_EQ(h.bytes_per_line, 13);
    // The reader must end up just past the header, where the row data begins.
    EXPECT_EQ(r.pos(), 128u);
}

// Rows of three bytes decoded from run-length data handed over in pieces
// of every size (the buffer is refilled also between a count and its byte).
TEST(PcxRowDecoder, RunsStayInTheirRowAndMissingRowsAreZero) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> rows;  // as the file holds them
        std::vector<bool> complete;
        // Expected number of runs that were cut at a row end, summed over all rows of the case.
        size_t cut;
    };
    // A byte such as 0xC2 repeats the next one twice. 0xFF asks for 63 bytes: three fill the row,
    // the other 60 are dropped, and 0x05 starts the next row. The literal 0xC1 has to be written
    // as a run of one, 0xC1 0xC1.
    const std::vector<Case> cases = {
        {"literal and run", {0x01, 0xC2, 0x7F, 0xC3, 0x00}, {{0x01, 0x7F, 0x7F}, {0x00, 0x00, 0x00}}, {true, true}, 0},
        {"run past the row end", {0xFF, 0xAA, 0x05, 0xC1, 0xC1, 0x06}, {{0xAA, 0xAA, 0xAA}, {0x05, 0xC1, 0x06}},
         {true, true}, 1},
        {"zero count", {0xC0, 0x11, 0x01, 0x02, 0x03}, {{0x01, 0x02, 0x03}}, {true}, 0},
        {"cut mid-row", {0x01, 0x02, 0x03, 0x04}, {{0x01, 0x02, 0x03}, {0x04, 0, 0}, {0, 0, 0}}, {true, false, false}, 0},
        {"cut after a count", {0xC2}, {{0, 0, 0}}, {false}, 0},
    };
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(2), size_t(65536)}) {
            SCOPED_TRACE(testing::Message() << c.name << " piece " << piece);
            size_t pos = 0;
            PcxRowDecoder dec(
                [&](uint8_t* buf, size_t n) {
                    // Hands over at most one piece and returns 0 once the data is used up, which
                    // is how the decoder learns of the end.
                    const size_t k = std::min({n, piece, c.data.size() - pos});
                    std::memcpy(buf, c.data.data() + pos, k);
                    pos += k;
                    return k;
                },
                piece == 65536 ? 65536 : 1);
            for (size_t i = 0; i < c.rows.size(); ++i) {
                // The row's own heap block: a write past it is an ASan report.
                std::vector<uint8_t> row(3, 0xEE);
                const bool invert = i % 2 == 1;
                EXPECT_EQ(dec.row(row.data(), row.size(), invert), bool(c.complete[i])) << i;
                std::vector<uint8_t> want = c.rows[i];
                if (invert && c.complete[i])
                    for (uint8_t& b : want) b = uint8_t(~b);
                // In the cut row 0x04 becomes 0xFB, while the two missing bytes stay 0x00 instead
                // of turning into 0xFF.
                if (invert && !c.complete[i]) {
                    // Bytes decoded are inverted; those that were missing are zero.
                    for (size_t k = 0; k < want.size(); ++k)
                        if (c.name == std::string("cut mid-row") && i == 1 && k == 0) want[k] = uint8_t(~want[k]);
                }
                EXPECT_EQ(row, want) << i;
            }
            EXPECT_EQ(dec.cut_runs(), c.cut);
        }
}

TEST(TlvList, ItemsFirstIdCountsAndMalformedListsFail) {
    ByteWriter w;
    TlvWriter t(w);
    t.i16(0xC8, 1);
    // The length is passed separately because the value contains a zero byte; it reads back as 3,
    // low byte first.
    t.item(0x2C, "\x03\x00", 2);
    t.i16(0xC8, 7);  // a second item with the same id does not count
    t.item(0x11, "", 0);
    t.end();
    const std::vector<uint8_t> whole(w.data().begin(), w.data().end());
    // Four items with a one-byte id and a four-byte length each, three two-byte values, one empty
    // value and the end byte: 27 bytes.
    EXPECT_EQ(whole.size(), 4u * 5 + 2 + 2 + 2 + 1);
    ByteReader r(whole);
    TlvList list;
    ASSERT_TRUE(list.parse(r));
    EXPECT_TRUE(r.at_end());
    // The repeated id is kept in the list; only the lookup by id stops at the first.
    EXPECT_EQ(list.items().size(), 4u);
    EXPECT_EQ(list.i16(0xC8, -1), 1);
    EXPECT_EQ(list.i16(0x2C, -1), 3);
    EXPECT_EQ(list.i16(0x11, -1), -1);  // too short for an int16
    EXPECT_EQ(list.i16(0x90, -1), -1);  // absent
    EXPECT_TRUE(rejects_every_cut(whole, [](std::span<const uint8_t> b) {
        ByteReader rr(b);
        TlvList l;
        l.parse(rr);
        return rr.status();
    }));
    // A length claiming more than the block holds.
    const std::vector<uint8_t> huge = {0x64, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
    ByteReader hr(huge);
    EXPECT_FALSE(list.parse(hr));
    EXPECT_EQ(hr.error(), ByteError::truncated);
    // A fixed block too small fails the writer rather than overflowing it.
    uint8_t small[6];
    ByteWriter fw(small, sizeof small);
    TlvWriter ft(fw);
    // This item needs 5 + 2 = 7 bytes and the block has 6. The failure must still show after the
    // end is written.
    ft.i16(0xC8, 1);
    ft.end();
    EXPECT_FALSE(fw.ok());
}

}  // namespace
