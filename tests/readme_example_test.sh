#!/usr/bin/env bash
# The README's worked example, run as written: the example writer's line from the README,
# then every line of the session block, in that directory, on a saved machine of its own.
# Each line must end with exit status 0 and say nothing on standard error.
# Usage: tests/readme_example_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=${1:?source directory}
build=$(cd "${2:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

readme=$source_dir/README.md
# The lines of the code block that follows the sentence introducing the session.
session=$(awk '/^A session, in the directory of the example files:/ { found = 1; next }
               found && /^```/ { if (inside) exit; inside = 1; next }
               inside { print }' "$readme")
[ -n "$session" ] || fail "README.md has no session block"
setup=$(grep -m1 '^tavik_examples ' "$readme") || fail "README.md has no tavik_examples line"

export PATH="$build:$PATH" TAVIK_MACHINE="$work/state/machine" TAVIK_CONSOLE=plain
unset TAVIK_RHYTHM_ROM
cd "$work"
# Runs one line as the shell would (its comment removed), in this shell, so that a cd
# carries over; its output and standard error are kept for the failure's message.
run_line() {
  local command=${1%%#*} code=0
  command=${command%"${command##*[! ]}"}
  [[ -n $command ]] || return 0
  eval "$command" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" = 0 ] || fail "'$command' ended with exit status $code:"$'\n'"$(cat "$work/out" "$work/err")"
  [ ! -s "$work/err" ] || fail "'$command' said on standard error:"$'\n'"$(cat "$work/err")"
  echo "ok: $command"
}
run_line "$setup"
while IFS= read -r line; do run_line "$line"; done <<<"$session"
