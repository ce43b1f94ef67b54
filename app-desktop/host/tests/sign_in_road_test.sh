#!/usr/bin/env bash
# The road on which the host used to die, in its real window on a virtual
# display: a clip in the library, right-click > View (the sign-in page shows),
# Skip, a double-click on the clip (the sign-in page again), Skip, Edit >
# Settings (once more), then the host must still answer and quit cleanly, and
# nothing the run started (a session bus either) may outlive it.
set -euo pipefail
SOURCE_DIR=$1
BUILD_DIR=$2
. "$SOURCE_DIR/cmake/own_home.sh"
# A display of its own that outlives the run, as a desktop does, and no session bus yet.
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
exec 3> "$HOME/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 > "$HOME/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill "$XVFB" 2>/dev/null; rm -rf "$HOME"' EXIT
for _ in $(seq 100); do [ -s "$HOME/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -1 "$HOME/display")
export DISPLAY LIBGL_ALWAYS_SOFTWARE=1
# Offline: the probe asks a port nobody listens on, so the sign-in page offers Skip.
export KAVEX_API_HOST=127.0.0.1 KAVEX_API_PORT=9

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
qkavexapp.executeTestProcess('/bin/sh', ['-c', 'touch "$HOME/road.passed"']);
qkavexapp.quitApp();
ROAD

# The README's run command, which ends when the script quits the host.
OUT="$HOME/run.out"
KZ_RUN_SKIP_SETUP=1 KZ_BUILD_DIR="$BUILD_DIR" KZ_RUN_SECONDS=170 \
  bash "$SOURCE_DIR/scripts/run.sh" -testscript "$HOME/road.js" -testinterval 100 > "$OUT" 2>&1 &
RUN=$!
. "$SOURCE_DIR/scripts/bus-clients.sh"
port=$(kz_broker_port "$OUT" "$RUN")
[ -n "$port" ] || { cat "$OUT"; echo "FAIL: the host did not start"; exit 1; }
# The run makes its own bus credential: it is read from the host's environment.
for env in /proc/[0-9]*/environ; do
  if tr '\0' '\n' < "$env" 2>/dev/null | grep -qxF "HOME=$HOME" && grep -q KavexZuno "${env%/environ}/cmdline" 2>/dev/null; then
    KAVEX_BUS_USER=$(tr '\0' '\n' < "$env" | sed -n 's/^KAVEX_BUS_USER=//p')
    KAVEX_BUS_PASSWORD=$(tr '\0' '\n' < "$env" | sed -n 's/^KAVEX_BUS_PASSWORD=//p')
  fi
done
kz_bus_client_options "$XDG_CONFIG_HOME" "$port" "$KAVEX_BUS_USER" "$KAVEX_BUS_PASSWORD"
ready=$(mosquitto_sub -t kavex/media/command/ready -C 1 -W 60 | tr -d '\0' || true)
[ "$ready" = true ] || { cat "$OUT"; echo "FAIL: the media service did not announce itself ($ready)"; exit 1; }
mosquitto_pub -t kavex/media/command/mediaadd -q 2 \
  -m "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"$HOME/clips/clip.mp4\",\"type\":\"video\",\"subtype\":\"video\"}"
rc=0
wait "$RUN" || rc=$?
# Programs of this run (they live in its home) still there once it has ended, a session bus among them.
left=""
for _ in $(seq 50); do
  left=""
  for env in /proc/[0-9]*/environ; do
    [ -r "$env" ] || continue
    pid=${env#/proc/}; pid=${pid%/environ}
    if [ "$pid" != "$XVFB" ] && tr '\0' '\n' 2>/dev/null < "$env" | grep -qxF "HOME=$HOME"; then
      left="$left $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
  [ -z "${left// /}" ] && break
  sleep 0.1
done
grep -q "run: the host ended by itself" "$OUT" || { grep -v "^20[0-9][0-9]:" "$OUT" | tail -40; echo "FAIL: the host did not end by itself"; exit 1; }
[ "$rc" -eq 0 ] || { grep -v "^20[0-9][0-9]:" "$OUT" | tail -40; echo "FAIL: the run ended with $rc"; exit 1; }
[ -f "$HOME/road.passed" ] || { tail -40 "$OUT"; echo "FAIL: the road did not reach its end"; exit 1; }
[ -z "${left// /}" ] || { echo "FAIL: still running after the run:$left"; exit 1; }
echo "PASS"
