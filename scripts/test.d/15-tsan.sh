#!/usr/bin/env bash
# The threaded unit tests (tests/CMakeLists.txt lists them), built with ThreadSanitizer: tasks,
# the emitter, the main-thread posting, loopback servers and D-Bus run there on real threads.
# Any report fails the stage. Only reports from inside system libraries are suppressed
# (tests/tsan-suppressions.txt says why). Builds that executable and what it links only.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! bash "$here/scripts/build" tsan threaded_tests >"$scratch/build.log" 2>&1; then
  tail -n 60 "$scratch/build.log"
  echo "the ThreadSanitizer build failed" >&2
  exit 1
fi

export LOCALAPPDATA="$scratch/appdata" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  HOME="$scratch/home" TMPDIR="$scratch"
mkdir -p "$LOCALAPPDATA" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan-suppressions.txt"
cd "$scratch"
# The cases in shards, one process per core (four at most: each holds its own shadow memory):
# one process leaves the other cores idle while its cases wait on their servers and threads.
# The cases stand alone, as ctest's parallel runs show. A hang ends its shard well inside CI's
# time.
shards=$(nproc)
[ "$shards" -le 4 ] || shards=4
# shellcheck disable=SC2016
bash "$here/scripts/tsan-run" bash -c '
  pids=()
  for ((i = 0; i < $1; i++)); do
    GTEST_TOTAL_SHARDS=$1 GTEST_SHARD_INDEX=$i timeout 900 "$2" --gtest_brief=1 >"shard-$i.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "shard-$i.log"
  done
  exit "$failed"
' shards "$shards" "$here/build/tsan/tests/threaded_tests"
