// The tape codes of the DNC link without a line: code tables both ways,
// tape strings, the program-name glyphs, the argument list of the transmit
// export and the conversion of received blocks into text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outkit/ioparam.h"
#include "platform/bytes.h"
#include "platform/tlv.h"
#include "plugins/lumex/dnccode.h"
#include "plugins/lumex/dncrx.h"
#include "plugins/lumex/dnctx.h"

namespace {

// Turns text into the bytes a block would carry by looking each character up in the outgoing table
// of the code, so the receive cases below can be written as readable text. Under ISO "G1" becomes
// 0x47 0xB1. A character without a code is not left out here: it comes through as a zero byte.
std::string coded(int code, std::string_view text) {
    const DncTable t = dnc_out_table(code);
    std::string r;
    // The cast keeps the index in 0..255; where plain char is signed, a byte such as 0xC8 would
    // otherwise index below the table.
    for (char c : text) r.push_back(static_cast<char>(t[static_cast<unsigned char>(c)]));
    return r;
}

TEST(DncCode, TablesBothWays) {
    // A zero in the last column means the character has no code. Both cases of a letter share one
    // code in ISO and EIA, while ASCII passes bytes through as they are.
    const struct {
        int code;
        unsigned char c;
        uint8_t out;
    } cases[] = {
        {DNC_ISO, '%', 0xA5},  {DNC_ISO, '1', 0xB1},   {DNC_ISO, 'G', 0x47},  {DNC_ISO, '\n', 0x0A},
        {DNC_ISO, '\r', 0x8D}, {DNC_ISO, 'z', 0x5A},   {DNC_ISO, 'Z', 0x5A},  {DNC_ISO, '`', 0xFF},
        {DNC_ISO, '!', 0},     {DNC_ISO, 0xC8, 0},     {DNC_ISO, '~', 0},     {DNC_ISO_CR, '(', 0x28},
        {DNC_ISO_CR, ')', 0xA9}, {DNC_EIA, '\r', 0x80}, {DNC_EIA, '%', 0x0B}, {DNC_EIA, 'z', 0x29},
        {DNC_EIA, 'G', 0x67},  {DNC_EIA, '0', 0x20},   {DNC_EIA, '\n', 0},    {DNC_EIA, ':', 0},
        {DNC_EIA, '`', 0xFF},  {DNC_ASCII, 'z', 'z'},  {DNC_ASCII, 0xC8, 0xC8}, {DNC_ASCII, 0x1A, 0x1A},
    };
    for (const auto& c : cases) EXPECT_EQ(dnc_out_table(c.code)[c.c], c.out) << c.code << " " << int(c.c);

    // Every ISO code has an even number of one bits; EIA gives every
    // character its own code.
    const DncTable iso = dnc_out_table(DNC_ISO);
    // The top bit makes up the parity: '1' is 0x31 with three one bits and goes out as 0xB1 with
    // four, while 'G' is 0x47, already has four and stays as it is.
    for (int c = 0; c < 128; ++c)
        if (iso[c]) { EXPECT_EQ(__builtin_popcount(iso[c]) % 2, 0) << c; }
    const DncTable eia = dnc_out_table(DNC_EIA);
    // Compares each pair once with b above a, skipping characters without a code. The pair let
    // through is a letter and its capital: 'Z' is 90, 'z' is 122, and both give 0x29.
    for (int a = 0; a < 128; ++a)
        for (int b = a + 1; b < 128; ++b)
            if (eia[a] && eia[a] == eia[b]) { EXPECT_EQ(b, a + 32) << "only a lower-case letter shares its capital's code"; }

    // Back: a letter's code gives its capital; bytes nothing is sent as
    // give nothing.
    const struct {
        // The incoming value is looked up whole, parity bit included: 0xA5 is '%' in ISO, but
        // 0x25, the same seven bits without the parity bit, gives 0.
        int code;
        uint8_t in;
        unsigned char c;
    } back[] = {
        {DNC_ISO, 0xA5, '%'}, {DNC_ISO, 0x5A, 'Z'}, {DNC_ISO, 0x47, 'G'}, {DNC_ISO, 0x25, 0}, {DNC_ISO, 0x8D, '\r'},
        {DNC_EIA, 0x80, '\r'}, {DNC_EIA, 0x29, 'Z'}, {DNC_EIA, 0x0B, '%'}, {DNC_ASCII, 'z', 'z'}, {DNC_ASCII, 0xC8, 0xC8},
    };
    for (const auto& b : back) EXPECT_EQ(dnc_in_table(b.code)[b.in], b.c) << b.code << " " << int(b.in);

    // The end of block is returned already coded, so in ISO_CR the carriage return shows as 0x8D
    // and not 0x0D. EIA ends a block with the single code of its carriage return.
    EXPECT_EQ(dnc_end_of_block(DNC_ASCII, dnc_out_table(DNC_ASCII)), "\r\n");
    EXPECT_EQ(dnc_end_of_block(DNC_ISO, iso), "\x0a");
    EXPECT_EQ(dnc_end_of_block(DNC_ISO_CR, iso), "\x8d\x0a");
    EXPECT_EQ(dnc_end_of_block(DNC_EIA, eia), "\x80");
}

TEST(DncCode, TapeStrings) {
    // Each string is checked twice: as characters, and as the codes sent under ISO. Quoted
    // characters, escapes included, go through the table, so \q is 'q' in the text and 0xD1, the
    // code of 'Q', on the tape. Numbers outside quotes bypass the table: 13 stays 0x0D. The five
    // digits 12345 are 0x3039, of which the low byte 0x39 is '9'.
    const struct {
        const char* s;
        std::string text;
        std::string iso;
    } cases[] = {
        {"\"%\"", "%", "\xa5"},
        {"\"\"", "", ""},
        {"\"%\" 13,0x0A", "%\x0d\x0a", "\xa5\x0d\x0a"},  // numbers are raw codes
        {"\"a\\101\\x42\\q\"", "aABq", "\x41\x41\x42\xd1"},
        {"\"G 1,\"", "G 1,", "\x47\xa0\xb1\xac"},  // blanks and commas inside quotes
        {"0 abc 65\t0X4b", "AK", "AK"},             // 0 and a word give nothing
        {"\"~%\"", "~%", "\xa5"},                   // no code: dropped from the codes only
        {"123456", "9", "9"},                        // five digits at most, one byte (12345)
        {"\"%", "%", "\xa5"},                        // an open quote runs to the end
    };
    const DncTable iso = dnc_out_table(DNC_ISO);
    for (const auto& c : cases) {
        EXPECT_EQ(tape_string_text(c.s), c.text) << c.s;
        EXPECT_EQ(tape_string_codes(c.s, iso), c.iso) << c.s;
    }
}

TEST(DncCode, GlyphsAndPunchedNames) {
    // A small letter takes the columns of its capital, and a character without a glyph gives the
    // same five empty columns as a blank.
    const struct {
        unsigned char c;
        std::array<uint8_t, 5> cols;
    } glyphs[] = {
        {'A', {63, 72, 72, 72, 63}}, {'a', {63, 72, 72, 72, 63}}, {'0', {62, 69, 73, 81, 62}},
        {':', {0, 0, 20, 0, 0}},     {'Z', {67, 69, 73, 81, 97}}, {'#', {0, 0, 0, 0, 0}},
        {' ', {0, 0, 0, 0, 0}},      {0xC8, {0, 0, 0, 0, 0}},
    };
    for (const auto& g : glyphs) EXPECT_EQ(dnc_glyph(g.c), g.cols) << g.c;
    // The folder goes first, with either slash as separator, and then what follows the last dot of
    // the name. A dot in a folder therefore never cuts the name, and "a.b.c" loses just ".c".
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"x.y/AB.NC", "AB"}, {"AB", "AB"}, {"/tmp/v1.2/O1234.TXT", "O1234"}, {"C:\\NC.OLD\\P1.NC", "P1"}, {"a.b.c", "a.b"},
    };
    for (const auto& n : names) EXPECT_EQ(dnc_punch_name(n.path), n.name) << n.path;
}

