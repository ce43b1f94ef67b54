#!/usr/bin/env bash
# Runs every libFuzzer target for a longer time than the tests do, for local use:
#   bash scripts/fuzz-long.sh [total minutes, default 30] [build folder, default build]
# (the test build makes the targets unoptimised; configure with -DKZ_FUZZ_OPT=-O1 for
# more runs per second)
# The minutes are shared out between the targets, which run one after another
# with the same limits as the tests (a hang past 10 s or 2 GiB of memory fails).
# Inputs that crash or hang are kept under <build>/fuzz-long/<target>/ as
# crash-*, timeout-* or oom-* files: turn each into a regression fixture.
set -euo pipefail
cd "$(dirname "$0")/.."
TOTAL_MINUTES=${1:-30}
BUILD=${2:-build}
OUT="$BUILD/fuzz-long"
mkdir -p "$OUT"

targets=()
for t in "$BUILD"/tests/*_fuzzer; do [ -x "$t" ] && targets+=("$t"); done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-long: no fuzz targets under $BUILD/tests (build with clang's fuzzer runtime first)" >&2
  exit 1
fi
seconds=$(( TOTAL_MINUTES * 60 / ${#targets[@]} ))

# Seeds made here, as the tests make theirs.
seeds="$OUT/seeds"
mkdir -p "$seeds"/{movie,jpeg,avi,block}
ff() { ffmpeg -y -v error -nostdin "$@"; }
[ -f "$seeds/movie/clip.mp4" ] || ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 \
  -c:v libx264 -c:a aac -t 1 "$seeds/movie/clip.mp4"
[ -f "$seeds/movie/clip.mov" ] || ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 \
  -c:v libx264 -c:a pcm_s16le -timecode 01:00:00:00 -t 1 "$seeds/movie/clip.mov"
[ -f "$seeds/jpeg/photo.jpg" ] || ff -f lavfi -i testsrc=size=32x32 -frames:v 1 "$seeds/jpeg/photo.jpg"
[ -f "$seeds/avi/clip.avi" ] || ff -f lavfi -i testsrc=size=32x32:rate=5:duration=1 -f lavfi -i sine=duration=1 \
  -c:v mjpeg -c:a pcm_s16le -ar 8000 "$seeds/avi/clip.avi"
printf 'DEVC' > "$seeds/block/devc"

failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  case "$name" in
    *jpeg*) seed="$seeds/jpeg" ;;
    *avi*) seed="$seeds/avi" ;;
    *metadata_block*) seed="$seeds/block" ;;
    *) seed="$seeds/movie" ;;
  esac
  corpus="$OUT/$name/corpus"
  mkdir -p "$corpus"
  echo "fuzz-long: $name for ${seconds}s"
  if ! "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$OUT/$name/" "$corpus" "$seed" > "$OUT/$name/log.txt" 2>&1; then
    echo "fuzz-long: $name FAILED, see $OUT/$name/" >&2
    failed=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/$name/log.txt" | sed "s/^/  /" || true
done
exit $failed
