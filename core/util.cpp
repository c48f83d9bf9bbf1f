// Allocation and small numeric and text utilities used throughout the core.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/entity.h"
#include "core/messages.h"
#include "core/recpool.h"

void* zalloc(long n) {
    // 0 and -1 are the "nothing to allocate" sizes callers pass; any other
    // negative size is a computation gone wrong and is refused the same way.
    if (n <= 0) return nullptr;
    // A run making many records (a drawing being read) takes them from
    // slabs.
    if (void* b = record_pool_alloc(static_cast<size_t>(n))) return b;
    void* p = std::calloc(1, static_cast<size_t>(n));
    if (!p) out_of_memory();
    return p;
}

void* alloc_unfilled(long n) {
    if (n <= 0) return nullptr;
    if (void* b = record_pool_alloc_unfilled(static_cast<size_t>(n))) return b;
    void* p = std::malloc(static_cast<size_t>(n));
    if (!p) out_of_memory();
    return p;
}

void zfree(void* p) {
    if (!record_pool_free(p)) std::free(p);
}

void order_pair(double a, double b, double* lo, double* hi) {
    if (a <= b) {
        *lo = a;
        *hi = b;
    } else {
        *lo = b;
        *hi = a;
    }
}

long round_half_away(double x) {
    // Values beyond the range of long (and NaN) would make the conversion
    // undefined; they saturate instead.
    if (std::isnan(x)) return 0;
    double r = x >= 0 ? x + 0.5 : x - 0.5;
    if (r >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (r <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(r);
}

char* format_real(char* buf, size_t size, int n, double x) {
    if (!buf || size == 0) return buf;
    if (n < 0) n = 0;
    if (n > 20) n = 20;
    // Fixed form first (the widest double takes 309 digits before the point).
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.*f", n, x);
    if (n > 1) {
        char* dot = std::strchr(fixed, '.');
        if (dot) {
            char* end = fixed + std::strlen(fixed) - 1;
            // Keep one digit after the point.
            while (end > dot + 1 && *end == '0') *end-- = '\0';
        }
    }
    if (std::strlen(fixed) < size) {
        std::memcpy(buf, fixed, std::strlen(fixed) + 1);
        return buf;
    }
    // Too long for the buffer: the same value in exponent form with as many
    // significant digits as fit; never the digits of another number.
    for (int digits = 15; digits >= 1; --digits) {
        char exp_form[64];
        int len = std::snprintf(exp_form, sizeof exp_form, "%.*g", digits, x);
        if (len > 0 && static_cast<size_t>(len) < size) {
            std::memcpy(buf, exp_form, static_cast<size_t>(len) + 1);
            return buf;
        }
    }
    buf[0] = '\0';  // no room even for that: nothing rather than a wrong number
    return buf;
}

int peek_upper(const char* s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t') ++s;
    int c = static_cast<unsigned char>(*s);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c;
}

void mem_swap(void* a, void* b, int n) {
    unsigned char buf[80];
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    while (n > 0) {
        int k = n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf);
        std::memcpy(buf, pa, k);
        std::memcpy(pa, pb, k);
        std::memcpy(pb, buf, k);
        pa += k;
        pb += k;
        n -= k;
    }
}
