#!/usr/bin/env bash
# Runs every chain fixture end to end with the programs of two builds and shows that
# they behave identically: for each row, on a fresh saved machine with its stand-ins
# (and taviksp) loaded, the output bytes and exit code of every step, then
# `tavikbox calls --json` and `tavikbox dump` of the stand-in that holds the song.
#
#   scripts/compare_chain.sh BEFORE_BIN_DIR AFTER_BIN_DIR FIXTURES_DIR [OUT_DIR]
#
# FIXTURES_DIR is written by tavik_chain_fixtures (bench/). Exits 0 when every row is
# identical, 1 (with the differences) when not.
set -euo pipefail
before=$(cd "${1:?before bin dir}" && pwd)
after=$(cd "${2:?after bin dir}" && pwd)
fixtures=$(cd "${3:?fixtures dir}" && pwd)
out=${4:-$(mktemp -d)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# run BIN ROW RESULT_DIR
run() {
  local bin=$1 row=$2 result=$3 work n=0 program holder
  work=$(mktemp -d)
  cp -r "$row/files/." "$work/"
  mkdir -p "$result"
  export TAVIK_CONSOLE=sjis TAVIK_MACHINE="$work/.machine"
  while read -r program args; do
    n=$((n + 1))
    # shellcheck disable=SC2086  # the arguments are words
    (cd "$work" && "$bin/$program" $args >"$result/step$n.out" 2>"$result/step$n.err"; echo $? >"$result/step$n.code") || true
  done <"$row/steps"
  "$bin/tavikbox" calls --json >"$result/calls.json" 2>&1 || echo "exit $?" >>"$result/calls.json"
  holder=$(cat "$row/holder")
  if [ -n "$holder" ]; then
    (cd "$work" && "$bin/tavikbox" dump "$holder" "$result/dump.bin" >"$result/dump.out" 2>&1; echo $? >"$result/dump.code") || true
  fi
  rm -rf "$work"
}

rows=0
for row in "$fixtures"/row-*; do
  name=$(basename "$row")
  run "$before" "$row" "$out/before/$name"
  run "$after" "$row" "$out/after/$name"
  rows=$((rows + 1))
done
files=$(find "$out/before" -type f | wc -l)
bytes=$(find "$out/before" -type f -exec cat {} + | wc -c)
if diff -r "$out/before" "$out/after"; then
  echo "identical: $rows rows, $files result files, $bytes bytes (results in $out)"
else
  echo "DIFFERENT (results in $out)"
  exit 1
fi
