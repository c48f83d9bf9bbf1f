// The file remark behind a drawing file: its bytes, finding it from the
// last six bytes, the lines it gives back and what is no remark.
#include "files/remark.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "tests/support/big_file.h"

namespace fs = std::filesystem;

namespace {

class Remark : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        set_folders(dir_.path().toStdString(), dir_.path().toStdString());
        remark_temp_path(2, nullptr);
    }
    void TearDown() override { remark_temp_path(2, nullptr); }
    std::string path(const char* name) const { return dir_.path().toStdString() + "/" + name; }
    static void put(const std::string& p, const std::string& bytes) { ASSERT_TRUE(atomic_write_file(p, bytes)); }
    static std::string get(const std::string& p) {
        std::string s;
        read_file_bytes(p, s);
        return s;
    }
    // The pending remark file holding text.
    std::string pending(const std::string& text) {
        char temp[260];
        EXPECT_EQ(remark_temp_path(1, temp), 1);
        EXPECT_EQ(std::string(temp), path("~~rem"));
        put(temp, text);
        return temp;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(Remark, TrailerBytesEndInTheOffsetAndRM) {
    const std::string data = "DRAWING-BYTES";
    put(path("a.WRD"), data);
    pending("first\r\n\r\nthird\r\n");
    ASSERT_EQ(append_file_remark(path("a.WRD").c_str()), 1);
    EXPECT_FALSE(fs::exists(path("~~rem"))) << "the pending file is used up";
    EXPECT_TRUE(pending_remark_path().empty());

    const std::string text = "first\r\n\r\nthird\r\n";
    std::string want = data + std::string(kRemarkSignature, 32) + "\xA0";
    ByteWriter w;
    w.u16(static_cast<uint16_t>(text.size() + 1));
    w.bytes(text.data(), text.size());
    w.u8(0);
    w.u8(255);
    w.u16(0);
    w.u32(static_cast<uint32_t>(data.size()));
    w.bytes("RM", 2);
    want += w.str();
    EXPECT_EQ(get(path("a.WRD")), want);
    EXPECT_EQ(find_file_remark(path("a.WRD").c_str()), static_cast<long>(data.size() + 35));

    // The lines come back, the empty one kept.
    EXPECT_EQ(extract_file_remark(path("a.WRD").c_str(), path("out.txt").c_str()), 3);
    EXPECT_EQ(get(path("out.txt")), text);
}

TEST_F(Remark, LongLinesSplitAtTheLimitWithoutHalvingACharacter) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<size_t> sizes;
    } cases[] = {
        {"200 bytes", std::string(200, 'a') + "\r\n", {159, 41}},
        {"exactly 159 then its line end", std::string(159, 'b') + "\r\nc\r\n", {159, 1}},
        {"a character across the limit", std::string(158, 'd') + "\xA4\xA4" + "e\r\n", {158, 3}},
        {"a last line without its end", "x\r\nyz", {1, 2}},
        {"a NUL ends the text", std::string("p\r\nq\0r\r\n", 8), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = split_remark_lines(c.text);
        std::vector<size_t> sizes;
        for (const std::string& l : lines) sizes.push_back(l.size());
        EXPECT_EQ(sizes, c.sizes);
    }
    // Through a file: the split lines are what the remark stores.
    put(path("b.CLF"), "X");
    pending(std::string(158, 'd') + "\xA4\xA4" + std::string(40, 'e') + "\r\n");
    ASSERT_EQ(append_file_remark(path("b.CLF").c_str()), 1);
    const std::vector<std::string> back = read_file_remark(path("b.CLF").c_str());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], std::string(158, 'd'));
    EXPECT_EQ(back[1], "\xA4\xA4" + std::string(40, 'e'));
}

