// The G-code post's reader of material cutting data: the thickness block
// it keeps, the rules it finds, and damaged files read in bounded time.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/kovrin/kbfread.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/sifka/kbf.h"

namespace {

KbfBlock block(double lo, double hi, double feed = 0) {
    KbfBlock b;
    b.min = lo;
    b.max = hi;
    if (feed > 0) b.own.Set(7, feed);
    return b;
}

KbfRule rule(uint16_t operand, double lo, double hi, double feed) {
    KbfRule r;
    r.operand = operand;
    r.min = lo;
    r.max = hi;
    r.set.Set(7, feed);
    return r;
}

std::string file_of(std::vector<KbfBlock> blocks) {
    KbfFile f;
    f.min = 0;
    f.max = 100;
    f.blocks = std::move(blocks);
    return kbf_bytes(f);
}

double block_feed() {
    const KbfCondition& c = kbf_block_condition();
    return (c.mask & kKbfFeedrateBit) ? c.value[7] : -1;
}

double approach_feed() {
    const KbfCondition& c = kbf_approach_condition();
    return (c.mask & kKbfFeedrateBit) ? c.value[7] : -1;
}

double rule_feed() {
    KbfCondition c;
    return (load_rule_condition(&c) & kKbfFeedrateBit) ? c.value[7] : -1;
}

}  // namespace

TEST(KbfReaderTest, TheBlockThatHoldsTheThickness) {
    const std::string two = file_of({block(1, 3, 100), block(3, 6, 200), block(2, 10, 300)});
    const struct {
        double thickness;
        double feed;  // -1: no block
    } cases[] = {
        {1, 100},     // a block's minimum
        {3, 100},     // its maximum, and the next block's minimum: the first wins
        {4, 200},
        {6, 200},
        {8, 300},
        {0.5, -1},    // outside every block
        {10.5, -1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read_kbf_bytes(two, c.thickness), 1);
        EXPECT_EQ(block_feed(), c.feed) << c.thickness;
        EXPECT_FALSE(kbf_has_rules(KBF_KIND_RADIUS));
    }
    free_kbf_rules();
    EXPECT_EQ(kbf_block_condition().mask, 0u) << "nothing stays for the next job";
}

TEST(KbfReaderTest, RulesInFileOrderOverTheBlocksSettings) {
    KbfBlock b = block(0, 10, 1000);
    b.own.Set(1, 55);  // POWER
    b.rules = {rule(KBF_RADIUS, 0, 5, 100), rule(KBF_RADIUS, 3, 10, 200), rule(KBF_CIRCUMS, 0, 50, 300),
               rule(KBF_LENGTH, 0, 1e20, 400)};
    ASSERT_EQ(read_kbf_bytes(file_of({b}), 5), 1);
    ASSERT_TRUE(kbf_has_rules(KBF_KIND_RADIUS));
    EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 4), 1);
    EXPECT_EQ(rule_feed(), 100) << "radius 4 lies in both: the first rule";
    KbfCondition c;
    load_rule_condition(&c);
    EXPECT_EQ(c.value[1], 55) << "the block's own fields stay under the rule's";
    EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 7), 1);
    EXPECT_EQ(rule_feed(), 200);
    EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 11), 0);
    EXPECT_EQ(rule_feed(), 200) << "no match keeps the current rule";
    EXPECT_EQ(find_kbf_rule(KBF_KIND_CIRCUMS, 50), 1);
    EXPECT_EQ(rule_feed(), 300);
    EXPECT_EQ(find_kbf_rule(KBF_KIND_LENGTH, 1e6), 1);
    EXPECT_FALSE(kbf_has_rules(KBF_KIND_ANGLE));
    free_kbf_rules();
}

TEST(KbfReaderTest, ARuleWithPiercingTimeEndsTheBlock) {
    KbfBlock b = block(0, 10, 1000);
    KbfRule pierce = rule(KBF_RADIUS, 0, 2, 100);
    pierce.set.Set(8, 0.5);  // PIERCING_TIME has no place in a rule
    b.rules = {rule(KBF_RADIUS, 2, 4, 150), pierce, rule(KBF_RADIUS, 0, 10, 200)};
    ASSERT_EQ(read_kbf_bytes(file_of({b}), 5), 1);
    EXPECT_EQ(block_feed(), 1000);
    EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 1), 0) << "the rule and every later one are dropped";
    EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 3), 1) << "what came before stays";

    // A GUIDEHOLE_DIA among the block's own fields ends it there too.
    KbfBlock g = block(0, 10, 1000);
    g.own.Set(9, 3);
    g.rules = {rule(KBF_RADIUS, 0, 10, 200)};
    ASSERT_EQ(read_kbf_bytes(file_of({g}), 5), 1);
    EXPECT_EQ(block_feed(), 1000);
    EXPECT_FALSE(kbf_has_rules(KBF_KIND_RADIUS));
    free_kbf_rules();
}

