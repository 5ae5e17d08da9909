#!/usr/bin/env bash
# Pictures of every screen of the window, taken under Xvfb against the local sandbox, into
# docs/screenshots/. Look at each one after a change to the window.
#
#   bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target tessavo-screenshots tessavo-skin tessavo-sandbox
BIN=$ROOT/build/release
WORK=$(mktemp -d)
mkdir -p "$WORK/home"
trap 'kill "$SANDBOX_PID" 2>/dev/null || true; wait "$SANDBOX_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

mkfifo "$WORK/sandbox.port"
"$BIN/tessavo-sandbox" --seed 1 --port 0 --latency-ms 150 >"$WORK/sandbox.port" 2>"$WORK/sandbox.log" &
SANDBOX_PID=$!
exec 3<"$WORK/sandbox.port"
if ! read -r -t 15 PORT <&3 || [ -z "$PORT" ]; then
  echo "screenshots: the sandbox did not start; see $WORK/sandbox.log" >&2
  exit 1
fi
PORT=${PORT##*:}
PORT=${PORT%%[^0-9]*}
CATALOGUE=$("$BIN/tessavo-sandbox" --seed 1 --catalogue)
SHOP=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["shops"][0]["list"]["address"])' <<<"$CATALOGUE")
# A pair the sandbox's gateway accepts, and an offer it knows, for the key check and the
# authorization on the 配置 page.
KEY=$(python3 -c 'import json, sys; c = json.load(sys.stdin)["credentials"][0]; print(c["appKey"] + ":" + c["appSecret"])' <<<"$CATALOGUE")
OFFER=$(python3 -c 'import json, sys; print(json.load(sys.stdin)["shops"][0]["list"]["offerIds"][0])' <<<"$CATALOGUE")

mkdir -p docs/screenshots
xvfb-run -a -s "-screen 0 1280x800x24" "$BIN/tessavo-screenshots" --out docs/screenshots \
  --home "$WORK/home" --check-key "$KEY" --set "checkOfferId=$OFFER" \
  --set "proxy=http://127.0.0.1:$PORT" \
  --set "platformAuthBase=http://127.0.0.1:$PORT" --set "platformGatewayBase=http://127.0.0.1:$PORT" \
  --set "makerServiceBase=http://service.tessavo.example" --set "rotation=3" \
  --set "sampleShop=$SHOP" \
  --set "newsPage=http://service.tessavo.example/news.htm" \
  --set "helpPage=http://service.tessavo.example/help.htm"
