#!/usr/bin/env bash
# SIGTERM or SIGINT to scripts/run.sh ends the whole run, as a quit does: the
# script asks the host to quit and ends only once no process of the run is left
# (host, display, broker, services, local cloud).
set -euo pipefail
SOURCE_DIR=$1
BUILD_DIR=$2
. "$SOURCE_DIR/cmake/own_home.sh"
unset DISPLAY

# The processes started in this home, this shell aside; builtins only, so that
# the scan's own tools are not among them.
RUN_LEFT=()
scan_home() {
  local proc entry env
  RUN_LEFT=()
  for proc in /proc/[0-9]*; do
    [ "${proc#/proc/}" = "$$" ] && continue
    mapfile -d "" env 2>/dev/null < "$proc/environ" || continue
    for entry in "${env[@]}"; do
      if [ "$entry" = "HOME=$HOME" ]; then RUN_LEFT+=("${proc#/proc/}"); break; fi
    done
  done
}
has_program() {
  local pid cmd
  scan_home
  for pid in "${RUN_LEFT[@]}"; do
    mapfile -d "" cmd 2>/dev/null < "/proc/$pid/cmdline" || continue
    case "${cmd[0]:-}" in */bin/$1) return 0 ;; esac
  done
  return 1
}
finish() {
  scan_home
  [ ${#RUN_LEFT[@]} -eq 0 ] || kill -KILL "${RUN_LEFT[@]}" 2>/dev/null || true
  rm -rf "$HOME"
}
trap finish EXIT

OUT="$HOME/run.out"
for signal in TERM INT; do
  : > "$OUT"
  # As from a terminal: a job started with & here would ignore SIGINT.
  KZ_RUN_SKIP_SETUP=1 KZ_BUILD_DIR="$BUILD_DIR" env --default-signal=INT bash "$SOURCE_DIR/scripts/run.sh" > "$OUT" 2>&1 &
  RUN_PID=$!
  # Up once the host has started its services.
  up=""
  for _ in $(seq 600); do
    if has_program KavexZuno && has_program KavexMediaService; then up=1; break; fi
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$up" ] || { cat "$OUT"; echo "FAIL: the run did not come up"; exit 1; }
  kill -"$signal" "$RUN_PID"
  for _ in $(seq 600); do kill -0 "$RUN_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$RUN_PID" 2>/dev/null; then cat "$OUT"; echo "FAIL: run.sh went on after SIG$signal"; exit 1; fi
  rc=0
  wait "$RUN_PID" || rc=$?
  expected=$([ "$signal" = TERM ] && echo 143 || echo 130)
  [ "$rc" -eq "$expected" ] || { cat "$OUT"; echo "FAIL: run.sh ended with $rc after SIG$signal"; exit 1; }
  grep -q "run: asking the host to quit" "$OUT" || { cat "$OUT"; echo "FAIL: the host was not asked to quit"; exit 1; }
  scan_home
  if [ ${#RUN_LEFT[@]} -gt 0 ]; then
    for pid in "${RUN_LEFT[@]}"; do echo "left: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"; done
    echo "FAIL: SIG$signal left processes of the run"; exit 1
  fi
done
echo "PASS"
