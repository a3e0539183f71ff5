#!/usr/bin/env bash
# Sets up (Debian packages when root) and builds only the programs the demo runs, in a
# Release tree (build/); then, on a temporary machine in a temporary directory: writes the
# example game files, installs taviksp, makes the PMD.COM and PCM sample driver stand-ins
# resident, plays song 2 of a packed PMD song bank, shows what the drivers hold and dumps
# the song; then the sound path: the project's own small test driver, assembled with nasm,
# runs on the machine's x86 core, plays a song through the emulated sound chip, and five
# seconds of it are rendered to a WAV file.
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

# The sound path. Tavik ships no game's driver; TPMD.COM is the project's own test driver
# (tests/drivers/tpmd.asm), a real DOS program for the x86 core that plays each song byte
# pair as a note on FM channel 1, one note per tick of the sound board's timer.
tests="$here/tests/drivers"
nasm -f bin -o TPMD.COM "$tests/tpmd.asm"
nasm -f bin -o TVOICE.COM "$tests/tvoice.asm"
cat <<'TEXT'

TPMD.COM is not a game's driver: it is the project's own test driver, which plays the
song's bytes as notes on one FM channel, so that the render below shows the whole sound
path (x86 core, sound board, YM2608 synthesiser) at work. With a game's own driver
(tavikbox run GAME/PMD.COM) the same commands play its music.
TEXT
step tavik /s
step tavikbox reset
step tavikbox run TPMD.COM
step tavikbox run TVOICE.COM
step tavikbox play song2.m --render song2.wav --seconds 5
step od -A d -t x1 -N 48 song2.wav
echo
echo "Rendered $(stat -c %s song2.wav) bytes of sound to song2.wav (play it with any audio player)."
