#!/usr/bin/env bash
# Makes the photo thumbnail target's seeds with the tools that make photos:
# ffmpeg's pictures in the shapes, colour forms and codings the thumbnailer
# meets, and exiftool's orientations 2 to 8 (each turns the picture upright
# another way). Run from anywhere; writes into the seeds folder beside it.
set -euo pipefail
seeds=$(cd "$(dirname "$0")" && pwd)/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pic() { ffmpeg -v error -y -f lavfi -i "testsrc2=size=$1:rate=1" -frames:v 1 "${@:3}" "$seeds/$2"; }
pic 40x30 tiny-444.jpg -pix_fmt yuvj444p -q:v 8
pic 48x96 tall-422.jpg -pix_fmt yuvj422p -q:v 8
pic 320x40 band.jpg -q:v 12
pic 2x2 two-by-two.jpg -q:v 5
pic 640x480 scaled.jpg -q:v 20
ffmpeg -v error -y -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 "$work/p.ppm"
cjpeg -progressive -quality 60 "$work/p.ppm" > "$seeds/progressive.jpg"
cjpeg -restart 1 -quality 60 "$work/p.ppm" > "$seeds/restart-markers.jpg"
for o in 2 3 4 5 6 7 8; do
  pic 40x24 "turned-$o.jpg" -q:v 10
  exiftool -q -overwrite_original -n -Orientation="$o" "$seeds/turned-$o.jpg"
done
