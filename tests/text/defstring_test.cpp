// Joining picked characters into one new string in pick order (33006),
// driven through the real event road on the own fonts the build generated.
#include "text/defstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "tests/text/drawn_strings.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

class DefineString : public DrawnStrings {
protected:
    // The codes of the last n characters of the drawing, in list order.
    static std::string tail_text(size_t n) {
        const std::vector<INSERT*> v = inserts_in(&draw_list);
        std::string s;
        for (size_t k = v.size() - std::min(n, v.size()); k < v.size(); ++k) s += static_cast<char>(v[k]->code);
        return s;
    }
    // Every character's string id by entity id.
    static std::map<int, uint32_t> ids() {
        std::map<int, uint32_t> m;
        for (INSERT* i : inserts_in(&draw_list)) m[i->id] = i->group;
        return m;
    }
    static void expect_one_string(const std::vector<INSERT*>& v, uint32_t id) {
        for (INSERT* i : v) EXPECT_EQ(i->group, id) << static_cast<char>(i->code);
    }
};

}  // namespace

// Z, X, Y picked from "XYZ" give the string "ZXY" laid out horizontally
// from Z's base point, under one new id; undo brings back every id and
// position.
TEST_F(DefineString, PickOrderMakesTheNewString) {
    std::vector<INSERT*> s = add_string("XYZ", 0);
    const std::map<int, uint32_t> before = ids();
    const DPT z_at{s[2]->x, s[2]->y}, x_at{s[0]->x, s[0]->y};
    const uint32_t next_id = group_serial;
    d_.start(ID_SHAPE_DEFINE_STRING);
    pick(s[2]);
    pick(s[0]);
    pick(s[1]);
    EXPECT_EQ(s[2]->group >> 20, 1u);
    EXPECT_EQ(s[0]->group >> 20, 2u);
    d_.enter();
    EXPECT_EQ(cur_cmd, ID_SHAPE_DEFINE_STRING);
    ASSERT_EQ(draw_list.no, 3);
    EXPECT_EQ(tail_text(3), "ZXY");
    const std::vector<INSERT*> now = inserts_in(&draw_list);
    expect_one_string(now, next_id);
    EXPECT_EQ(group_serial, next_id + 1);
    // The pen starts at Z's base point (own English glyphs are kerned from
    // there by their profile, within a fraction of their width).
    EXPECT_NEAR(now[0]->x, z_at.x, 0.1 * 40);
    EXPECT_EQ(now[0]->y, z_at.y);
    EXPECT_GT(now[1]->x, now[0]->x);
    EXPECT_GT(now[2]->x, now[1]->x);
    EXPECT_EQ(now[1]->y, z_at.y);
    for (INSERT* i : now) EXPECT_EQ(i->flags & EF_SEL_MASK, 0u);
    d_.esc();

    ASSERT_EQ(undo_last(d_.dc()), 1);
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(tail_text(3), "XYZ");
    EXPECT_EQ(inserts_in(&draw_list)[0]->x, x_at.x);
}

// With Ctrl held a pick brings the rest of its string after it, in its old
// order; a pick taken back (remove mode) leaves the order of the others.
TEST_F(DefineString, CtrlPickAndUnpick) {
    std::vector<INSERT*> s = add_string("ABC", 0);
    std::vector<INSERT*> t = add_string("DE", 0, -100);
    d_.start(ID_SHAPE_DEFINE_STRING);
    pick(t[1]);  // E
    set_ctrl_state_fn(+[] { return 1; });
    pick(s[1]);  // B, then A and C
    set_ctrl_state_fn(+[] { return 0; });
    pick(t[0]);  // D
    pick_add = 0;
    pick(s[0]);  // A taken back
    pick_add = 1;
    EXPECT_EQ(s[0]->group >> 20, 0u);
    d_.enter();
    EXPECT_EQ(tail_text(4), "EBCD");
    EXPECT_EQ(s[0]->flags & EF_SEL_MASK, 0u);
    d_.esc();
}

