/*
 * Holds the registered functions in a function-local vector, built on first use, so static
 * initialisers elsewhere can register in any order.
 */
#include "platform/reset.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<ResetFn>& resets() {
    static std::vector<ResetFn> v;
    return v;
}
}  // namespace

bool register_reset(ResetFn fn) {
    auto& v = resets();
    if (std::find(v.begin(), v.end(), fn) == v.end()) v.push_back(fn);
    return true;
}

void reset_all_globals() {
    for (ResetFn fn : resets()) fn();
}
