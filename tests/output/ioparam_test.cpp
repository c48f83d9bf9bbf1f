// The I/O parameter file as the main program keeps it: its defaults, the
// port key meaning COM1-COM16 as everywhere, and a rewrite that changes the
// port settings and keeps every other key of the file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "outkit/ioparam.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own temporary folder, and the file does not exist until the test writes it,
// which the missing-file case relies on.
class IoParamMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.path().toStdString() + "/LUMEX.PRM";
    }
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    QTemporaryDir dir_;
    std::string path_;
};

}  // namespace

TEST_F(IoParamMainTest, DefaultsAndThePortKey) {
    IO_PARAM p;
    // A missing file still leaves a usable record: the defaults are filled in and load_result
    // tells why.
    load_io_param_main(&p, path_);
    EXPECT_EQ(p.load_result, IO_READ_NO_FILE);
    EXPECT_EQ(p.eob_before, 1) << "the program puts an end of block before the code";
    EXPECT_EQ(p.baud_rate, 4800);

    // The key counts from 0, so 15 is the last port and 16 is rejected. The record is reused
    // between rounds: 0 after the preceding 15 shows that loading starts again from the defaults.
    const struct {
        const char* value;
        int result, port;
    } cases[] = {{"3", 0, 3}, {"5", 0, 5}, {"15", 0, 15}, {"16", 2, 0}};
    for (const auto& c : cases) {
        Write(std::string("(11) Communication port : ") + c.value + "\r\n");
        load_io_param_main(&p, path_);
        EXPECT_EQ(p.load_result, c.result) << c.value;
        EXPECT_EQ(p.port_index, c.port) << c.value;
    }
}

TEST_F(IoParamMainTest, ARewriteKeepsWhatItDoesNotChange) {
    IO_PARAM lib;
    init_io_param(&lib);
    lib.omit_start_tx = 0;
    lib.omit_null_rx = 1;
    lib.block_delay = 25;
    // The value itself holds quotes and a blank, which must survive being written and read twice.
    std::strcpy(lib.tape_start, "\"%\" 10");
    ASSERT_EQ(write_io_param_file(lib, path_), 0);

    IO_PARAM p;
    load_io_param_main(&p, path_);
    ASSERT_EQ(p.load_result, IO_READ_OK);
    p.port_index = 2;
    p.baud_rate = 19200;
    p.parity = 2;
    ASSERT_EQ(save_io_param_main(p, path_), 0);

    // Not initialised here, so load_io_param has to fill the whole record for the byte comparison
    // to hold.
    IO_PARAM back;
    EXPECT_EQ(load_io_param(&back, path_.c_str()), IO_READ_OK);
    IO_PARAM want = lib;
    want.port_index = 2;
    want.baud_rate = 19200;
    want.parity = 2;
    EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0) << read_all(path_);
    EXPECT_NE(read_all(path_).find("(60) Omit Tape Start code in file when Transmit CNC(0=No,1=Yes)[1] : 0\r\n"),
              std::string::npos);
}

// A cut file may still read as good with another value: port 12 cut after its first digit is a
// valid 1. So the loop checks only ranges, and equality is left to the uncut text.
TEST_F(IoParamMainTest, AFileCutAtEveryLengthReadsWithinBounds) {
    IO_PARAM lib;
    init_io_param(&lib);
    lib.port_index = 12;
    // Two high bytes in a row, so that one of the cuts falls between them.
    std::strcpy(lib.tape_start, "\"\xa4\xa4 %\"");
    const std::string full = format_io_param_text(lib);
    for (size_t n = 0; n <= full.size(); ++n) {
        IO_PARAM p;
        init_io_param(&p);
        const int r = parse_io_param_text(&p, std::string_view(full).substr(0, n));
        EXPECT_TRUE(r == IO_READ_OK || r == IO_READ_REJECTED) << n;
        EXPECT_TRUE(p.port_index >= 0 && p.port_index <= 15) << n;
        // A negative index would mean a rate outside the known list.
        EXPECT_GE(io_param_rate_index(p.baud_rate), 0) << n;
        // The terminating null must lie inside the array.
        EXPECT_LT(std::strlen(p.tape_start), sizeof p.tape_start) << n;
    }
    IO_PARAM p;
    init_io_param(&p);
    EXPECT_EQ(parse_io_param_text(&p, full), IO_READ_OK);
    EXPECT_EQ(std::memcmp(&p, &lib, sizeof p), 0);
}
