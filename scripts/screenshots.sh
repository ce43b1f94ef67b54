#!/usr/bin/env bash
# Makes the pictures of every page in its main states (the page check's set: both window sizes in English,
# 1280x800 in the language with the longest texts) on demand, and reports what the page check found.
#   bash scripts/screenshots.sh [folder]     pictures into folder (default: <build>/page-check)
# KZ_RUN_SKIP_SETUP=1 skips the installs and the build, as for scripts/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KZ_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
OUT=${1:-$BUILD_DIR/page-check}
case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
if [ "${KZ_RUN_SKIP_SETUP:-}" != 1 ]; then
  bash scripts/install-deps.sh
  bash scripts/install-node-deps.sh
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  source scripts/test-cmake-args.sh
  [ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" "${KZ_TEST_CMAKE_ARGS[@]}"
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target app_desktop_pagecheck_tests
fi
mkdir -p "$OUT"
rm -f "$OUT"/*.png
# The program makes its own X server, broker, services and temporary home.
rc=0
KZ_BUILD_DIR="$BUILD_DIR" KZ_PAGE_CHECK_DIR="$OUT" "$BUILD_DIR/tests/app_desktop_pagecheck_tests" || rc=$?
count=$(find "$OUT" -maxdepth 1 -name '*.png' | wc -l)
echo "screenshots: $count pictures in $OUT"
[ "$rc" = 0 ] || echo "screenshots: the page check found faults (above); the pictures show them"
exit $rc
