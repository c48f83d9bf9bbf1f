// Template expressions: standard arithmetic over numbers, variables and the
// job's value words, and the expressions that fail.
#include <gtest/gtest.h>

#include <string>

#include "platform/encoding.h"
#include "plugins/kovrin/expr.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/symtab.h"

namespace {

// Checks eval_expression row by row: each ExprCase holds a text, whether it must evaluate, and the
// kind and value expected. The fixture resets the global symbol table, post table and job before
// each test, and check() runs one row against that state. Rows come from a fixed table, from
// strings built to the stack limits, and from variables and job fields set in the last test.
struct ExprCase {
    const char* text;
    int ok;
    int kind;  // PV_INT or PV_REAL
    double value;
};

class ExprTest : public ::testing::Test {
protected:
    // Variables and job values are globals, so without this reset a name set by one test could
    // resolve in another; the "unknown+1" row needs it undefined.
    void SetUp() override {
        symbol_table.Init();
        post_table.Reset();
        post_job_reset();
    }
};

// The value starts as PV_NONE so that a failed evaluation can be shown to leave it untouched. For
// failing rows the expected kind and value are ignored.
void check(const ExprCase& c) {
    POST_VALUE v;
    v.kind = PV_NONE;
    EXPECT_EQ(eval_expression(c.text, &v), c.ok) << "\"" << c.text << "\"";
    if (!c.ok) {
        EXPECT_EQ(v.kind, PV_NONE) << "a failed evaluation leaves the value: \"" << c.text << "\"";
        return;
    }
    EXPECT_EQ(v.kind, c.kind) << "\"" << c.text << "\"";
    // Branches on the kind returned, not the one expected, so only the member that was set is
    // read.
    if (v.kind == PV_INT) {
        EXPECT_EQ(v.v.i, static_cast<int>(c.value)) << "\"" << c.text << "\"";
    } else if (v.kind == PV_REAL) {
        EXPECT_DOUBLE_EQ(v.v.d, c.value) << "\"" << c.text << "\"";
    }
}

}  // namespace

TEST_F(ExprTest, ArithmeticAsATable) {
    // Powers group from the right, 2^3^2 = 2^9 = 512, while division groups from the left, 8/2/2 =
    // 2. Integer division drops the fraction toward zero, and one real operand makes the result
    // real. A sign is accepted at the start or after a parenthesis, but not after an operator.
    const ExprCase cases[] = {
        {"10-2*3+1", 1, PV_INT, 5},
        {"10-2*3-1", 1, PV_INT, 3},
        {"2*3+4*5", 1, PV_INT, 26},
        {"8/2/2", 1, PV_INT, 2},
        {"2-3-4", 1, PV_INT, -5},
        {"7/2", 1, PV_INT, 3},
        {"-7/2", 1, PV_INT, -3},
        {"7.0/2", 1, PV_REAL, 3.5},
        {"-5+2", 1, PV_INT, -3},
        {"-(2+3)", 1, PV_INT, -5},
        {"+4", 1, PV_INT, 4},
        {"(-5)*2", 1, PV_INT, -10},
        {"2^3", 1, PV_INT, 8},
        {"2.0^3", 1, PV_REAL, 8},
        {"2^3^2", 1, PV_INT, 512},
        {"2*3^2", 1, PV_INT, 18},
        {"2^(0-1)", 1, PV_INT, 0},
        {"(1+2)*(3+4)", 1, PV_INT, 21},
        {"((2))", 1, PV_INT, 2},
        {"1.5+1", 1, PV_REAL, 2.5},
        {".5*4", 1, PV_REAL, 2},
        {"", 1, PV_INT, 0},
        {"2147483647+1", 1, PV_INT, -2147483648.0},
        {"2*-3", 0, 0, 0},
        {"1x", 0, 0, 0},
        {"1.5.2", 0, 0, 0},
        {"x.5", 0, 0, 0},
        {"7/0", 0, 0, 0},
        {"7.0/0", 0, 0, 0},
        {"0^(0-1)", 0, 0, 0},
        {"(2+3", 0, 0, 0},
        {"2+3)", 0, 0, 0},
        {"()", 0, 0, 0},
        {"2(3)", 0, 0, 0},
        {"2+", 0, 0, 0},
        {"*2", 0, 0, 0},
        {"2 + 3", 0, 0, 0},
        {"2>1", 0, 0, 0},
        {"unknown+1", 0, 0, 0},
        {"99999999999", 0, 0, 0},
    };
    for (const ExprCase& c : cases) check(c);
}

TEST_F(ExprTest, StackLimits) {
    // 40 operands need 79 entries of the postfix sequence; 41 need 81.
    std::string sum = "1";
    for (int i = 1; i < 40; ++i) sum += "+1";
    check({sum.c_str(), 1, PV_INT, 40});
    const std::string longer = sum + "+1";
    check({longer.c_str(), 0, 0, 0});
    std::string eighty_one = "1";
    for (int i = 1; i < 81; ++i) eighty_one += "*1";
    // The product would be 1, so only its length, 81 operands and 80 operators, can make it fail.
    check({eighty_one.c_str(), 0, 0, 0});
    // 80 open parentheses fill the operator stack; 81 overflow it.
    const std::string deep80 = std::string(80, '(') + "1" + std::string(80, ')');
    check({deep80.c_str(), 1, PV_INT, 1});
    const std::string deep81 = std::string(81, '(') + "1" + std::string(81, ')');
    check({deep81.c_str(), 0, 0, 0});
}

TEST_F(ExprTest, OperandsFromVariablesAndValueWords) {
    POST_VALUE v;
    v.kind = PV_INT;
    v.v.i = 4;
    symbol_table.SetVariable("depth_1", v);
    v.kind = PV_REAL;
    v.v.d = 0.25;
    symbol_table.SetVariable("step", v);
    v.kind = PV_TEXT;
    v.v.s = "G54";
    symbol_table.SetVariable("work", v);
    post_job.target.x = 12.5;
    post_job.tool = 3;

    // 4 * 0.25 is whole, yet the kind stays PV_REAL.
    check({"depth_1*step", 1, PV_REAL, 1.0});
    check({"x*2", 1, PV_REAL, 25.0});
    check({"tool+1", 1, PV_INT, 4});
    // A variable holding text is found but cannot be an operand.
    check({"work", 0, 0, 0});
    check({"program_name", 0, 0, 0}) ;
    // A value word without a value shows its message and counts as 0.
    post_message("");
    // The message was blanked just before, so the text compared next must come from this
    // evaluation.
    check({"toolcomp+2", 1, PV_INT, 2});
    EXPECT_EQ(post_last_message(), utf8_to_big5("無法取得數值 'toolcomp'"));
}