// An argument list: items and the end id.
std::vector<uint8_t> args_of(const std::vector<std::pair<uint8_t, std::string>>& items, bool end = true) {
    // The items of one list have to fit into this buffer; it is cut to the bytes written at the
    // end, so the size handed to the parser is the exact length of the list.
    std::vector<uint8_t> buf(4096);
    ByteWriter w(buf.data(), buf.size());
    TlvWriter t(w);
    for (const auto& [id, data] : items) t.item(id, data.data(), static_cast<uint32_t>(data.size()));
    if (end) t.end();
    buf.resize(w.pos());
    return buf;
}

// The item holds the bytes of the pointer itself, not the text it points to, so the string must
// still be alive when the list is parsed.
std::string address_of(const char* p) { return std::string(reinterpret_cast<const char*>(&p), sizeof p); }

std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(DncCode, ArgumentList) {
    const char* path = "/nc/part.nc";
    const char* other = "/nc/other.nc";
    const std::string long_path(400, 'p');
    // Item 0x20 carries the address of the path and 0x50 the flag as a 4-byte integer. In rows
    // without a flag the last column is a filler that is not compared.
    const struct {
        const char* what;
        std::vector<std::pair<uint8_t, std::string>> items;
        bool has_path;
        std::string path;
        bool has_flag;
        int flag;
    } cases[] = {
        {"path and flag", {{0x20, address_of(path)}, {0x50, i32(0)}}, true, path, true, 0},
        {"flag first, any order", {{0x50, i32(7)}, {0x20, address_of(path)}}, true, path, true, 7},
        {"the first item of an id counts", {{0x20, address_of(path)}, {0x20, address_of(other)}}, true, path, false, 1},
        {"a 4-byte address is missing", {{0x20, address_of(path).substr(0, 4)}}, false, "", false, 1},
        {"a null address is missing", {{0x20, address_of(nullptr)}}, false, "", false, 1},
        {"a flag of another length is ignored", {{0x20, address_of(path)}, {0x50, "\x01\x00"}}, true, path, false, 1},
        {"unknown items are passed over", {{0x31, "abc"}, {0x20, address_of(path)}}, true, path, false, 1},
        {"only the end", {}, false, "", false, 1},
        {"a path is cut at 259", {{0x20, address_of(long_path.c_str())}}, true, long_path.substr(0, 259), false, 1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> list = args_of(c.items);
        const DncArgs a = parse_dnc_args(list.data(), list.size());
        EXPECT_EQ(a.has_path, c.has_path) << c.what;
        EXPECT_EQ(a.path, c.path) << c.what;
        EXPECT_EQ(a.has_flag, c.has_flag) << c.what;
        if (c.has_flag) { EXPECT_EQ(a.complete_box, c.flag) << c.what; }
    }
    // A list cut short (no end id) keeps the items read; an item longer
    // than the bytes is dropped.
    std::vector<uint8_t> cut = args_of({{0x20, address_of(path)}, {0x50, i32(0)}}, false);
    // Without the end id the parser has to stop at the size it is given, and still return both
    // items.
    EXPECT_EQ(parse_dnc_args(cut.data(), cut.size()).path, path);
    // The flag was written last, so dropping two bytes leaves its item announcing four bytes with
    // two present.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(parse_dnc_args(cut.data(), cut.size()).has_flag);
    EXPECT_FALSE(parse_dnc_args(nullptr).has_path);
}

// Fills in the defaults before setting the code. The receive cases that name no tape start or end
// rely on these defaults, under which '%' serves as both.
IO_PARAM params(int code) {
    IO_PARAM p;
    init_io_param(&p);
    p.code_type = code;
    return p;
}

// One reception: the settings, the coded blocks in order of arrival, the text expected in the file
// and whether the tape end was seen.
struct RxCase {
    const char* what;
    IO_PARAM p;
    std::vector<std::string> blocks;  // as they arrive, coded
    std::string file;
    bool ended;
};

TEST(DncReceiveConversion, Table) {
    auto iso = [](std::string_view t) { return coded(DNC_ISO, t); };
    // Lets a row change a few settings in place: f gets the defaults by reference, and the changed
    // copy goes into the table.
    auto with = [](int code, auto f) {
        IO_PARAM p = params(code);
        f(p);
        return p;
    };
    // Matches must survive block borders. With the start "O1", the blocks "xO", "O", "1 skip" make
    // the second O break the first match and begin a new one, which the 1 completes. With the end
    // "M2", an M is held back until the next byte: a 2 ends the tape, a 3 releases it as "M3". The
    // stray 0x25 in a later row would end the tape early if it were read as '%'.
    const std::vector<RxCase> cases = {
        {"ISO: what precedes the start and the rest of its line dropped", params(DNC_ISO),
         {"\x13junk" + iso("%rest\nG01 X1\n%G02\n")}, "G01 X1\r\n", true},
        {"ISO with an end of block before the code keeps the start's line", with(DNC_ISO, [](IO_PARAM& p) { p.eob_before = 1; }),
         {iso("%REST\nG01\n%")}, "REST\r\nG01\r\n", true},
        {"a start split over blocks, found again after a false start", with(DNC_ISO, [](IO_PARAM& p) { std::strcpy(p.tape_start, "\"O1\""); }),
         {iso("xO"), iso("O"), iso("1 skip"), iso("ped\nG1\n%")}, "G1\r\n", true},
        {"a two-byte end split over two blocks", with(DNC_ISO, [](IO_PARAM& p) { std::strcpy(p.tape_end, "\"M2\""); }),
         {iso("%\nG1\nM"), iso("2\nG2\n")}, "G1\r\n", true},
        {"a first end byte followed by another byte is text", with(DNC_ISO, [](IO_PARAM& p) { std::strcpy(p.tape_end, "\"M2\""); }),
         {iso("%\nG1\nM"), iso("3\n")}, "G1\r\nM3\r\n", false},
        {"ISO without omit_null_rx keeps empty lines", params(DNC_ISO), {iso("%\nG1\n\nG2\n\r")}, "G1\r\n\r\nG2\r\n", false},
        {"ISO with omit_null_rx drops them", with(DNC_ISO, [](IO_PARAM& p) { p.omit_null_rx = 1; }),
         {iso("%\nG1\n\nG2\n")}, "G1\r\nG2\r\n", false},
        {"ISO_CR drops carriage returns", params(DNC_ISO_CR), {iso("%\r\nG1\r\n%")}, "G1\r\n", true},
        {"EIA: 0x80 ends a line", params(DNC_EIA), {coded(DNC_EIA, "%x\rG01\rX1\r%")}, "G01\r\nX1\r\n", true},
        {"ASCII up to 0x1A, as received", params(DNC_ASCII), {"%\r\ng1\n", "x\x1a", "more"}, "%\r\ng1\nx", true},
        {"the tape start and end written", with(DNC_ISO, [](IO_PARAM& p) { p.write_start_rx = p.write_end_rx = 1; }),
         {iso("%\nG1\n%")}, "%\r\nG1\r\n%\r\n", true},
        {"codes without a character are dropped", params(DNC_ISO), {iso("%\n") + "\x25\x01" + iso("G1\n")}, "G1\r\n", false},
        {"no tape start: nothing awaited", with(DNC_ISO, [](IO_PARAM& p) { std::strcpy(p.tape_start, "\"\""); p.eob_before = 1; }),
         {iso("G1\n%")}, "G1\r\n", true},
    };
    for (const RxCase& c : cases) {
        // A fresh converter for each case, since it carries its state from one block to the next.
        DncRxConverter conv(c.p);
        std::string file;
        bool ended = false;
        for (const std::string& b : c.blocks) {
            // Blocks after the end are not fed, as with "more" in the ASCII row. What follows the
            // end inside the same block, like G2 after M2, the converter must drop itself.
            if (ended) break;
            // The text is appended because one block may hand over several pieces, or none.
            ended = conv.feed(b, [&](const std::string& t) { file += t; });
        }
        EXPECT_EQ(file, c.file) << c.what;
        EXPECT_EQ(ended, c.ended) << c.what;
        EXPECT_EQ(conv.ended(), c.ended) << c.what;
    }
}

}  // namespace

