// The machine I/O parameter library as a program loads it: liblumex.so
// through dlopen, LoadIoParam and SaveIoParam over real files in a private
// folder, the saved defaults against the golden file byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "plugins/exports.h"
#include "plugins/io_param.h"
#include "tests/support/plugin_host.h"

namespace {

// Loads the library through PluginHost, writes small parameter files into a temporary folder and
// checks what its load and save functions make of them. SetUp fills the two function pointers that
// the cases call, and TearDown unloads the library, after which those pointers are dead. Most
// checks compare whole records with memcmp against the defaults plus the expected changes, so an
// unexpected change in another field fails too. Load results seen here are 0 for a file read, 1
// for no file found and 2 for a rejected value or broken line. Reading a missing file through
// read_all gives an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the data is in the file before the
// next load. An existing file is replaced, which lets one name serve many cases, and binary mode
// keeps CR LF and LF as the case wrote them.
void write_all(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// The current folder for one case, back as it was afterwards.
class InFolder {
public:
    // The current folder belongs to the whole process, so an object of this class should live only
    // in the block that needs it. The checks are EXPECT because a fatal ASSERT cannot be used in a
    // constructor or destructor.
    explicit InFolder(const std::string& dir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) old_ = buf;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // An empty old_ means getcwd failed, and then there is no folder to go back to.
    ~InFolder() {
        if (!old_.empty()) {
            EXPECT_EQ(chdir(old_.c_str()), 0);
        }
    }

private:
    std::string old_;
};

class LumexTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the body of the case, so the cases call load_ and save_ without
    // testing them for null.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        ASSERT_TRUE(host_.load("LUMEX.DLL")) << host_.error();
        load_ = host_.sym<LoadIoParam_fn>("LoadIoParam");
        save_ = host_.sym<SaveIoParam_fn>("SaveIoParam");
        ASSERT_TRUE(load_ && save_);
    }
    void TearDown() override { EXPECT_TRUE(host_.unload()) << "the library leaves the process"; }

    std::string Path(const char* name) const { return folder_ + "/" + name; }
    // The defaults, as a load of a missing file gives them.
    IO_PARAM Defaults() {
        // Call this before the case puts a LUMEX.PRM into folder_: a missing name falls back to
        // that file, and the load would then return its values with 0 instead of the defaults with
        // 1.
        IO_PARAM p;
        EXPECT_EQ(load_(&p, Path("none.prm").c_str()), 1);
        return p;
    }

    QTemporaryDir dir_;
    std::string folder_;
    PluginHost host_;
    LoadIoParam_fn load_ = nullptr;
    SaveIoParam_fn save_ = nullptr;
};

}  // namespace

TEST_F(LumexTest, TheDefaultsSaveAsTheGoldenFileAndLoadBack) {
    IO_PARAM def = Defaults();
    EXPECT_EQ(def.load_result, 1);
    EXPECT_STREQ(def.work_file, "");
    ASSERT_EQ(save_(&def, Path("saved.prm").c_str()), 0);
    EXPECT_EQ(read_all(Path("saved.prm")), read_all(MV_FIXTURES_DIR "/lumex/defaults.prm"));

    IO_PARAM back;
    // The fill pattern makes any byte that the load leaves unwritten show up in the memcmp below.
    std::memset(&back, 0x5a, sizeof back);
    ASSERT_EQ(load_(&back, Path("saved.prm").c_str()), 0);
    EXPECT_EQ(back.load_result, 0);
    // The first load found no file and left 1 here, the second left 0. This is the one field in
    // which the two records may differ.
    def.load_result = 0;
    EXPECT_EQ(std::memcmp(&def, &back, sizeof def), 0) << "the same 900 bytes";
}

