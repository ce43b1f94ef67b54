#!/usr/bin/env bash
# scripts/run.sh as a user runs it, in a home of its own: the run ends when the
# host ends (here by a test script that quits), no bus client it starts
# carries the bus password on its command line, and the local cloud it starts
# (its data in the user's data folder) ends with it. Then a run whose local
# cloud is killed (the host starts it again) and whose script is killed: its
# bus-client option files (they hold the password) go when the host stops.
set -euo pipefail
SOURCE_DIR=$1
BUILD_DIR=$2
. "$SOURCE_DIR/cmake/own_home.sh"
trap 'rm -rf "$HOME"' EXIT
unset DISPLAY

echo 'qkavexapp.quitApp();' > "$HOME/quit.js"
# xvfb-run notes the software-renderer switch it was started with, then runs as usual.
mkdir "$HOME/bin"
real_xvfb_run=$(command -v xvfb-run)
printf '#!/bin/sh\nprintf "%%s" "${LIBGL_ALWAYS_SOFTWARE:-}" > "%s/libgl"\nexec %s "$@"\n' "$HOME" "$real_xvfb_run" > "$HOME/bin/xvfb-run"
chmod +x "$HOME/bin/xvfb-run"
export PATH="$HOME/bin:$PATH"
OUT="$HOME/run.out"
KZ_RUN_SKIP_SETUP=1 KZ_BUILD_DIR="$BUILD_DIR" KZ_RUN_SECONDS=600 \
  bash "$SOURCE_DIR/scripts/run.sh" -testscript "$HOME/quit.js" -testinterval 100 > "$OUT" 2>&1 &
RUN_PID=$!
exposed=""
while kill -0 "$RUN_PID" 2>/dev/null; do
  for cmd in /proc/[0-9]*/cmdline; do
    line=$(tr '\0' ' ' < "$cmd" 2>/dev/null || true)
    case "$line" in
      mosquitto_sub*-P*|mosquitto_pub*-P*)
        # Only this run's clients count (they live in its home); other tests pass -P on purpose.
        if tr '\0' '\n' < "${cmd%/cmdline}/environ" 2>/dev/null | grep -qxF "HOME=$HOME"; then
          exposed="$line"
        fi ;;
    esac
  done
  sleep 0.05
done
rc=0
wait "$RUN_PID" || rc=$?
cat "$OUT"
[ "$rc" -eq 0 ] || { echo "FAIL: run.sh ended with $rc"; exit 1; }
grep -q "run: host running" "$OUT" || { echo "FAIL: the host did not come up"; exit 1; }
grep -q "run: the host ended by itself" "$OUT" || { echo "FAIL: run.sh did not notice the host had ended"; exit 1; }
[ -z "$exposed" ] || { echo "FAIL: a bus client showed its password: $exposed"; exit 1; }
grep -q "run: local cloud on https://127.0.0.1:" "$OUT" || { echo "FAIL: no local cloud for the run"; exit 1; }
[ -f "$XDG_DATA_HOME/Kavex/LocalCloud/LocalCloud.db" ] || { echo "FAIL: the local cloud keeps nothing in the data folder"; exit 1; }
for cmd in /proc/[0-9]*/cmdline; do
  if tr '\0' ' ' < "$cmd" 2>/dev/null | grep -q "localcloud.py --data $XDG_DATA_HOME/"; then
    echo "FAIL: the local cloud outlived the run"; exit 1
  fi
done
# The host under Xvfb draws with Mesa's software renderer.
[ "$(cat "$HOME/libgl" 2>/dev/null)" = 1 ] || { echo "FAIL: the host under Xvfb ran without LIBGL_ALWAYS_SOFTWARE=1"; exit 1; }