// A material file that does not read whole as its writer lays it out is
// not used at all, and is read in bounded time: every cut of a good file,
// each block's stored offset made to point back, at itself, into its own
// header and past the end, the 16-bit lengths of the header records
// overwritten, doubles poisoned.  Nothing of it is kept (no block, no
// feed, no rule), and the reader says where it fails.
TEST(KbfReaderTest, AFileThatDoesNotReadWholeIsNotUsed) {
    KbfBlock b = block(0, 10, 1000);
    b.sets[0].Set(3, 2);
    b.rules = {rule(KBF_RADIUS, 0, 5, 100), rule(KBF_CIRCUMS, 0, 50, 300)};
    KbfFile f;
    f.text1 = "ACRYL";
    f.text2 = "3MM";
    f.min = 0;
    f.max = 100;
    f.blocks = {block(20, 30), b, block(40, 50)};
    const std::string good = kbf_bytes(f);
    ASSERT_EQ(read_kbf_bytes(good, 5), 1);
    EXPECT_EQ(kbf_damage(), "");
    EXPECT_EQ(block_feed(), 1000);
    auto refused = [&](const std::string& bytes, const std::string& what) {
        EXPECT_EQ(read_kbf_bytes(bytes, 5), 0) << what;
        EXPECT_NE(kbf_damage(), "") << what;
        EXPECT_EQ(block_feed(), -1) << what;
        EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 1), 0) << what;
        EXPECT_TRUE(kbf_feeds().empty()) << what;
    };
    for (size_t n = 0; n < good.size(); ++n) refused(good.substr(0, n), "cut to " + std::to_string(n));
    refused(good + "X", "a byte after the end");

    // Where the records lie: the header records after the magic, then the
    // blocks.
    std::vector<size_t> lengths;  // offsets of the header records' 16-bit lengths
    std::vector<size_t> doubles;  // offsets of doubles: the file's range, the constants
    ByteReader walk(good);
    walk.seek(20);
    for (uint16_t tag = walk.u16(); tag != 0x1300; tag = walk.u16()) {
        lengths.push_back(walk.pos());
        const uint16_t len = walk.u16();
        if (tag == 0x2003 || tag == 0x1001 || tag == 0x1002)
            for (size_t k = 0; k < len; k += 8) doubles.push_back(walk.pos() + k);
        walk.skip(len);
    }
    ASSERT_EQ(lengths.size(), 5u);
    const size_t first = walk.pos() - 2;
    EXPECT_EQ(first, 20 + 4 + 5 + 4 + 3 + 20 + 12 + 12u);
    for (size_t at : lengths)
        for (uint16_t v : {0xFFFF, 0x7FFF, 0x8000}) {
            std::string damaged = good;
            ByteWriter w(damaged.data() + at, 2);
            w.u16(v);
            refused(damaged, "length at " + std::to_string(at) + " = " + std::to_string(v));
        }

    // The stored offset of each block made wrong.
    std::vector<size_t> blocks;
    walk.seek(first);
    for (int k = 0; k < 3; ++k) {
        blocks.push_back(walk.pos());
        walk.u16();
        walk.seek(walk.u32());
    }
    const uint32_t bad[] = {0, 20, static_cast<uint32_t>(first), static_cast<uint32_t>(first + 2),
                            static_cast<uint32_t>(first + 21), static_cast<uint32_t>(good.size() + 1), 0xFFFFFFFFu};
    for (size_t at : blocks)
        for (uint32_t off : bad) {
            std::string damaged = good;
            ByteWriter w(damaged.data() + at + 2, 4);
            w.u32(off);
            refused(damaged, "block at " + std::to_string(at) + " next " + std::to_string(off));
        }

    // Doubles poisoned: the file's range and constants, each block's range,
    // and the chosen block's rules' bounds (a block's header is 22 bytes;
    // its own FEEDRATE record follows, then the approach set's tag, field
    // and end tag, and the first rule's tag and operand).  A poisoned
    // setting is the job's to refuse, by its name (see the job walk).
    for (size_t at : blocks) {
        doubles.push_back(at + 6);
        doubles.push_back(at + 14);
    }
    doubles.push_back(blocks[1] + 50);  // the first rule's low bound
    for (size_t at : doubles)
        for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            std::string damaged = good;
            ByteWriter w(damaged.data() + at, 8);
            w.f64(v);
            refused(damaged, "double at " + std::to_string(at));
        }
    // The rule's low bound poisoned is found where it stands.
    {
        std::string damaged = good;
        ByteWriter w(damaged.data() + blocks[1] + 50, 8);
        w.f64(std::nan(""));
        read_kbf_bytes(damaged, 5);
        EXPECT_EQ(kbf_damage(), "第 " + std::to_string(blocks[1] + 50) + " 位元組: 數值不是有限的數");
    }
    // Cut inside a block's range: said as a cut.
    read_kbf_bytes(good.substr(0, blocks[0] + 10), 5);
    EXPECT_EQ(kbf_damage(), "第 " + std::to_string(blocks[0] + 10) + " 位元組: 檔案在此中斷");
    free_kbf_rules();
}

