#!/usr/bin/env bash
# Fuzzes for a bounded time with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, over a temporary database: the invoke handler (two thirds of the
# time), then the page bridge that both hosts hand every page message to (the rest). Any crash,
# sanitizer report, hang or broken answer fails the stage. FM_FUZZ_SECONDS changes the time in
# all (default 60).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build/test"
seconds=${FM_FUZZ_SECONDS:-60}
invoke_seconds=$(( seconds * 2 / 3 ))
bridge_seconds=$(( seconds - invoke_seconds ))

# The test build compiles everything with the fuzzer's coverage hooks; this only links the targets
# when they are not there yet.
if ! bash "$here/scripts/build" test invoke_fuzz bridge_fuzz >"$build/fuzz-build.log" 2>&1; then
  grep -E -A3 "error|FAILED" "$build/fuzz-build.log" | head -n 60
  echo "the fuzz build failed" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/invoke" "$scratch/bridge" "$scratch/tmp"

export TMPDIR="$scratch/tmp"
cd "$scratch"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# fuzz TARGET SECONDS [VAR=VALUE...]: runs one target over its corpus in $scratch/TARGET.
fuzz() {
  local target=$1 time=$2
  shift 2
  if ! env "$@" "$build/fuzz/${target}_fuzz" "$scratch/$target" -max_total_time="$time" \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 >"$scratch/$target.log" 2>&1; then
    tail -n 60 "$scratch/$target.log"
    # Keep the input that broke it: `build/test/fuzz/${target}_fuzz <file>` replays it.
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* "$build/" 2>/dev/null || true
    echo "fuzzing ${target}_fuzz found a failure; its input is kept in $build" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$scratch/$target.log" || true
  echo "${target}_fuzz: no failure in ${time} s"
}

# Both targets write their seeds, one per command, from the command table itself.
fuzz invoke "$invoke_seconds" FM_FUZZ_SEED_DIR="$scratch/invoke"
fuzz bridge "$bridge_seconds" FM_FUZZ_SEED_DIR="$scratch/bridge"
