// A plotter's reply to a hard-clip or media query: up to four numbers, the
// rest of the reply ignored.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "output/machquery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string reply(reinterpret_cast<const char*>(data), size);  // ends at its first NUL, as received
    double v[4] = {7, 7, 7, 7};
    const int n = parse_reply_numbers(reply.c_str(), v);
    fuzz_check(n >= 0 && n <= 4, "number count out of range", std::to_string(n));
    const double unset[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        fuzz_check(!std::isnan(v[i]), "a number is NaN", std::to_string(i));
        if (i >= n) fuzz_check(v[i] == unset[i], "a number not in the reply is not its default", std::to_string(i));
    }
    return 0;
}
