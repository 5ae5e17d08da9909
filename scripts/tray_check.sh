#!/usr/bin/env bash
# Shows the tray icon docking with a real tray host under Xvfb, and docking again after the tray
# host was ended and started anew. Needs xvfb, trayer, x11-utils (xwininfo) and a built tessavo.
#   bash scripts/tray_check.sh [BUILD_DIR]     (default build/ci)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:-$ROOT/build/ci}
for tool in Xvfb trayer xwininfo; do
  command -v "$tool" >/dev/null || { echo "tray_check: $tool is missing" >&2; exit 2; }
done
[ -x "$BIN/tessavo" ] || { echo "tray_check: no $BIN/tessavo" >&2; exit 2; }

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number.
N=91
while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
export DISPLAY=:$N
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The sandbox stands in for the credential service, so the window gets past its start-up.
mkfifo "$WORK/sandbox.port"
"$BIN/tessavo-sandbox" --seed 7 --port 0 >"$WORK/sandbox.port" 2>"$WORK/sandbox.log" &
PIDS+=($!)
read -r PORT <"$WORK/sandbox.port"

start_tray() {
  trayer --edge top --align left --widthtype pixel --width 300 --height 30 \
    >"$WORK/trayer.log" 2>&1 &
  TRAYER=$!
  PIDS+=($TRAYER)
}

# The window tree; a window that goes away during the walk (the splash closing) fails one walk.
tree() {
  for _ in 1 2 3 4 5; do
    xwininfo -root -tree 2>/dev/null && return 0
    sleep 0.2
  done
  return 0
}

# The window id of trayer's panel and what is docked in it: the docked icon is a child window of
# the panel's tree; trayer alone has none named after the program.
docked() {
  tree | awk '
    /"trayer"|"panel"/ { inpanel = 1; indent = match($0, /[^ ]/) ; next }
    inpanel && match($0, /[^ ]/) <= indent { inpanel = 0 }
    inpanel { print }' | grep -ci "tessavo" || true
}

wait_docked() {
  for _ in $(seq 100); do
    [ "$(docked)" -gt 0 ] && return 0
    sleep 0.1
  done
  return 1
}

start_tray
sleep 0.5
"$BIN/tessavo" --home "$WORK/home" --set "proxy=127.0.0.1:$PORT" \
  --set makerServiceBase=http://service.tessavo.example --set rotation=3 \
  >"$WORK/tessavo.log" 2>&1 &
APP=$!
PIDS+=($APP)

status=0
if wait_docked; then echo "tray_check: icon docked in the first tray host"; else
  echo "tray_check: FAIL: icon not docked in the first tray host"; status=1; fi
tree | grep -i -E 'trayer|panel|tessavo' | sed 's/^/  /' || true

kill "$TRAYER"; wait "$TRAYER" 2>/dev/null || true
sleep 0.5
if [ "$(docked)" -eq 0 ]; then echo "tray_check: tray host ended, no icon docked"; else
  echo "tray_check: FAIL: icon still listed without a tray host"; status=1; fi

start_tray
if wait_docked; then echo "tray_check: icon docked again in the new tray host"; else
  echo "tray_check: FAIL: icon not docked after the tray host restarted"; status=1; fi
tree | grep -i -E 'trayer|panel|tessavo' | sed 's/^/  /' || true
kill -0 "$APP" 2>/dev/null || { echo "tray_check: FAIL: tessavo ended"; status=1; }
exit $status
