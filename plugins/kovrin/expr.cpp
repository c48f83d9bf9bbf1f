/*
 * Evaluates an arithmetic expression over integers, reals and named values, with + - * / ^ and
 * parentheses. The first pass checks the text and puts it into postfix order, holding operators on
 * a stack until their right operand is complete. Names are looked up during that pass, so their
 * values are fixed before any arithmetic starts. The second pass runs through the postfix items
 * with a stack of values: 2+3*4 becomes 2 3 4 * + and gives 14. A failure in either pass returns 0
 * and leaves the caller's result untouched.
 */
#include "plugins/kovrin/expr.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "plugins/kovrin/jobvalues.h"

namespace {

struct Item {
    enum Kind { VALUE, OP } kind = VALUE;
    char op = 0;
    POST_VALUE value;
};

// A fixed stack of at most kExprStackSize entries.
template <class T>
struct Stack {
    T items[kExprStackSize];
    int n = 0;
    bool push(const T& v) {
        if (n >= kExprStackSize) return false;
        items[n++] = v;
        return true;
    }
    // Needs at least one entry; there is no check here.
    T& top() { return items[n - 1]; }
    bool empty() const { return n == 0; }
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Any other character also gets 1, even '(', so scan must test for '(' before it compares
// precedences.
int precedence(char op) { return op == '^' ? 3 : (op == '*' || op == '/') ? 2 : 1; }

// The value of one operand; false when it gives none.
bool operand_value(const std::string& text, bool name, bool real, POST_VALUE* out) {
    if (name) {
        POST_VALUE v;
        const int kind = symbol_table.Lookup(text.c_str(), &v);
        if (kind == PV_INT || kind == PV_REAL) {
            *out = v;
            return true;
        }
        if (kind != PV_RESERVED) return false;  // a text variable or an unknown name
        POST_VALUE job;
        const int k = get_symbol_value(v.v.id, &job);
        if (k == PV_INT || k == PV_REAL) {
            *out = job;
            return true;
        }
        if (k == PV_TEXT) return false;
        // A reserved name without a value does not stop the evaluation: it is reported and counts
        // as integer 0. Dividing by it still fails.
        post_message(utf8_to_big5("無法取得數值 '") + text + "'");
        out->kind = PV_INT;
        out->v.i = 0;
        return true;
    }
    const char* b = text.data();
    const char* e = b + text.size();
    if (real) {
        double d = 0;
        // The whole operand must be consumed, so a lone "." fails, while "5." is a real: 5./2
        // gives 2.5 but 5/2 gives 2.
        const auto r = std::from_chars(b, e, d, std::chars_format::fixed);
        if (r.ec != std::errc() || r.ptr != e) return false;
        out->kind = PV_REAL;
        out->v.d = d;
    } else {
        int32_t i = 0;
        // A literal above 2147483647 is refused here, whereas results of integer arithmetic wrap.
        const auto r = std::from_chars(b, e, i);
        if (r.ec != std::errc() || r.ptr != e) return false;
        out->kind = PV_INT;
        out->v.i = i;
    }
    return true;
}

// Keeps the low 32 bits, so 2147483647 + 1 gives -2147483648. The callers compute in 64 bits,
// which also keeps -2147483648 / -1 from overflowing in the division itself.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

bool int_power(int32_t base, int32_t exp, int32_t* out) {
    // A negative exponent keeps the integer kind, so the fraction is lost: 2^-1 is 0, and only the
    // bases 1 and -1 give anything else. Base 0 would be a division by zero and fails.
    if (exp < 0) {
        if (base == 0) return false;
        *out = base == 1 ? 1 : base == -1 ? ((exp & 1) ? -1 : 1) : 0;
        return true;
    }
    // Repeated squaring in unsigned arithmetic, where overflow wraps and the low 32 bits stay
    // exact. For 3^5 the exponent bits 101 select 3 and 81, giving 243. An exponent of 0 gives 1,
    // even for base 0.
    uint64_t result = 1, b = static_cast<uint64_t>(static_cast<int64_t>(base));
    for (uint32_t e = static_cast<uint32_t>(exp); e; e >>= 1) {
        if (e & 1) result *= b;
        b *= b;
    }
    *out = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
}

bool apply(char op, const POST_VALUE& a, const POST_VALUE& b, POST_VALUE* out) {
    // One real operand makes the whole operation real.
    if (a.kind == PV_REAL || b.kind == PV_REAL) {
        const double x = a.kind == PV_REAL ? a.v.d : a.v.i;
        const double y = b.kind == PV_REAL ? b.v.d : b.v.i;
        double r = 0;
        switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        case '/':
            if (y == 0.0) return false;
            r = x / y;
            break;
        default: r = std::pow(x, y); break;
        }
        // Catches overflow and powers with no real value, such as a negative base with the
        // exponent 0.5.
        if (!std::isfinite(r)) return false;
        out->kind = PV_REAL;
        out->v.d = r;
        return true;
    }
    const int64_t x = a.v.i, y = b.v.i;
    out->kind = PV_INT;
    switch (op) {
    case '+': out->v.i = wrap32(x + y); return true;
    case '-': out->v.i = wrap32(x - y); return true;
    case '*': out->v.i = wrap32(x * y); return true;
    case '/':
        if (y == 0) return false;
        out->v.i = wrap32(x / y);  // truncated toward zero
        return true;
    default: return int_power(a.v.i, b.v.i, &out->v.i);
    }
}

// Cuts the text into operands, operators and parentheses and checks their
// order.  False when the expression is malformed.
bool scan(const char* text, Stack<Item>* postfix_out) {
    Stack<Item>& postfix = *postfix_out;
    Stack<char> ops;
    std::string operand;
    bool name = false, real = false;
    bool expect_operand = true;  // the next item must be an operand or "("
    bool any_operand = false;
    int depth = 0;

    auto emit_value = [&](const POST_VALUE& v) {
        // Two operands in a row, as in (2)3, are refused here.
        if (!expect_operand) return false;
        expect_operand = false;
        any_operand = true;
        Item it;
        it.value = v;
        return postfix.push(it);
    };
    // Ends the operand being collected, if there is one. It must run before each operator or
    // parenthesis is handled, because expect_operand is only up to date afterwards.
    auto flush = [&]() {
        if (operand.empty()) return true;
        POST_VALUE v;
        const bool ok = operand_value(operand, name, real, &v) && emit_value(v);
        operand.clear();
        name = real = false;
        return ok;
    };
    auto move_op = [&]() {
        Item it;
        it.kind = Item::OP;
        it.op = ops.top();
        --ops.n;
        return postfix.push(it);
    };

    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (is_digit(c)) {
            operand += c;
        } else if (is_letter(c)) {
            if (operand.empty())
                name = true;
            else if (!name)
                return false;  // a letter after the digits of a number
            operand += c;
        } else if (c == '.') {
            if (name || real) return false;
            real = true;
            operand += c;
        } else if (c == '(') {
            if (!flush() || !expect_operand) return false;
            ++depth;
            if (!ops.push('(')) return false;
        } else if (c == ')') {
            if (!flush() || expect_operand || depth == 0) return false;
            --depth;
            // A depth above zero guarantees a '(' on the stack, so this loop cannot run past its
            // bottom.
            while (ops.top() != '(')
                if (!move_op()) return false;
            --ops.n;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
            if (!flush()) return false;
            if (expect_operand) {
                // A sign at the very start works as 0 + a or 0 - a.
                if ((c != '+' && c != '-') || any_operand) return false;
                // The zero is an ordinary left operand, so -2^2 is 0 - (2^2) = -4. The test looks
                // for earlier operands, not for the position: (-5) is accepted, 2*(-3) is not.
                POST_VALUE zero;
                zero.kind = PV_INT;
                zero.v.i = 0;
                if (!emit_value(zero)) return false;
            }
            const int pc = precedence(c);
            while (!ops.empty() && ops.top() != '(') {
                const int pt = precedence(ops.top());
                // Equal precedence groups from the left, so 8-3-2 is 3; '^' stays on the stack and
                // groups from the right, so 2^3^2 is 2^9 = 512.
                if (pt > pc || (pt == pc && c != '^')) {
                    if (!move_op()) return false;
                } else {
                    break;
                }
            }
            if (!ops.push(c)) return false;
            expect_operand = true;
        } else {
            return false;
        }
    }
    if (!flush()) return false;
    if (depth != 0) return false;
    if (expect_operand && any_operand) return false;  // ends with an operator
    while (!ops.empty())
        if (!move_op()) return false;
    return true;
}

}  // namespace

int eval_expression(const char* text, POST_VALUE* out) {
    if (!text || !out) return 0;
    Stack<Item> postfix;
    if (!scan(text, &postfix)) return 0;
    Stack<POST_VALUE> values;
    for (int i = 0; i < postfix.n; ++i) {
        const Item& it = postfix.items[i];
        if (it.kind == Item::VALUE) {
            if (!values.push(it.value)) return 0;
            continue;
        }
        if (values.n < 2) return 0;
        // The right operand was pushed last and comes off first; the order matters for - / and ^.
        const POST_VALUE b = values.items[--values.n];
        const POST_VALUE a = values.items[--values.n];
        POST_VALUE r;
        if (!apply(it.op, a, b, &r)) return 0;
        values.push(r);
    }
    // Empty text passes the scan with no items and counts as integer 0.
    if (values.empty()) {
        out->kind = PV_INT;
        out->v.i = 0;
        return 1;
    }
    if (values.n != 1) return 0;
    *out = values.top();
    return 1;
}
