#!/usr/bin/env bash
# Fuzzes the invoke handler for a bounded time: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, over a temporary database. Any crash, sanitizer report, hang or
# broken answer fails the stage. FM_FUZZ_SECONDS changes the time (default 60).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build/fuzz"
seconds=${FM_FUZZ_SECONDS:-60}

# Its own build directory: the whole core is compiled by clang with the fuzzer's coverage hooks.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFENNIMAR_FUZZ=ON >/dev/null
cmake --build "$build" --target invoke_fuzz --parallel "${FM_JOBS:-$(nproc)}" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/tmp"
# One seed per command of the table, with a payload built member by member.
for i in $(seq 0 86); do
  printf "\\x$(printf %02x $((87 + i)))\\x06\\x06\\x06\\x06\\x06\\x06\\x06\\x06" >"$scratch/corpus/seed-$i"
done

export TMPDIR="$scratch/tmp"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$scratch"
if ! "$build/fuzz/invoke_fuzz" "$scratch/corpus" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 >"$scratch/fuzz.log" 2>&1; then
  tail -n 60 "$scratch/fuzz.log"
  # Keep the input that broke it: `build/fuzz/fuzz/invoke_fuzz <file>` replays it.
  cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* "$build/" 2>/dev/null || true
  echo "fuzzing the invoke handler found a failure; its input is kept in $build" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$scratch/fuzz.log" || true
echo "invoke_fuzz: no failure in ${seconds} s"
