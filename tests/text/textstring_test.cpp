// Strings, lines and directions of text in the drawing, and the pick
// handlers of the text-editing commands, on strings built by hand.
#include "text/textstring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/selection.h"

namespace {

constexpr uint16_t ZH = 0xA4A4;  // a Chinese code
constexpr uint16_t EN = 'A';

struct Ch {
    uint16_t code;
    double x, y;
    uint32_t group;
};

// Two lines of one Chinese string: characters 0-2 on y = 0, 3-5 on y = -60.
const std::vector<Ch> kTwoLines = {{ZH, 0, 0, 7},  {ZH, 40, 0, 7},  {ZH, 80, 0, 7},
                                   {ZH, 0, -60, 7}, {ZH, 40, -60, 7}, {ZH, 80, -60, 7}};
// Chinese on y = 0 with English on a lower base line between.
const std::vector<Ch> kMixed = {{ZH, 0, 0, 8}, {EN, 40, -6, 8}, {'b', 62, -6, 8}, {ZH, 84, 0, 8}};
const std::vector<Ch> kSingle = {{ZH, 0, 0, 9}};
// A horizontal string (0-2) and a vertical one (3-5).
const std::vector<Ch> kHorzVert = {{ZH, 0, 0, 10},   {ZH, 40, 0, 10},   {ZH, 80, 0, 10},
                                   {ZH, 200, 0, 11}, {ZH, 200, -40, 11}, {ZH, 200, -80, 11}};
// Five English characters whose id has the high bits set.
const std::vector<Ch> kFive = {{'A', 0, 0, 0xFFF00005u},
                               {'B', 20, 0, 0xFFF00005u},
                               {'C', 40, 0, 0xFFF00005u},
                               {'D', 60, 0, 0xFFF00005u},
                               {'E', 80, 0, 0xFFF00005u}};

class TextStrings : public ::testing::Test {
protected:
    void SetUp() override { ehead_init(&list_); }
    void TearDown() override {
        ehead_free(&list_);
        pick_add = 1;
        set_ctrl_state_fn(nullptr);
    }
    void build(const std::vector<Ch>& chars) {
        ehead_free(&list_);
        ehead_init(&list_);
        nodes_.clear();
        for (const Ch& c : chars) {
            INSERT* i = new_insert(&list_, c.x, c.y, 20, 20, 0, 0);
            i->code = c.code;
            i->group = c.group;
            nodes_.push_back(i);
        }
    }
    std::set<int> selected() const {
        std::set<int> s;
        for (size_t k = 0; k < nodes_.size(); ++k)
            if ((nodes_[k]->flags & EF_SEL_MASK) == 1) s.insert(static_cast<int>(k));
        return s;
    }
    void select(const std::set<int>& which) {
        for (int k : which) nodes_[size_t(k)]->flags |= EF_SELECTED;
    }
    void mark(int k) { nodes_[size_t(k)]->flags |= EF_PICK; }
    bool no_marks() const {
        for (const INSERT* i : nodes_)
            if (i->flags & (EF_PICK | EF_PICK2)) return false;
        return true;
    }

    EHEAD list_;
    std::vector<INSERT*> nodes_;
};

}  // namespace

TEST(TextDirections, PointDirectionAndCharClass) {
    EXPECT_EQ(point_direction({0, 0}, {5, 0}), TEXT_DIR_H);
    EXPECT_EQ(point_direction({0, 0}, {0, -5}), TEXT_DIR_V);
    EXPECT_EQ(point_direction({0, 0}, {5, 5}), TEXT_DIR_NONE);
    EXPECT_EQ(point_direction({1, 1}, {1, 1 + 1e-7}), TEXT_DIR_NONE);
    EXPECT_EQ(char_class(31), -1);
    EXPECT_EQ(char_class(32), 1);
    EXPECT_EQ(char_class(255), 1);
    EXPECT_EQ(char_class(256), -1);
    EXPECT_EQ(char_class(0xA13F), -1);
    EXPECT_EQ(char_class(0xA140), 0);
}

