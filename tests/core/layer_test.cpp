/*
 * Checks the layer table and its 24-byte file slot. The table cases read the shared layer_table of
 * a fresh drawing or fill a local CLayerTable through the Add calls, then look at lookup, state
 * cycling, bad indexes, deletion and name copying. The record cases send a LayerRec through
 * layer_file_rec_write or layer_rec_write and back through the matching read call, against literal
 * bytes, a golden fixture and cut streams. Names are held as Big5 bytes, so cases with Chinese
 * text convert from UTF-8 before they store or compare.
 */
#include "core/layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "tests/support/bytes_check.h"

namespace {

// Copies the slot into a std::array, which compares by value where a plain byte array would not.
// The 24 is written out here and in file_rec, so a change of slot length must reach both.
std::array<uint8_t, 24> bytes_of(const LayerFileRec& r) {
    std::array<uint8_t, 24> a{};
    std::memcpy(a.data(), r.bytes, 24);
    return a;
}

// The inverse of bytes_of: turns hand-built bytes into a slot that the read calls accept.
LayerFileRec file_rec(const std::array<uint8_t, 24>& a) {
    LayerFileRec r;
    std::memcpy(r.bytes, a.data(), 24);
    return r;
}

TEST(LayerTable, FreshDrawingLayers) {
    // Every case starts from the fresh drawing's table.
    const CLayerTable& t = layer_table;
    const std::vector<std::string> names = {"0", "*SYS", "*B", "1", "2", "3",  "4",  "5",  "6",
                                            "7", "8",    "9",  "10", "11", "12", "13", "14", "15"};
    ASSERT_EQ(t.GetCount(), 18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(t.GetName(i), names[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(t.GetState(i), LAYER_ON) << i;
        EXPECT_EQ(t.GetLineType(i), 0) << i;
        // From index 4 on, the colour equals the number in the name: index 4 is layer "2" with
        // colour 2, index 17 is layer "15" with colour 15. The four layers before that are checked
        // one by one below.
        if (i >= 4) {
            EXPECT_EQ(t.GetColor(i), i - 2) << i;
        }
    }
    EXPECT_EQ(t.GetColor(0), 7);
    EXPECT_EQ(t.GetColor(1), 1);
    EXPECT_EQ(t.GetColor(2), 7);
    EXPECT_EQ(t.GetColor(3), 1);
    EXPECT_EQ(t.GetCurrent(), 0);
    EXPECT_EQ(t.FindSys(), 1);
}

TEST(LayerTable, AddVariantsFillEveryField) {
    CLayerTable t;
    EXPECT_EQ(t.AddDefault(), 0);
    EXPECT_EQ(t.Add("A", 2, 5, 3), 1);
    EXPECT_EQ(t.AddFull("B", 3, 6, 4, 0.35, 77), 2);
    // Each field gets its own value, so a copy that swapped or dropped one would show in the
    // comparison.
    LayerRec src;
    src.name = "C";
    src.state = 0;
    src.color = 9;
    src.ltype = 2;
    src.width = 1.5;
    src.reserved1 = 11;
    src.reserved2 = 22;
    src.reserved3 = 33;
    EXPECT_EQ(t.AddCopy(src), 3);
    ASSERT_EQ(t.GetCount(), 4);

    struct Row {
        std::string name;
        int state, color, ltype;
        double width;
        int r1, r2, r3;
    };
    // Add leaves the width at 0, reserved1 at -1 and the other two at 0. AddFull also sets the
    // width and reserved1, and only AddCopy carries all three reserved fields.
    const Row want[] = {
        {"", 1, 0, 0, 0.0, -1, 0, 0},
        {"A", 2, 5, 3, 0.0, -1, 0, 0},
        {"B", 3, 6, 4, 0.35, 77, 0, 0},
        {"C", 0, 9, 2, 1.5, 11, 22, 33},
    };
    for (int i = 0; i < 4; ++i) {
        // A new record for each row, so values from the previous row cannot hide a field that
        // GetRec failed to fill.
        LayerRec r;
        t.GetRec(i, r);
        const Row& w = want[i];
        EXPECT_EQ(r.name, w.name) << i;
        EXPECT_EQ(r.state, w.state) << i;
        EXPECT_EQ(r.color, w.color) << i;
        EXPECT_EQ(r.ltype, w.ltype) << i;
        EXPECT_DOUBLE_EQ(r.width, w.width) << i;
        EXPECT_EQ(r.reserved1, w.r1) << i;
        EXPECT_EQ(r.GetReserved2(), w.r2) << i;
        EXPECT_EQ(r.reserved3, w.r3) << i;
    }
}

TEST(LayerTable, FindIsExactAndSkipsEmptyName) {
    CLayerTable t;
    t.Add("SYS", 1, 0, 0);
    t.Add("", 1, 0, 0);
    t.Add("abc", 1, 0, 0);
    t.Add("abc", 1, 0, 0);  // the table itself does not refuse duplicates
    struct Case {
        const char* name;
        int find, exists;
    };
    // The empty name is stored at index 1, yet Find answers -1 for it while Exists answers 1; a
    // null name fails both. "abc" gives 2, the first of the two equal names, and neither a shorter
    // nor a longer name matches.
    const Case cases[] = {
        {"", -1, 1},      {nullptr, -1, 0}, {"sys", -1, 0}, {"SYS", 0, 1},
        {"abc", 2, 1},    {"ab", -1, 0},    {"abcd", -1, 0},
    };
    for (const Case& c : cases) {
        const char* label = c.name ? c.name : "(null)";
        EXPECT_EQ(t.Find(c.name), c.find) << label;
        EXPECT_EQ(t.Exists(c.name), c.exists) << label;
    }
}

TEST(LayerTable, StatesCycleAndSysNames) {
    CLayerTable t;
    struct Case {
        const char* name;
        int state, next, is_sys, is_system;
    };
    // NextState runs 0, 1, 2, 3 and back to 0. IsSys wants the name to begin with "*SYS" in
    // capitals, so "*SYSX" passes and "*sys" does not; IsSystem is satisfied by the leading star
    // alone.
    const Case cases[] = {
        {"a", 0, 1, 0, 0},     {"b", 1, 2, 0, 0},     {"c", 2, 3, 0, 0},      {"d", 3, 0, 0, 0},
        {"*SYS", 1, 2, 1, 1},  {"*SYSX", 1, 2, 1, 1}, {"*B", 1, 2, 0, 1},     {"*sys", 1, 2, 0, 1},
        {"SYS", 1, 2, 0, 0},   {"", 1, 2, 0, 0},
    };
    for (const Case& c : cases) t.Add(c.name, c.state, 0, 0);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(t.NextState(i), c.next) << c.name;
        EXPECT_EQ(t.IsSys(i), c.is_sys) << c.name;
        EXPECT_EQ(t.IsSystem(i), c.is_system) << c.name;
    }
    t.SetSysState(LAYER_OFF);
    EXPECT_EQ(t.GetState(4), LAYER_OFF);
    EXPECT_EQ(t.GetState(5), LAYER_ON);  // only the first "*SYS" layer
}

TEST(LayerTable, BadIndexGivesNeutralValues) {
    CLayerTable t;
    t.Add("A", 2, 5, 3);
    // With one layer, 1 is the first index past the end. The negative case is -2 because -1 stands
    // for the current layer and would be valid here.
    for (int bad : {1, 7, -2, 300}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(t.IsValid(bad), 0);
        EXPECT_EQ(t.GetAt(bad), nullptr);
        EXPECT_STREQ(t.GetName(bad), "");
        std::string s = "x";
        t.GetName(bad, s);
        EXPECT_EQ(s, "");
        // Filled beforehand, so the check shows that a failed lookup still empties the caller's
        // buffer.
        char buf[8] = "junk";
        EXPECT_STREQ(t.GetName(bad, buf, sizeof buf), "");
        // The fallback differs by getter: state 1, which is LAYER_ON, colour -1, line type 0 and
        // width 0. Callers cannot tell a bad index from a real layer by the state alone.
        EXPECT_EQ(t.GetState(bad), 1);
        EXPECT_EQ(t.NextState(bad), 1);
        EXPECT_EQ(t.GetColor(bad), -1);
        EXPECT_EQ(t.GetLineType(bad), 0);
        EXPECT_EQ(t.GetWidth(bad), 0.0);
        EXPECT_EQ(t.IsSys(bad), -1);
        EXPECT_EQ(t.IsSystem(bad), -1);
        EXPECT_EQ(t.Delete(bad), -1);
        EXPECT_EQ(t.SetCurrent(bad), 0);
        LayerFileRec fr;
        // A nonzero first byte shows that GetFileRec clears the slot even when it returns 0.
        fr.bytes[0] = 'x';
        EXPECT_EQ(t.GetFileRec(bad, fr), 0);
        EXPECT_EQ(bytes_of(fr), (std::array<uint8_t, 24>{}));
        EXPECT_EQ(t.SetFromFileRec(bad, fr), 0);
        LayerRec r;
        // GetRec behaves otherwise than the name and slot calls: on a bad index it leaves the
        // caller's record as it was.
        r.name = "keep";
        t.GetRec(bad, r);
        EXPECT_EQ(r.name, "keep");
        // These setters return nothing, so the checks after the loop show that layer 0 kept its
        // state and colour.
        t.SetState(bad, 0);
        t.SetColor(bad, 1);
    }
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetState(0), 2);
    EXPECT_EQ(t.GetColor(0), 5);
    EXPECT_EQ(t.GetName(0, nullptr, 8), nullptr);
}

TEST(LayerTable, MinusOneMeansCurrentAndDeleteLeavesCurrentAlone) {
    CLayerTable t;
    t.Add("a", 1, 10, 0);
    t.Add("b", 1, 11, 0);
    t.Add("c", 1, 12, 0);
    EXPECT_EQ(t.SetCurrent(2), 2);
    // The index -1 resolves to layer 2, both for reading here and for the write of 40 below.
    EXPECT_EQ(t.GetColor(-1), 12);
    t.SetColor(-1, 40);
    EXPECT_EQ(t.GetColor(2), 40);

    // Delete returns the number of layers left, 3 - 1 = 2, not an index.
    EXPECT_EQ(t.Delete(0), 2);  // later records move down
    EXPECT_STREQ(t.GetName(0), "b");
    EXPECT_STREQ(t.GetName(1), "c");
    EXPECT_EQ(t.GetCurrent(), 2);  // now past the end, until the caller fixes it
    // The current index is still 2 while valid indexes are now 0 and 1, so -1 resolves to no layer
    // although "c" still exists at index 1.
    EXPECT_EQ(t.GetAt(-1), nullptr);
    EXPECT_STREQ(t.GetName(-1), "");

    EXPECT_EQ(t.SetCurrent(1), 1);
    EXPECT_EQ(t.Delete(1), 1);  // delete the last layer
    EXPECT_EQ(t.GetCurrent(), 1);
    EXPECT_EQ(t.GetAt(-1), nullptr);

    t.RemoveAll();
    EXPECT_EQ(t.GetCount(), 0);
    // RemoveAll does reset the current index, unlike Delete.
    EXPECT_EQ(t.GetCurrent(), 0);
}

TEST(LayerTable, NameIntoBufferKeepsTwoByteCharactersWhole) {
    const std::string big5 = utf8_to_big5("AB層層");  // 2 + 2 * 2 bytes
    ASSERT_EQ(big5.size(), 6u);
    CLayerTable t;
    t.Add(big5.c_str(), 1, 0, 0);
    struct Case {
        int len;
        size_t keep;
    };
    // The length includes the closing NUL. With 6, five bytes are free: "AB" and one character
    // take four, and the fifth could hold only half of the next, so 4 are kept. With 1 there is
    // room for the NUL alone.
    for (Case c : {Case{7, 6}, Case{6, 4}, Case{5, 4}, Case{4, 2}, Case{1, 0}}) {
        char buf[16];
        // The fill leaves no zero byte in the buffer, so the string ends only where the call wrote
        // its NUL.
        std::memset(buf, 'x', sizeof buf);
        t.GetName(0, buf, c.len);
        EXPECT_EQ(std::string(buf), big5.substr(0, c.keep)) << c.len;
        LayerRec r;
        t.GetRec(0, r);
        std::memset(buf, 'x', sizeof buf);
        // The record's own name copy must cut at the same places as the table's.
        r.GetNameStr(buf, c.len);
        EXPECT_EQ(std::string(buf), big5.substr(0, c.keep)) << c.len;
    }
}

TEST(LayerFileRecord, GoldenBytesAndReadBack) {
    CLayerTable t;
    // The width 0.25 is exact in a 4-byte float, so it comes back equal when read as a double.
    t.AddFull("ABCDEFGHIJKL", 2, 5, 3, 0.25, -2);  // a 12-character name
    t.GetAt(0)->reserved2 = 0x01020304;
    t.GetAt(0)->reserved3 = 9;
    EXPECT_STREQ(t.GetName(0), "ABCDEFGHIJKL");  // stored whole

    LayerFileRec fr;
    ASSERT_EQ(t.GetFileRec(0, fr), 1);
    // The numbers go low byte first: 0.25f is 0x3E800000 and is stored as 00 00 80 3E. The last
    // two bytes are zero although reserved3 was set to 9, so that field does not survive the file
    // and reads back as 0.
    const std::array<uint8_t, 24> golden = {
        'A',  'B',  'C',  'D',  'E',  'F', 'G', 'H', 0x00,  // name, cut to 8
        0x02, 0x05, 0x03,                                   // state, colour, line type
        0x00, 0x00, 0x80, 0x3E,                             // 0.25f
        0xFE, 0xFF,                                         // reserved 1 = -2
        0x04, 0x03, 0x02, 0x01,                             // reserved 2
        0x00, 0x00,
    };
    EXPECT_EQ(bytes_of(fr), golden);

    // The slot is read over an existing default record, whose reserved1 starts at -1, so the -2
    // found below must come from the bytes.
    t.AddDefault();
    ASSERT_EQ(t.SetFromFileRec(1, file_rec(golden)), 1);
    LayerRec r;
    t.GetRec(1, r);
    EXPECT_EQ(r.name, "ABCDEFGH");
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.color, 5);
    EXPECT_EQ(r.ltype, 3);
    EXPECT_DOUBLE_EQ(r.width, 0.25);
    EXPECT_EQ(r.reserved1, -2);
    EXPECT_EQ(r.reserved2, 0x01020304);
    EXPECT_EQ(r.reserved3, 0);
}

