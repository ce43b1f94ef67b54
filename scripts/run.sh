#!/usr/bin/env bash
# Builds and runs the system's main job: the host program "KavexZuno" with its
# broker and the services it asks for. Without a display it runs under Xvfb.
# It runs until the window is closed or the process gets SIGINT/SIGTERM;
# KZ_RUN_SECONDS=N asks it to quit over the bus after N seconds (a smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-node-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_DIR=${KZ_BUILD_DIR:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)"
BIN="$PWD/$BUILD_DIR/bin"

# One random bus credential per run; programs get it only through the environment.
export KAVEX_BUS_USER="kavex-run"
KAVEX_BUS_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export KAVEX_BUS_PASSWORD

# No real plug-in pages exist yet: the test plug-in is the start page.
ARGS=(-start-plugin KavexTestPlugin "$@")

run_host() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$BIN/KavexZuno" "${ARGS[@]}"
  else
    "$BIN/KavexZuno" "${ARGS[@]}"
  fi
}

if [ -z "${KZ_RUN_SECONDS:-}" ]; then
  run_host
  exit $?
fi

LOG=$(mktemp)
run_host > "$LOG" 2>&1 &
HOST_PID=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*running; broker on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$LOG" | head -1)
  [ -n "$port" ] && break
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$LOG"; echo "run: the host did not start" >&2; exit 1
fi
echo "run: host running, broker on 127.0.0.1:$port"
SUB=(-h 127.0.0.1 -p "$port" -u "$KAVEX_BUS_USER" -P "$KAVEX_BUS_PASSWORD")
presence=$( (mosquitto_sub "${SUB[@]}" -t kavex/zmr/status/presence -C 1 -W 10 || true) | tr -d '\0')
echo "run: host presence: ${presence:-<none>}"
sleep "$KZ_RUN_SECONDS"
mosquitto_pub "${SUB[@]}" -t kavex/zmr/command/quit -m '{}' || true
rc=0
wait "$HOST_PID" || rc=$?
tail -5 "$LOG"
rm -f "$LOG"
echo "run: host ended (exit $rc)"
exit $rc
