#!/usr/bin/env bash
# Builds and runs the system's main job. For now: a broker with a per-run
# credential on a free loopback port, and the demo service started through its
# launch channel; the service is shown connected, then stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-node-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_DIR=${KZ_BUILD_DIR:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)" --target KavexDemoService KavexDemoLauncher
BIN="$PWD/$BUILD_DIR/bin"

RUN_DIR=$(mktemp -d)
chmod 700 "$RUN_DIR"
BROKER_PID=""
LAUNCHER_PID=""
cleanup() {
  [ -n "$LAUNCHER_PID" ] && kill "$LAUNCHER_PID" 2>/dev/null && wait "$LAUNCHER_PID" 2>/dev/null || true
  [ -n "$BROKER_PID" ] && kill "$BROKER_PID" 2>/dev/null && wait "$BROKER_PID" 2>/dev/null || true
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# One random credential per run; it reaches the programs only through the environment.
PORT=$(free_port)
export KAVEX_BUS_USER="kavex-run"
KAVEX_BUS_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export KAVEX_BUS_PASSWORD
: > "$RUN_DIR/passwd"
chmod 600 "$RUN_DIR/passwd"
mosquitto_passwd -b "$RUN_DIR/passwd" "$KAVEX_BUS_USER" "$KAVEX_BUS_PASSWORD"
# "user": run as root, mosquitto would switch to its own user and lose the password file.
cat > "$RUN_DIR/mosquitto.conf" <<CONF
listener $PORT 127.0.0.1
persistence false
allow_anonymous false
password_file $RUN_DIR/passwd
user $(id -un)
CONF
MOSQUITTO=$(command -v mosquitto || echo /usr/sbin/mosquitto)
"$MOSQUITTO" -c "$RUN_DIR/mosquitto.conf" > "$RUN_DIR/broker.log" 2>&1 &
BROKER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.05
done
echo "run: broker listening on 127.0.0.1:$PORT"

SUB_ARGS=(-h 127.0.0.1 -p "$PORT" -u "$KAVEX_BUS_USER" -P "$KAVEX_BUS_PASSWORD")
"$BIN/KavexDemoLauncher" "$BIN/KavexDemoService" "$PORT" > "$RUN_DIR/launcher.log" 2>&1 &
LAUNCHER_PID=$!
presence=$( (mosquitto_sub "${SUB_ARGS[@]}" -t kavex/demo/status/presence -C 1 -W 15 || true) | tr -d '\0')
echo "run: the demo service's presence on the bus: ${presence:-<none>}"
kill -TERM "$LAUNCHER_PID" 2>/dev/null || true
rc=0
wait "$LAUNCHER_PID" || rc=$?
LAUNCHER_PID=""
grep -E '^launcher:|KavexDemoService: (connected|stopped|can)' "$RUN_DIR/launcher.log" || true
case "$presence" in
  *'"present":true'*) ;;
  *) echo "run: the demo service did not connect" >&2; rc=1 ;;
esac
echo "run: done (exit $rc)"
exit $rc
