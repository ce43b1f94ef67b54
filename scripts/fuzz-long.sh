#!/usr/bin/env bash
# Runs every libFuzzer target for a longer time than the tests do, for local use:
#   bash scripts/fuzz-long.sh [total minutes, default 30] [build folder, default build]
# KZ_FUZZ_MINUTES_EACH=N gives every target N minutes instead of a share of the
# total; KZ_FUZZ_TARGETS="a b" runs only the named targets; KZ_FUZZ_PARALLEL=N
# runs N targets at a time (default 1: the machine may be shared).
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

# Seeds made here, as the tests make theirs.
seeds="$OUT/seeds"
mkdir -p "$seeds"/{movie,jpeg,avi,block,look,json,xml,job,h26x}
ff() { ffmpeg -y -v error -nostdin "$@"; }
[ -f "$seeds/movie/clip.mp4" ] || ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 \
  -c:v libx264 -c:a aac -t 1 "$seeds/movie/clip.mp4"
[ -f "$seeds/movie/clip.mov" ] || ff -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 \
  -c:v libx264 -c:a pcm_s16le -timecode 01:00:00:00 -t 1 "$seeds/movie/clip.mov"
[ -f "$seeds/jpeg/photo.jpg" ] || ff -f lavfi -i testsrc=size=32x32 -frames:v 1 "$seeds/jpeg/photo.jpg"
[ -f "$seeds/avi/clip.avi" ] || ff -f lavfi -i testsrc=size=32x32:rate=5:duration=1 -f lavfi -i sine=duration=1 \
  -c:v mjpeg -c:a pcm_s16le -ar 8000 "$seeds/avi/clip.avi"
[ -f "$seeds/h26x/avc.mp4" ] || ff -f lavfi -i testsrc2=s=32x32:rate=10 -frames:v 4 -c:v libx264 -pix_fmt yuv420p \
  "$seeds/h26x/avc.mp4"
[ -f "$seeds/h26x/hevc.mp4" ] || ff -f lavfi -i testsrc2=s=64x64:rate=10 -frames:v 4 -c:v libx265 \
  -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p "$seeds/h26x/hevc.mp4"
[ -f "$seeds/h26x/avc422.mp4" ] || ff -f lavfi -i testsrc2=s=24x16:rate=10 -frames:v 2 -c:v libx264 -pix_fmt yuv422p \
  "$seeds/h26x/avc422.mp4"
printf 'DEVC' > "$seeds/block/devc"
# A look file: "TRLK", data at 64, an 8-point cube of zero words.
[ -f "$seeds/look/cube.look" ] || { printf 'TRLK\0\0\0\0\x40\0\0\0\x08\0\0\0'; head -c $((48 + 8*8*8*3*4)) /dev/zero; } \
  > "$seeds/look/cube.look"
printf '%s' '{"version":"9","templates":[{"id":12,"title":"A","durations":[15,30],"package_url":"https://h/a.zip"}],'\
'"cameras":[{"model_string":"VR5.02","has_update":true,"version":"02.01.00","languages":["en"]}],'\
'"access_token":"a","refresh_token":"r","expires_in":3600,"id":"u1","country_code":"DE","rules":{"a":[1]}}' \
  > "$seeds/json/answer.json"
cp telemetry/data/telemetrydata/Templates/Viro5_Template_Metric/template.cdp "$seeds/xml/template.cdp"
printf '%s' '<TelemetryEntry version="1"><DataFiles><DataFiles filename="a.mp4" syncset="true" offset="0"/>'\
'</DataFiles><Templates><Template name="Viro5_Template_Metric"/></Templates></TelemetryEntry>' > "$seeds/xml/entry.xml"
printf '%s' '{"version":1,"export_preset":{"version":1,"width":64,"height":48,"frame_rate":30,"frame_scale":1,'\
'"audio_sample_rate":48000,"export_format":"single_jpeg"},"export_file_path":"/tmp/x.jpg",'\
'"playlist":{"version":1,"type":"card","playback_duration_seconds":1}}' > "$seeds/job/job.json"

run_one() {
  local t=$1 name seed corpus
  name=$(basename "$t")
  case "$name" in
    *jpeg*) seed="$seeds/jpeg" ;;
    *avi*) seed="$seeds/avi" ;;
    *metadata_block*) seed="$seeds/block" ;;
    *look_file*) seed="$seeds/look" ;;
    *catalogue*|*readers*) seed="$seeds/json" ;;
    *template_xml*) seed="$seeds/xml" ;;
    *export_job*) seed="$seeds/job" ;;
    *h26x*) seed="$seeds/h26x" ;;
    *) seed="$seeds/movie" ;;
  esac
  corpus="$OUT/$name/corpus"
  mkdir -p "$corpus"
  echo "fuzz-long: $name for ${seconds}s"
  local rc=0
  "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$OUT/$name/" "$corpus" "$seed" > "$OUT/$name/log.txt" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then echo "fuzz-long: $name FAILED, see $OUT/$name/" >&2; fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$OUT/$name/log.txt" | sed "s/^/  $name /" || true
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
