#!/usr/bin/env bash
# Whole-process benchmark: what one run of each program costs, beside two floors measured
# in the same run. Sets up (Debian packages when root) and builds a Release tree without
# sanitizers first, then times with hyperfine and prints medians, ratios and peak memory.
#
#   bench/run.sh                 # build in build-bench, measure, print the summary
#   TAVIK_BENCH_RUNS=100 TAVIK_BENCH_ROUNDS=2 bench/run.sh
#
# The commands, each on a machine of its own in a scratch directory beside the build:
#   naive   the floor: a plain program that reads a 1 MiB file, changes a byte, writes a
#           temporary file, flushes it, renames it over the old one and flushes the
#           directory (bench/naive_floor.cpp)
#   cat     the floor of starting a process: cat of the packed song
#   play    tavik playing a 60 KB PMD song packed to about 19 KB, into the pmd stand-in,
#           with taviksp resident
#   stop    tavik /s with nothing resident
#   sp      taviksp 65520, which installs and removes in turn
#   status  tavikbox status of the machine that play uses
# Rounds alternate the commands so that a slow moment of the disk falls on all of them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVIK_BENCH_BUILD:-$here/build-bench}
runs=${TAVIK_BENCH_RUNS:-200}
rounds=${TAVIK_BENCH_ROUNDS:-3}
runs=$(( (runs + 1) / 2 * 2 ))  # even, so that taviksp ends each round where it began

"$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DTAVIK_SANITIZE=OFF -DTAVIK_BENCH=ON -DTAVIK_TESTS=OFF
if ! command -v hyperfine >/dev/null && [ "$(id -u)" = 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null
fi
command -v hyperfine >/dev/null || { echo "bench/run.sh needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d "$build/bench-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results
mkdir -p "$results"
cd "$work"
"$build/bench/tavik_bench_files" "$work" >/dev/null

export TAVIK_CONSOLE=sjis
unset NO_COLOR
machine_of() { echo "$work/$1/machine"; }
TAVIK_MACHINE=$(machine_of play) "$build/tavikbox" reset
TAVIK_MACHINE=$(machine_of play) "$build/tavikbox" load pmd >/dev/null
TAVIK_MACHINE=$(machine_of play) "$build/taviksp" 65520 >/dev/null
if ! TAVIK_MACHINE=$(machine_of play) "$build/tavik" song.lz >/dev/null; then
  echo "bench/run.sh: tavik does not play the benchmark song" >&2
  exit 1
fi
TAVIK_MACHINE=$(machine_of stop) "$build/tavikbox" reset
TAVIK_MACHINE=$(machine_of sp) "$build/tavikbox" reset
# taviksp ends a removal with exit code 3, so its timing ignores exit codes; check them here.
sp_codes=$(for _ in 1 2; do TAVIK_MACHINE=$(machine_of sp) "$build/taviksp" 65520 >/dev/null && echo 0 || echo $?; done | tr '\n' ' ')
if [ "$sp_codes" != "0 3 " ]; then
  echo "bench/run.sh: taviksp installed and removed with exit codes $sp_codes, not 0 3" >&2
  exit 1
fi

names=(naive cat play stop sp status)
declare -A commands=(
  [naive]="$build/bench/tavik_naive_floor $work/one_mib"
  [cat]="cat $work/song.lz"
  [play]="$build/tavik song.lz"
  [stop]="$build/tavik /s"
  [sp]="$build/taviksp 65520"
  [status]="$build/tavikbox status"
)
declare -A machines=([naive]=play [cat]=play [play]=play [stop]=stop [sp]=sp [status]=play)

echo "Measuring on $(uname -sr), $(nproc) CPUs, $(df -T "$work" | awk 'NR==2 {print $2}') at $work;"
echo "$rounds rounds of $runs runs of each command ($(hyperfine --version))."
for round in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    TAVIK_MACHINE=$(machine_of "${machines[$name]}") hyperfine -N --style none --warmup 20 \
      $([ "$name" = sp ] && echo --ignore-failure) --runs "$runs" --command-name "$name" \
      --export-json "$results/$name.$round.json" "${commands[$name]}" >/dev/null 2>&1
  done
done
for name in "${names[@]}"; do
  # taviksp: once installing, once removing.
  for _ in $([ "$name" = sp ] && echo 1 2 || echo 1); do
    # shellcheck disable=SC2086
    TAVIK_MACHINE=$(machine_of "${machines[$name]}") "$build/bench/tavik_bench_report" peak -- \
      ${commands[$name]} >>"$results/$name.peak"
  done
done

echo
"$build/bench/tavik_bench_report" summary "$results" \
  "naive=naive floor (1 MiB read, change, write, fsync, rename, fsync)" \
  "cat=cat of the packed song ($(stat -c %s song.lz) bytes)" \
  "play=tavik song.lz (60 KB PMD song, pmd + taviksp resident)" \
  "stop=tavik /s (nothing resident)" \
  "sp@alternate=taviksp 65520, install|taviksp 65520, remove" \
  "status=tavikbox status (pmd + taviksp resident)"
