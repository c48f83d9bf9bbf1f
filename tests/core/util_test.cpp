// Allocation and number utilities, transforms and singly linked lists.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "core/entity.h"
#include "platform/msgbox.h"

namespace {

// Trailing zeros are dropped, but one decimal stays: 2.5 with n = 4 comes out as "2.5" rather than
// "2.5000", and 3 with n = 3 as "3.0". With n = 0 there is no point at all.
TEST(Util, FormatReal) {
    struct Case {
        double x;
        int n;
        const char* want;
    };
    const Case cases[] = {
        {2.5, 4, "2.5"},     {3, 3, "3.0"},   {2, 1, "2.0"},  // one decimal: nothing stripped
        {2.25, 2, "2.25"},   {10, 2, "10.0"}, {-1.5, 3, "-1.5"},
        {7.0, 0, "7"},       {100, 5, "100.0"}, {0.125, 40, "0.125"},  // capped at 20 decimals
        {1.23456, 3, "1.235"}, {3, 6, "3.0"},     {0.125, 6, "0.125"},
    };
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_STREQ(format_real(buf, sizeof buf, c.n, c.x), c.want) << c.x << " " << c.n;
    }
}

// A value that does not fit its buffer is written in exponent form (the same
// number, fewer digits) or not at all, and nothing is written past the buffer.
TEST(Util, FormatRealKeepsToItsBuffer) {
    // Seventy nines parse to the double nearest 1e70. Written out in full it takes 70 characters
    // or more, over the 64 offered, so the exponent form is expected.
    const std::string seventy(70, '9');
    struct Case {
        double x;
        int n;
        size_t size;
        const char* want;
    };
    // The size includes the terminator. 1234567.5 needs 9 characters and the end, so size 8 leaves
    // room for seven digits, "1234568", and size 6 for "1e+06". 1e300 needs 7 bytes with its end,
    // so size 5 gives an empty string.
    const Case cases[] = {
        {1e300, 3, 64, "1e+300"},
        {-1e300, 20, 64, "-1e+300"},
        {std::stod(seventy), 3, 64, "1e+70"},
        {1.0 / 3 * 1e70, 3, 64, "3.33333333333333e+69"},
        {123456.5, 3, 9, "123456.5"},          // fits exactly with its end
        {1234567.5, 3, 8, "1234568"},          // %g form of the same value
        {1234567.5, 3, 6, "1e+06"},
        {1e300, 3, 5, ""},                     // no room even for "1e+300"
        {2.5, 4, 4, "2.5"},
        {2.5, 4, 3, "2"},
        {std::numeric_limits<double>::infinity(), 3, 64, "inf"},
    };
    for (const Case& c : cases) {
        char buf[80];
        // The buffer is larger than the largest size in the table, so a write past c.size lands on
        // a marker byte and shows up in the loop below.
        std::memset(buf, '#', sizeof buf);
        EXPECT_STREQ(format_real(buf, c.size, c.n, c.x), c.want) << c.x << " in " << c.size;
        for (size_t i = c.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "written past the buffer: " << c.x;
    }
    // One byte holds only the terminator. With size 0 not even that may be stored, so only the
    // returned pointer is checked.
    char one[1] = {'#'};
    EXPECT_STREQ(format_real(one, 1, 2, 7.5), "");
    EXPECT_EQ(format_real(one, 0, 2, 7.5), one);
}

TEST(Util, RoundHalfAway) {
    struct Case {
        double x;
        long want;
    };
    const Case cases[] = {{-2.5, -3}, {2.5, 3}, {-2.4, -2}, {2.49, 2}, {0.5, 1}, {-0.5, -1}, {0, 0}, {7, 7}};
    for (const Case& c : cases) EXPECT_EQ(round_half_away(c.x), c.want) << c.x;
    // Converting a double outside the range of long is undefined in C++, so the ends of the range
    // are expected instead, and 0 for NaN.
    EXPECT_EQ(round_half_away(1e300), LONG_MAX);
    EXPECT_EQ(round_half_away(-1e300), LONG_MIN);
    EXPECT_EQ(round_half_away(std::nan("")), 0);
}

TEST(Util, PeekUpperOrderPairAndSwap) {
    EXPECT_EQ(peek_upper(" \t y"), 'Y');
    EXPECT_EQ(peek_upper("N"), 'N');
    EXPECT_EQ(peek_upper("  1"), '1');
    EXPECT_EQ(peek_upper(""), 0);
    EXPECT_EQ(peek_upper(nullptr), 0);
    // Where char is signed this byte is -92; the result has to go through unsigned char to come
    // back as 164.
    EXPECT_EQ(peek_upper("\xA4\xA4"), 0xA4);  // a Big5 lead byte is kept as it is

    double lo, hi;
    // Both argument orders are tried: a plain copy would fail the first call, an unconditional
    // swap the second.
    order_pair(5, -1, &lo, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 5);
    order_pair(-1, 5, &lo, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 5);

    // More than the 80-byte buffer, and not a multiple of it.
    unsigned char a[203], b[203];
    // i and 255 - i are never equal for a whole i, so the two arrays differ at every index and a
    // byte left unswapped cannot pass.
    for (int i = 0; i < 203; ++i) {
        a[i] = static_cast<unsigned char>(i);
        b[i] = static_cast<unsigned char>(255 - i);
    }
    // 203 is two full blocks of 80 and a remainder of 43, so the last, partial block is exercised
    // too.
    mem_swap(a, b, 203);
    for (int i = 0; i < 203; ++i) {
        ASSERT_EQ(a[i], 255 - i);
        ASSERT_EQ(b[i], i);
    }
}

TEST(Util, Zalloc) {
    EXPECT_EQ(zalloc(0), nullptr);
    EXPECT_EQ(zalloc(-1), nullptr);
    auto* p = static_cast<unsigned char*>(zalloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    zfree(p);
    zfree(nullptr);
    // The null results for sizes 0 and -1 are not allocation failures, so no message box may have
    // been recorded.
    EXPECT_TRUE(msg_capture().boxes.empty());
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro, while Clang answers through __has_feature. That query sits in its own
// nested #if because a preprocessor without it could not parse the condition.
#define MV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_ASAN 1
#endif
#endif

TEST(Util, ZallocExhaustionShowsTheBoxOnce) {
#ifdef MV_ASAN
    GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#else
    EXPECT_EQ(zalloc(LONG_MAX), nullptr);
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
#endif
}

// ---------------------------------------------------------------------------
// Transforms, checked by mapping points.

::testing::AssertionResult Maps(const XFORM& m, DPT from, DPT to) {
    DPT out;
    xform_apply_pt(from, &m, &out);
    // The tolerance absorbs rounding: the cosine of the double nearest pi/2 is about 6e-17, not
    // zero.
    if (std::fabs(out.x - to.x) < 1e-9 && std::fabs(out.y - to.y) < 1e-9) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << from.x << "," << from.y << ") -> (" << out.x << "," << out.y
                                         << "), expected (" << to.x << "," << to.y << ")";
}

TEST(Xform, MirrorLine) {
    struct Case {
        double a, b, c;
        DPT from, to;
    };
    // The line is ax + by + c = 0 and need not be normalised. For {2, 0, -6} the point (1, 9)
    // gives -4; divided by a² + b² = 4 that is -1, and x becomes 1 - 2 * 2 * (-1) = 5.
    const Case cases[] = {
        {1, -1, 0, {3, 1}, {1, 3}},    // y = x
        {0, 1, -2, {5, 7}, {5, -3}},   // y = 2
        {1, 0, -3, {1, 9}, {5, 9}},    // x = 3
        {2, 0, -6, {1, 9}, {5, 9}},    // x = 3, scaled equation
        {1, 1, -2, {0, 0}, {2, 2}},    // x + y = 2
        {1, 1, -2, {1, 1}, {1, 1}},    // a point of the line stays
        {1, -3, 1, {2, 1}, {2, 1}},    // x - 3y + 1 = 0 passes (2, 1)
    };
    for (const Case& c : cases) {
        XFORM m;
        xform_identity(&m);
        xform_mirror_line(c.a, c.b, c.c, &m);
        EXPECT_TRUE(Maps(m, c.from, c.to)) << c.a << " " << c.b << " " << c.c;
    }
    // A reflection applied twice gives the identity.
    XFORM m;
    xform_identity(&m);
    xform_mirror_line(1, -3, 1, &m);
    xform_mirror_line(1, -3, 1, &m);
    EXPECT_TRUE(Maps(m, {4, -7}, {4, -7}));
    // No line: nothing is appended.
    xform_identity(&m);
    xform_translate(1, 2, &m);
    XFORM before = m;
    xform_mirror_line(1e-11, 1e-11, 5, &m);
    // Compared byte by byte, since a degenerate line must leave the matrix untouched, not merely
    // close.
    EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0);
}

TEST(Xform, RotateAboutAndAppendOrder) {
    const double half_pi = std::numbers::pi / 2;
    XFORM m;
    xform_identity(&m);
    // Relative to the centre, (2, 1) is (1, 0); a quarter turn makes it (0, 1), hence (1, 2). The
    // centre itself stays put.
    xform_rotate_about(1, 1, half_pi, &m);
    EXPECT_TRUE(Maps(m, {2, 1}, {1, 2}));
    EXPECT_TRUE(Maps(m, {1, 1}, {1, 1}));

    // Appended operations act after the existing ones.
    xform_identity(&m);
    xform_translate(1, 0, &m);
    xform_rotate(half_pi, &m);
    // (1, 0) shifts to (2, 0) and turns to (0, 2). Turning first would give (1, 1).
    EXPECT_TRUE(Maps(m, {1, 0}, {0, 2}));
    xform_scale(3, &m);
    EXPECT_TRUE(Maps(m, {1, 0}, {0, 6}));
    xform_mirror_x(&m);
    EXPECT_TRUE(Maps(m, {1, 0}, {0, -6}));
    xform_mirror_y(&m);
    EXPECT_TRUE(Maps(m, {0, 0}, {0, -3}));
}

TEST(Xform, ConcatIsFirstThenSecond) {
    const double half_pi = std::numbers::pi / 2;
    XFORM shift, turn;
    xform_identity(&shift);
    xform_translate(1, 0, &shift);
    xform_identity(&turn);
    xform_rotate(half_pi, &turn);
    xform_translate(0, 5, &turn);

    XFORM m;
    xform_copy(&m, &shift);
    xform_concat(&m, &turn);  // shift, then turn
    // (1, 0) shifts to (2, 0), turns to (0, 2) and rises by 5 to (0, 7). In the reverse order
    // below it turns to (0, 1), rises to (0, 6) and shifts to (1, 6).
    EXPECT_TRUE(Maps(m, {1, 0}, {0, 7}));
    EXPECT_TRUE(Maps(m, {0, 1}, {-1, 6}));

    xform_copy(&m, &turn);
    xform_concat(&m, &shift);  // turn, then shift
    EXPECT_TRUE(Maps(m, {1, 0}, {1, 6}));

    DPT out;
    xform_apply(2, 3, &shift, &out);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 3);
}

// ---------------------------------------------------------------------------
// Singly linked lists.

struct Item {
    // Must stay the first member: values() casts a node pointer straight back to its Item.
    SLNODE link;
    int value;
};

Item* item(int v) {
    Item* i = zalloc_rec<Item>();
    i->value = v;
    return i;
}

std::vector<int> values(const SLIST& l) {
    std::vector<int> out;
    SLNODE* n = l.head;
    // Bounded by count as well as by null, so a wrong next pointer cannot keep the walk going.
    for (int i = 0; n && i < l.count; ++i, n = n->next) out.push_back(reinterpret_cast<Item*>(n)->value);
    return out;
}

TEST(Slist, AppendFindRemove) {
    SLIST l;
    slist_init(&l);
    Item* it[4];
    for (int i = 0; i < 4; ++i) {
        it[i] = item(i);
        EXPECT_EQ(slist_append(&l, &it[i]->link), 1);
    }
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(l.tail, &it[3]->link);
    EXPECT_EQ(slist_find_prev(&l, &it[2]->link), &it[1]->link);
    // Null is the answer both for the head and for a node not in the list, so it does not prove
    // membership.
    EXPECT_EQ(slist_find_prev(&l, &it[0]->link), nullptr);
    Item* stranger = item(9);
    EXPECT_EQ(slist_find_prev(&l, &stranger->link), nullptr);
    EXPECT_EQ(slist_remove(&l, &stranger->link), -1);
    EXPECT_EQ(l.count, 4);

    // Removing only unlinks: the item still belongs to the test, and its next pointer is cleared.
    EXPECT_EQ(slist_remove(&l, &it[3]->link), 0);  // tail
    EXPECT_EQ(it[3]->link.next, nullptr);
    EXPECT_EQ(l.tail, &it[2]->link);
    EXPECT_EQ(slist_remove(&l, &it[0]->link), 0);  // head
    EXPECT_EQ(slist_delete(&l, &it[1]->link), 0);  // middle, freed
    EXPECT_EQ(values(l), (std::vector<int>{2}));
    // Taking out the last node has to reset head and tail together, or one would point at a node
    // no longer listed.
    EXPECT_EQ(slist_remove(&l, &it[2]->link), 0);  // the only one
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);

    EXPECT_EQ(slist_append(nullptr, &it[0]->link), -1);
    EXPECT_EQ(slist_append(&l, nullptr), -1);
    EXPECT_EQ(slist_remove(nullptr, &it[0]->link), -1);
    EXPECT_EQ(slist_free(nullptr), -1);
    // it[1] is left out because slist_delete already freed it; the stranger was never linked, so
    // it is freed here.
    for (Item* i : {it[0], it[2], it[3], stranger}) zfree(i);
}

TEST(Slist, FreeWalksByCount) {
    SLIST l;
    slist_init(&l);
    Item* a = item(1);
    Item* b = item(2);
    b->link.next = reinterpret_cast<SLNODE*>(0x10);  // stale: never followed
    slist_append(&l, &a->link);
    slist_append(&l, &b->link);
    // The count of 2 ends the walk at b. Both items are freed here, so the test must not free them
    // again.
    EXPECT_EQ(slist_free(&l), 1);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.head, nullptr);
}

}  // namespace
