#!/usr/bin/env bash
# Installs every Debian package Tessavo needs to build, test and run its demo.
# Idempotent: packages already present are left alone; apt-get update runs once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  libcurl4-openssl-dev libpcre2-dev libssl-dev libpng-dev zlib1g-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 ca-certificates
  qt6-base-dev libxlsxwriter-dev fonts-wqy-microhei xvfb xauth nlohmann-json3-dev
  libpugixml-dev trayer x11-utils desktop-file-utils appstream libsqlite3-dev
  qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq; then
  echo "setup: apt-get update failed; cannot install ${missing[*]}" >&2
  exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "setup: apt-get install failed for: ${missing[*]}" >&2
  exit 1
fi
echo "setup: done"
