#!/usr/bin/env bash
# A bounded libFuzzer campaign over the harnesses of fuzz/:
#   scripts/fuzz.sh [target|all] [seconds]
# Builds the fuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (installing clang and the fuzzer
# runtime when missing), then runs each target for the given time (default
# 60 s) from its seed corpus.  FUZZ_JOBS targets run at once (default 3).
# Each target's grown corpus, log and any crashing input land in
# build-fuzz/fuzz-out/<target>/; a crash is reported and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-3}
all_targets=$(sed -n 's/^set(MV_FUZZ_HARNESSES \(.*\))$/\1/p; s/^list(APPEND MV_FUZZ_HARNESSES \(.*\))$/\1/p' fuzz/CMakeLists.txt | tr '\n' ' ')

missing=()
command -v clang++ >/dev/null || missing+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y "${missing[@]}"
fi

if [ "$target" = all ]; then
  targets=$all_targets
else
  case " $all_targets " in
    *" $target "*) targets=$target ;;
    *) echo "unknown target '$target'; one of: $all_targets" >&2; exit 2 ;;
  esac
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMV_FUZZ=ON -DMV_SANITIZE=ON -DMV_BUILD_TESTS=OFF >/dev/null
build_targets=()
for t in $targets; do build_targets+=("${t}_fuzzer"); done
cmake --build build-fuzz --parallel "$(nproc)" --target "${build_targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_one() {
  local t=$1 out=build-fuzz/fuzz-out/$1
  mkdir -p "$out/corpus"
  # Findings of an earlier campaign would be reported as this one's.
  rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*
  build-fuzz/fuzz/${t}_fuzzer "$out/corpus" fuzz/corpus/$t $( [ -d fuzz/regress/$t ] && echo fuzz/regress/$t ) \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$out/" >"$out/log" 2>&1
}
failed=0
pids=()
names=()
for t in $targets; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done

printf '%-10s %14s %8s  %s\n' target executions corpus result
for t in $targets; do
  out=build-fuzz/fuzz-out/$t
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  files=$(ls "$out/corpus" | wc -l)
  crashes=$(ls "$out" | grep -E '^(crash|leak|timeout|oom)-' || true)
  printf '%-10s %14s %8s  %s\n' "$t" "${execs:-?}" "$files" "${crashes:-clean}"
  [ -n "$crashes" ] && failed=1
done
exit $failed