TEST(LayerFileRecord, ReservedOneIsCutTo16BitsAndSignExtended) {
    struct Case {
        int32_t in;
        uint8_t lo, hi;
        int32_t back;
    };
    // Only the low 16 bits are stored. 0x12345 keeps 0x2345, written as 45 23; 0x18000 keeps
    // 0x8000, whose top bit makes it -32768 on reading.
    const Case cases[] = {
        {-1, 0xFF, 0xFF, -1},
        {0x12345, 0x45, 0x23, 0x2345},
        {0x18000, 0x00, 0x80, -32768},
        {32767, 0xFF, 0x7F, 32767},
    };
    for (const Case& c : cases) {
        LayerRec in;
        in.name = "L";
        in.reserved1 = c.in;
        LayerFileRec fr;
        layer_file_rec_write(in, fr);
        // Bytes 16 and 17 follow the 9 name bytes, 3 single-byte fields and the 4-byte width.
        EXPECT_EQ(fr.bytes[16], c.lo) << c.in;
        EXPECT_EQ(fr.bytes[17], c.hi) << c.in;
        LayerRec out;
        layer_file_rec_read(fr, out);
        EXPECT_EQ(out.reserved1, c.back) << c.in;
    }
}

TEST(LayerFileRecord, NameIsCutToEightBytesAtCharacterBoundary) {
    struct Case {
        std::string utf8;
        std::string stored_utf8;
    };
    const Case cases[] = {
        {"ABCDEFGH", "ABCDEFGH"},
        {"ABCDEFG層", "ABCDEFG"},    // the lead byte would sit at byte 7
        {"AB層層層", "AB層層層"},   // exactly 8 bytes
        {"層層層層層", "層層層層"},
        {"", ""},
    };
    for (const Case& c : cases) {
        LayerRec in;
        in.name = utf8_to_big5(c.utf8);
        LayerFileRec fr;
        layer_file_rec_write(in, fr);
        // The ninth name byte stays zero even when all eight before it are used, so the field is
        // always terminated.
        EXPECT_EQ(fr.bytes[8], 0) << c.utf8;
        LayerRec out;
        layer_file_rec_read(fr, out);
        EXPECT_EQ(out.name, utf8_to_big5(c.stored_utf8)) << c.utf8;
    }
}

