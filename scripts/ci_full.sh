#!/usr/bin/env bash
# The full CI from a clean clone (what .ci/run runs): the plain build's suite (warnings as
# errors), then the whole suite under TSan. Each step prints how long it took, so a run that gets
# slow shows where. The ASan+UBSan suite (`bash scripts/sanitize.sh asan`, about 9 minutes more)
# is run before a change lands: with all three, CI came to 29 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
step() {
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "ci_full: $name took $((SECONDS - started)) s" >&2
}
step "ci build and tests" bash scripts/test.sh
step "TSan build and tests" bash scripts/sanitize.sh tsan
echo "ci_full: both suites passed in $SECONDS s" >&2
