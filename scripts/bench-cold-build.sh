#!/usr/bin/env bash
# Times a cold build (no ccache) of one or more revisions pinned to two cores,
# as a small CI machine would see it, and prints seconds, the ratio to the first
# revision and the ten slowest compile steps of each.
#   bash scripts/bench-cold-build.sh [REV ...]    (default: HEAD)
# KZ_BENCH_CORES (default 0,1) picks the cores; KZ_BENCH_KEEP=1 keeps the trees.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/test-cmake-args.sh
cores=${KZ_BENCH_CORES:-0,1}
jobs=$(( $(echo "$cores" | tr ',' '\n' | wc -l) ))
[ $# -gt 0 ] || set -- HEAD
work=$(mktemp -d "${TMPDIR:-/tmp}/kz-cold.XXXXXX")
[ "${KZ_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

first=""
declare -a rows
for rev in "$@"; do
  sha=$(git -C "$repo" rev-parse --short "$rev")
  src="$work/$sha/src" bld="$work/$sha/build"
  mkdir -p "$src"
  git -C "$repo" archive "$rev" | tar -x -C "$src"
  # The page libraries from the lock files, as both set-up commands install them.
  bash "$src/scripts/install-node-deps.sh" >"$work/$sha/node-deps.log"
  # The same arguments as scripts/test.sh, without the compiler cache.
  CCACHE_DISABLE=1 cmake -S "$src" -B "$bld" "${KZ_TEST_CMAKE_ARGS[@]}" \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >"$work/$sha/configure.log"
  t0=$(date +%s.%N)
  CCACHE_DISABLE=1 taskset -c "$cores" ninja -C "$bld" -j "$jobs" >"$work/$sha/build.log"
  t1=$(date +%s.%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}')
  steps=$(grep -c '^\[' "$work/$sha/build.log" || true)
  [ -n "$first" ] || first=$secs
  ratio=$(awk -v a="$secs" -v b="$first" 'BEGIN {printf "%.2f", a / b}')
  rows+=("$(printf '%-10s %8.0f s  ratio %5s  %4d steps' "$sha" "$secs" "$ratio" "$steps")")
  echo "== $sha: ten slowest steps (s)"
  # .ninja_log: start end mtime output hash, times in ms.
  awk 'NR>1 {printf "%8.1f  %s\n", ($2-$1)/1000, $4}' "$bld/.ninja_log" | sort -rn | head -10 || true
done
echo "== cold build on cores $cores (-j$jobs), no compiler cache"
printf '%s\n' "${rows[@]}"
