#!/usr/bin/env bash
# Builds and runs the whole test suite under ASan+UBSan and under TSan. Run it before a change to
# threads or parsing lands (CI runs the plain build only, to stay quick; scripts/ci_full.sh runs
# all three).
#
#   bash scripts/sanitize.sh [asan|tsan]...   (both when none is named)
#
# Both builds keep line tables only (-g1: stacks keep their file:line); ASan+UBSan builds at -O0,
# which compiles fastest, TSan at -O1, which compiles faster than -O2. Neither builds the
# benchmarks or the screenshot tool. Tests that wait stretch their bounds tenfold there
# (tests/support/TimeScale.h). Each step prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("$@")
[ "${#presets[@]}" -eq 0 ] && presets=(asan tsan)
for preset in "${presets[@]}"; do
  case "$preset" in asan|tsan) ;; *) echo "sanitize: unknown build $preset (asan or tsan)" >&2; exit 2 ;; esac
done
for preset in "${presets[@]}"; do
  started=$SECONDS
  cmake --preset "$preset"
  cmake --build "build/$preset" -j"$(nproc)"
  built=$SECONDS
  ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 900
  echo "sanitize: $preset built in $((built - started)) s, tested in $((SECONDS - built)) s" >&2
done