# A run whose script dies by SIGKILL (no trap runs) while its host goes on.
: > "$OUT"
KZ_RUN_SKIP_SETUP=1 KZ_BUILD_DIR="$BUILD_DIR" KZ_RUN_SECONDS=600 bash "$SOURCE_DIR/scripts/run.sh" > "$OUT" 2>&1 &
RUN_PID=$!
for _ in $(seq 600); do grep -q "run: host presence" "$OUT" && break; kill -0 "$RUN_PID" 2>/dev/null || break; sleep 0.1; done
grep -q "run: host presence" "$OUT" || { cat "$OUT"; echo "FAIL: the second run did not come up"; exit 1; }
options=$(ls -d "$XDG_RUNTIME_DIR"/kavex/clients-* 2>/dev/null || true)
[ -n "$options" ] && grep -q -- "-P" "$options/mosquitto_pub" || { echo "FAIL: no option files in the runtime folder"; exit 1; }
# Its local cloud, killed: the host starts it again on the run's port and the cloud's state says so.
cloud_pids() {
  for cmd in /proc/[0-9]*/cmdline; do
    if tr '\0' ' ' < "$cmd" 2>/dev/null | grep -q "localcloud.py --data $XDG_DATA_HOME/"; then
      pid=${cmd#/proc/}; echo "${pid%/cmdline}"
    fi
  done
}
first_cloud=$(cloud_pids)
[ -n "$first_cloud" ] || { cat "$OUT"; echo "FAIL: the second run has no local cloud"; exit 1; }
cloud_port=$(sed -n 's/^run: local cloud on https:\/\/127.0.0.1://p' "$OUT")
kill -KILL "$first_cloud"
again=""
for _ in $(seq 300); do
  again=$(cloud_pids | grep -vx "$first_cloud" || true)
  [ -n "$again" ] && (exec 3<>"/dev/tcp/127.0.0.1/$cloud_port") 2>/dev/null && break
  sleep 0.1
done
[ -n "$again" ] || { echo "FAIL: the killed local cloud was not started again"; exit 1; }
(exec 3<>"/dev/tcp/127.0.0.1/$cloud_port") 2>/dev/null || { echo "FAIL: the local cloud came back off its port"; exit 1; }
state=$(XDG_CONFIG_HOME="$options" mosquitto_sub -t kavex/launcher/status/service/cloud -C 1 -W 10 | tr -d '\0' || true)
[ "$state" = '{"service":"cloud","state":"running"}' ] || { echo "FAIL: the cloud's state says: $state"; exit 1; }
kill -KILL "$RUN_PID"
wait "$RUN_PID" 2>/dev/null || true
host=""
for env in /proc/[0-9]*/environ; do
  # The host is the process whose program is KavexZuno: xvfb-run and dbus-run-session name it on
  # their command lines too, and /proc lists pids as text, so after a pid wrap one of them comes last.
  program=$(tr '\0' '\n' < "${env%/environ}/cmdline" 2>/dev/null | head -n 1 || true)
  case "$program" in
    */bin/KavexZuno) tr '\0' '\n' < "$env" 2>/dev/null | grep -qxF "HOME=$HOME" && host=${env%/environ} ;;
  esac
done
[ -n "$host" ] || { echo "FAIL: the host of the killed run is not there"; exit 1; }
[ -d "$options" ] || { echo "FAIL: the option files went before the host stopped"; exit 1; }
kill -TERM "${host#/proc/}"
for _ in $(seq 300); do [ -d "$host" ] || break; sleep 0.1; done
[ ! -d "$host" ] || { echo "FAIL: the host did not stop on SIGTERM"; exit 1; }
# The broker's launcher removes them as it stops, which may end just after the host.
for _ in $(seq 100); do [ -e "$options" ] || break; sleep 0.1; done
if [ -e "$options" ]; then
  echo "owner: $(cat "$options/owner" 2>/dev/null); run script alive: $(kill -0 "$RUN_PID" 2>/dev/null && echo yes || echo no)"
  for env in /proc/[0-9]*/environ; do
    tr '\0' '\n' < "$env" 2>/dev/null | grep -qxF "HOME=$HOME" && echo "still running: $(tr '\0' ' ' < "${env%/environ}/cmdline" 2>/dev/null)"
  done
  grep -h "BrokerAdapter\|KavexMsgBus\|shutdown\|Shutdown" "$XDG_STATE_HOME"/Kavex/Logs/*.log 2>/dev/null | tail -15
  echo "FAIL: the killed run's option files stayed: $options"; exit 1
fi
# The killed script's local cloud has nobody to end it: the test does.
for cmd in /proc/[0-9]*/cmdline; do
  if tr '\0' ' ' < "$cmd" 2>/dev/null | grep -q "localcloud.py --data $XDG_DATA_HOME/"; then
    pid=${cmd#/proc/}; kill "${pid%/cmdline}" 2>/dev/null || true
  fi
done
echo "PASS"
