#!/usr/bin/env bash
# The main window of the real program on a desktop with a window manager (openbox) and a
# compositor (xcompmgr), driven with XTest input: its first frames, resizing by the corner,
# maximising by a double click on the title bar and moving by a drag. Run inside xvfb-run and
# dbus-run-session (scripts/test.d/47-desktop.sh does).
#   desktop_wm.sh <path to fennimar>
set -uo pipefail
bin=$1 pid= wm= cm=
scratch=$(mktemp -d)
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
trap desktop_cleanup EXIT

poll() {  # poll <tries of 20 ms> <command...>
  local n=$1
  shift
  for _ in $(seq 1 "$n"); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

start_desktop "$scratch/openbox.txt"

main_id() { xdotool search --all --pid "$pid" --onlyvisible --name '^Fennimar$' 2>/dev/null | head -n 1; }
# The shadow GTK draws around the window: "left right top bottom", 0s without one.
extents() {
  local e
  e=$(xprop -id "$1" _GTK_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
  echo "${e:-0 0 0 0}"
}
# The window's visible area (without the shadow): "x y width height".
geometry() {
  local info l r t b
  info=$(xwininfo -id "$1")
  read -r l r t b <<<"$(extents "$1")"
  echo "$(($(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info") + l))" \
    "$(($(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info") + t))" \
    "$(($(sed -n 's/^ *Width: //p' <<<"$info") - l - r))" \
    "$(($(sed -n 's/^ *Height: //p' <<<"$info") - t - b))"
}

# Grabs the window's frames from the moment it is mapped, for two seconds, and counts those
# that the toolkit's grey (light or dark) covers in large part. The last frame's main colour
# says which theme the page painted in.
sample_frames() {  # sample_frames <name>
  local id=$1 name=$2 k=0 grey=0 end l r t b
  read -r l r t b <<<"$(extents "$id")"
  end=$((SECONDS + 2))
  while [ "$SECONDS" -le "$end" ] || [ "$k" -lt 5 ]; do
    k=$((k + 1))
    import -window "$id" "$scratch/$name-$k.png" 2>/dev/null || continue
    local share
    share=$(convert "$scratch/$name-$k.png" -crop "+$l+$t" -crop "-$r-$b" +repage \
      -fill black +opaque 'rgb(246,245,244)' -fill white -opaque 'rgb(246,245,244)' \
      -format '%[fx:mean]' info: 2>/dev/null)
    local dark_share
    dark_share=$(convert "$scratch/$name-$k.png" -crop "+$l+$t" -crop "-$r-$b" +repage \
      -fill black +opaque 'rgb(53,53,53)' -fill white -opaque 'rgb(53,53,53)' \
      -format '%[fx:mean]' info: 2>/dev/null)
    if awk -v a="${share:-1}" -v b="${dark_share:-1}" 'BEGIN { exit !(a > 0.2 || b > 0.2) }'; then
      grey=$((grey + 1))
    fi
  done
  last_colour=$(convert "$scratch/$name-$k.png" -crop "+$l+$t" -crop "-$r-$b" +repage -format %c histogram:info:- |
    sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}' | head -n 1)
  frames=$k grey_frames=$grey
}

# page background of each theme
declare -A page_bg=([light]='#FBFAFE' [dark]='#232326')

for theme in light dark; do
  fresh_profile "$theme"
  "$bin" >"$scratch/out-$theme.txt" 2>&1 &
  pid=$!
  id=
  poll 1500 sh -c "xdotool search --all --pid $pid --onlyvisible --name '^Fennimar\$' >/dev/null" && id=$(main_id)
  check "$theme: the main window is mapped" test -n "$id"
  if [ -n "$id" ]; then
    sample_frames "$id" "$theme-start"
    check "$theme start: no frame of $frames is the toolkit's grey ($grey_frames)" test "$grey_frames" = 0
    check "$theme start: the page paints in its theme ($last_colour)" test "$last_colour" = "${page_bg[$theme]}"
  fi
  stop "$pid"
  pid=

  # Started at login: hidden; the first reveal (a second launch) paints before it maps.
  "$bin" --autostart >"$scratch/out-$theme-auto.txt" 2>&1 &
  pid=$!
  poll 1500 sh -c "xdotool search --all --pid $pid --name '^Fennimar 菜单\$' >/dev/null"
  check "$theme --autostart: the main window stays unmapped" test -z "$(main_id)"
  # A second launch asks for the main window; until the hidden page listens, ask again.
  id=
  for _ in $(seq 1 20); do
    timeout 60 "$bin" >/dev/null 2>&1
    poll 100 sh -c "xdotool search --all --pid $pid --onlyvisible --name '^Fennimar\$' >/dev/null" && id=$(main_id) && break
  done
  check "$theme --autostart: the first reveal maps the window" test -n "$id"
  if [ -n "$id" ]; then
    sample_frames "$id" "$theme-reveal"
    check "$theme first reveal: no frame of $frames is the toolkit's grey ($grey_frames)" test "$grey_frames" = 0
    check "$theme first reveal: the page paints in its theme ($last_colour)" test "$last_colour" = "${page_bg[$theme]}"
  fi
  stop "$pid"
  pid=
done

# Resizing, maximising and moving, with the pointer as a user moves it.
fresh_profile light
"$bin" >"$scratch/out-wm.txt" 2>&1 &
pid=$!
id=
poll 1500 sh -c "xdotool search --all --pid $pid --onlyvisible --name '^Fennimar\$' >/dev/null" && id=$(main_id)
check "the main window is mapped" test -n "$id"
# openbox leaves no room for a shadow drawn by the window itself: none, and no border either.
check "under openbox it has no frame of its own" test "$(extents "$id")" = "0 0 0 0"
for title in "快速记录进展" "Fennimar 菜单" "Fennimar Pin"; do
  small=$(xdotool search --all --pid "$pid" --name "^$title\$" | head -n 1)
  check "\"$title\" has none" test "$(extents "$small")" = "0 0 0 0"
done
# The title bar takes the pointer once the splash is gone: then its accent logo shows. The
# accent is marked red, not white: the page's own near-white background would pass for it.
logo_shown() {
  local l r t b
  read -r l r t b <<<"$(extents "$id")"
  import -window "$id" "$scratch/ready.png" 2>/dev/null &&
    convert "$scratch/ready.png" -crop "120x60+$l+$t" +repage -fuzz 12% -fill red -opaque 'rgb(108,92,231)' \
      -fill black +opaque red -fill white -opaque red -format '%[fx:mean>0.01]' info: 2>/dev/null | grep -q 1
}
check "the splash gives way to the title bar" poll 500 logo_shown

drag() {  # drag <from x> <from y> <dx> <dy>
  xdotool mousemove "$1" "$2" mousedown 1
  local s
  for s in 1 2 3 4 5 6 7 8; do xdotool mousemove "$(($1 + $3 * s / 8))" "$(($2 + $4 * s / 8))"; sleep 0.02; done  # a hand's pace between moves: the drag itself is tested
  xdotool mouseup 1
}
size_is() { [ "$(geometry "$id" | cut -d' ' -f3,4)" = "$1 $2" ]; }

read -r x y w h <<<"$(geometry "$id")"
check "it opens at 960 x 700 ($w x $h)" test "$w $h" = "960 700"
drag $((x + w - 2)) $((y + h - 2)) -200 -150
check "dragging the bottom-right corner by (-200, -150) makes it 760 x 550 ($(geometry "$id"))" poll 250 size_is 760 550
read -r x y w h <<<"$(geometry "$id")"
drag $((x + w - 2)) $((y + h - 2)) -200 -150
check "and never smaller than 720 x 520 ($(geometry "$id"))" poll 250 size_is 720 520

maximised() { xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
read -r x y w h <<<"$(geometry "$id")"
# The title bar's free middle is a drag region.
tx=$((x + w / 2)) ty=$((y + 18))
for delay in 80 150; do
  xdotool mousemove "$tx" "$ty" click --repeat 2 --delay "$delay" 1
  check "a double click on the title bar ($delay ms apart) maximises" poll 250 maximised
  read -r mx my mw mh <<<"$(geometry "$id")"
  xdotool mousemove $((mx + mw / 2)) $((my + 18)) click --repeat 2 --delay "$delay" 1
  check "a second double click restores it" poll 250 sh -c "! xprop -id $id _NET_WM_STATE | grep -q MAXIMIZED_HORZ"
  check "to 720 x 520" poll 250 size_is 720 520
done

read -r x y w h <<<"$(geometry "$id")"
drag "$tx" "$ty" 100 60
moved() { [ "$(geometry "$id" | cut -d' ' -f1,2)" = "$((x + 100)) $((y + 60))" ]; }
check "a plain drag on the title bar moves it by (100, 60) ($x $y -> $(geometry "$id" | cut -d' ' -f1,2))" poll 250 moved
check "and does not maximise it" sh -c "! xprop -id $id _NET_WM_STATE | grep -q MAXIMIZED_HORZ"
[ -n "${DESKTOP_SHOT:-}" ] && import -window root "$DESKTOP_SHOT"

if [ "$failed" -gt 0 ]; then sed 's/^/# /' "$scratch"/out-*.txt | grep -v -i 'dbus\|spi' | tail -n 40; fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
