#!/usr/bin/env bash
# The road on which the host used to die, in its real window on a virtual
# display: a clip in the library, right-click > View (the sign-in page shows),
# Skip, a double-click on the clip (the sign-in page again), Skip, Edit >
# Settings (once more), then the host must still answer and quit cleanly.
set -euo pipefail
BUILD_DIR=$1
BIN="$BUILD_DIR/bin"
HOME=$(mktemp -d)
export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$HOME/run" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
trap 'rm -rf "$HOME"' EXIT
unset DISPLAY QT_QPA_PLATFORM
export KAVEX_BUS_USER=kavex-road
KAVEX_BUS_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export KAVEX_BUS_PASSWORD
# Offline: the probe asks a port nobody listens on, so the sign-in page offers Skip.
export KAVEX_API_HOST=127.0.0.1 KAVEX_API_PORT=9
export LIBGL_ALWAYS_SOFTWARE=1

mkdir -p "$HOME/clips"
ffmpeg -v error -f lavfi -i "testsrc=s=640x360:d=1:r=30" -c:v libx264 -pix_fmt yuv420p "$HOME/clips/clip.mp4"

# Each line runs in the page on screen; a line that pauses the script runs again until it does not.
cat > "$HOME/road.js" <<'ROAD'
qkavexapp.pauseTest(!(window.KavexApp && KavexApp.getPluginName() === 'KavexCatalogPlugin' && document.querySelector('#grid .media-thumb')));
(function () { var t = document.querySelector('#grid .media-thumb'), r = t.getBoundingClientRect(); t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 8, clientY: r.top + 8 })); })();
qkavexapp.pauseTest(document.querySelector('.KavexUIMediaContextMenu').style.display === 'none');
qkavexapp.logMessage('ROAD view from the context menu'); document.querySelector('.KavexUIMediaContextMenu [data-item="view"]').click();
qkavexapp.pauseTest(!(KavexApp.getPluginName() === 'KavexLoginPlugin' && document.querySelector('.KavexUILoginBypass').offsetParent));
qkavexapp.waitTest(1500);
qkavexapp.logMessage('ROAD skip'); document.querySelector('.KavexUILoginBypass').click();
qkavexapp.pauseTest(!(KavexApp.getPluginName() === 'KavexCatalogPlugin' && document.querySelector('#grid .media-thumb')));
qkavexapp.logMessage('ROAD view by double-click'); document.querySelector('#grid .media-thumb').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
qkavexapp.pauseTest(!(KavexApp.getPluginName() === 'KavexLoginPlugin' && document.querySelector('.KavexUILoginBypass').offsetParent));
qkavexapp.waitTest(1500);
qkavexapp.logMessage('ROAD skip again'); document.querySelector('.KavexUILoginBypass').click();
qkavexapp.pauseTest(KavexApp.getPluginName() !== 'KavexCatalogPlugin');
qkavexapp.logMessage('ROAD edit settings'); KavexApp.publish(KavexApp._k.SWITCH_APP, { target: KavexApp.PLUGINS.SETTINGS });
qkavexapp.pauseTest(KavexApp.getPluginName() !== 'KavexLoginPlugin');
qkavexapp.waitTest(1500);
qkavexapp.testResult(true, 'ROAD the host is alive on the sign-in page', '');
qkavexapp.quitApp();
ROAD

cat > "$HOME/session.sh" <<'SESSION'
set -euo pipefail
LOG="$HOME/host.log"
"$BIN/KavexZuno" -start-plugin KavexCatalogPlugin -testscript "$HOME/road.js" -testinterval 100 > "$LOG" 2>&1 &
HOST=$!
port=""
for _ in $(seq 600); do
  port=$(sed -n 's/.*running; broker on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$LOG" | head -1)
  [ -n "$port" ] && break
  kill -0 "$HOST" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$LOG"; echo "FAIL: the host did not start"; exit 1; }
for client in mosquitto_sub mosquitto_pub; do
  (umask 077 && printf -- '-h 127.0.0.1\n-p %s\n-u %s\n-P %s\n' "$port" "$KAVEX_BUS_USER" "$KAVEX_BUS_PASSWORD" \
    > "$XDG_CONFIG_HOME/$client")
done
ready=$(mosquitto_sub -t kavex/media/command/ready -C 1 -W 60 | tr -d '\0' || true)
[ "$ready" = true ] || { cat "$LOG"; echo "FAIL: the media service did not announce itself ($ready)"; exit 1; }
mosquitto_pub -t kavex/media/command/mediaadd -q 2 \
  -m "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"$HOME/clips/clip.mp4\",\"type\":\"video\",\"subtype\":\"video\"}"
rc=0
# The script quits the host at its end; a host that hangs is stopped after three minutes.
timeout -s KILL 180 tail --pid="$HOST" -f /dev/null || true
wait "$HOST" || rc=$?
grep "ROAD" "$LOG" || true
[ "$rc" -eq 0 ] || { grep -v "^20[0-9][0-9]:" "$LOG" | tail -40; echo "FAIL: the host ended with $rc"; exit 1; }
grep -q "Test pass: ROAD the host is alive" "$LOG" || { tail -40 "$LOG"; echo "FAIL: the road did not reach its end"; exit 1; }
SESSION

export BIN
xvfb-run -a -s "-screen 0 1280x800x24" bash "$HOME/session.sh"
echo "PASS"
