// Hostile and damaged input for the four small import plug-ins, through
// their exports: every read ends with one of the plug-in's own codes, with
// a message and sound lists.  Out of memory through the readers' kits.
#include <string>
#include <vector>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/nuvic/ai_reader.h"
#include "plugins/ostrel/hpgl_reader.h"
#include "plugins/trobel/iges_reader.h"
#include "plugins/vardo/nc_reader.h"
#include "tests/smallimport/small_host.h"

namespace {

using namespace small_test;

struct Plugin {
    const char* prefix;
    // What a read of an existing file may give (a number the drawing cannot
    // hold, such as one of 300 digits, refuses the read).
    std::vector<int> codes;
    const char* sample;      // a small valid file
};

const std::string kIgesSample =
    "Sample                                                                  S      1\n"
    "1H,,1H;,4HTEST,70HxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxG      1\n"
    "xxxxxxxxxxxxxxxx,2HMM;                                                  G      2\n"
    "     124       1       0       1       0       0       0       0        D      1\n"
    "     124       0       0       1       0                                D      2\n"
    "     110       2       0       1       0       0       1       0        D      3\n"
    "     110       0       0       1       0                                D      4\n"
    "     100       4       0       1       0       0       1       0        D      5\n"
    "     100       0       0       1       0                                D      6\n"
    "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;                              1P      1\n"
    "110,1.,0.,0.,2.,0.,                                                    3P      2\n"
    "0.;                                                                    3P      3\n"
    "100,0.,0.,0.,5.,0.,0.,5.;                                              5P      4\n"
    "S      1G      2D      6P      4                                        T      1\n";

const std::vector<Plugin>& plugins() {
    static const std::vector<Plugin> p = {
        {"Vardo", {0, 10, IMPORT_ERR_NUMBER}, "G21 G90 (SAMPLE)\nG0 X0 Y0\nG1 Z-1 F100\nG1 X10\nG3 X20 Y10 R10\nG2 X10 Y0 I-10 J0\nG81 X5 Y5\n"},
        {"Ostrel", {0, 10, 40, IMPORT_ERR_NUMBER}, "IN;SP1;PU0,0;PD400,0;AA0,0,90;AT100,100,0,0;BZ1,2,3,4,5,6;CI40,10;EA10,10;LBx\x03PU;"},
        {"Nuvic", {0, 10, 99, IMPORT_ERR_NUMBER}, "%!PS\n%%EndSetup\n0 0 m\n10 0 L\n10 10 20 20 30 0 C\n5 5 v\nf\n1 2 moveto 3 4 lineto S\n"},
        {"Trobel", {0, 2, 3, 10, 11, 20, 21, IMPORT_ERR_NUMBER}, kIgesSample.c_str()},
    };
    return p;
}

class BadInput : public ::testing::TestWithParam<int> {};

// Reads the bytes and checks the result is one of the codes, with a
// message and sound lists.
void check(SmallLib& lib, const std::string& bytes, const std::vector<int>& codes, const std::string& what) {
    SCOPED_TRACE(what);
    const int r = lib.read_text(bytes);
    bool known = false;
    for (int c : codes) known = known || c == r;
    EXPECT_TRUE(known) << lib.prefix_ << " gave " << r;
    int line = -1;
    const char* m = lib.GetLastError(0, &line);
    EXPECT_NE(m, nullptr);
    EXPECT_GE(line, 0);
    EXPECT_TRUE(list_sound(lib.GetEHead()));
}

// One IGES record: text in columns 1-72, the letter and the number.
std::string iges_record(const std::string& text, char letter, int seq) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%7d\n", letter, seq);
    std::string t = text.substr(0, 72);
    t.resize(72, ' ');
    return t + tail;
}

// A number of 300 digits.
std::string long_number() { return "1" + std::string(299, '7'); }

TEST_P(BadInput, OwnCodesWhateverTheBytes) {
    const Plugin& p = plugins()[GetParam()];
    SmallLib t(p.prefix);
    t.open();
    const std::string sample = p.sample;
    // The sample reads, and so does every cut of it.
    check(t, sample, {0}, "sample");
    for (size_t n = 0; n < sample.size(); ++n) check(t, sample.substr(0, n), p.codes, "cut at " + std::to_string(n));
    // Bytes of every value.
    std::string binary;
    unsigned s = 12345;
    for (int i = 0; i < 65536; ++i) {
        s = s * 1103515245u + 12345u;
        binary += static_cast<char>(s >> 16);
    }
    check(t, binary, p.codes, "binary");
    check(t, std::string(1 << 20, 'X'), p.codes, "1 MB line of letters");
    check(t, std::string(1 << 20, '7'), p.codes, "1 MB line of digits");
    check(t, std::string(1 << 20, '('), p.codes, "1 MB line of brackets");
    const std::string big = long_number();
    const std::string numbers[] = {
        "G1 X" + big + " Y-" + big + "\nG2 X1 R" + big + "\nG3 X" + big + " I." + big + "\n",
        "PD" + big + "," + big + ";AA" + big + ",0,90;CI" + big + "," + big + ";BZ" + big + ",1,2,3,4,5;",
        "%%EndSetup\n" + big + " -" + big + " m\n1 1e400 L\n" + big + " 0 0 1 2 3 c\ns\n",
        kIgesSample.substr(0, kIgesSample.find("110,1.")) + iges_record("110," + std::string(60, '9'), 'P', 2) +
            iges_record(std::string(64, '9'), 'P', 3) + iges_record(std::string(64, '9'), 'P', 4) +
            iges_record(std::string(64, '9'), 'P', 5) + iges_record(std::string(48, '9') + ",0.,0.,2.,0.,0.;", 'P', 6),
    };
    check(t, numbers[GetParam()], p.codes, "300-digit numbers");
    t.close();
}

INSTANTIATE_TEST_SUITE_P(SmallImport, BadInput, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return std::string(plugins()[info.param].prefix); });

// An allocation that fails: the out-of-memory box once, result 10, the
// records made before it kept.
TEST(SmallImportMemory, FailedAllocationStopsTheRead) {
    struct Case {
        const char* what;
        int (*read)(const std::string&);
        const char* text;
        int fail_at;  // the allocation that fails
    };
    const Case cases[] = {
        {"NC", [](const std::string& p) { return read_nc_file(p, true); }, "G1 X1\nG0 X5\nG1 X6\nG0 X9\nG1 X10\n", 3},
        {"HPGL", read_hpgl_file, "PD40,0;PU;PD80,0;PU;PD120,0;PU;", 3},
        {"AI", read_ai_file, "%%EndSetup\n0 0 m 1 1 L S\n2 2 m 3 3 L S\n4 4 m 5 5 L S\n", 3},
        {"IGES", read_iges_file, kIgesSample.c_str(), 2},
    };
    char tmpl[] = "/tmp/smallimport-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/in";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        import_kit_reset();
        msg_capture().clear();
        import_begin_read();
        import_fail_alloc_after(c.fail_at);
        EXPECT_EQ(c.read(path), IMPORT_ERR_MEMORY);
        EXPECT_TRUE(list_sound(import_entity_head()));
        EXPECT_GE(import_entity_head()->no, 1);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "記憶體不足");
        import_kit_reset();
    }
    unlink(path.c_str());
    rmdir(tmpl);
}

}  // namespace
