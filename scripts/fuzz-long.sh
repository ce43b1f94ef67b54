#!/usr/bin/env bash
# Runs every libFuzzer target for a longer time than the tests do, for local use:
#   bash scripts/fuzz-long.sh [total minutes, default 30] [build folder, default build]
# KZ_FUZZ_MINUTES_EACH=N gives every target N minutes instead of a share of the
# total; KZ_FUZZ_TARGETS="a b" runs only the named targets; KZ_FUZZ_PARALLEL=N
# runs N targets at a time (default 1: the machine may be shared), each under
# nice -n ${KZ_FUZZ_NICE:-10}.
# (the test build makes the targets unoptimised; configure with -DKZ_FUZZ_OPT=-O1 for
# more runs per second)
# The minutes are shared out between the targets, which run one after another
# with the same limits as the tests (a hang past 10 s or 2 GiB of memory fails).
# Every target starts from its own seed folder and fails without one. Inputs
# that crash or hang are kept under <build>/fuzz-long/<target>/ as crash-*,
# timeout-* or oom-* files: turn each into a regression fixture (kept in the
# target's seed folder).
set -euo pipefail
cd "$(dirname "$0")/.."
# The leak check skips what the libraries below keep for the life of the
# process (fontconfig's configuration, Mesa's state), as the tests do: the
# first input that reaches them would otherwise read as a leak.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$PWD/cmake/sanitizers/lsan.supp"
TOTAL_MINUTES=${1:-30}
BUILD=${2:-build}
OUT="$BUILD/fuzz-long"
mkdir -p "$OUT"

targets=()
for t in "$BUILD"/tests/*_fuzzer; do
  [ -x "$t" ] || continue
  if [ -n "${KZ_FUZZ_TARGETS:-}" ] && ! [[ " $KZ_FUZZ_TARGETS " == *" $(basename "$t") "* ]]; then continue; fi
  targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-long: no fuzz targets under $BUILD/tests (build with clang's fuzzer runtime first)" >&2
  exit 1
fi
seconds=$(( TOTAL_MINUTES * 60 / ${#targets[@]} ))
[ -n "${KZ_FUZZ_MINUTES_EACH:-}" ] && seconds=$(( KZ_FUZZ_MINUTES_EACH * 60 ))
PARALLEL=${KZ_FUZZ_PARALLEL:-1}

# Each target starts from its own seed folder (<build>/fuzz-seeds/<target>, a
# link the build makes to the folder its fuzz/ folder keeps): a target without
# one, or with an empty one, is refused before anything runs.
missing=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  if [ -z "$(find -L "$BUILD/fuzz-seeds/$name" -type f -size +0 2>/dev/null | head -1)" ]; then
    echo "fuzz-long: $name has no seed folder (<fuzz folder>/seeds, named where the target is declared)" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] || exit 1

run_one() {
  local t=$1 name seed corpus
  name=$(basename "$t")
  seed=$(readlink -f "$BUILD/fuzz-seeds/$name")
  corpus="$OUT/$name/corpus"
  mkdir -p "$corpus"
  echo "fuzz-long: $name for ${seconds}s from $seed"
  local rc=0
  # What the code under test prints is dropped (libFuzzer's and the sanitizers'
  # reports stay): some parsers log every refusal, which would fill the disk.
  nice -n "${KZ_FUZZ_NICE:-10}" "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -close_fd_mask=3 -artifact_prefix="$OUT/$name/" "$corpus" "$seed" > "$OUT/$name/log.txt" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then echo "fuzz-long: $name FAILED, see $OUT/$name/" >&2; fi
  # One line per target: executions, edges and features at the end, findings kept.
  local runs cov ft findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/$name/log.txt" | tail -1)
  cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+" "$OUT/$name/log.txt" | tail -1)
  findings=$(find "$OUT/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  echo "fuzz-long: $name runs ${runs:-0} ${cov:-cov: 0 ft: 0} findings $findings"
  return $rc
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$PARALLEL" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
