#!/usr/bin/env bash
# Builds the project, then, on a temporary machine in a temporary directory: writes example
# game files, installs taviksp, makes the PMD.COM and PCM sample driver stand-ins resident,
# plays song 2 of a packed PMD song bank, shows what the drivers hold and dumps the song.
# Usage: scripts/demo.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-demo"

"$here/scripts/setup.sh" "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVIK_MACHINE="$work/machine"
unset TAVIK_CONSOLE  # the console's default: UTF-8 with colours
export PATH="$build:$build/tests:$PATH"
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
