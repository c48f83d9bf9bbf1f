// The G-code post's reader of material cutting data: the thickness block
// it keeps, the rules it finds, and damaged files read in bounded time.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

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

TEST(KbfReaderTest, DamagedFilesReadInBoundedTime) {
    KbfBlock b = block(0, 10, 1000);
    b.sets[0].Set(3, 2);
    b.rules = {rule(KBF_RADIUS, 0, 5, 100), rule(KBF_CIRCUMS, 0, 50, 300)};
    const std::string good = file_of({block(20, 30), b, block(40, 50)});
    // Every cut of a valid file.
    for (size_t n = 0; n < good.size(); ++n) {
        read_kbf_bytes(good.substr(0, n), 5);
        find_kbf_rule(KBF_KIND_RADIUS, 1);
        rule_feed();
    }
    // The stored offset of each block made to point back, at itself, into
    // its own header, and past the end.
    const size_t first = 64;
    const uint32_t bad[] = {0, 20, first, first + 2, first + 21, static_cast<uint32_t>(good.size() + 1), 0xFFFFFFFFu};
    for (size_t which = 0; which < 3; ++which) {
        ByteReader walk(good);
        walk.seek(first);
        for (size_t k = 0; k < which; ++k) {
            walk.u16();
            walk.seek(walk.u32());
        }
        const size_t at = walk.pos();
        for (uint32_t off : bad) {
            std::string damaged = good;
            ByteWriter w(damaged.data() + at + 2, 4);
            w.u32(off);
            EXPECT_EQ(read_kbf_bytes(damaged, 5), 1) << which << " " << off;
            // The blocks before the damaged one are still found.
            if (which == 2) {
                EXPECT_EQ(block_feed(), 1000);
            }
        }
    }
    // Header records whose lengths run past the end.
    std::string header = good.substr(0, 20) + std::string("\x01\x20\xff\xff", 4);
    EXPECT_EQ(read_kbf_bytes(header, 5), 1);
    EXPECT_EQ(read_kbf_bytes(good.substr(0, 21), 5), 0) << "no first tag";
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
