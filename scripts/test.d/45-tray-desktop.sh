#!/usr/bin/env bash
# The notification-area icon, tray menu, start at login and single instance of the real desktop
# program under a private X server and session bus, with a stand-in panel.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/tests/e2e/tray_desktop.sh" "$here/build/test/fennimar" \
  "$here/build/test/tests/tray/sni_test_watcher"
