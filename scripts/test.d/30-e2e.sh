#!/usr/bin/env bash
# Browser tests: the real pages in headless Chromium against the headless host. Each test file
# starts its own host (own LOCALAPPDATA under a temporary folder, own port and token). A private
# session bus: the hosts' desktop notifications never reach the user's desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
shopt -s nullglob
tests=("$here"/tests/e2e/*.test.mjs)
[ ${#tests[@]} -gt 0 ] || exit 0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LOCALAPPDATA="$scratch/appdata" TMPDIR="$scratch"
mkdir -p "$LOCALAPPDATA"
export FENNIMAR_HEADLESS="$here/build/test/fennimar_headless"
cd "$here/tests/e2e"
dbus-run-session -- node --test --test-timeout=300000 --test-concurrency=2 "${tests[@]}"
