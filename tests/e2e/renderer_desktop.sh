#!/usr/bin/env bash
# The real program under the renderers WebKitGTK falls back to when it cannot use the GPU's
# buffers: the DMA-BUF renderer switched off (started hidden at login, then revealed by a second
# launch) and compositing switched off (a plain start). In each, under openbox and xcompmgr, the
# main window draws its page and changes views, and quick capture and the pin window open from
# the tray menu and draw their cards. Docked, the pin shows only its strip: the desktop shows
# beside it, though the window cannot be transparent. Then without a compositor, under the
# default renderer and with compositing off, over a desktop in a known colour: the pin card, the
# tray menu, quick capture and the docked strip show the desktop all around their cards, never
# black, and a click just beside a card reaches the window beneath; under the default renderer
# the compositor also stops and starts again while the pin card shows. Every wait has a generous
# deadline so that a busy two-core machine passes too. Run inside xvfb-run and dbus-run-session
# (scripts/test.d/44-renderer-desktop.sh does).
#   renderer_desktop.sh <path to fennimar>
set -uo pipefail
bin=$1 pid= wm= cm=
scratch=$(mktemp -d)
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
trap desktop_cleanup EXIT

# Gives up at once when the program has ended: nothing it waits for can come then.
wait_for() {  # wait_for <seconds> <command...>
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && return 1
    sleep 0.1
  done
}

start_desktop "$scratch/openbox.txt"

window() { windows_of "$pid" | awk -F'|' -v t="$1" '$2 == t && $3 == "IsViewable"' | head -n 1; }
shown() { test -n "$(window "$1")"; }
hidden() { kill -0 "$pid" 2>/dev/null && test -z "$(window "$1")"; }
alive() { kill -0 "$pid" 2>/dev/null; }
db() { sqlite3 "$LOCALAPPDATA/Fennimar/fennimar.db" "$@" 2>/dev/null; }

# Pixels of one window as the X server holds them: grab <title> <file>.
# Without a window id, import would wait for a click.
grab() {
  local id
  id=$(window "$1" | cut -d'|' -f1)
  [ -n "$id" ] && timeout 20 import -window "$id" "$2" 2>/dev/null
}
# Share of a grab's pixels near a colour: share <file> <colour> [crop].
share() {
  convert "$1" ${3:+-crop "$3" +repage} -fuzz 12% -fill red -opaque "$2" -fill black +opaque red \
    -fill white -opaque red -format '%[fx:mean]' info: 2>/dev/null
}
more_than() { awk -v a="${1:-0}" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# The main page, not the toolkit: the accent logo in its title bar, its own light background
# over most of the window.
main_drawn() {
  grab Fennimar "$scratch/main.png" &&
    more_than "$(share "$scratch/main.png" 'rgb(108,92,231)' 120x60+0+0)" 0.01 &&
    more_than "$(share "$scratch/main.png" '#FBFAFE')" 0.3
}
# A small window's card in its light surface: its middle is light, where a window drawn without
# its transparency would be black.
card_drawn() {  # card_drawn <title>
  local w h
  grab "$1" "$scratch/card.png" || return 1
  read -r w h <<<"$(identify -format '%w %h' "$scratch/card.png")"
  more_than "$(convert "$scratch/card.png" -gravity center -crop "$((w / 2))x$((h / 4))+0+0" +repage \
    -colorspace gray -format '%[fx:mean]' info: 2>/dev/null)" 0.6
}
# The main pane's pixels, to see a view change.
pane_sum() {
  grab Fennimar "$scratch/pane.png" && convert "$scratch/pane.png" -crop 600x200+260+60 +repage rgb:- | md5sum
}
pane_is_not() { [ "$(pane_sum)" != "$1" ]; }
click_in() {  # click_in <title> <x> <y>: a click at a point of a window; negative y counts from its bottom
  local id w h x y
  IFS='|' read -r id _ _ w h x y <<<"$(window "$1")"
  [ -n "$id" ] || return 1
  local at=$3
  [ "$at" -lt 0 ] && at=$((h + at))
  xdotool mousemove $((x + $2)) $((y + at)) click 1
}
# The notification-area icon's menu, as a panel asks for it with a right click near the corner.
tray_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "org.kde.StatusNotifierItem-$pid-[0-9]*" | head -n 1
}
tray_menu() {
  gdbus call --session --dest "$(tray_name)" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.ContextMenu 1240 780 >/dev/null 2>&1 &&
    wait_for 5 shown 'Fennimar 菜单'
}
# Asks until it holds: a request made before the page listens reaches nobody.
again() {  # again <seconds> <asking command> <holds command...>
  local end=$((SECONDS + $1)) ask=$2
  shift 2
  until $ask && wait_for 3 "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    kill -0 "$pid" 2>/dev/null || return 1
  done
}
open_main_by_second_launch() {
  timeout 60 "$bin" >/dev/null 2>&1
  wait_for 3 shown Fennimar
}
# The sidebar's settings entry: the pane changes (where WebKit composites, through a view
# transition).
settings_view() {
  local before
  before=$(pane_sum)
  click_in Fennimar 110 366 && wait_for 3 pane_is_not "$before"
}
first_goal_row() { click_in 'Fennimar 菜单' 120 60; }
# The pin row stands a fixed height above the card's bottom, whatever the goals above it.
pin_row() { click_in 'Fennimar 菜单' 120 -137; }

