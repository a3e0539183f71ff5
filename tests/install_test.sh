#!/usr/bin/env bash
# What users get from a build tree: `cmake --install` into a temporary prefix and
# `cpack -G DEB` install exactly the programs (stripped), their man pages (compressed), the
# bash completion of tavikbox and the package's changelog, copyright and lintian
# overrides; every page renders with `man -l` without a warning; bash sources the
# completion, which completes commands, stand-in names, options and their values; the package has what
# Debian wants of one (lintian: no error and no warning; skipped when lintian is absent,
# which scripts/setup.sh installs).
# Usage: tests/install_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected='bin/tavik
bin/tavik_examples
bin/tavikbox
bin/taviksp
share/bash-completion/completions/tavikbox
share/doc/tavik/changelog.Debian.gz
share/doc/tavik/copyright
share/lintian/overrides/tavik
share/man/man1/tavik.1.gz
share/man/man1/tavik_examples.1.gz
share/man/man1/tavikbox.1.gz
share/man/man1/taviksp.1.gz'

cmake --install "$build" --prefix "$work/prefix" >/dev/null
got=$(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "cmake --install put:"$'\n'"$got"
for program in "$work"/prefix/bin/*; do
  ! readelf -S "$program" | grep -qE '\.symtab|\.debug_info' || fail "$program is not stripped"
done

for page in "$work"/prefix/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $(basename "$page"):"$'\n'"$warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
    fail "$(basename "$page") has no exit status"
done

# Completion, with the installed tavikbox on the PATH. $1: the words so far; prints the
# candidates for the last one.
complete_words() {
  PATH="$work/prefix/bin:$PATH" TAVIK_MACHINE="$work/none/machine" bash --norc --noprofile -c '
    set -e
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tavikbox
    printf "%s\n" "${COMPREPLY[@]}"
  ' _ "$work/prefix/share/bash-completion/completions/tavikbox" "$1"
}
[ "$(complete_words 'tavikbox sta')" = status ] || fail "command: $(complete_words 'tavikbox sta')"
complete_words 'tavikbox ' | grep -qx rip || fail "commands: $(complete_words 'tavikbox ')"
[ "$(complete_words 'tavikbox load mmd')" = "$(printf 'mmd\nmmdr')" ] ||
  fail "stand-ins: $(complete_words 'tavikbox load mmd')"
complete_words 'tavikbox unload fm' | grep -qx fmp3 || fail "unload: $(complete_words 'tavikbox unload fm')"
[ "$(complete_words 'tavikbox load pmd --')" = "$(printf -- '--buffer\n--old')" ] ||
  fail "options of pmd: $(complete_words 'tavikbox load pmd --')"
complete_words 'tavikbox status --' | grep -qx -- --json || fail "options of status"
# The values of the options that take one of a set, as tavikbox's help lists them.
[ "$(complete_words 'tavikbox render out.wav --rate ')" = "$(printf '55466\n48000\n44100')" ] ||
  fail "values of --rate: $(complete_words 'tavikbox render out.wav --rate ')"
[ "$(complete_words 'tavikbox rip --render --format ')" = "$(printf 'wav\nflac\nogg\nopus\nmp3')" ] ||
  fail "values of --format: $(complete_words 'tavikbox rip --render --format ')"
complete_words 'tavikbox -' | grep -qx -- -V || fail "options of tavikbox: $(complete_words 'tavikbox -')"
[ ! -e "$work/none" ] || fail "completing touched the saved machine"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack -G DEB"
deb=$(ls "$work"/package/*.deb)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the package holds:"$'\n'"$listed"
# Compressed as Debian wants: gzip -9 without a name or time inside.
for gz in "$work"/prefix/share/man/man1/*.gz "$work"/prefix/share/doc/tavik/*.gz; do
  [ "$(od -An -tu1 -j3 -N6 "$gz" | tr -s ' ')" = " 0 0 0 0 0 2" ] ||
    fail "$(basename "$gz") is not compressed with gzip -9n"
done

if command -v lintian >/dev/null; then
  report=$(lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian $(basename "$deb"):"$'\n'"$report"
  ! grep -E '^[EW]: ' <<<"$report" || fail "lintian $(basename "$deb"):"$'\n'"$report"
  echo "lintian: no error or warning"
else
  echo "SKIPPED: lintian is not installed (scripts/setup.sh installs it); the package is not checked"
fi
echo "installed and packaged: $(echo "$expected" | wc -l) files"
