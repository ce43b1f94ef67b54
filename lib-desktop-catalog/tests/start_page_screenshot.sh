#!/usr/bin/env bash
# The start page as a user sees it: the host under a virtual display shows the
# media library, and three solid red, green and blue clips added through the
# real media service appear in its grid as thumbnail-sized blocks of colour.
set -euo pipefail
BUILD_DIR=$1
BIN="$BUILD_DIR/bin"
. "$(dirname "$0")/../../cmake/own_home.sh"
trap 'rm -rf "$HOME"' EXIT
# The host draws on the virtual display, not offscreen (the test suite sets offscreen for the others).
unset DISPLAY QT_QPA_PLATFORM
export KAVEX_BUS_USER=kavex-shot
KAVEX_BUS_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export KAVEX_BUS_PASSWORD

mkdir -p "$HOME/clips"
for c in red green blue; do
  ffmpeg -v error -f lavfi -i "color=c=$c:s=640x360:d=1:r=30" -c:v libx264 -pix_fmt yuv420p "$HOME/clips/$c.mp4"
done

cat > "$HOME/session.sh" <<'SESSION'
set -euo pipefail
LOG="$HOME/host.log"
"$BIN/KavexZuno" -start-plugin KavexCatalogPlugin > "$LOG" 2>&1 &
HOST=$!
. "$SCRIPTS/bus-clients.sh"
port=$(kz_broker_port "$LOG" "$HOST")
[ -n "$port" ] || { cat "$LOG"; echo "FAIL: the host did not start"; exit 1; }
kz_bus_client_options "$XDG_CONFIG_HOME" "$port" "$KAVEX_BUS_USER" "$KAVEX_BUS_PASSWORD"
ready=$(mosquitto_sub -t kavex/media/command/ready -C 1 -W 60 | tr -d '\0' || true)
[ "$ready" = true ] || { cat "$LOG"; echo "FAIL: the media service did not announce itself ($ready)"; exit 1; }
for c in red green blue; do
  mosquitto_pub -t kavex/media/command/mediaadd -q 2 \
    -m "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"$HOME/clips/$c.mp4\",\"type\":\"video\",\"subtype\":\"video\"}"
done
found=1
for _ in $(seq 120); do
  import -window root "$HOME/shot.png"
  if python3 "$CHECK" "$HOME/shot.png" > "$HOME/check.out"; then found=0; break; fi
  sleep 0.5
done
mosquitto_pub -t kavex/zmr/command/requestappquit -m '{}' || true
wait "$HOST" || true
# KZ_SHOT_KEEP=<folder> keeps the last screenshot and the host log there.
if [ -n "${KZ_SHOT_KEEP:-}" ]; then cp "$HOME/shot.png" "$LOG" "$KZ_SHOT_KEEP/" || true; fi
cat "$HOME/check.out"
# A plug-in is on screen when "set focus " follows the latest show it was named in.
shown() {
  awk -v want="$1" '/\*\*\*\* showPluginWidget \*\*\*\* : / { sub(/.*\*\*\*\* showPluginWidget \*\*\*\* : /, "");
    sub(/[ \r]+$/, ""); showing = $0; next } /set focus / { if (showing == want) found = 1 } END { exit !found }' "$LOG"
}
shown KavexCatalogPlugin || { tail -50 "$LOG"; echo "FAIL: the library was not shown"; exit 1; }
[ "$found" = 0 ] || {
  grep -E "showPluginWidget|set focus|uiReady|PAGE ALERT|KavexCatalogPlugin\]|media.*(add|error)" "$LOG" | tail -40
  echo "FAIL: the colours are not in the grid"; exit 1; }
SESSION

export BIN CHECK="$(dirname "$0")/screenshot_colours.py" SCRIPTS="$(cd "$(dirname "$0")/../../scripts" && pwd)"
xvfb-run -a -s "-screen 0 1280x800x24" bash "$HOME/session.sh"
echo "PASS"
