#!/usr/bin/env bash
# Builds and runs the whole test suite under ASan+UBSan and under TSan. Run it before a change to
# threads or parsing lands (CI runs the plain build only, to stay quick).
#
#   bash scripts/sanitize.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("$@")
[ "${#presets[@]}" -eq 0 ] && presets=(asan tsan)
for preset in "${presets[@]}"; do
  case "$preset" in asan|tsan) ;; *) echo "sanitize: unknown build $preset (asan or tsan)" >&2; exit 2 ;; esac
  cmake --preset "$preset"
  cmake --build "build/$preset" -j"$(nproc)"
  ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 900
done
