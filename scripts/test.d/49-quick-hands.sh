#!/usr/bin/env bash
# Quick hands in the real desktop program under a private X server with a window manager: doubled
# Returns make one goal, quick capture keeps its first key and Escape, the pin strip restores on
# any short click, also on busy cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- node "$here/tests/e2e/quick_hands_desktop.mjs" "$here/build/test"
