#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan+UBSan) and runs each one in turn for
# SECONDS (default 60), starting from its seed corpus in fuzz/corpus/<name> with its dictionary
# fuzz/dict/<name>.dict. New inputs collect in build/fuzz/corpus/<name>, crashes and slow inputs
# in build/fuzz/artifacts/<name>/. Prints one summary line per target at the end.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET]...     (every target when none is named)
#
# FUZZ_TIMEOUT (default 1) is the most seconds one input may take before it counts as a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
case "$seconds" in '' | *[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac
timeout="${FUZZ_TIMEOUT:-1}"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

bash scripts/setup.sh
cmake --preset fuzz
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Files go to memory where there is a tmpfs: an atomic write syncs to disk, and a busy disk would
# turn that into seconds per input.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="$(mktemp -d -p /dev/shm)"; else scratch="$(mktemp -d)"; fi
trap 'rm -rf "$scratch"' EXIT
summary=()
status=0
for name in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$name"
  artifacts="build/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict+=("-dict=fuzz/dict/$name.dict")
  log="build/fuzz/$name.log"
  echo "fuzz: $name for ${seconds}s"
  # The targets that write files (options.ini, deploy.ini) do so under TMPDIR, removed at the end.
  if ! TMPDIR="$scratch" nice -n 10 "build/fuzz/fuzz/fuzz_$name" "$corpus" "${seeds[@]}" \
      "${dict[@]}" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    status=1
    echo "fuzz: $name FOUND A PROBLEM, see $log and $artifacts/" >&2
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  slowest=$(grep -o 'stat::slowest_unit_time_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  summary+=("$(printf '%-16s runs %10s  exec/s %7s  edges %6s  slowest %3s s' \
    "$name" "$runs" "$speed" "$edges" "$slowest")")
done
printf '%s\n' "${summary[@]}"
exit "$status"
