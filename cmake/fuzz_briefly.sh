#!/usr/bin/env bash
# The suite's short run of a libFuzzer program over its seed folder:
#   fuzz_briefly.sh program seed-folder seconds [libFuzzer options...]
# New inputs go to a fresh corpus (the seeds stay as they are); the program
# runs in a home of its own with the suite's limits (a hang past 10 s or
# 2 GiB of memory fails), its own messages dropped (libFuzzer's and the
# sanitizers' reports stay). Exit 0 when nothing was found.
set -euo pipefail
program=$1 seeds=$2 seconds=$3
shift 3
# Leaks of the libraries below that live as long as the process are skipped, as in the tests.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/sanitizers/lsan.supp"
if [ -z "$(find "$seeds" -type f -size +0 2>/dev/null | head -1)" ]; then
  echo "fuzz_briefly: no seeds in $seeds" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/home" "$work/config" "$work/cache" "$work/data" "$work/state" "$work/run"
chmod 700 "$work/run"
rc=0
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -seed=1 -close_fd_mask=3 \
    -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds" > "$work/log.txt" 2>&1 || rc=$?
if [ $rc -ne 0 ]; then
  tail -c 4000 "$work/log.txt"
  for a in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
    [ -f "$a" ] && echo "fuzz_briefly: finding $(basename "$a"): $(head -c 256 "$a" | od -An -c | head -4)"
  done
else
  grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units" "$work/log.txt" || true
fi
exit $rc
