# Shared by the desktop tests under Xvfb: process clean-up, TAP-style checks and waits.
# Source it; it defines descendants, stop, check, wait_for, start_desktop, desktop_cleanup,
# fresh_profile, windows_of and page, and the counters passed and failed.

descendants() {
  local p
  for p in $(pgrep -P "$1"); do
    echo "$p"
    descendants "$p"
  done
}

stop() {  # the program and the web processes it started
  local kids
  kids=$(descendants "$1")
  kill "$1" $kids 2>/dev/null
  wait "$1" 2>/dev/null
  local k n
  for k in $kids; do
    for n in $(seq 1 50); do
      kill -0 "$k" 2>/dev/null || break
      sleep 0.1
    done
  done
}
passed=0
failed=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "ok - $what"
    passed=$((passed + 1))
  else
    echo "not ok - $what"
    failed=$((failed + 1))
  fi
}

wait_for() {  # wait_for <seconds> <command...>: until the command holds
  local n=$(($1 * 10))
  shift
  for _ in $(seq 1 "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# start_desktop <log>: openbox and the xcompmgr compositor, each waited for; their pids go to wm
# and cm, and openbox's output to <log>, shown when it does not start.
start_desktop() {
  openbox >"$1" 2>&1 &
  wm=$!
  wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    { echo "not ok - openbox did not start ($SECONDS s)"; sed 's/^/# /' "$1"; exit 1; }
  xcompmgr >/dev/null 2>&1 &
  cm=$!
  wait_for 60 sh -c 'xdotool search --name "^xcompmgr$" >/dev/null' || { echo "not ok - xcompmgr did not start"; exit 1; }
}

# desktop_cleanup: for `trap desktop_cleanup EXIT`; ends the program ($pid), the compositor ($cm)
# and the window manager ($wm), and removes $scratch.
desktop_cleanup() {
  [ -n "$pid" ] && stop "$pid"
  [ -n "$cm" ] && kill "$cm" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  rm -rf "$scratch" 2>/dev/null || true
}

# fresh_profile [light|dark]: a new data folder under $scratch/p, and the desktop's light or dark
# preference (light when not named).
fresh_profile() {
  rm -rf "$scratch/p"
  export NO_AT_BRIDGE=1 LOCALAPPDATA="$scratch/p/appdata" XDG_DATA_HOME="$scratch/p/data" XDG_CONFIG_HOME="$scratch/p/config"
  export XDG_CACHE_HOME="$scratch/p/cache" XDG_RUNTIME_DIR="$scratch/p/run"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/gtk-3.0" && chmod 700 "$XDG_RUNTIME_DIR"
  printf '[Settings]\ngtk-application-prefer-dark-theme=%s\n' "$([ "${1:-light}" = dark ] && echo 1 || echo 0)" \
    >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
}

# Top-level X windows of one process, as "id|title|map state|width|height|x|y".
windows_of() {
  local id
  for id in $(xdotool search --all --pid "$1" --name '' 2>/dev/null); do
    local info
    info=$(xwininfo -id "$id")
    local title state w h x y
    title=$(sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p' <<<"$info")
    state=$(sed -n 's/^ *Map State: //p' <<<"$info")
    w=$(sed -n 's/^ *Width: //p' <<<"$info")
    h=$(sed -n 's/^ *Height: //p' <<<"$info")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    echo "$id|$title|$state|$w|$h|$x|$y"
  done
}

# page <socket> <label> <script>: runs the script in a window's page of a test build's program
# started with FENNIMAR_PAGE_DRIVER=<socket> (src/platform/gtk/page_driver.h); prints its value.
page() {
  node "$(dirname "${BASH_SOURCE[0]}")/drive.mjs" "$@"
}
# loaded <socket> <label>: the window's page has loaded (not the blank page a view starts with).
loaded() {
  test "$(page "$1" "$2" 'return location.protocol !== "about:" && document.readyState === "complete"' 2>/dev/null)" = true
}
