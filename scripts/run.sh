#!/usr/bin/env bash
# Installs what is missing, builds Morvane and starts it with the staged
# program folder of the build (data/ and the generated fonts).  Without a
# display, run it under xvfb-run (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
MORVANE_DATA="$PWD/build/share/morvane" exec ./build/app/morvane "$@"