TEST(LayerFileRecord, DamagedRecordReadsSafely) {
    std::array<uint8_t, 24> a{};
    // No NUL in the name field and a lone lead byte at the cut.
    const char name[] = "ABCDEFG\xA4Z";
    // Copies 9 bytes without the literal's own NUL, which fills the name field completely. The
    // reader takes at most 8 of them and drops the lead byte at index 7, as its second half lies
    // past the cut.
    std::memcpy(a.data(), name, 9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t bits;
    std::memcpy(&bits, &nan, 4);
    // Puts the bits of a NaN, low byte first, at offset 12 where the width is stored; the reader
    // turns it into 0.
    for (int i = 0; i < 4; ++i) a[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    LayerRec out;
    layer_file_rec_read(file_rec(a), out);
    EXPECT_EQ(out.name, "ABCDEFG");
    EXPECT_EQ(out.width, 0.0);
}

// Reads every record of a stream of layer slots; the reader's status tells
// how it ended.
ByteStatus read_layers(std::span<const uint8_t> bytes, std::vector<LayerRec>& out) {
    ByteReader r(bytes);
    // Ends at the last byte or at the first slot that fails. Only the status tells these apart,
    // and records read before a failure stay in out.
    while (!r.at_end()) {
        LayerRec rec;
        if (!layer_rec_read(r, rec)) break;
        out.push_back(rec);
    }
    return r.status();
}

TEST(LayerFileRecord, StreamOfSlotsRoundTripsGoldenBytes) {
    const std::string golden = fixture_path("layer/three_layers.bin");
    std::vector<LayerRec> recs;
    // The callback fills recs for the checks below. read_layers appends, so the count of 3 also
    // depends on the callback running once.
    EXPECT_TRUE(round_trips_golden(golden, [&](std::span<const uint8_t> bytes) {
        EXPECT_TRUE(read_layers(bytes, recs).ok());
        ByteWriter w;
        for (const LayerRec& rec : recs) layer_rec_write(w, rec);
        EXPECT_TRUE(w.ok());
        return w.take();
    }));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].name, "0");
    EXPECT_EQ(recs[1].name, utf8_to_big5("圖層A"));
    EXPECT_EQ(recs[1].reserved1, 300);
    EXPECT_EQ(recs[1].reserved2, 0x12345678);
    EXPECT_DOUBLE_EQ(recs[1].width, 0.25);
    EXPECT_EQ(recs[2].name, "ABCDEFGH");
    EXPECT_EQ(recs[2].state, LAYER_POINT);
    EXPECT_EQ(recs[2].color, 255);
    EXPECT_EQ(recs[2].reserved1, -2);
    EXPECT_EQ(recs[2].reserved2, -1);
}

