#!/usr/bin/env bash
# Builds an optimised tree of its own (build-release), runs benchmark programs
# pinned to the given cores with their cases interleaved at random, and prints
# one table: each hot path beside its fair in-process anchor (same work, same
# process) and the ratio of the two.
#
#   bash scripts/bench.sh [-c CORES] [-r REPETITIONS] [-o OUT] [--before DIR] [PROGRAM...]
#
# -c CORES      cores to pin the benchmarks to (taskset list; default the machine's
#               last four, away from the first ones that CI and most other work use)
# -r N          repetitions of each case (default 3; the table shows medians and spread)
# -o OUT        where the JSON results go (default build-release/bench-results)
# --before DIR  results of an earlier run (another OUT) shown beside these
# -f REGEX      run only the cases that match (--benchmark_filter)
# PROGRAM...    programs to run, e.g. gil_bench msgbus_bench (default: every one)
# --table-only  print the table from OUT without building or running anything
#
# Build jobs: KZ_JOBS (default: core count); the build is not pinned by -c.
set -euo pipefail
cd "$(dirname "$0")/.."

online=$(getconf _NPROCESSORS_ONLN)
cores=$(( online > 4 ? online - 4 : 0 ))-$(( online - 1 ))
reps=3
out=""
before=""
table_only=0
filter=""
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -c) cores=$2; shift 2 ;;
    -r) reps=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    -f) filter=$2; shift 2 ;;
    --table-only) table_only=1; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
  esac
done

BUILD_DIR=${KZ_BENCH_BUILD_DIR:-build-release}
out=${out:-$BUILD_DIR/bench-results}
mkdir -p "$out"

if [ "$table_only" = 0 ]; then
  # A fresh clone has neither the system packages nor the page libraries the configure step checks for.
  bash scripts/install-deps.sh
  bash scripts/install-node-deps.sh
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  if [ ${#programs[@]} -eq 0 ]; then
    cmake --build "$BUILD_DIR" -j "${KZ_JOBS:-$(nproc)}" --target kz_benchmarks
    for p in "$BUILD_DIR"/bench/*_bench; do programs+=("$(basename "$p")"); done
  else
    cmake --build "$BUILD_DIR" -j "${KZ_JOBS:-$(nproc)}" --target "${programs[@]}"
  fi

  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) ($(getconf _NPROCESSORS_ONLN) cores online, benchmarks on $cores)"
  for p in "${programs[@]}"; do
    echo "== $p"
    taskset -c "$cores" "$BUILD_DIR/bench/$p" \
      --benchmark_enable_random_interleaving=true --benchmark_repetitions="$reps" \
      --benchmark_display_aggregates_only=true ${filter:+--benchmark_filter="$filter"} \
      --benchmark_out="$out/$p.json" --benchmark_out_format=json >/dev/null || echo "$p failed (rc $?)"
  done
  echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

exec /usr/bin/python3 scripts/bench_table.py "$out" ${before:+"$before"}
