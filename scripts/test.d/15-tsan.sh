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
# One process runs every case; a hang ends it well inside CI's time.
bash "$here/scripts/tsan-run" timeout 900 "$here/build/tsan/tests/threaded_tests" --gtest_brief=1
