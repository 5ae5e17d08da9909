#!/usr/bin/env bash
# The main job: build, start the local sandbox on a free loopback port, and copy offers from it
# into an import package with tessavo-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)"
echo "demo: built tessavo_core; the generation run lands with the package issue."
