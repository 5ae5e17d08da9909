#!/usr/bin/env bash
# The main job: build, start the local sandbox on a free loopback port, queue the offers of one of
# its shops and copy them into an import package with tessavo-cli, then say where the package is.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set, or --gui) it opens the window pointed at the
# sandbox instead, its sample-shop button filled with the sandbox's first shop.
#
# --source page copies the offers from their sandbox pages (no keys involved), --source api
# through the sandbox's Open API gateway; without it the program's own setting decides (the
# demo's deployment names a credential service, so: api).
#
#   bash scripts/demo.sh [--type 4|5] [--source page|api] [--gui]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TYPE=5
GUI=0
SOURCE=
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then GUI=1; fi
while [ $# -gt 0 ]; do
  case "$1" in
    --type) TYPE=${2:-5}; shift 2 ;;
    --gui) GUI=1; shift ;;
    --source) SOURCE=${2:-}; shift 2 ;;
    *) shift ;;
  esac
done

bash scripts/setup.sh
cmake --preset release >/dev/null
TARGETS=(tessavo-cli tessavo-sandbox)
if [ "$GUI" = 1 ]; then TARGETS+=(tessavo); fi
cmake --build build/release -j"$(nproc)" --target "${TARGETS[@]}"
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
SOURCE_ARGS=()
if [ -n "$SOURCE" ]; then
  SOURCE_ARGS=(--source "$SOURCE")
  # The window reads the same choice from its options (the 配置 page's 宝贝数据来源).
  printf '[SOURCE]\r\nofferSource=%s\r\n' "$SOURCE" >"$WORK/home/options/options.ini"
fi

if [ "$GUI" = 1 ]; then
  echo "demo: opening the window; 店铺采集, then the thin button at the right fills $SHOP"
  "$BIN/tessavo" --home "$WORK/home" \
    --set "proxy=http://127.0.0.1:$PORT" \
    --set "makerServiceBase=http://service.tessavo.example" --set "rotation=3" \
    --set "sampleShop=$SHOP" \
    --set "newsPage=http://service.tessavo.example/news.htm" \
    --set "helpPage=http://service.tessavo.example/help.htm"
  exit $?
fi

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
  --keep-list "${SOURCE_ARGS[@]}" 2>"$WORK/generate.log" | tee "$WORK/figures.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: generation failed (exit $status); last log lines:" >&2
  tail -n 20 "$WORK/generate.log" >&2
  exit "$status"
fi

PICTURES=$(find "$WORK/package/demo" -type f | wc -l)
echo
echo "demo: package:  $OUT"
echo "demo: pictures: $WORK/package/demo/ ($PICTURES files)"
