#!/usr/bin/env bash
# The real desktop program under a private X server and session bus.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/tests/e2e/gtk_smoke.sh" "$here/build/test/fennimar"