namespace {

// The library's translated string set in the program's working folder
// replaces the texts it holds; another folder without one keeps the
// library's own.
TEST(DncTexts, TranslatedSetOfTheWorkingFolder) {
    // mkdtemp writes the folder's name over the X's, so these have to be writable arrays and not
    // pointers to literals.
    char with[] = "/tmp/dnctextsXXXXXX";
    char without[] = "/tmp/dnctextsXXXXXX";
    ASSERT_NE(mkdtemp(with), nullptr);
    ASSERT_NE(mkdtemp(without), nullptr);
    {
        std::FILE* f = std::fopen((std::string(with) + "/qx40res.str").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One text per line, number before the equals sign. The bytes 0xFF and 0xFE never occur in
        // UTF-8, which makes the second line unreadable as text.
        std::fputs("32826=傳送結束\n32823=\xFF\xFE\n", f);
        std::fclose(f);
    }
    const char* before = std::getenv("MORVANE_PROGRAM_DIR");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
    // pointer serves just to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    setenv("MORVANE_PROGRAM_DIR", with, 1);
    EXPECT_STREQ(dnc_str(32826), "傳送結束");
    EXPECT_STREQ(dnc_str(32823), "接收完成");  // a line that is not UTF-8 is passed over
    // A number the set does not hold keeps the library's own text.
    EXPECT_STREQ(dnc_str(32802), "傳送");
    setenv("MORVANE_PROGRAM_DIR", without, 1);
    // The same number gives the library's text again once the folder changes, so a set loaded
    // earlier must not stick for the rest of the process.
    EXPECT_STREQ(dnc_str(32826), "傳送完成");
    // The environment belongs to the whole process, so it is put back for the tests that run after
    // this one.
    if (before)
        setenv("MORVANE_PROGRAM_DIR", saved.c_str(), 1);
    else
        unsetenv("MORVANE_PROGRAM_DIR");
    // The file goes first, as rmdir removes only an empty folder.
    std::remove((std::string(with) + "/qx40res.str").c_str());
    rmdir(with);
    rmdir(without);
}

}  // namespace
