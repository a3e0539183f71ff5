#!/usr/bin/env bash
# Installs the Debian packages the build needs (when run as root and any is missing),
# then configures and builds into the given build directory.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
shift

# zlib1g-dev only for the codec benchmark (bench/), which sets its speed beside zlib's;
# lintian for the package's test.
packages=(g++ cmake make pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev libsndfile1-dev libsoxr-dev libx86emu-dev nasm man-db
          clang-format-14 lintian flac sndfile-programs
          libpulse-dev libasound2-dev pulseaudio pulseaudio-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages (run as root to install them): ${missing[*]}" >&2
  fi
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# TAVIK_SETUP_TARGETS, when set, names the only targets to build (the demo's programs).
targets=()
for t in ${TAVIK_SETUP_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
