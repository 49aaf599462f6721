#!/usr/bin/env bash
# The pin window of the real desktop program under a private X server with a window manager:
# a drag to the left edge docks it, clicks pass through while docked, and its place survives a
# restart.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/tests/e2e/pin_desktop.sh" "$here/build/test/fennimar"
