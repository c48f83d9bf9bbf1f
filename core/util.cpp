// Allocation and small numeric and text utilities used throughout the core.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/entity.h"
#include "core/messages.h"

void* zalloc(long n) {
    // 0 and -1 are the "nothing to allocate" sizes callers pass; any other
    // negative size is a computation gone wrong and is refused the same way.
    if (n <= 0) return nullptr;
    void* p = std::calloc(1, static_cast<size_t>(n));
    if (!p) out_of_memory();
    return p;
}

void zfree(void* p) { std::free(p); }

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

char* format_real(char* buf, int n, double x) {
    if (n < 0) n = 0;
    if (n > 20) n = 20;
    std::sprintf(buf, "%.*f", n, x);
    if (n > 1) {
        char* dot = std::strchr(buf, '.');
        if (dot) {
            char* end = buf + std::strlen(buf) - 1;
            // Keep one digit after the point.
            while (end > dot + 1 && *end == '0') *end-- = '\0';
        }
    }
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
