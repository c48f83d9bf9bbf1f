// The material cutting-data file: bytes written field by field from blocks
// in memory, the summary the material list reads, and a write that fails
// leaving no short file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <csignal>
#include <sys/resource.h>

#include <QDir>

#include "platform/bytes.h"
#include "plugins/sifka/kbf.h"
#include "tests/support/bytes_check.h"

namespace {

std::span<const uint8_t> as_span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A file of two blocks: an empty one, and one with own fields, two sets and
// three rules, one of which has no field.
KbfFile sample() {
    KbfFile f;
    f.min = 1;
    f.max = 20;
    f.divide_tolerance = 0.01;
    f.divide_length = 0.5;
    KbfBlock empty;
    empty.min = 0.9999;
    empty.max = 3.0001;
    KbfBlock b;
    b.min = 3.0001;
    b.max = 20.0001;
    b.own.Set(7, 1200);   // FEEDRATE
    b.own.Set(1, 800);    // POWER: written before FEEDRATE
    b.sets[1].Set(8, 0.5);  // piercing: PIERCING_TIME
    b.sets[3].Set(9, 2);    // guide hole: GUIDEHOLE_DIA
    KbfRule r1;
    r1.operand = KBF_RADIUS;
    r1.max = 5.0001;
    r1.set.Set(7, 300);
    KbfRule unset;  // no field: not written
    unset.operand = KBF_LENGTH;
    KbfRule r2;
    r2.operand = KBF_CIRCUMS;
    r2.min = 9.9999;
    r2.set.Set(7, 600);
    r2.set.Set(6, 1.5);
    b.rules = {r1, unset, r2};
    f.blocks = {empty, b};
    return f;
}

// Walks the blocks by their stored offsets: the start of each.
std::vector<size_t> block_starts(const std::string& bytes, size_t first) {
    std::vector<size_t> at;
    ByteReader r(bytes);
    r.seek(first);
    while (r.ok() && r.u16() == KBF_BLOCK) {
        at.push_back(r.pos() - 2);
        const uint32_t next = r.u32();
        if (next <= at.back() || !r.seek(next)) break;
    }
    return at;
}

}  // namespace

TEST(KbfFileTest, BytesOfBlocksWithoutTexts) {
    const KbfFile f = sample();
    const std::string bytes = kbf_bytes(f);
    EXPECT_TRUE(same_bytes_as_file(as_span(bytes), fixture_path("sifka/two_blocks.kbf")));

    ASSERT_GT(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 20), "TELVIX-CUT-DATAV1.10");
    const std::vector<size_t> at = block_starts(bytes, 64);
    ASSERT_EQ(at.size(), 2u) << "without texts the first block starts at 64";
    EXPECT_EQ(at[0], 64u);
    EXPECT_EQ(at[1] - at[0], 24u) << "an empty block: tag, offset, range, end";
    EXPECT_EQ(f.blocks[0].Size(), 24u);
    // 24 + 2 own fields + piercing and guide-hole sets of one field each +
    // two rules (one of two fields); the rule without fields is left out.
    EXPECT_EQ(f.blocks[1].Size(), 24u + 20 + 2 * 14 + 36 + 46);
    EXPECT_EQ(at[1] + f.blocks[1].Size(), bytes.size() - 2) << "the last offset points at the end tag";
    ByteReader end(bytes);
    end.seek(bytes.size() - 2);
    EXPECT_EQ(end.u16(), KBF_FILE_END);
    EXPECT_EQ(bytes.find(std::string("\x20\x13\x03\x13", 4)), std::string::npos) << "no LENGTH rule written";
}

TEST(KbfFileTest, TextsComeBeforeTheRangeAndMoveTheBlocks) {
    KbfFile f = sample();
    f.text1 = "ACRYL";
    f.text2 = "\xa6\xb3\xbe\xf7";  // Big5 text, kept as bytes
    const std::string bytes = kbf_bytes(f);
    const size_t first = 64 + 4 + 5 + 4 + 4;
    EXPECT_EQ(block_starts(bytes, first).size(), 2u);
    ByteReader r(bytes);
    r.seek(20);
    EXPECT_EQ(r.u16(), KBF_TEXT1);
    EXPECT_EQ(r.u16(), 5);
    r.skip(5);
    EXPECT_EQ(r.u16(), KBF_TEXT2);

    KbfSummary s;
    ASSERT_TRUE(read_kbf_summary_bytes(bytes, &s));
    EXPECT_EQ(s.text2, f.text2);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 20);
}

TEST(KbfFileTest, SummaryRefusesWhatIsNoMaterialFile) {
    const std::string good = kbf_bytes(sample());
    std::string lower = good;
    lower[0] = 't';  // the magic differs in case only
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic in another case", lower},
        {"empty", ""},
        {"magic only", good.substr(0, 20)},
        {"range cut short", good.substr(0, 20 + 4 + 10)},
        {"text longer than the file", good.substr(0, 20) + std::string("\x02\x20\xff\x00", 4) + "abc"},
    };
    for (const auto& c : cases) EXPECT_FALSE(read_kbf_summary_bytes(c.bytes, nullptr)) << c.what;
    // Every proper prefix that cuts the range record is refused; the whole reads.
    for (size_t n = 0; n < 20 + 4 + 16; ++n) EXPECT_FALSE(read_kbf_summary_bytes(good.substr(0, n), nullptr)) << n;
    EXPECT_TRUE(read_kbf_summary_bytes(good, nullptr));
}

TEST(KbfFileTest, AWriteThatFailsLeavesNoShortFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/ACRYL.kbf";
    ASSERT_TRUE(write_kbf_file(path, sample()));
    KbfSummary s;
    ASSERT_TRUE(read_kbf_summary(path, &s));
    EXPECT_EQ(s.max, 20);

    // A folder that cannot be written (as root every folder can, so the
    // target's folder is a file instead).
    EXPECT_FALSE(write_kbf_file(path + "/inner.kbf", sample()));
    EXPECT_FALSE(write_kbf_file(folder + "/missing/ACRYL.kbf", sample()));

    // A file size limit below the file's size: the writes fail as on a
    // full disk.  The old file stays whole.
    KbfFile other = sample();
    other.max = 30;
    {
        struct rlimit old_limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        void (*old_signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        small.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = write_kbf_file(path, other);
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_signal);
        EXPECT_FALSE(written);
    }
    ASSERT_TRUE(read_kbf_summary(path, &s));
    EXPECT_EQ(s.max, 20) << "the old file was not touched";
    QDir d(dir.path());
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left behind";
}
