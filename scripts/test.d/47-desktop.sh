#!/usr/bin/env bash
# The main window of the real desktop program under a window manager and a compositor: first
# frames, resizing, maximising and moving with XTest input.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/tests/e2e/desktop_wm.sh" "$here/build/test/fennimar"
