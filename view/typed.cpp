#include "view/typed.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/coord_limit.h"
#include "view/pointinput.h"

namespace {

constexpr int kSlots = 20;        // entries of the queue and of each stack
constexpr int kTokenMax = 79;     // characters of one number
constexpr double kDegToRad = 0.017453292519943295;

struct PostfixItem {
    bool is_number;
    double value;
    char op;
};

// Working storage of one evaluation; emptied at its start.
struct Evaluator {
    char token[kTokenMax + 1];
    int token_len;
    bool token_has_point;
    PostfixItem queue[kSlots];
    int queue_len;
    char ops[kSlots];
    int ops_len;
    double values[kSlots];
    int values_len;
    int open_count;

    void clear() {
        token_len = 0;
        token[0] = '\0';
        token_has_point = false;
        queue_len = 0;
        ops_len = 0;
        values_len = 0;
        open_count = 0;
    }

    bool queue_number(double v) {
        if (queue_len >= kSlots) return false;
        queue[queue_len++] = PostfixItem{true, v, 0};
        return true;
    }
    bool queue_op(char op) {
        if (queue_len >= kSlots) return false;
        queue[queue_len++] = PostfixItem{false, 0.0, op};
        return true;
    }
    bool push_op(char op) {
        if (ops_len >= kSlots) return false;
        ops[ops_len++] = op;
        return true;
    }
    bool push_value(double v) {
        if (values_len >= kSlots) return false;
        values[values_len++] = v;
        return true;
    }

    // Converts and queues the pending number, if any.  "." alone is 0.
    bool flush_token() {
        if (token_len == 0) return true;
        token[token_len] = '\0';
        const double v = std::strtod(token, nullptr);
        token_len = 0;
        token_has_point = false;
        return queue_number(v);
    }
};

Evaluator g_eval;

int precedence(char op) {
    switch (op) {
    case '^':
        return 3;
    case '*':
    case '/':
        return 2;
    case '+':
    case '-':
        return 1;
    default:
        return 0;  // "(" never leaves the stack through a comparison
    }
}

bool is_operator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }

bool apply(char op, double l, double r, double* out) {
    switch (op) {
    case '+':
        *out = l + r;
        return true;
    case '-':
        *out = l - r;
        return true;
    case '*':
        *out = l * r;
        return true;
    case '/':
        *out = l / r;  // division by zero yields the infinite or undefined value
        return true;
    case '^':
        *out = std::pow(l, r);
        return true;
    default:
        return false;
    }
}

// Shunting-yard conversion of the text into the postfix queue.
bool to_postfix(Evaluator& ev, const char* text) {
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (ev.token_len >= kTokenMax) return false;
            ev.token[ev.token_len++] = c;
        } else if (c == '.') {
            if (ev.token_has_point || ev.token_len >= kTokenMax) return false;
            ev.token_has_point = true;
            ev.token[ev.token_len++] = c;
        } else if (is_operator(c)) {
            // A sign in front of the first operand reads as 0 +/- operand.
            if ((c == '+' || c == '-') && ev.queue_len == 0 && ev.token_len == 0) {
                if (!ev.queue_number(0.0)) return false;
            }
            if (!ev.flush_token()) return false;
            const int prec = precedence(c);
            while (ev.ops_len > 0 && ev.ops[ev.ops_len - 1] != '(' && precedence(ev.ops[ev.ops_len - 1]) >= prec) {
                if (!ev.queue_op(ev.ops[--ev.ops_len])) return false;
            }
            if (!ev.push_op(c)) return false;
        } else if (c == '(') {
            if (!ev.flush_token()) return false;
            ++ev.open_count;
            if (!ev.push_op('(')) return false;
        } else if (c == ')') {
            if (!ev.flush_token()) return false;
            if (ev.open_count == 0) return false;
            --ev.open_count;
            while (ev.ops_len > 0 && ev.ops[ev.ops_len - 1] != '(') {
                if (!ev.queue_op(ev.ops[--ev.ops_len])) return false;
            }
            if (ev.ops_len > 0) --ev.ops_len;  // the "(" is dropped
        } else {
            return false;  // any other character, the blank included
        }
    }
    if (!ev.flush_token()) return false;
    if (ev.open_count > 0) return false;
    while (ev.ops_len > 0) {
        if (!ev.queue_op(ev.ops[--ev.ops_len])) return false;
    }
    return true;
}

