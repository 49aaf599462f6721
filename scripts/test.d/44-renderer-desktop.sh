#!/usr/bin/env bash
# The real desktop program under WebKit's fallback renderers (DMA-BUF renderer off, compositing
# off) on a private X server with a window manager and a compositor: the main window draws its
# page and changes views, quick capture and the pin window open and draw. Then without a
# compositor: the small windows show only their cards.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash "$here/tests/e2e/renderer_desktop.sh" "$here/build/test/fennimar"