# Dragged by its header to the left edge, the pin docks as a strip at the screen's edge.
dock_pin() {
  local id w h x y step
  IFS='|' read -r id _ _ w h x y <<<"$(window 'Fennimar Pin')"
  [ -n "$id" ] || return 1
  xdotool mousemove $((x + 60)) $((y + 20)) mousedown 1
  for step in 900 700 500 300 120 40 10 2; do
    xdotool mousemove "$step" 300
    sleep 0.05  # a hand's pace: the program follows the drag by polling the pointer
  done
  xdotool mouseup 1 mousemove 700 500
}
docked() { [ "$(db "SELECT value FROM app_config WHERE key = 'pin_mode'")" = docked_left ]; }
# The screen's pixels across the docked window's top: share_at <x> <width> of the light card
# colour in a band through the strip (40 px high without pinned goals, 12 px below the window's
# top).
share_at() {
  local id w h x y
  IFS='|' read -r id _ _ w h x y <<<"$(window 'Fennimar Pin')"
  [ -n "$id" ] || return 1
  timeout 20 import -window root -crop "$2x24+$1+$((y + 20))" +repage "$scratch/strip.png" 2>/dev/null &&
    share "$scratch/strip.png" '#FFFFFF'
}
strip_drawn() { more_than "$(share_at 8 36)" 0.8; }
# The window still spans the card's width (to x = 290): where it cannot be transparent, only its
# strip may show, not a panel in the card's colour. The main window begins at x = 160.
beside_strip_clear() { ! more_than "$(share_at 60 90)" 0.2; }
click_strip() { click_in 'Fennimar Pin' 40 30; }
card_back() { ! docked && more_than "$(share_at 60 90)" 0.8; }

