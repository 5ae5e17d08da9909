#!/usr/bin/env bash
# The main job: build, start the local sandbox on a free loopback port, queue the offers of one of
# its shops and copy them into an import package with tessavo-cli, then say where the package is.
#
#   bash scripts/demo.sh [--type 4|5]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TYPE=5
if [ "${1:-}" = "--type" ] && [ -n "${2:-}" ]; then TYPE=$2; fi

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target tessavo-cli tessavo-sandbox
BIN=$ROOT/build/release

WORK=$ROOT/build/demo/$(date +%Y%m%d-%H%M%S)
mkdir -p "$WORK/home"
LIST=$WORK/list.txt
OUT=$WORK/package/demo.csv

# The sandbox prints its port on the first line of its output and serves until it is told to stop.
SEED=1
mkfifo "$WORK/sandbox.port"
"$BIN/tessavo-sandbox" --seed "$SEED" --port 0 --request-log "$WORK/requests.jsonl" \
  >"$WORK/sandbox.port" 2>"$WORK/sandbox.log" &
SANDBOX_PID=$!
trap 'kill "$SANDBOX_PID" 2>/dev/null || true; wait "$SANDBOX_PID" 2>/dev/null || true' EXIT
exec 3<"$WORK/sandbox.port"
if ! read -r -t 15 PORT <&3 || [ -z "$PORT" ]; then
  echo "demo: the sandbox did not start; see $WORK/sandbox.log" >&2
  exit 1
fi
echo "demo: sandbox serving on http://127.0.0.1:$PORT"

# Every host name reaches the sandbox through it as a proxy; credentials come from its service.
CLI=("$BIN/tessavo-cli" --home "$WORK/home"
  --set "proxy=http://127.0.0.1:$PORT"
  --set "makerServiceBase=http://service.tessavo.example"
  --set "rotation=3")

SHOP=$("$BIN/tessavo-sandbox" --seed "$SEED" --catalogue |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["shops"][0]["list"]["address"])')

# The maker's pages and the sample shop, for the window's start page, help page and sample button;
# the sandbox serves them too, through the proxy setting above.
mkdir -p "$WORK/home/options"
cat >"$WORK/home/options/deploy.ini" <<EOF
[deploy]
newsPage=http://www.tessavo.example/news.htm
helpPage=http://www.tessavo.example/help.htm
contactPage=http://www.tessavo.example/contact.htm
sampleShop=$SHOP
EOF

echo "demo: queueing the offers of $SHOP"
if ! "${CLI[@]}" add --mode shop "$SHOP" --list "$LIST" >/dev/null 2>"$WORK/add.log"; then
  echo "demo: reading the shop failed; last log lines:" >&2
  tail -n 20 "$WORK/add.log" >&2
  exit 1
fi
echo "demo: $(grep -c '' "$LIST") offers queued in $LIST"

echo "demo: generating the package (log in $WORK/generate.log)"
status=0
"${CLI[@]}" generate --list "$LIST" --out "$OUT" --type "$TYPE" --desc-images --fall 3 \
  --keep-list 2>"$WORK/generate.log" | tee "$WORK/figures.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: generation failed (exit $status); last log lines:" >&2
  tail -n 20 "$WORK/generate.log" >&2
  exit "$status"
fi

PICTURES=$(find "$WORK/package/demo" -type f | wc -l)
echo
echo "demo: package:  $OUT"
echo "demo: pictures: $WORK/package/demo/ ($PICTURES files)"