TEST_F(LumexTest, EveryFieldRoundTrips) {
    IO_PARAM p = Defaults();
    p.load_result = 0;
    std::strcpy(p.work_file, "/jobs/\xa4\xa4\xa4\xe5 part.nc");  // Big5 bytes kept as they are
    p.code_type = 3;
    p.port_index = 15;
    p.baud_rate = 115200;
    p.parity = 2;
    p.word_length = 7;
    p.stop_bits = 2;
    p.target = 1;
    p.handshake = 2;
    p.dc1_code = 0x91;
    p.dc2_code = 0;
    p.dc3_code = 19;
    p.dc4_code = 999;
    std::strcpy(p.tape_start, "\"%\", 0x0d 10");
    std::strcpy(p.tape_end, "\"\\x25 end\"");
    std::strcpy(p.punch_string, "\"O\"");
    std::strcpy(p.default_ext, "\"NC\"");
    int32_t* first = &p.show_on_transmit;
    // Walks nine neighbouring int32_t fields from show_on_transmit on, so it depends on their
    // order in IO_PARAM. A flipped flag differs from its default, and a key lost in saving or
    // loading would bring the default back and fail the memcmp.
    for (int i = 0; i < 9; ++i) first[i] = 1 - first[i];  // keys 30-38
    p.leader_blanks = 0;
    p.trailer_blanks = 250;
    p.punch_blanks = 7;
    p.sequence_step = 10;
    p.dc1_wait = 0;
    p.block_delay = 150;
    p.transmit_end_delay = -30;  // negative times keep their sign
    p.receive_end_delay = 12345;
    int32_t* last = &p.omit_start_tx;
    for (int i = 0; i < 6; ++i) last[i] = 1 - last[i];  // keys 60-65
    ASSERT_EQ(save_(&p, Path("all.prm").c_str()), 0);
    IO_PARAM back;
    ASSERT_EQ(load_(&back, Path("all.prm").c_str()), 0) << read_all(Path("all.prm"));
    EXPECT_EQ(std::memcmp(&p, &back, sizeof p), 0) << read_all(Path("all.prm"));
}

TEST_F(LumexTest, ReadingRules) {
    const IO_PARAM def = Defaults();
    const struct {
        const char* what;
        const char* text;
        int result;
        // Applied to a copy of the defaults. An empty function means the file must leave them all
        // unchanged, even where the result is 2. Times are held in hundredths of a second and cut,
        // not rounded: 0.125 gives 12.
        std::function<void(IO_PARAM&)> change;  // what differs from the defaults
    } cases[] = {
        {"only the speed", "(12) T/R speed (Baudrate) : 2400\r\n", 0, [](IO_PARAM& p) { p.baud_rate = 2400; }},
        {"a speed not in the list", "(12) T/R speed (Baudrate) : 2000\r\n", 2, [](IO_PARAM&) {}},
        {"0.3 s", "(54) wait :0.3\n", 0, [](IO_PARAM& p) { p.dc1_wait = 30; }},
        {"1 s", "(54) wait :1\n", 0, [](IO_PARAM& p) { p.dc1_wait = 100; }},
        {"0.125 s", "(54) wait :0.125\n", 0, [](IO_PARAM& p) { p.dc1_wait = 12; }},
        {"1.25 s", "(55) delay : 1.25\n", 0, [](IO_PARAM& p) { p.block_delay = 125; }},
        {"a letter after the digits stops the reading", "(13) Parity : 1\n(14x) Word : 7\n(15) Stop : 2\n", 2,
         [](IO_PARAM& p) { p.parity = 1; }},
        {"comments, empty lines and text without a key", "; (12) : 9600\n\nplain text : 5\n(13) Parity : 2\n", 0,
         [](IO_PARAM& p) { p.parity = 2; }},
        {"the key of the first parentheses", "(14) Word length (7,8) : 7\n", 0, [](IO_PARAM& p) { p.word_length = 7; }},
        {"COM16", "(11) Communication port : 15\n", 0, [](IO_PARAM& p) { p.port_index = 15; }},
        {"no COM17", "(11) Communication port : 16\n", 2, [](IO_PARAM&) {}},
        {"a rejected value does not stop the reading", "(13) Parity : 3\n(16) Target : 2\n", 2,
         [](IO_PARAM& p) { p.target = 2; }},
        {"a step of 0", "(43) step : 0\n", 2, [](IO_PARAM&) {}},
        {"the library's own keys", "(60) x : 0\n(65) x : 1\n", 0,
         [](IO_PARAM& p) {
             p.omit_start_tx = 0;
             p.omit_null_rx = 1;
         }},
        {"a numbered line without a colon", "(12) 9600\n", 0, [](IO_PARAM&) {}},
        {"keys it does not hold", "(2) mode : 1\n(44) start : 9\n(99) x : 1\n", 0, [](IO_PARAM&) {}},
        {"the working file", "(1)  Working file name :   C:\\CNC\\A.NC  \r\n", 0,
         [](IO_PARAM& p) { std::strcpy(p.work_file, "C:\\CNC\\A.NC  "); }},
        {"LF line ends", "(12) speed : 600\n(13) parity : 1\n", 0,
         [](IO_PARAM& p) {
             p.baud_rate = 600;
             p.parity = 1;
         }},
    };
    for (const auto& c : cases) {
        write_all(Path("case.prm"), c.text);
        // Left uninitialised on purpose of the comparison: the load has to fill the whole record
        // itself, also for keys the text does not mention.
        IO_PARAM got;
        EXPECT_EQ(load_(&got, Path("case.prm").c_str()), c.result) << c.what;
        EXPECT_EQ(got.load_result, c.result) << c.what;
        IO_PARAM want = def;
        want.load_result = c.result;
        c.change(want);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.what;
    }
}