TEST_F(Remark, WhatIsNoRemark) {
    put(path("good.WRD"), "DATA");
    pending("line\r\n");
    ASSERT_EQ(append_file_remark(path("good.WRD").c_str()), 1);
    const std::string good = get(path("good.WRD"));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not ending in RM", good.substr(0, good.size() - 1) + "X"},
        {"the signature damaged", std::string(good).replace(6, 1, "x")},
        {"the offset past the end", good.substr(0, good.size() - 6) + std::string("\xFF\xFF\x00\x00RM", 6)},
        {"cut before its end", good.substr(0, good.size() - 3)},
        {"too short to hold one", "RM"},
        {"no remark at all", "DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(path("x.WRD"), c.bytes);
        put(path("old.txt"), "stale");
        EXPECT_EQ(find_file_remark(path("x.WRD").c_str()), 0);
        EXPECT_EQ(extract_file_remark(path("x.WRD").c_str(), path("old.txt").c_str()), 0);
        EXPECT_FALSE(fs::exists(path("old.txt"))) << "no lines: no text file";
    }
    EXPECT_EQ(find_file_remark(path("missing.WRD").c_str()), 0);

    // Nothing pending: -2 and the data file as it was.
    remark_temp_path(2, nullptr);
    EXPECT_EQ(append_file_remark(path("x.WRD").c_str()), -2);
    EXPECT_EQ(get(path("x.WRD")), "DATA");
    // A data file that is not there: -1, the pending file kept for a retry.
    pending("kept\r\n");
    EXPECT_EQ(write_file_remark(path("none/x.WRD").c_str(), path("~~rem").c_str()), -1);
    EXPECT_TRUE(fs::exists(path("~~rem")));
}

// A remark is written behind a drawing of any size the program opens by
// copying the drawing a block at a time beside it and renaming the copy
// over it: the memory it takes does not grow with the drawing, the drawing's
// bytes, permissions and the link naming it stay, and a drawing larger than
// the program opens is refused as it stands.
TEST_F(Remark, WrittenBehindALargeDrawingInBoundedMemory) {
    const std::string big = path("big.WRD");
    const uint64_t size = 32ull << 20;
    ASSERT_TRUE(make_sparse_file(big, "DRAWING", size));
    ASSERT_EQ(::chmod(big.c_str(), 0640), 0);
    fs::create_symlink(big, path("link.WRD"));
    pending("behind a big one\r\n");

    const ChildRun run = run_in_child([&] { return write_file_remark(path("link.WRD").c_str(), path("~~rem").c_str()); });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1);
    EXPECT_LT(run.peak_growth, 16ull << 20) << "the drawing was taken into memory";

    EXPECT_TRUE(fs::is_symlink(path("link.WRD"))) << "the link stays a link";
    EXPECT_EQ(fs::status(big).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(find_file_remark(big.c_str()), static_cast<long>(size + 35));
    EXPECT_EQ(read_file_remark(big.c_str()), std::vector<std::string>{"behind a big one"});
    std::FILE* f = std::fopen(big.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[8] = {};
    EXPECT_EQ(std::fread(head, 1, 7, f), 7u);
    std::fclose(f);
    EXPECT_STREQ(head, "DRAWING");
    for (const auto& e : fs::directory_iterator(dir_.path().toStdString()))
        EXPECT_EQ(e.path().filename().string().find("big.WRD."), std::string::npos) << "a temporary file was left";
    fs::remove(big);

    // Larger than any drawing the program opens: refused, nothing changed.
    const std::string huge = path("huge.WRD");
    ASSERT_TRUE(make_sparse_file(huge, "DRAWING", kTwoGigabytes));
    pending("not behind this one\r\n");
    const ChildRun refused = run_in_child([&] { return write_file_remark(huge.c_str(), path("~~rem").c_str()); });
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.result, -1);
    EXPECT_LT(refused.peak_growth, 16ull << 20);
    EXPECT_EQ(fs::file_size(huge), kTwoGigabytes);
    EXPECT_EQ(find_file_remark(huge.c_str()), 0);
}
