#!/usr/bin/env bash
# Builds and runs the system's main job: the host program "KavexZuno" with its
# broker and the services it asks for. Without a display it runs under Xvfb.
# It runs until the window is closed or the process gets SIGINT/SIGTERM (which
# ask the host to quit and end every process of the run);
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
  # Only what the run needs: no test, fuzzer or benchmark is waited for or can stop it.
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target kz_run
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

# The cloud: the local cloud for this machine, unless a cloud is configured
# (KAVEX_CLOUD_CONFIG names a cloud configuration, or the debug folder's
# com.kavex.cloud.json picks "staging" or "qa" of the installed one). Its
# accounts and media stay in the user's data folder; its certificate authority
# is made for the run and reaches the programs through the run's configuration.
RUN_DIR=$(mktemp -d)
CLOUD_PID=""
HOST_PID=""
# The processes of this run: every program it starts carries the run's bus credential in its
# environment, and nothing else does. Read with builtins only: a tool started for the scan would
# carry it too.
run_pids() {
  local proc entry env
  for proc in /proc/[0-9]*; do
    [ "${proc#/proc/}" = "$$" ] && continue
    mapfile -d "" env 2>/dev/null < "$proc/environ" || continue
    for entry in "${env[@]}"; do
      if [ "$entry" = "KAVEX_BUS_PASSWORD=$KAVEX_BUS_PASSWORD" ]; then echo "${proc#/proc/}"; break; fi
    done
  done
}
# The run's host itself: xvfb-run and dbus-run-session name it on their command lines too.
host_pid() {
  local pid cmd
  for pid in $(run_pids); do
    mapfile -d "" cmd 2>/dev/null < "/proc/$pid/cmdline" || continue
    case "${cmd[0]:-}" in */bin/KavexZuno) echo "$pid"; return 0 ;; esac
  done
}
cleanup() {
  if [ -n "$CLOUD_PID" ]; then
    kill "$CLOUD_PID" 2>/dev/null || true
    wait "$CLOUD_PID" 2>/dev/null || true
  fi
  # A cloud the host started again ends with the host; one left by a host that died goes here.
  for cmd in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' < "$cmd"; } 2>/dev/null | grep -qF -- "--run $RUN_DIR/cloud "; then
      pid=${cmd#/proc/}; kill "${pid%/cmdline}" 2>/dev/null || true
    fi
  done
  # Whatever of the run outlived its host (a service it could not stop, a display) ends with it.
  local left
  left=$(run_pids)
  if [ -n "$left" ]; then
    kill $left 2>/dev/null || true
    for _ in $(seq 50); do left=$(run_pids); [ -z "$left" ] && break; sleep 0.1; done
    [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  fi
  rm -rf "$RUN_DIR" ${CLIENT_CONFIG:+"$CLIENT_CONFIG"}
}
# SIGINT or SIGTERM ends the whole run as a quit does: the host is asked to quit (it stops its
# services and its broker), then what is left of the run goes.
stop_run() {
  trap '' INT TERM
  local host
  host=$(host_pid)
  if [ -n "$host" ]; then
    echo "run: asking the host to quit"
    kill -TERM "$host" 2>/dev/null || true
  fi
  for _ in $(seq 300); do
    if [ -n "$host" ] && kill -0 "$host" 2>/dev/null; then sleep 0.1; continue; fi
    if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then sleep 0.1; continue; fi
    break
  done
  exit "$1"
}
trap cleanup EXIT
trap 'stop_run 130' INT
trap 'stop_run 143' TERM
DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
chosen=$(python3 -c 'import json, sys
try: print(str(json.load(open(sys.argv[1])).get("StagingEnvironment", "")).lower())
except Exception: print("")' "$DATA_HOME/Kavex/Debug/com.kavex.cloud.json")
if [ -z "${KAVEX_CLOUD_CONFIG:-}" ] && [ "$chosen" != staging ] && [ "$chosen" != qa ]; then
  LOG_DIR=${XDG_STATE_HOME:-$HOME/.local/state}/Kavex/Logs
  mkdir -p -m 0700 "$LOG_DIR"
  CLOUD_LOG="$LOG_DIR/LocalCloud-$(date +%Y-%-m-%-d).log"
  python3 "$BIN/localcloud/localcloud.py" --data "$DATA_HOME/Kavex/LocalCloud" --run "$RUN_DIR/cloud" \
    --config-in "$BIN/com.kavex.cloudsdk.json" --config-out "$RUN_DIR/com.kavex.cloudsdk.json" \
    --music "$BIN/music" > "$RUN_DIR/cloud.out" 2>> "$CLOUD_LOG" &
  CLOUD_PID=$!
  cloud=""
  for _ in $(seq 600); do
    cloud=$(sed -n 's/^local cloud on //p' "$RUN_DIR/cloud.out")
    [ -n "$cloud" ] && break
    kill -0 "$CLOUD_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$cloud" ]; then
    tail -20 "$CLOUD_LOG" >&2; echo "run: the local cloud did not start" >&2; exit 1
  fi
  export KAVEX_CLOUD_CONFIG="$RUN_DIR/com.kavex.cloudsdk.json"
  # The host supervises the cloud from here on, as it does a service: a cloud that dies is
  # started again with this run's configuration, certificates and port.
  KAVEX_LOCAL_CLOUD=$(python3 -c 'import json, sys
print(json.dumps({"pid": int(sys.argv[1]), "stdout": sys.argv[2], "stderr": sys.argv[3], "command": sys.argv[4:]}))' \
    "$CLOUD_PID" "$RUN_DIR/cloud.out" "$CLOUD_LOG" "$(command -v python3)" "$BIN/localcloud/localcloud.py" \
    --data "$DATA_HOME/Kavex/LocalCloud" --run "$RUN_DIR/cloud" --config-in "$KAVEX_CLOUD_CONFIG" \
    --config-out "$KAVEX_CLOUD_CONFIG" --music "$BIN/music" --port "${cloud##*:}")
  export KAVEX_LOCAL_CLOUD
  # The share alerts' link to the cloud library leads to the local cloud's library page.
  if [ -z "${KAVEX_SHARE_CONFIG:-}" ] && [ -f "$BIN/com.kavex.share.json" ]; then
    python3 -c 'import json, sys
c = json.load(open(sys.argv[1])); c["media_library_host"] = sys.argv[2]
json.dump(c, open(sys.argv[3], "w"), indent=2)' "$BIN/com.kavex.share.json" "${cloud#https://}" "$RUN_DIR/com.kavex.share.json"
    export KAVEX_SHARE_CONFIG="$RUN_DIR/com.kavex.share.json"
  fi
  # The host's connectivity check probes the cloud it talks to (unless told where to probe).
  if [ -z "${KAVEX_API_HOST:-}" ]; then
    export KAVEX_API_HOST=127.0.0.1 KAVEX_API_PORT=${cloud##*:}
  fi
  echo "run: local cloud on $cloud"
fi

# In a session of its own: a Ctrl+C in the terminal reaches this script, which asks the host to
# quit, and not the display server, which would end under the host.
run_host() {
  if [ -z "${DISPLAY:-}" ]; then
    # Under Xvfb, Mesa's X11 EGL tries a hardware path first and now and then fails to start:
    # the software renderer always starts.
    LIBGL_ALWAYS_SOFTWARE=1 setsid -w xvfb-run -a -s "-screen 0 1280x800x24" "${SESSION_BUS[@]}" "$BIN/KavexZuno" "${ARGS[@]}"
  else
    setsid -w "${SESSION_BUS[@]}" "$BIN/KavexZuno" "${ARGS[@]}"
  fi
}

if [ -z "${KZ_RUN_SECONDS:-}" ]; then
  # In the background: a signal to this script is acted on at once, not when the host has ended.
  run_host &
  HOST_PID=$!
  rc=0
  wait "$HOST_PID" || rc=$?
  exit $rc
fi

LOG="$RUN_DIR/host.log"
# The bus clients below read their credential from option files only this user can read:
# a password on their command line would show in the process list. They live in the run's
# private runtime folder, marked with this script's process: when the script is killed
# before its trap runs, the host's broker removes them as it stops.
RUNTIME=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/kavex}
RUNTIME=${RUNTIME:-${TMPDIR:-/tmp}/kavex-$(id -u)}
mkdir -p -m 0700 "$RUNTIME"
CLIENT_CONFIG=$(mktemp -d "$RUNTIME/clients-XXXXXX")
echo "$$ $(sed 's/.*) //' "/proc/$$/stat" | cut -d' ' -f20)" > "$CLIENT_CONFIG/owner"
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
  XDG_CONFIG_HOME="$CLIENT_CONFIG" mosquitto_pub -t kavex/zmr/command/requestappquit -m '{}' || true
else
  echo "run: the host ended by itself"
fi
rc=0
wait "$HOST_PID" || rc=$?
tail -5 "$LOG"
echo "run: host ended (exit $rc)"
exit $rc
