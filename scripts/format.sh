#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted with its .clang-format by the
# pinned clang-format (Debian's clang-format-14), or, with --fix, formats them. The files go
# to clang-format in batches on every CPU: one process per file would cost most of the time.
# Usage: scripts/format.sh [--check|--fix]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tool=${TAVIK_CLANG_FORMAT:-clang-format-14}
if ! command -v "$tool" >/dev/null; then
  echo "format.sh: $tool not found (scripts/setup.sh installs it when run as root)" >&2
  exit 2
fi
mode=${1:---check}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
jobs=$(nproc)
batch=$(( (${#files[@]} + jobs - 1) / jobs ))
in_batches() {
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n "$(( batch > 0 ? batch : 1 ))" "$tool" "$@"
}
case "$mode" in
  --fix) in_batches -i --style=file ;;
  --check)
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    status=0
    in_batches --style=file --dry-run -Werror --ferror-limit=1 >/dev/null 2>"$report" || status=$?
    mapfile -t bad < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' \
                         "$report" | LC_ALL=C sort -u)
    if [ ${#bad[@]} -gt 0 ]; then
      printf 'format.sh: not formatted: %s\n' "${bad[@]}" >&2
      echo "format.sh: run scripts/format.sh --fix to format them" >&2
      exit 1
    fi
    if [ "$status" != 0 ]; then
      # clang-format failed for another reason (a bad .clang-format, an unreadable file).
      cat "$report" >&2
      echo "format.sh: $tool failed" >&2
      exit 1
    fi
    echo "format.sh: ${#files[@]} files formatted"
    ;;
  *) echo "usage: scripts/format.sh [--check|--fix]" >&2; exit 2 ;;
esac