TEST(KbfReaderTest, AMissingFileIsReportedAndTheJobGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/NONE.kbf";
    EXPECT_EQ(read_kbf_file(path, 5), 0);
    EXPECT_EQ(post_last_message(), utf8_to_big5("找不到材料檔 \"" + path + "\""));
    EXPECT_EQ(kbf_block_condition().mask, 0u);
    const std::string good = dir.path().toStdString() + "/ACRYL.kbf";
    KbfFile f;
    f.blocks = {block(0, 10, 1000)};
    ASSERT_TRUE(write_kbf_file(good, f));
    EXPECT_EQ(read_kbf_file(good, 5), 1);
    EXPECT_EQ(block_feed(), 1000);
    free_kbf_rules();
}

// The material the program ships, found as a job names it ("KBF\\Korvel.kbf"
// under the program folder): the block of each thickness with its feed, its
// plunge feed and the half feed of small full circles.
TEST(KbfReaderTest, TheShippedMaterialGivesItsFeedsByThickness) {
    const std::string path = resolve_path_ci(MV_STAGED_DATA_DIR, "KBF\\Korvel.kbf");
    const struct {
        double thickness;
        double feed, plunge, small_circle;  // -1: no block
    } cases[] = {
        {0.5, 1200, 300, 600}, {2, 1200, 300, 600},  // up to 2 mm
        {2.5, 1000, 250, 500}, {5, 1000, 250, 500},  // the default thickness
        {6, 800, 200, 400},    {10, 800, 200, 400},
        {12, 600, 150, 300},   {20, 600, 150, 300},
        {25, -1, -1, -1},                            // thicker than the material is made
    };
    for (const auto& c : cases) {
        post_message("");
        ASSERT_EQ(read_kbf_file(path, c.thickness), 1) << path;
        EXPECT_EQ(post_last_message(), "") << "the file is found";
        EXPECT_EQ(block_feed(), c.feed) << c.thickness;
        EXPECT_EQ(approach_feed(), c.plunge) << c.thickness;
        if (c.feed < 0) {
            EXPECT_FALSE(kbf_has_rules(KBF_KIND_RADIUS));
        } else {
            ASSERT_TRUE(kbf_has_rules(KBF_KIND_RADIUS)) << c.thickness;
            EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 0.5), 1);
            EXPECT_EQ(rule_feed(), c.small_circle) << c.thickness;
            EXPECT_EQ(find_kbf_rule(KBF_KIND_RADIUS, 1), 0) << "a radius of 1 mm is cut at the full feed";
            EXPECT_FALSE(kbf_has_rules(KBF_KIND_CIRCUMS));
        }
        free_kbf_rules();
    }
}

// Of the four condition sets of a block only the approach set gives the
// plunge feed; a piercing, marking or guide-hole FEEDRATE does not, and a
// block without an approach set leaves the job's plunge feed (none kept).
TEST(KbfReaderTest, TheApproachSetGivesThePlungeFeed) {
    for (int set = 0; set < 4; ++set) {
        SCOPED_TRACE(set);
        KbfBlock b = block(0, 10, 900);
        b.sets[set].Set(7, 120 + set);
        b.sets[set].Set(1, 5);  // POWER beside it changes nothing
        ASSERT_EQ(read_kbf_bytes(file_of({b}), 4), 1);
        EXPECT_EQ(block_feed(), 900);
        EXPECT_EQ(approach_feed(), set == 0 ? 120 : -1);
        free_kbf_rules();
        EXPECT_EQ(approach_feed(), -1) << "forgotten with the file";
    }
}
