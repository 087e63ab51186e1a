#!/usr/bin/env bash
# Runs a command against a private, unlocked Secret Service:
#   scripts/with-keyring.sh COMMAND [ARGS...]
# A new D-Bus session bus (dbus-run-session) with gnome-keyring-daemon on it, whose keyrings live
# in a temporary home, so a user's real keyring is never touched. Works as root and without a
# display. Exits with the command's status.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

if [ "${QV_KEYRING_STAGE:-}" != "inner" ]; then
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "with-keyring: $tool is missing (install dbus and gnome-keyring)" >&2
      exit 2
    fi
  done
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/qv-keyring.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run"
  chmod 700 "$tmp/run"
  # Set before the bus starts, so a Secret Service the bus activates on its own sees them too.
  export QV_KEYRING_TMP="$tmp" HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
         XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run" QV_KEYRING_STAGE=inner
  unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
  set +e
  dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
  rc=$?
  set -e
  exit $rc
fi

# Inside the private bus.
unset QV_KEYRING_STAGE
log="$QV_KEYRING_TMP/keyring.log"
# --unlock reads the password from stdin and creates the "login" keyring (the default one) with it.
printf 'quorbel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
keyring_pid=$!
stop_keyring() {
  kill "$keyring_pid" 2>/dev/null || true
  wait "$keyring_pid" 2>/dev/null || true
}
trap stop_keyring EXIT

ready=0
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    ready=1
    break
  fi
  if ! kill -0 "$keyring_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "with-keyring: the Secret Service did not start:" >&2
  cat "$log" >&2 || true
  exit 1
fi

set +e
"$@"
rc=$?
set -e
exit $rc
