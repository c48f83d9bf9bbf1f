// Small pieces of the seeded round-trip tests: a run count taken from the
// environment, and random values drawn from a range.
#pragma once

#include <cmath>
#include <cstdlib>
#include <random>

namespace seeded {

using Rng = std::mt19937;

// The count in the environment variable, or `fallback` when it is unset.
inline int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

inline int pick_int(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// A number on the grid of `prec` decimals between lo and hi: a value a
// file or a dialog holds exactly.
inline double pick_on_grid(Rng& rng, double lo, double hi, int prec) {
    const double scale = std::pow(10.0, prec);
    const long long a = std::llround(std::ceil(lo * scale)), b = std::llround(std::floor(hi * scale));
    return static_cast<double>(std::uniform_int_distribution<long long>(a, b)(rng)) / scale;
}

}  // namespace seeded
