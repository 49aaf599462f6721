#!/usr/bin/env bash
# The real program under Xvfb with a session bus and a data folder of its own. Run inside
# xvfb-run and dbus-run-session (scripts/test.d/40-gtk-smoke.sh does).
#   gtk_smoke.sh <path to fennimar>
set -uo pipefail
bin=$1
scratch=$(mktemp -d)
pid=
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
cleanup() {
  [ -n "$pid" ] && stop "$pid"
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

export NO_AT_BRIDGE=1 LOCALAPPDATA="$scratch/appdata" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
driver="$scratch/driver.sock"
FENNIMAR_PAGE_DRIVER="$driver" "$bin" >"$scratch/out.txt" 2>&1 &
pid=$!

# The main window is mapped once its page has painted; the hidden pages load after that.
main=
for _ in $(seq 1 150); do
  main=$(windows_of "$pid" | awk -F'|' '$2 == "Fennimar" && $3 == "IsViewable"')
  [ -n "$main" ] && break
  sleep 0.2
done
pages=0
for label in main quick-capture tray-menu pin; do
  wait_for 30 loaded "$driver" "$label" && pages=$((pages + 1))
done
all=$(windows_of "$pid")
echo "$all" | sed 's/^/# /'

check "the main window is shown as \"Fennimar\"" test -n "$main"
check "the four pages load (found $pages)" test "$pages" = 4
check "the main window is 960 x 700" test "$(cut -d'|' -f4,5 <<<"$main")" = "960|700"
for title in "快速记录进展" "Fennimar 菜单" "Fennimar Pin"; do
  check "\"$title\" exists unmapped" grep -q "|$title|IsUnMapped|" <<<"$all"
done
check "the database is at schema version 5" \
  test "$(sqlite3 "$LOCALAPPDATA/Fennimar/fennimar.db" 'PRAGMA user_version' 2>/dev/null)" = 5
web=0
for p in $(descendants "$pid"); do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] && web=$((web + 1))
done
check "one web process serves all four windows (found $web)" test "$web" = 1
check "the program is still running" kill -0 "$pid"

# A call past the page door's bound is refused before it is read, with the text the test host
# gives, and nothing of it is stored. The host's peak memory over it is printed, not checked.
kib() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$pid/status"; }
echo 5 >"/proc/$pid/clear_refs"
rss_before=$(kib VmRSS)
oversized=$(page "$driver" main '
  const { invoke } = await import("/shared/bridge.js");
  const texts = Array(900000).fill("abc");
  const bytes = JSON.stringify({ cmd: "todo_create_batch", args: { goalId: 1, texts } }).length;
  try {
    await invoke("todo_create_batch", { goalId: 1, texts });
    return `accepted ${bytes}`;
  } catch (e) {
    return `${bytes}: ${e}`;
  }')
rss_peak=$(kib VmHWM)
echo "# a 5 MiB call: host peak $(((rss_peak - rss_before) / 1024)) MiB above its resident size before it"
check "a call of $oversized" test "$oversized" = "\"5400057: call larger than 4 MiB\""
check "and nothing of it is stored" \
  test "$(sqlite3 "$LOCALAPPDATA/Fennimar/fennimar.db" 'SELECT COUNT(*) FROM todo' 2>/dev/null)" = 0
check "the program serves on after it" test "$(page "$driver" main '
  const { invoke } = await import("/shared/bridge.js");
  return await invoke("launched_via_autostart");')" = false

# The page reaches its window through the bridge: the title bar's close button asks to close,
# and with close-to-tray on (the default) the main window hides while the program runs on.
main_id=$(cut -d'|' -f1 <<<"$main")
close_x=$(($(cut -d'|' -f4 <<<"$main") - 22))
hidden=
# The page may still be loading or behind its splash: press again until the window goes.
for _ in $(seq 1 20); do
  xdotool mousemove --window "$main_id" "$close_x" 26 click 1
  for _ in $(seq 1 10); do
    hidden=$(windows_of "$pid" | awk -F'|' '$2 == "Fennimar" && $3 == "IsUnMapped" && $4 == 960')
    [ -n "$hidden" ] && break 2
    sleep 0.1
  done
done
check "the close button hides the main window" test -n "$hidden"
check "and the program keeps running" kill -0 "$pid"
if [ "$failed" -gt 0 ]; then sed 's/^/# /' "$scratch/out.txt"; fi
stop "$pid"
pid=

# A data folder that cannot be created ends start-up with the database message and 101.
touch "$scratch/file"
LOCALAPPDATA="$scratch/file/sub" "$bin" >"$scratch/fail.txt" 2>&1
status=$?
check "an unusable data folder ends with status 101 (got $status)" test "$status" = 101
check "and says why: $(head -c 200 "$scratch/fail.txt")" grep -q '^打开数据库失败: ' "$scratch/fail.txt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
