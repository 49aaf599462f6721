#!/usr/bin/env bash
# One user's journey through the real desktop program under a private X server with a window
# manager and a private session bus: goal, quick capture with the model's split, pin and dock,
# reminder, reports, login and sync into a second data folder, quit from the tray and restart.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- node "$here/tests/e2e/journey_desktop.mjs" "$here/build/test"
