#!/usr/bin/env bash
# The pin window under Xvfb with openbox and an XTest-driven pointer (xdotool): dragging the
# card to the left edge docks it as a strip 18 px past the edge, the window lets clicks through
# away from the strip, and after a restart it comes back docked where it was left. Run inside
# xvfb-run and dbus-run-session (scripts/test.d/46-pin-desktop.sh does).
#   pin_desktop.sh <path to fennimar>
set -uo pipefail
bin=$1 pid= wm=
scratch=$(mktemp -d)
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
cleanup() {
  [ -n "$pid" ] && stop "$pid"
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

window() { windows_of "$pid" | awk -F'|' -v t="$1" '$2 == t' | head -n 1; }
field() { window 'Fennimar Pin' | cut -d'|' -f"$1"; }
shown() { test "$(field 3)" = IsViewable; }
at_x() { test "$(field 6)" = "$1"; }
setting_is() { test "$(setting "$1")" = "$2"; }
db() { sqlite3 "$LOCALAPPDATA/Fennimar/fennimar.db" "$@"; }
setting() { db "SELECT value FROM app_config WHERE key = '$1'"; }
driver="$scratch/driver.sock"
pin_page() { page "$driver" pin "$1"; }
pin_holds() { test "$(pin_page "$1" 2>/dev/null)" = true; }
start() {
  FENNIMAR_PAGE_DRIVER="$driver" "$bin" --autostart >>"$scratch/out.txt" 2>&1 &
  pid=$!
}
# The window manager's frame around a window (its parent below the root), in decimal.
frame_of() {
  printf '%d' "$(xwininfo -children -id "$1" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')"
}
# The top-level window under the pointer at (x, y), as the X server picks it for input.
window_at() {
  xdotool mousemove -- "$1" "$2"
  xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'
}
# The pin's window or frame takes the pointer at (x, y) / lets it through to what is below.
takes_at() { under=$(window_at "$1" "$2"); test "$under" = "$pin_id" -o "$under" = "$pin_frame"; }
passes_at() { ! takes_at "$1" "$2" && test -n "$under"; }

export NO_AT_BRIDGE=1 LOCALAPPDATA="$scratch/appdata" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

openbox >/dev/null 2>&1 &
wm=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for 30 wm_ready || { echo "not ok - openbox did not start"; exit 1; }

# A first run creates the database; the pin is then set to show at the next start.
start
wait_for 30 loaded "$driver" pin || echo "# the first run's pin page did not load"
stop "$pid"
pid=
db "INSERT INTO app_config (key, value) VALUES ('pin_visible', '1')
    ON CONFLICT(key) DO UPDATE SET value = excluded.value"

start
check "the pin window shows at start when it was left visible" \
  wait_for 30 shown
# The page draws and reports its size, and the card is placed. The window takes the card's
# height, not the 360 px it was created with: a taller window would take clicks under the card
# and dock at the wrong height.
below_start() { card_h=$(field 5); test -n "$card_h" && test "$card_h" -lt 360; }
card_h=
check "the window's height follows the card" wait_for 30 below_start
echo "# card height $card_h px"
# Placed once it stands in the corner and stays there from one look to the next.
placed() {
  local was=$geometry
  IFS='|' read -r pin_id _ _ w h x y <<<"$(window 'Fennimar Pin')"
  geometry="$w $h $x $y"
  test "$geometry" = "$was" -a "$((x + w))" -ge 1200 -a "$y" -le 60
}
geometry=
check "the card sits near the work area's top-right corner" wait_for 10 placed
echo "# card at ($x, $y), ${w}x$h"

# Drag by the header to the left edge with the real pointer. The page hears of the drag and of
# the dock it previews.
pin_page 'window.__drags = [];
  const bridge = await import("/shared/bridge.js");
  await bridge.listen("pin-dock-preview-changed", (e) => window.__drags.push(e.payload));' >/dev/null
xdotool mousemove $((x + 60)) $((y + 20))
xdotool mousedown 1
check "the press begins a drag" wait_for 10 pin_holds 'return window.__drags.length > 0'
for step in 900 700 500 300 120 40 10 2; do
  xdotool mousemove "$step" 300
  sleep 0.1  # a hand's pace: the program follows the drag by polling the pointer
done
check "the card shows that it docks" \
  wait_for 10 pin_holds 'return $("#pin-root").dataset.previewActive === "true"'
xdotool mouseup 1
check "the release docks it on the left" \
  wait_for 10 setting_is pin_mode docked_left
check "the docked window stands 18 px past the left edge" wait_for 10 at_x -18
ratio=$(setting pin_dock_y_ratio)

# Away from the strip the window lets the pointer through; on the strip it takes it.
IFS='|' read -r _ _ _ w h x y <<<"$(window 'Fennimar Pin')"
pin_frame=$(frame_of "$pin_id")
under=
check "clicks pass through the transparent part" wait_for 5 passes_at $((x + w - 40)) $((y + h / 2))
echo "# under the pointer: $under"
check "the strip takes the pointer" wait_for 5 takes_at $((x + 18 + 26)) $((y + 12 + 20))
echo "# under the pointer: $under"
xdotool mousemove 700 500

# Hidden and shown again (the tray's pin row), it stands where it was, at the same height.
docked_y=$(field 7)
hidden() { test "$(field 3)" = IsUnMapped; }
toggle() { pin_page 'return (await import("/shared/bridge.js")).invoke("pin_toggle")' >/dev/null; }
toggle
check "the pin row hides it" wait_for 10 hidden
toggle
check "and shows it again" wait_for 10 shown
at_y() { test "$(field 7)" = "$1"; }
check "docked where it was" wait_for 10 at_x -18
check "at the same height" wait_for 10 at_y "$docked_y"

# A restart brings it back docked at the same height.
stop "$pid"
pid=
start
check "after a restart it shows again" wait_for 30 shown
check "docked at the same place" wait_for 30 at_x -18
echo "# x=$(field 6)"
check "the ratio is kept" test "$(setting pin_dock_y_ratio)" = "$ratio"

echo "# passed $passed, failed $failed"
[ "$failed" -eq 0 ] || sed 's/^/# /' "$scratch/out.txt" | grep -v "vptr\|\^~\|  00 \|_Sp_counted" | head -n 60
[ "$failed" -eq 0 ]
