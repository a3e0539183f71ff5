#!/usr/bin/env bash
# Sets up (Debian packages when root) and builds only the programs the demo runs, in a
# Release tree (build/); then, on a temporary machine in a temporary directory: writes the
# example game files, installs taviksp, makes the PMD.COM and PCM sample driver stand-ins
# resident, plays song 2 of a packed PMD song bank, shows what the drivers hold and dumps
# the song.
# Usage: scripts/demo.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
programs=(tavik taviksp tavikbox tavik_examples)

echo "Building ${programs[*]} (Release) in $build ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The compiler's progress goes to the log; errors, and the set-up's own lines, show.
if ! TAVIK_SETUP_TARGETS="${programs[*]}" "$here/scripts/setup.sh" "$build" \
    -DCMAKE_BUILD_TYPE=Release -DTAVIK_TESTS=OFF >"$log"; then
  tail -n 40 "$log" >&2
  exit 1
fi
echo "The programs are in $build (install them with: cmake --install $build --prefix ~/.local)"

work=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$work"' EXIT
export TAVIK_MACHINE="$work/machine"
unset TAVIK_CONSOLE  # the console's default: UTF-8 with colours on a terminal
export PATH="$build:$PATH"
mkdir "$work/games"
cd "$work/games"

step() {
  printf '\n\033[1m$ %s\033[0m\n' "$*"
  "$@"
}

step tavik_examples .
step taviksp 65520
step tavikbox load pmd
step tavikbox load pps
step tavik bank.pmd 2
step tavikbox status
step tavikbox dump pmd song2.m
step od -A x -t x1z -N 96 song2.m
