#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted with its .clang-format by the
# pinned clang-format (Debian's clang-format-14), or, with --fix, formats them.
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
case "$mode" in
  --fix) "$tool" -i --style=file "${files[@]}" ;;
  --check)
    bad=()
    for f in "${files[@]}"; do
      "$tool" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
    done
    if [ ${#bad[@]} -gt 0 ]; then
      printf 'format.sh: not formatted: %s\n' "${bad[@]}" >&2
      echo "format.sh: run scripts/format.sh --fix to format them" >&2
      exit 1
    fi
    echo "format.sh: ${#files[@]} files formatted"
    ;;
  *) echo "usage: scripts/format.sh [--check|--fix]" >&2; exit 2 ;;
esac