for mode in dmabuf compositing; do
  fresh_profile
  case $mode in
    dmabuf) env=(WEBKIT_DISABLE_DMABUF_RENDERER=1) args=(--autostart) ;;
    compositing) env=(WEBKIT_DISABLE_COMPOSITING_MODE=1) args=() ;;
  esac
  # Exported: a second launch runs under the same renderer.
  export "${env[@]}"
  "$bin" "${args[@]}" >"$scratch/out-$mode.txt" 2>&1 &
  pid=$!
  if [ "$mode" = dmabuf ]; then
    check "$mode: started at login, its windows exist" \
      wait_for 60 sh -c "xdotool search --all --pid $pid --name '^Fennimar 菜单\$' >/dev/null"
    check "$mode: and the main window stays hidden" hidden Fennimar
    check "$mode: a second launch shows the main window" again 60 open_main_by_second_launch shown Fennimar
  else
    check "$mode: the main window shows" wait_for 60 shown Fennimar
  fi
  check "$mode: it draws the page" wait_for 60 main_drawn
  check "$mode: it changes to the settings view" again 60 settings_view alive
  # A goal for the tray menu's quick-capture row, as another window of the program would add it.
  db "INSERT INTO goal (title, last_activity_at, created_at, updated_at, sync_id)
      VALUES ('渲染', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z',
              '00000000-0000-4000-8000-000000000001')"
  check "$mode: the tray menu opens" again 60 tray_menu shown 'Fennimar 菜单'
  check "$mode: its goal row opens quick capture" again 30 first_goal_row shown 快速记录进展
  check "$mode: quick capture draws its card" wait_for 30 card_drawn 快速记录进展
  xdotool key Escape
  check "$mode: Escape hides it" wait_for 30 hidden 快速记录进展
  check "$mode: the tray menu opens again" again 60 tray_menu shown 'Fennimar 菜单'
  check "$mode: its pin row shows the pin window" again 30 pin_row shown 'Fennimar Pin'
  check "$mode: the pin window draws its card" wait_for 30 card_drawn 'Fennimar Pin'
  check "$mode: dragged to the left edge, the pin docks" again 30 dock_pin docked
  check "$mode: its strip is drawn" wait_for 30 strip_drawn
  check "$mode: beside the strip, the desktop shows through" wait_for 30 beside_strip_clear
  check "$mode: a click on the strip brings the whole card back" again 30 click_strip card_back
  check "$mode: the program is still running" alive
  [ "$failed" -gt 0 ] && sed 's/^/# /' "$scratch/out-$mode.txt" | grep -v -i 'dbus\|spi\|a11y' | tail -n 40
  stop "$pid"
  pid=
  unset "${env[@]%%=*}"
done

# Without a compositing manager. A desktop window in a known colour lies under everything and
# logs the presses it gets; the main window stays hidden (started at login), so nothing else lies
# under the small windows.
desk='#3F6E9A'
compositor_running() { xdotool search --name '^xcompmgr$' >/dev/null 2>&1; }
compositor_start() {
  xcompmgr >/dev/null 2>&1 &
  cm=$!
  wait_for 30 compositor_running
}
compositor_stop() {
  kill "$cm"
  wait "$cm" 2>/dev/null
  cm=
}
compositor_stop
printf '%s\n' 'wm title . desktop' 'wm attributes . -type desktop' \
  'wm geometry . [winfo screenwidth .]x[winfo screenheight .]+0+0' \
  '. configure -background [lindex $argv 0]' \
  'bind . <ButtonPress-1> {puts "press %X %Y"; flush stdout}' >"$scratch/desktop.tcl"
wish "$scratch/desktop.tcl" "$desk" >"$scratch/presses.txt" 2>&1 &
desk_pid=$!
trap 'kill $desk_pid 2>/dev/null; desktop_cleanup' EXIT
check "the desktop window shows" wait_for 30 sh -c 'xdotool search --onlyvisible --name "^desktop\$" >/dev/null'

