#!/usr/bin/env bash
# The notification-area icon, the tray menu, start at login and single instance of the real
# program under Xvfb with a private session bus; a small watcher stands in for the panel. Run
# inside xvfb-run and dbus-run-session (scripts/test.d/45-tray-desktop.sh does).
#   tray_desktop.sh <path to fennimar> <path to sni_test_watcher>
set -uo pipefail
bin=$1 watcher=$2 pid=
scratch=$(mktemp -d)
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
cleanup() {
  [ -n "$pid" ] && stop "$pid"
  [ -n "${W_PID:-}" ] && kill "$W_PID" 2>/dev/null
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

# The program's top-level X window with this title: "id|title|map state|width|height|x|y".
window() { windows_of "$pid" | awk -F'|' -v t="$1" '$2 == t' | head -n 1; }
state_of() { window "$1" | cut -d'|' -f3; }
# Waits up to 30 s for a window's map state.
wait_state() {
  for _ in $(seq 1 300); do
    [ "$(state_of "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

ask() {  # one line to the watcher, its one-line answer back
  echo "$*" >&"${W[1]}"
  local reply=
  read -r -t 40 reply <&"${W[0]}"
  echo "$reply"
}

export NO_AT_BRIDGE=1 LOCALAPPDATA="$scratch/appdata" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

coproc W { "$watcher"; }
W_PID=$!
read -r -t 10 hello <&"${W[0]}"
check "the stand-in panel owns the watcher name" test "${hello:-}" = ready

"$bin" --autostart >"$scratch/out.txt" 2>&1 &
pid=$!
item=$(ask item)
check "the icon registers with the panel's watcher ($item)" test "$item" != none
check "its tooltip reads \"Fennimar\"" test "$(ask tooltip)" = Fennimar

# Started at login: the windows exist, the main one stays hidden.
for _ in $(seq 1 150); do
  [ -n "$(window 'Fennimar 菜单')" ] && [ -n "$(window Fennimar)" ] && break
  sleep 0.2
done
check "--autostart starts with the main window hidden" test "$(state_of Fennimar)" = IsUnMapped

# Right click, at once, while the hidden pages may still be loading: the page gets its data,
# reports its size, and the menu opens beside the point: the card's right edge on the click, its
# bottom 4 px above it.
ask click ContextMenu 1200 780 >/dev/null
check "a right click just after start shows the tray menu" wait_state 'Fennimar 菜单' IsViewable
# The X server may report the final size and place a moment after the map.
beside_click() {
  IFS='|' read -r _ _ _ mw mh mx my <<<"$(window 'Fennimar 菜单')"
  test "$mx" = $((1200 - mw + 18)) -a "$my" = $((780 - 4 - mh + 24))
}
wait_for 10 beside_click
check "beside the click: at ($mx, $my), size ${mw}x$mh" beside_click
ask click ContextMenu 1200 780 >/dev/null
check "a second right click hides it" wait_state 'Fennimar 菜单' IsUnMapped

# Left click: "main-shown" to the main page, which reveals its window.
ask click Activate 10 10 >/dev/null
check "a left click brings the main window" wait_state Fennimar IsViewable

# The menu goes away when another window takes the focus.
ask click ContextMenu 300 300 >/dev/null
check "the menu shows again" wait_state 'Fennimar 菜单' IsViewable
xdotool windowfocus "$(window Fennimar | cut -d'|' -f1)" 2>/dev/null
check "focus loss hides the menu" wait_state 'Fennimar 菜单' IsUnMapped

# Closing the main window hides it to the tray (close to tray is on by default).
ask close "$(window Fennimar | cut -d'|' -f1)" >/dev/null
check "closing the main window hides it" wait_state Fennimar IsUnMapped
check "and the program keeps running" kill -0 "$pid"

# A second launch hands over and ends with 0; the running one shows its main window.
timeout 60 "$bin" >"$scratch/second.txt" 2>&1
status=$?
check "a second launch ends with status 0 (got $status)" test "$status" = 0
check "the first instance's main page brought its window back" wait_state Fennimar IsViewable
check "one instance still runs" kill -0 "$pid"

if [ "$failed" -gt 0 ]; then sed 's/^/# /' "$scratch/out.txt" "$scratch/second.txt"; fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
