#!/usr/bin/env bash
# The full CI from a clean clone (what .ci/run runs): the plain build's suite (warnings as
# errors), then the whole suite under ASan+UBSan and under TSan. Each step prints how long it
# took, so a run that gets slow shows where.
set -euo pipefail
cd "$(dirname "$0")/.."
step() {
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "ci_full: $name took $((SECONDS - started)) s" >&2
}
step "ci build and tests" bash scripts/test.sh
step "ASan+UBSan build and tests" bash scripts/sanitize.sh asan
step "TSan build and tests" bash scripts/sanitize.sh tsan
echo "ci_full: all three suites passed in $SECONDS s" >&2