TEST_F(LumexTest, LongValuesAreCutToTheirFields) {
    // 78 ASCII bytes, then a two-byte character that would end past the
    // 79 bytes the field holds.
    const std::string value = "\"" + std::string(77, 'A') + "\xa4\xa4" + "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\"";
    write_all(Path("long.prm"), "(20) Tape Start : " + value + "\r\n(21) Tape End   : " + std::string(200, 'E') +
                                    "\r\n(13) Parity : 2\r\n");
    IO_PARAM p;
    EXPECT_EQ(load_(&p, Path("long.prm").c_str()), 0);
    // The quote and 77 letters make 78 bytes. The two-byte character would end at byte 80, so it
    // is dropped whole and the field stays one byte short of its 79.
    EXPECT_EQ(std::string(p.tape_start), value.substr(0, 78)) << "the character is not split";
    EXPECT_EQ(std::string(p.tape_end), std::string(79, 'E'));
    EXPECT_EQ(p.parity, 2) << "the lines after a long one are read";

    // A long working file name is one value: its tail is not read as keys.
    const std::string name = std::string(240, 'n') + " (12) speed : 300 (13) parity : 1";
    write_all(Path("long.prm"), "(1)  Working file name : " + name + "\r\n");
    EXPECT_EQ(load_(&p, Path("long.prm").c_str()), 0);
    EXPECT_EQ(std::string(p.work_file), name.substr(0, 259));
    EXPECT_EQ(p.baud_rate, 4800);
    EXPECT_EQ(p.parity, 0);
}

TEST_F(LumexTest, FallbackNames) {
    const std::string sub = Path("machine");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The two files carry different speeds, so the value loaded tells which folder was used: 300
    // for the subfolder, 1200 for the outer one.
    write_all(sub + "/lumex.prm", "(12) speed : 300\n");
    write_all(Path("LUMEX.PRM"), "(12) speed : 1200\n");
    IO_PARAM p;
    EXPECT_EQ(load_(&p, (sub + "/missing.prm").c_str()), 0);
    EXPECT_EQ(p.baud_rate, 300) << "LUMEX.PRM of the named file's folder, in any letter case";
    EXPECT_EQ(load_(&p, (sub + "\\LUMEX.PRM").c_str()), 0);
    EXPECT_EQ(p.baud_rate, 300) << "a backslash separates folders";
    {
        // The block ends before the next checks, so the former folder is current again by then;
        // they use full paths.
        InFolder in(folder_);
        EXPECT_EQ(load_(&p, nullptr), 0);
        EXPECT_EQ(p.baud_rate, 1200) << "a null name: the current folder";
        p.baud_rate = 19200;
        EXPECT_EQ(save_(&p, nullptr), 0);
    }
    EXPECT_NE(read_all(Path("LUMEX.PRM")).find("(12) T/R speed (Baudrate) : 19200\r\n"), std::string::npos);
    // The folder machine/other does not exist, and the search does not climb to machine, which
    // holds a usable lumex.prm. The speed goes from 19200 back to 4800, so a load that finds
    // nothing still writes the defaults.
    EXPECT_EQ(load_(&p, Path("machine/other/none.prm").c_str()), 1);
    EXPECT_EQ(p.baud_rate, 4800);
    EXPECT_EQ(load_(nullptr, Path("LUMEX.PRM").c_str()), 0) << "a null record: the result only";
}

TEST_F(LumexTest, AFailedSaveLeavesNothingBehind) {
    IO_PARAM p = Defaults();
    EXPECT_EQ(save_(&p, Path("no/such/folder.prm").c_str()), 1);
    EXPECT_EQ(save_(nullptr, Path("x.prm").c_str()), 1);
    EXPECT_TRUE(read_all(Path("x.prm")).empty());
    QDir d(dir_.path());
    // Hidden is included so that a temporary file with a leading dot would be counted as well. The
    // load of the missing file in Defaults must not have created one either.
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(LumexTest, ExportsOnlyItsEntryPoints) {
    FILE* p = popen(("nm -D --defined-only --extern-only '" + host_.path() + "'").c_str(), "r");
    ASSERT_TRUE(p);
    std::string names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        // A line of nm is 16 hex digits, a space, the type letter and a space, so the letter is at
        // 17 and the name starts at 19. T marks a global function in the code section. The line
        // break that fgets keeps separates the names.
        if (l.size() > 19 && l[17] == 'T') names += l.substr(19);
    }
    pclose(p);
    EXPECT_EQ(names, "LoadIoParam\nSaveIoParam\nSetIoParam\nlumex\nlumexr\n");
}
