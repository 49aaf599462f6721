#!/usr/bin/env bash
# Runs the keyring test program twice: once with no session bus at all, then on a private
# session bus with a GNOME Keyring unlocked by a known password. Both are stopped afterwards;
# nothing touches the user's own bus or keyring.
set -euo pipefail
test_bin=$1

if [ "${2:-}" != "--inside" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
        XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY  # no D-Bus autolaunch through X11

    DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" "$test_bin" --gtest_filter='*WithoutBus*'
    status=0
    dbus-run-session -- bash "$0" "$test_bin" --inside || status=$?
    exit $status
fi

printf '%s' "fennimar-test-password" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
keyring=$!
trap 'kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true' EXIT

for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
        break
    fi
    kill -0 $keyring 2>/dev/null || { cat "$XDG_RUNTIME_DIR/keyring.log" >&2; exit 1; }
    sleep 0.1
done

"$test_bin" --gtest_filter='-*WithoutBus*'