TEST(LayerFileRecord, TruncatedSlotIsRejectedAtEveryLength) {
    LayerRec in;
    in.name = utf8_to_big5("層A");
    in.state = LAYER_LOCK;
    in.color = 9;
    in.width = 0.5;
    ByteWriter w;
    layer_rec_write(w, in);
    ASSERT_EQ(w.size(), LayerFileRec::kSize);
    // The callback deals with a whole slot as well as a cut one, and the return value of the read
    // must agree with the reader's own status in both.
    EXPECT_TRUE(rejects_every_cut(w.data(), [&](std::span<const uint8_t> bytes) {
        LayerRec out;
        out.name = "keep";
        ByteReader r(bytes);
        const bool read = layer_rec_read(r, out);
        EXPECT_EQ(read, r.ok());
        if (!read) {
            // A cut slot changes nothing and fails where the slot starts.
            EXPECT_EQ(out.name, "keep");
            EXPECT_EQ(r.error_offset(), 0u);
        } else {
            EXPECT_EQ(out.name, in.name);
        }
        return r.status();
    }));

    // The second of two slots cut: the first reads, the error is kept at the
    // second slot's offset.
    layer_rec_write(w, in);
    const std::vector<uint8_t> two = w.take();
    // One byte short of two slots. The error offset checked below is where the second slot starts,
    // not where the bytes ran out.
    ByteReader r(two.data(), two.size() - 1);
    LayerRec out;
    EXPECT_TRUE(layer_rec_read(r, out));
    EXPECT_FALSE(layer_rec_read(r, out));
    EXPECT_EQ(r.error(), ByteError::truncated);
    EXPECT_EQ(r.error_offset(), LayerFileRec::kSize);
}

}  // namespace
