/*
 * Runs typed numbers and points through the parser and compares both the returned status and the
 * value written. Expected results sit in tables, one row per input, with the text itself as the
 * failure message. The remaining tests cover division by zero and the depth of the operator stack.
 * Points depend on the shared base_pt, which has to be set before any text beginning with @ is
 * parsed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "view/pointinput.h"
#include "view/typed.h"

namespace {

// Matches no coordinate in the point table, so an output still holding it was not written.
constexpr double kNoValue = 12345.0;

// Joins n numbers 1..n with "+".
std::string chain(int n) {
    // n numbers give n - 1 plus signs, so the text has 2n - 1 entries and the sum is n(n + 1) / 2.
    std::string s = "1";
    for (int i = 2; i <= n; ++i) s += "+" + std::to_string(i);
    return s;
}

// Status 1 is a parsed value, 2 is empty text (read as 0) and -1 is a rejected expression.
struct NumberCase {
    std::string text;
    int status;
    double value;  // checked for status 1 and 2
};

TEST(TypedNumber, ExpressionTable) {
    const std::vector<NumberCase> cases = {
        {"1-2*3+4", 1, -1.0},
        {"8-2-1", 1, 5.0},
        {"2^3^2", 1, 64.0},  // left-associative
        {"2+3*4^2", 1, 50.0},
        {"-2^2", 1, -4.0},
        {"(-2)^2", 1, 4.0},
        {"-(2+3)", 1, -5.0},
        {"+3", 1, 3.0},
        {"2(3)", 1, 3.0},  // no implied multiplication
        {"()", 1, 0.0},
        {".5", 1, 0.5},
        {"3.", 1, 3.0},
        {".", 1, 0.0},
        {"12.25/0.5", 1, 24.5},
        {"", 2, 0.0},
        {"3*-2", -1, 0},
        {"2*(-3)", -1, 0},
        {"1..2", -1, 0},
        {"1 + 2", -1, 0},
        {"1e3", -1, 0},
        {"(1", -1, 0},
        {")", -1, 0},
        {"1)", -1, 0},
        {"2+", -1, 0},
        {chain(10), 1, 55.0},  // 19 queue entries
        {chain(11), -1, 0},    // 21 queue entries
        {std::string(79, '1').substr(0, 1) + std::string(78, '0'), 1, 1e78},
        {std::string(80, '1'), -1, 0},  // a number longer than its token buffer
    };
    for (const NumberCase& c : cases) {
        double v = kNoValue;
        EXPECT_EQ(parse_number(c.text.c_str(), &v), c.status) << c.text;
        // The tolerance is relative, so 1e78 may be off by 1e66, while an expected 0 has to be
        // matched exactly.
        if (c.status != -1) { EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-12) << c.text; }
    }
}

TEST(TypedNumber, DivisionByZeroIsAcceptedAsInfinite) {
    double v = 0.0;
    ASSERT_EQ(parse_number("5/0", &v), 1);
    EXPECT_TRUE(std::isinf(v));
    // Only 1 and 0 are expected here: empty text counts as success with value 0, where
    // parse_number reports 2.
    EXPECT_EQ(calc_expression("", &v), 1);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(calc_expression("1..2", &v), 0);
}

TEST(TypedNumber, OperatorStackAndNestingLimits) {
    // 20 open parentheses fit the operator stack, 21 do not.
    double v = 0.0;
    EXPECT_EQ(parse_number((std::string(20, '(') + "7" + std::string(20, ')')).c_str(), &v), 1);
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(parse_number((std::string(21, '(') + "7" + std::string(21, ')')).c_str(), &v), -1);
}

struct PointCase {
    std::string text;
    int status;
    double x, y;
};

TEST(TypedPoint, FormsFromBasePoint) {
    // Forms with @ are offsets from this point: @0,-5 gives (100, 45) and @10<180 gives (90, 50).
    // Without @ the coordinates are absolute.
    base_pt = {100.0, 50.0};
    const double c90 = 100.0 + 10.0 * std::cos(90.0 * 0.017453292519943295);
    const std::vector<PointCase> cases = {
        {"3,4", 1, 3.0, 4.0},
        {"1+1,2*3", 1, 2.0, 6.0},
        {"5,", 1, 5.0, 0.0},
        {",5", 1, 0.0, 5.0},
        {"@5", 1, 105.0, 50.0},
        {"@0,-5", 1, 100.0, 45.0},
        {"@", 1, 100.0, 50.0},
        {"@10<90", 1, c90, 60.0},
        {"@10<360", 1, 110.0, 50.0},
        {"@10<-360", 1, 110.0, 50.0},
        {"@10<180", 1, 90.0, 50.0},
        {"@10<361", -1, 0, 0},
        {"@10<-361", -1, 0, 0},
        {"10<45", -1, 0, 0},
        {"12", -1, 0, 0},
        {"1,2,3", -1, 0, 0},
        {"@1,2<3", -1, 0, 0},
        {"@5<1<2", -1, 0, 0},
        {"1,(2", -1, 0, 0},
        {"5/0,1", -1, 0, 0},  // no infinite point reaches the drawing
    };
    for (const PointCase& c : cases) {
        double x = kNoValue, y = kNoValue;
        ASSERT_EQ(parse_point(c.text.c_str(), &x, &y), c.status) << c.text;
        if (c.status == 1) {
            EXPECT_NEAR(x, c.x, 1e-9) << c.text;
            EXPECT_NEAR(y, c.y, 1e-9) << c.text;
        } else {
            EXPECT_EQ(x, kNoValue) << c.text;  // outputs untouched on failure
        }
    }
    // The polar x differs from 100 only by the rounding of the cosine.
    double x = 0, y = 0;
    ASSERT_EQ(parse_point("@10<90", &x, &y), 1);
    EXPECT_EQ(x, c90);
}

}  // namespace
