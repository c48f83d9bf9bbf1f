#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# With --sanitize it builds the suite with AddressSanitizer and
# UndefinedBehaviorSanitizer instead (its own tree, build-asan/) and runs it
# there; CI runs that form, one tree rather than two.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

if [ "${1:-}" = "--sanitize" ]; then
  # -O1 keeps the instrumented suite quick while assertions stay on; -g1
  # (line tables only) keeps file:line in sanitizer reports while the tree
  # stays small enough for a crowded disk.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DMV_BUILD_TESTS=ON -DMV_SANITIZE=ON
  cmake --build build-asan --parallel "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 600
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV_BUILD_TESTS=ON
  cmake --build build --parallel "$jobs"
  ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300
fi