// Picks only from vertical or one-character strings make a column; one pick
// from a horizontal string makes the result a line.
TEST_F(DefineString, VerticalOnlyFromVerticalPicks) {
    const struct {
        const char* name;
        bool with_horizontal;
        bool only_singles;
    } cases[] = {{"vertical", false, false}, {"singles", false, true}, {"with a line", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        std::vector<INSERT*> v1 = add_string(c.only_singles ? "甲" : "甲乙", 0, 0, true);
        std::vector<INSERT*> v2 = add_string(c.only_singles ? "丙" : "丙丁", -150, 0, true);
        std::vector<INSERT*> h = add_string("AB", -150, -150);
        d_.start(ID_SHAPE_DEFINE_STRING);
        pick(v1[0]);
        pick(v2[0]);
        if (c.with_horizontal) pick(h[1]);
        d_.enter();
        const std::vector<INSERT*> all = inserts_in(&draw_list);
        const size_t n = c.with_horizontal ? 3 : 2;
        const std::vector<INSERT*> made(all.end() - static_cast<long>(n), all.end());
        const int dir = point_direction(DPT{made[0]->x, made[0]->y}, DPT{made[1]->x, made[1]->y});
        EXPECT_EQ(dir, c.with_horizontal ? TEXT_DIR_H : TEXT_DIR_V);
        d_.esc();
    }
}

// ESC takes the pick order off every character; with group_serial used up
// the command refuses to start (message 3006).
TEST_F(DefineString, EscapeRestoresIdsAndFullSerialRefuses) {
    add_string("XYZ", 0);
    std::vector<INSERT*> t = add_string("UV", 0, -100);
    const std::map<int, uint32_t> before = ids();
    d_.start(ID_SHAPE_DEFINE_STRING);
    set_ctrl_state_fn(+[] { return 1; });
    pick(t[0]);
    set_ctrl_state_fn(+[] { return 0; });
    pick(inserts_in(&draw_list)[1]);
    EXPECT_NE(ids(), before);
    d_.esc();
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(cur_cmd, 0);

    const uint32_t saved = group_serial;
    group_serial = 0x100000;
    const size_t b = boxes();
    d_.start(ID_SHAPE_DEFINE_STRING);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(boxes(), b + 1);
    EXPECT_EQ(big5_to_utf8(CmdDriver::messages().boxes.back().text), "無法重新定義字串");
    group_serial = saved;
}

// Three thousand picks, last character first, keep their order: the keys
// compare unsigned past the 2047th pick.
TEST_F(DefineString, ThreeThousandPicksKeepTheirOrder) {
    constexpr int kCount = 3000;
    std::vector<uint16_t> codes(kCount);
    for (int k = 0; k < kCount; ++k) codes[static_cast<size_t>(k)] = static_cast<uint16_t>('A' + k % 26);
    std::vector<INSERT*> s = add_codes(codes, 0, 0, false, 2);
    ASSERT_EQ(s.size(), static_cast<size_t>(kCount));
    d_.start(ID_SHAPE_DEFINE_STRING);
    for (int k = kCount - 1; k >= 0; --k) {
        s[static_cast<size_t>(k)]->flags |= EF_PICK;
        ASSERT_EQ(pick_chars_ordered(&draw_list, nullptr), 1) << k;
    }
    d_.enter();
    const std::vector<INSERT*> made = inserts_in(&draw_list);
    ASSERT_EQ(made.size(), static_cast<size_t>(kCount));
    for (int k = 0; k < kCount; ++k) ASSERT_EQ(made[static_cast<size_t>(k)], s[static_cast<size_t>(kCount - 1 - k)]) << k;
    d_.esc();
}

// The order keys run out after the 4095th pick: a further pick beeps and
// is not taken.
TEST_F(DefineString, PicksPastTheLastKeyAreRefused) {
    std::vector<INSERT*> s = add_string("AB", 0);
    d_.start(ID_SHAPE_DEFINE_STRING);
    define_pick_counter = PICK_ORDER_LAST;
    pick(s[0]);
    EXPECT_EQ(s[0]->group >> 20, 0xFFFu);
    const size_t b = beeps();
    pick(s[1]);
    EXPECT_EQ(beeps(), b + 1);
    EXPECT_EQ(s[1]->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(s[1]->group >> 20, 0u);
    d_.esc();
    EXPECT_EQ(s[0]->group >> 20, 0u);
}
