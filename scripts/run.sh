#!/usr/bin/env bash
# Builds and runs the system's main job: the host program "KavexZuno" with its
# broker and the services it asks for. Without a display it runs under Xvfb.
# It runs until the window is closed or the process gets SIGINT/SIGTERM;
# KZ_RUN_SECONDS=N asks it to quit over the bus after N seconds (a smoke run)
# unless it has ended by then. KZ_RUN_SKIP_SETUP=1 skips the installs and the
# build (the test suite's run of this script).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KZ_BUILD_DIR:-build}
if [ "${KZ_RUN_SKIP_SETUP:-}" != 1 ]; then
  bash scripts/install-deps.sh
  bash scripts/install-node-deps.sh
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  [ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD_DIR" -j "$(nproc)"
fi
case "$BUILD_DIR" in /*) BIN="$BUILD_DIR/bin" ;; *) BIN="$PWD/$BUILD_DIR/bin" ;; esac

# One random bus credential per run; programs get it only through the environment.
export KAVEX_BUS_USER="kavex-run"
KAVEX_BUS_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export KAVEX_BUS_PASSWORD

# The media library is the start page, shown without signing in.
ARGS=(-start-plugin KavexCatalogPlugin "$@")

# Without a session bus, D-Bus clients would start one that outlives the run: the run
# brings its own, which ends with the host.
SESSION_BUS=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] \
    && command -v dbus-run-session > /dev/null; then
  SESSION_BUS=(dbus-run-session --)
fi

run_host() {
  if [ -z "${DISPLAY:-}" ]; then
    # Under Xvfb, Mesa's X11 EGL tries a hardware path first and now and then fails to start:
    # the software renderer always starts.
    LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x800x24" "${SESSION_BUS[@]}" "$BIN/KavexZuno" "${ARGS[@]}"
  else
    "${SESSION_BUS[@]}" "$BIN/KavexZuno" "${ARGS[@]}"
  fi
}

if [ -z "${KZ_RUN_SECONDS:-}" ]; then
  run_host
  exit $?
fi

LOG=$(mktemp)
# The bus clients below read their credential from option files only this user can read:
# a password on their command line would show in the process list.
CLIENT_CONFIG=$(mktemp -d)
trap 'rm -rf "$CLIENT_CONFIG"; rm -f "$LOG"' EXIT
run_host > "$LOG" 2>&1 &
HOST_PID=$!
. scripts/bus-clients.sh
port=$(kz_broker_port "$LOG" "$HOST_PID")
if [ -z "$port" ]; then
  cat "$LOG"; echo "run: the host did not start" >&2; exit 1
fi
echo "run: host running, broker on 127.0.0.1:$port"
kz_bus_client_options "$CLIENT_CONFIG" "$port" "$KAVEX_BUS_USER" "$KAVEX_BUS_PASSWORD"
presence=$( (XDG_CONFIG_HOME="$CLIENT_CONFIG" mosquitto_sub -t kavex/zmr/status/presence -C 1 -W 10 || true) | tr -d '\0')
echo "run: host presence: ${presence:-<none>}"
# The run ends when the host does, or after the given seconds.
for _ in $(seq "$KZ_RUN_SECONDS"); do
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 1
done
if kill -0 "$HOST_PID" 2>/dev/null; then
  echo "run: asking the host to quit"
  XDG_CONFIG_HOME="$CLIENT_CONFIG" mosquitto_pub -t kavex/zmr/command/quit -m '{}' || true
else
  echo "run: the host ended by itself"
fi
rc=0
wait "$HOST_PID" || rc=$?
tail -5 "$LOG"
echo "run: host ended (exit $rc)"
exit $rc