// The direction of a string, and at one of its characters.
TEST_F(TextStrings, DirectionsOfStrings) {
    const struct {
        const char* name;
        const std::vector<Ch>* chars;
        int at;
        int string_dir;
        int dir_at;
    } cases[] = {
        {"two lines: mixed, the neighbour decides", &kTwoLines, 4, TEXT_DIR_NONE, TEXT_DIR_H},
        {"two lines: the last of a line looks back", &kTwoLines, 5, TEXT_DIR_NONE, TEXT_DIR_H},
        {"lower English base line", &kMixed, 1, TEXT_DIR_H, TEXT_DIR_H},
        {"one character", &kSingle, 0, TEXT_DIR_NONE, TEXT_DIR_NONE},
        {"vertical", &kHorzVert, 4, TEXT_DIR_V, TEXT_DIR_V},
        {"high id bits", &kFive, 2, TEXT_DIR_H, TEXT_DIR_H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(*c.chars);
        INSERT* ch = nodes_[size_t(c.at)];
        EXPECT_EQ(string_direction(&list_, ch), c.string_dir);
        EXPECT_EQ(direction_at(&list_, ch), c.dir_at);
    }
}

// Ids are whole 32-bit values: characters whose ids differ only above the
// low 20 bits are two strings, except for the masked tests.
TEST_F(TextStrings, MaskedTestsJoinIdsThatDifferAboveTheLowBits) {
    build({{ZH, 0, 0, 0x00000003u}, {ZH, 40, 0, 0x80000003u}, {ZH, 80, 0, 0x80000003u}});
    EXPECT_EQ(prev_string_char(&list_, nodes_[1]), nullptr);
    EXPECT_EQ(string_direction(&list_, nodes_[0]), TEXT_DIR_NONE);
    EXPECT_EQ(string_direction_masked(&list_, nodes_[0]), TEXT_DIR_H);
    EXPECT_EQ(direction_at_masked(&list_, nodes_[0]), TEXT_DIR_H);
    nodes_[2]->y = 30;  // the masked string now runs in two directions
    EXPECT_EQ(string_direction_masked(&list_, nodes_[0]), TEXT_DIR_NONE);
    EXPECT_EQ(direction_at(&list_, nodes_[1]), TEXT_DIR_NONE);  // 40,0 -> 80,30
    EXPECT_EQ(select_whole_string(&list_, nodes_[1], nullptr), 2);
    EXPECT_EQ(selected(), (std::set<int>{1, 2}));
}

// One pick, as each handler answers it: what ends up selected, how many
// characters were touched and the direction of the selection.
TEST_F(TextStrings, PickHandlersTable) {
    enum Handler { LINES, WHOLE, TAILS, LINES_OR_ENTITIES };
    const struct {
        const char* name;
        const std::vector<Ch>* chars;
        std::set<int> before;
        int dir_before;
        Handler handler;
        int picked;
        std::set<int> after;
        int touched;
        int dir_after;
    } cases[] = {
        {"a pick in line 2 selects line 2", &kTwoLines, {}, 0, LINES, 4, {3, 4, 5}, 3, TEXT_DIR_H},
        {"line 2 picked at its start", &kTwoLines, {}, 0, LINES, 3, {3, 4, 5}, 3, TEXT_DIR_H},
        {"English below Chinese is one line", &kMixed, {}, 0, LINES, 1, {0, 1, 2, 3}, 4, TEXT_DIR_H},
        {"one character: alone, direction open", &kSingle, {}, 0, LINES, 0, {0}, 1, TEXT_DIR_NONE},
        {"vertical pick beside horizontal lines", &kHorzVert, {0, 1, 2}, TEXT_DIR_H, LINES, 4, {0, 1, 2}, 0,
         TEXT_DIR_H},
        {"vertical pick fixes the direction", &kHorzVert, {}, 0, LINES, 4, {3, 4, 5}, 3, TEXT_DIR_V},
        {"whole string", &kTwoLines, {}, 0, WHOLE, 4, {0, 1, 2, 3, 4, 5}, 6, 0},
        {"tail from the 3rd of 5", &kFive, {}, 0, TAILS, 2, {2, 3, 4}, 3, 0},
        {"tail stops before the selected 4th", &kFive, {3}, 0, TAILS, 2, {2, 3}, 1, 0},
        {"line of a character with a direction", &kTwoLines, {}, 0, LINES_OR_ENTITIES, 1, {0, 1, 2}, 3, 0},
        {"character without a direction", &kSingle, {}, 0, LINES_OR_ENTITIES, 0, {0}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(*c.chars);
        select(c.before);
        mark(c.picked);
        pick_add = 1;
        int dir = c.dir_before;
        int touched = 0;
        switch (c.handler) {
        case LINES: touched = pick_string_lines(&list_, &dir, nullptr); break;
        case WHOLE: touched = pick_whole_strings(&list_, nullptr); break;
        case TAILS: touched = pick_string_tails(&list_, nullptr); break;
        case LINES_OR_ENTITIES: touched = pick_lines_or_entities(&list_, nullptr); break;
        }
        EXPECT_EQ(selected(), c.after);
        EXPECT_EQ(touched, c.touched);
        EXPECT_TRUE(no_marks());
        if (c.handler == LINES) {
            EXPECT_EQ(dir, c.dir_after);
        }
    }
}

// Removing: a pick unselects its whole string; once nothing is selected the
// next line picked may run the other way.
TEST_F(TextStrings, RemovingTheLastLineFreesTheDirection) {
    build(kHorzVert);
    int dir = 0;
    mark(1);
    pick_string_lines(&list_, &dir, nullptr);
    ASSERT_EQ(dir, TEXT_DIR_H);
    pick_add = 0;
    mark(2);
    EXPECT_EQ(pick_string_lines(&list_, &dir, nullptr), 3);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(dir, TEXT_DIR_NONE);
    pick_add = 1;
    mark(5);
    pick_string_lines(&list_, &dir, nullptr);
    EXPECT_EQ(selected(), (std::set<int>{3, 4, 5}));
    EXPECT_EQ(dir, TEXT_DIR_V);
}

// A window over a whole string marks every character: the first widens to
// the string, the others find themselves selected already.
TEST_F(TextStrings, WindowOverAStringSelectsItOnce) {
    build(kTwoLines);
    for (int k = 0; k < 6; ++k) mark(k);
    EXPECT_EQ(pick_whole_strings(&list_, nullptr), 6);
    EXPECT_EQ(selected().size(), 6u);
    EXPECT_TRUE(no_marks());
}

// The character picks of the font command: one character, or with Ctrl the
// whole string; instances of code 0 are no characters.
TEST_F(TextStrings, CharacterPicksWithAndWithoutCtrl) {
    std::vector<Ch> chars = kFive;
    chars.push_back({0, 100, 0, 0});  // a group instance
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl" : "no Ctrl");
        build(chars);
        set_ctrl_state_fn(ctrl ? +[] { return 1; } : +[] { return 0; });
        mark(1);
        mark(5);
        pick_chars_font(&list_, nullptr);
        EXPECT_EQ(selected(), ctrl ? (std::set<int>{0, 1, 2, 3, 4}) : (std::set<int>{1}));
        pick_add = 0;
        mark(3);
        pick_chars_font(&list_, nullptr);
        EXPECT_EQ(selected(), ctrl ? std::set<int>{} : (std::set<int>{1}));
        pick_add = 1;
        int none = 0;
        mark(5);
        mark(4);
        EXPECT_EQ(first_picked_char(&list_, &none), nodes_[4]);
        EXPECT_EQ(none, 0);
        EXPECT_TRUE(no_marks());
        EXPECT_EQ(first_picked_char(&list_, &none), nullptr);
        EXPECT_EQ(none, 1);
    }
}

TEST_F(TextStrings, FirstSelectedCharSkipsOtherEntities) {
    build({{0, 0, 0, 0}, {ZH, 40, 0, 3}, {ZH, 80, 0, 3}});
    EXPECT_EQ(first_selected_char(&list_), nullptr);
    select({0, 2});
    EXPECT_EQ(first_selected_char(&list_), nodes_[2]);
}