bool eval_postfix(Evaluator& ev, double* out) {
    for (int i = 0; i < ev.queue_len; ++i) {
        const PostfixItem& it = ev.queue[i];
        if (it.is_number) {
            if (!ev.push_value(it.value)) return false;
            continue;
        }
        if (ev.values_len < 2) return false;
        const double r = ev.values[--ev.values_len];
        const double l = ev.values[--ev.values_len];
        double v;
        if (!apply(it.op, l, r, &v) || !ev.push_value(v)) return false;
    }
    // Values left beneath the top are ignored.
    *out = ev.values_len > 0 ? ev.values[ev.values_len - 1] : 0.0;
    return true;
}

// One coordinate part: an expression, empty counting as 0; a "," or "<"
// inside it is an error.
bool eval_part(const std::string& part, double* out) {
    if (part.find_first_of(",<") != std::string::npos) return false;
    return calc_expression(part.c_str(), out) == 1;
}

}  // namespace

int calc_expression(const char* text, double* out) {
    Evaluator& ev = g_eval;
    ev.clear();
    if (!text) text = "";
    double v = 0.0;
    if (!to_postfix(ev, text) || !eval_postfix(ev, &v)) return 0;
    if (out) *out = v;
    return 1;
}

int parse_number(const char* text, double* out) {
    if (!text || !*text) {
        if (out) *out = 0.0;
        return 2;
    }
    return calc_expression(text, out) == 1 ? 1 : -1;
}

int typed_value(const char* text, double* out) {
    double v = 0.0;
    const int r = parse_number(text, &v);
    if (r == 2) {
        if (out) *out = 0.0;
        return 2;
    }
    if (r == 1) {
        if (!drawing_number_ok(v)) return -2;
        if (out) *out = v;
        return 1;
    }
    // No expression: a number the C library would read from the start of
    // the text ("1e400", "-1e30") that lies past the drawing's range is
    // still a number typed, not a keyword.
    const char* s = text;
    while (*s == ' ' || *s == '\t') ++s;
    const char* d = (*s == '+' || *s == '-') ? s + 1 : s;
    if (!((*d >= '0' && *d <= '9') || (*d == '.' && d[1] >= '0' && d[1] <= '9'))) return -1;
    char* end = nullptr;
    const double lead = std::strtod(s, &end);
    if (end != s && !drawing_number_ok(lead)) return -2;
    return -1;
}

int parse_point(const char* text, double* x, double* y) {
    if (!text) return -1;
    const std::string s(text);
    double a = 0.0, b = 0.0;
    if (s.empty() || s[0] != '@') {
        const size_t comma = s.find(',');
        if (comma == std::string::npos) return -1;
        if (!eval_part(s.substr(0, comma), &a) || !eval_part(s.substr(comma + 1), &b)) return -1;
        if (!std::isfinite(a) || !std::isfinite(b)) return -1;
        if (x) *x = a;
        if (y) *y = b;
        return 1;
    }
    const std::string rest = s.substr(1);
    const size_t lt = rest.find('<');
    if (lt != std::string::npos) {
        double d, ang;
        if (!eval_part(rest.substr(0, lt), &d) || !eval_part(rest.substr(lt + 1), &ang)) return -1;
        if (ang > 360.0 || ang < -360.0) return -1;
        a = base_pt.x + d * std::cos(ang * kDegToRad);
        b = base_pt.y + d * std::sin(ang * kDegToRad);
    } else {
        const size_t comma = rest.find(',');
        double dx = 0.0, dy = 0.0;
        if (comma == std::string::npos) {
            if (!eval_part(rest, &dx)) return -1;
        } else if (!eval_part(rest.substr(0, comma), &dx) || !eval_part(rest.substr(comma + 1), &dy)) {
            return -1;
        }
        a = base_pt.x + dx;
        b = base_pt.y + dy;
    }
    // A division by zero inside a coordinate would put an infinite or
    // undefined point into the drawing: such a point is refused.
    if (!std::isfinite(a) || !std::isfinite(b)) return -1;
    if (x) *x = a;
    if (y) *y = b;
    return 1;
}
