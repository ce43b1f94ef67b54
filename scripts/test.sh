#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Does all set-up on a fresh machine.
# Extra arguments go to ctest (e.g. -L broker, -R Settings).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/install-deps.sh
bash scripts/install-node-deps.sh
t_deps=$(date +%s)

# A clone in another folder still hits the cache warmed by an earlier build.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_DIR=${KZ_BUILD_DIR:-build}
JOBS=${KZ_JOBS:-$(nproc)}
source scripts/test-cmake-args.sh
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" "${KZ_TEST_CMAKE_ARGS[@]}" ${KZ_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
t_build=$(date +%s)

# Tests that need a display get a virtual one.
rc=0
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
home_stamp=$(mktemp)
# A quarter of a small machine's test time waits on processes, sockets and timers:
# one test more than cores keeps both cores busy.
TEST_JOBS=${KZ_TEST_JOBS:-$(( JOBS < 4 ? JOBS + 1 : JOBS ))}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$TEST_JOBS" --timeout 300 "$@" || rc=$?
end=$(date +%s)

# Every test program runs in a temporary home; on CI a test run that wrote into the
# real one (logs, pictures, settings, keys, browser or cache files) fails.
if [ -n "${CI:-}" ] && [ "${CI}" != 0 ] && [ "${CI}" != false ]; then
  watched=()
  for p in "$HOME"/{.local,.config,.cache,Pictures,Videos,Documents,Desktop,.pki,.mozilla} \
      "${XDG_CONFIG_HOME:-}" "${XDG_DATA_HOME:-}" "${XDG_STATE_HOME:-}" "${XDG_CACHE_HOME:-}"; do
    [ -n "$p" ] && [ -e "$p" ] && watched+=("$p")
  done
  if [ ${#watched[@]} -gt 0 ]; then
    # The build's compiler cache is the build's, not a test's.
    changed=$(find "${watched[@]}" \( -path "$HOME/.cache/ccache" -o -path "${XDG_CACHE_HOME:-$HOME/.cache}/ccache" \) -prune \
      -o -newer "$home_stamp" -print 2>/dev/null | head -20)
    if [ -n "$changed" ]; then
      echo "The test run changed the real home ($HOME) or the caller's XDG folders:"
      echo "$changed"
      rc=1
    fi
  fi
fi
rm -f "$home_stamp"

echo "timing: deps $((t_deps-start))s, build $((t_build-t_deps))s, tests $((end-t_build))s, total $((end-start))s (jobs $JOBS, test jobs $TEST_JOBS)"
exit $rc
