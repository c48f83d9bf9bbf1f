/*
 * Turns short numeric format texts into NUM_FORMAT records, writes numbers as text under those
 * records, and reads numbers back from text. A parser fills the record once and a writer then
 * takes it by const reference, so the writers rely on the combinations of fields that the parsers
 * set. The real writer works on one rounded digit string of the scaled value and only then places
 * the point, the padding and the sign. The readers skip leading white space and take the longest
 * number at the front, giving 0 when there is none.
 */
#include "plugins/kovrin/numfmt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <limits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == ' ' || c == '#' || c == '+' || c == '-'; }

// Sign and padding, shared by both format kinds; returns the rest.
const char* parse_head(const char* p, NUM_FORMAT* f) {
    f->sign = 0;
    if (is_sign(*p)) f->sign = static_cast<int16_t>(*p++);
    f->zero_pad = 0;
    // A leading 0 means padding only when another digit follows: "03.3" pads to three places,
    // while in "0.3" the 0 is itself the digit count.
    if (p[0] == '0' && is_digit(p[1])) {
        f->zero_pad = 1;
        ++p;
    }
    return p;
}

std::string sign_text(int sign, bool negative) {
    if (negative) return "-";
    // Zero counts as positive here, so it also gets the plus sign or the blank.
    if (sign == '+' || sign == '#') return "+";
    if (sign == ' ') return " ";
    return "";
}

// Decimal digits of a non-negative integral value.
std::string digits_of(double v) {
    v = std::floor(v);
    if (v < 1e18) {
        // Integral values this small convert exactly.
        uint64_t n = static_cast<uint64_t>(v);
        char buf[24];
        char* p = buf + sizeof buf;
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        return std::string(p, buf + sizeof buf);
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// 10 to the power of a number of decimals (0-9).
double ten_to(int n) {
    static const double p[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    return n >= 0 && n <= 9 ? p[n] : std::pow(10.0, n);
}

}  // namespace

// On -1 the record is already partly overwritten: sign, zero_pad and trim have changed.
int parse_real_format(const char* text, NUM_FORMAT* f) {
    if (!text || !f) return -1;
    f->trim = 1;
    const char* p = parse_head(text, f);
    if (is_digit(*p)) {
        f->int_digits = static_cast<int16_t>(*p++ - '0');
    } else if (*p == '.') {
        f->int_digits = 0;
    } else {
        return -1;
    }
    f->frac_digits = 0;
    if (*p == '.') {
        f->point = 1;
        ++p;
    } else {
        f->point = 0;
        // Without a point, trailing zeros carry value, so trimming must be off; write_real_num
        // relies on this when it pads.
        f->trim = 0;
    }
    if (is_digit(*p)) f->frac_digits = static_cast<int16_t>(*p++ - '0');
    // An extra 0 after the decimals keeps trailing zeros: "3.3" writes 1.5 as "1.5", "3.30" as
    // "1.500".
    if (*p == '0') f->trim = 0;
    return 0;
}

// Without a digit, int_digits keeps its earlier value; point, frac_digits and trim are never
// touched.
int parse_int_format(const char* text, NUM_FORMAT* f) {
    if (!text || !f) return 0;
    const char* p = parse_head(text, f);
    if (is_digit(*p)) f->int_digits = static_cast<int16_t>(*p - '0');
    return 0;
}

int write_real_num(const NUM_FORMAT& f, double x, std::string* out) {
    if (!out) return 0;
    if (!std::isfinite(x)) x = 0.0;
    const int D = f.int_digits, F = f.frac_digits;
    const bool negative = x < 0;
    std::string o = sign_text(f.sign, negative);
    const double v = std::fabs(x) * ten_to(F) + 0.5;
    std::string S;
    // From ten digits on, the value is split into two parts; the low part is refilled to nine
    // digits, or its leading zeros would vanish from the middle of the number.
    if (v >= 1e9) {
        const double high = std::floor(v / 1e9);
        const double low = std::floor(std::fmod(v, 1e9));
        std::string lo = digits_of(low);
        S = digits_of(high) + std::string(lo.size() < 9 ? 9 - lo.size() : 0, '0') + lo;
    } else {
        S = digits_of(v);
    }
    const int L = static_cast<int>(S.size());
    if (f.zero_pad && D + F > L) {
        // Fewer digits than decimals: with D = 3 and F = 3, 0.05 gives S = "50" and "000.050",
        // while 1.5 gives "1500" and takes the other branch to "001.500".
        if (L < F) {
            o += D > 0 ? std::string(static_cast<size_t>(D), '0') : "0";
            if (f.point) o += '.';
            o += std::string(static_cast<size_t>(F - L), '0') + S;
        } else {
            o += std::string(static_cast<size_t>(D + F - L), '0');
            if (f.point) {
                o += S.substr(0, static_cast<size_t>(L - F)) + ".";
                o += F > 0 ? S.substr(static_cast<size_t>(L - F)) : "0";
            } else {
                o += S;
            }
        }
    } else if (!f.point || F == 0) {
        o += S;
        if (f.point) o += '.';
        *out = o;
        // Leaves before the trim, which could otherwise eat zeros of the whole part.
        return 0;
    } else if (L == F) {
        o += "0." + S;
    } else if (L > F) {
        o += S.substr(0, static_cast<size_t>(L - F)) + "." + S.substr(static_cast<size_t>(L - F));
    } else {
        o += "0." + std::string(static_cast<size_t>(F - L), '0') + S;
    }
    // One zero stays after the point, so "2.000" becomes "2.0".
    if (f.trim)
        while (o.size() >= 2 && o.back() == '0' && o[o.size() - 2] != '.') o.pop_back();
    *out = o;
    return 0;
}

// A width of 0 leaves *out as it was. A number wider than int_digits is written in full, and
// widening before llabs keeps the smallest int valid.
int write_int_num(const NUM_FORMAT& f, int x, std::string* out) {
    if (!out || f.int_digits == 0) return 0;
    const bool negative = x < 0;
    const long long a = std::llabs(static_cast<long long>(x));
    std::string digits = std::to_string(a);
    std::string o = sign_text(f.sign, negative);
    if (f.zero_pad && f.int_digits > static_cast<int>(digits.size()))
        o += std::string(static_cast<size_t>(f.int_digits) - digits.size(), '0');
    *out = o + digits;
    return 0;
}

namespace {

const char* skip_space(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    return p;
}

}  // namespace

int read_int_text(const char* text) {
    if (!text) return 0;
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    while (is_digit(*p)) {
        // Digits past this bound are consumed but ignored, so v cannot overflow and still ends
        // beyond the int range, where it is clamped.
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double read_real_text(const char* text) {
    if (!text) return 0.0;
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars takes a minus itself, so without this check "+-5" would read as -5.
    if (*p == '+' || *p == '-') return 0.0;
    double v = 0.0;
    const auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    else if (r.ec != std::errc()) return 0.0;
    return negative ? -v : v;
}

// The buffer holds the largest double in fixed notation (309 digits, sign, point and six
// decimals), and to_chars writes a point whatever the locale.
std::string real_text_f(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}
