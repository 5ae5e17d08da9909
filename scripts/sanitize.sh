#!/usr/bin/env bash
# Builds and runs the whole test suite under ASan+UBSan and under TSan (CI runs both, through
# scripts/ci_full.sh).
#
#   bash scripts/sanitize.sh [asan|tsan]...   (both when none is named)
#
# Both builds use clang and lld, which build them in about half the time GCC and ld take here,
# and keep line tables only (-g1: stacks keep their file:line). ASan+UBSan builds at -O0, which
# compiles fastest, TSan at -O1, which compiles faster than -O2. Neither builds the benchmarks or
# the screenshot tool. Tests that wait stretch their bounds tenfold there
# (tests/support/TimeScale.h). ctest runs one more test than there are cores: the end-to-end tests
# spend most of their time waiting on sandboxes. Each step prints how long it took.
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
  ctest --test-dir "build/$preset" --output-on-failure -j"$(($(nproc) + 1))" --timeout 900
  echo "sanitize: $preset built in $((built - started)) s, tested in $((SECONDS - built)) s" >&2
done