# The part of a window on the screen, grabbed from the screen: on_screen <title> <file>. Sets x y w
# h to the window's place and size, and gx gy to the grab's place.
on_screen() {
  local id x1 y1
  IFS='|' read -r id _ _ w h x y <<<"$(window "$1")"
  [ -n "$id" ] || return 1
  gx=$((x < 0 ? 0 : x)) gy=$((y < 0 ? 0 : y))
  x1=$((x + w > 1280 ? 1280 : x + w)) y1=$((y + h > 800 ? 800 : y + h))
  timeout 20 import -window root -crop "$((x1 - gx))x$((y1 - gy))+$gx+$gy" +repage "$2" 2>/dev/null
}
# Pixels of the last grab outside one rectangle (screen coordinates) that are not the desktop's
# colour, and how many of those are black: outside <file> <x> <y> <w> <h>.
outside() {
  local n
  convert "$1" -fill "$desk" -draw "rectangle $(($2 - gx)),$(($3 - gy)) $(($2 + $4 - 1 - gx)),$(($3 + $5 - 1 - gy))" \
    "$scratch/masked.png" || return 1
  n=$(identify -format '%[fx:w*h]' "$scratch/masked.png")
  awk -v n="$n" -v d="$(share "$scratch/masked.png" "$desk")" -v b="$(share "$scratch/masked.png" black)" \
    'BEGIN { printf "%d %d\n", n * (1 - d) + 0.5, n * b + 0.5 }'
}
# The window's outer 10 px band shows the desktop: not one pixel of it black or in the card's
# colour. Sets band to "<pixels not the desktop's colour> <black pixels>".
band_clear() {  # band_clear <title>
  on_screen "$1" "$scratch/band.png" || return 1
  band=$(outside "$scratch/band.png" $((x + 10)) $((y + 10)) $((w - 20)) $((h - 20)))
  [ "$band" = "0 0" ]
}
# Docked: all of the window beside its strip (52 x 40 px, 18 px in and 12 px down) shows the
# desktop.
strip_alone() {
  on_screen 'Fennimar Pin' "$scratch/docked.png" || return 1
  band=$(outside "$scratch/docked.png" $((x + 16)) $((y + 10)) 56 44)
  [ "$band" = "0 0" ]
}
# A click 5 px beside a card's edge lands on the desktop window: beside <x> <y>.
beside() {
  xdotool mousemove "$1" "$2" click 1
  wait_for 5 grep -q "^press $1 $2\$" "$scratch/presses.txt"
}
# The pin card's shadow: the rows just below the card (in the 24 px margin under it) are darker
# than the desktop, and nothing around the card is black.
desk_gray=$(convert xc:"$desk" -colorspace gray -format '%[fx:mean]' info:)
shadowed() {
  local gray
  on_screen 'Fennimar Pin' "$scratch/shadow.png" || return 1
  band=$(outside "$scratch/shadow.png" $((x + 10)) $((y + 10)) $((w - 20)) $((h - 20)))
  gray=$(convert "$scratch/shadow.png" -crop "$((w - 80))x4+$((x + 40 - gx))+$((y + h - 22 - gy))" +repage \
    -colorspace gray -format '%[fx:mean]' info: 2>/dev/null)
  [ "${band#* }" = 0 ] && awk -v a="${gray:-1}" -v b="$desk_gray" 'BEGIN { exit !(a < b - 0.02) }'
}
# One small window over the desktop, under the mode's description m: the band around its card,
# a picture of the screen when SHOTS names a folder, and a click 5 px beside the card at <dx> <dy>
# from the window's top left (a negative dy counts from its bottom).
whole() {  # whole <title> <name> <where beside> <dx> <dy>
  local at=$5
  band=
  wait_for 10 band_clear "$1"
  check "$m: around the $2 only the desktop shows (not desktop, black: $band)" test "$band" = "0 0"
  [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/$mode-${2// /-}.png"
  IFS='|' read -r _ _ _ w h x y <<<"$(window "$1")"
  [ "$at" -lt 0 ] && at=$((h + at))
  check "$m: a click 5 px $3 reaches the window beneath" beside $((x + $4)) $((y + at))
}
# Every look at the pin window for 3 s from its first show finds the desktop around its card:
# no panel of the window's first height before the card is drawn. Sets looks.
only_card_from_first_show() {
  local end=$((SECONDS + 3)) bad=0 k=0
  while [ "$SECONDS" -lt "$end" ]; do
    k=$((k + 1))
    band_clear 'Fennimar Pin' || bad=$((bad + 1))
  done
  looks="$bad of $k looks not clear"
  [ "$bad" = 0 ]
}
notification_icon() { test -n "$(tray_name)"; }
# A goal for the tray menu's quick-capture row; the program may still be making its tables.
add_goal() {
  db "INSERT OR IGNORE INTO goal (title, last_activity_at, created_at, updated_at, sync_id)
      VALUES ('渲染', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z',
              '00000000-0000-4000-8000-000000000001')"
  test "$(db "SELECT count(*) FROM goal")" = 1
}

for mode in default compositing; do
  fresh_profile
  env=()
  [ "$mode" = compositing ] && env=(WEBKIT_DISABLE_COMPOSITING_MODE=1) && export "${env[@]}"
  m="no compositor, $mode renderer"
  "$bin" --autostart >"$scratch/out-plain-$mode.txt" 2>&1 &
  pid=$!
  check "$m: started at login, its notification icon is there" wait_for 60 notification_icon
  check "$m: a goal is added beside it" wait_for 30 add_goal
  check "$m: the tray menu opens" again 60 tray_menu shown 'Fennimar 菜单'
  check "$m: its pin row shows the pin window" again 30 pin_row shown 'Fennimar Pin'
  only_card_from_first_show
  check "$m: from its first show the pin window shows nothing but its card ($looks)" test "${looks%% *}" = 0
  check "$m: the pin window draws its card" wait_for 30 card_drawn 'Fennimar Pin'
  whole 'Fennimar Pin' 'pin card' 'left of the card' 13 40

  check "$m: the tray menu opens again" again 60 tray_menu shown 'Fennimar 菜单'
  check "$m: the tray menu draws its card" wait_for 30 card_drawn 'Fennimar 菜单'
  whole 'Fennimar 菜单' 'tray menu' 'above the card' 60 7

  check "$m: the tray menu opens a third time" again 60 tray_menu shown 'Fennimar 菜单'
  check "$m: its goal row opens quick capture" again 30 first_goal_row shown 快速记录进展
  check "$m: quick capture draws its card" wait_for 30 card_drawn 快速记录进展
  whole 快速记录进展 'quick-capture card' 'below the card' 100 -19
  click_in 快速记录进展 200 20 && xdotool key Escape
  check "$m: Escape hides quick capture" wait_for 30 hidden 快速记录进展

  check "$m: dragged to the left edge, the pin docks" again 30 dock_pin docked
  check "$m: its strip is drawn" wait_for 30 strip_drawn
  band=
  wait_for 10 strip_alone
  check "$m: all beside the strip shows the desktop (not desktop, black: $band)" test "$band" = "0 0"
  [ -n "${SHOTS:-}" ] && import -window root "$SHOTS/$mode-pin-docked.png"
  IFS='|' read -r _ _ _ w h x y <<<"$(window 'Fennimar Pin')"
  check "$m: a click 5 px right of the strip reaches the window beneath" beside $((x + 75)) $((y + 30))
  if [ "$mode" = default ]; then
    # A compositor comes, goes and comes back while the card shows.
    check "$m: a click on the strip brings the whole card back" again 30 click_strip card_back
    check "$m: a compositor starts" compositor_start
    check "$m: with it the card casts its shadow" wait_for 10 shadowed
    compositor_stop
    band=
    wait_for 2 band_clear 'Fennimar Pin'
    check "$m: the compositor stopped, within 2 s nothing around the card is black (not desktop, black: $band)" \
      test "$band" = "0 0"
    check "$m: the compositor starts again" compositor_start
    check "$m: and the shadow comes back" wait_for 10 shadowed
    compositor_stop
    check "$m: the compositor is gone again" wait_for 10 sh -c '! xdotool search --name "^xcompmgr\$" >/dev/null 2>&1'
  fi
  check "$m: the program is still running" alive
  [ "$failed" -gt 0 ] && sed 's/^/# /' "$scratch/out-plain-$mode.txt" | grep -v -i 'dbus\|spi\|a11y' | tail -n 40
  stop "$pid"
  pid=
  [ ${#env[@]} -gt 0 ] && unset "${env[@]%%=*}"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
