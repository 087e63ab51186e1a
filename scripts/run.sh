#!/usr/bin/env bash
# Builds Quorbel and runs it: scripts/run.sh [quorbel arguments...]
#
# Installs missing packages, builds the default preset and starts build/default/bin/quorbel with
# the arguments given. When no daemon answers on 127.0.0.1:9091, a local transmission-daemon is
# started for the session (RPC on 127.0.0.1:9091 only, no authentication) and stopped when the
# program exits. That daemon keeps its state across runs in $XDG_STATE_HOME/quorbel/daemon (by
# default ~/.local/state/quorbel/daemon): its config folder (torrents, resume data, settings,
# daemon.log) in config/, beside the downloads in downloads/. Remove config/ to start afresh.
# QUORBEL_DAEMON_PORT=N puts that daemon (and the check for one) on 127.0.0.1:N instead.
# Without a display ($DISPLAY and $WAYLAND_DISPLAY empty) the program runs under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake --preset default >/dev/null
# The program and what it loads at run time (artwork, the settings bundle, the overlay images).
cmake --build --preset default -j "$(nproc)" --target quorbel qv_artwork qv_settings_bundle qv_hud_artwork

port_answers() {
  # True when something accepts TCP connections on 127.0.0.1:$1.
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

port=${QUORBEL_DAEMON_PORT:-9091}
state_home=${XDG_STATE_HOME:-}
# Only an absolute $XDG_STATE_HOME counts; otherwise the default under the home folder.
case $state_home in /*) ;; *) state_home="${HOME:-/tmp}/.local/state" ;; esac
daemon_dir="$state_home/quorbel/daemon"
daemon_config="$daemon_dir/config"
daemon_pid=""
stop_daemon() {
  if [ -n "$daemon_pid" ] && kill -0 "$daemon_pid" 2>/dev/null; then
    kill "$daemon_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$daemon_pid" 2>/dev/null || true
  fi
}
trap stop_daemon EXIT

if ! port_answers "$port"; then
  if command -v transmission-daemon >/dev/null; then
    mkdir -p "$daemon_config" "$daemon_dir/downloads"
    echo "run.sh: no daemon on 127.0.0.1:$port; starting transmission-daemon for this session (its torrents kept in $daemon_config)"
    transmission-daemon --foreground --config-dir "$daemon_config" \
      --rpc-bind-address 127.0.0.1 --port "$port" --no-auth --allowed 127.0.0.1 \
      --download-dir "$daemon_dir/downloads" --no-portmap --no-dht --no-lpd \
      --log-error >"$daemon_config/daemon.log" 2>&1 &
    daemon_pid=$!
    for _ in $(seq 100); do port_answers "$port" && break; sleep 0.1; done
    port_answers "$port" || echo "run.sh: transmission-daemon did not answer; see $daemon_config/daemon.log" >&2
  else
    echo "run.sh: no daemon on 127.0.0.1:$port and transmission-daemon is not installed" >&2
  fi
fi

program="$root/build/default/bin/quorbel"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; running under xvfb-run (virtual X server, nothing visible)"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@" || status=$?
else
  "$program" "$@" || status=$?
fi
exit $status
