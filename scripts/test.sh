#!/usr/bin/env bash
# Sets up (Debian packages when root), builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVIK_TEST_BUILD:-$here/build-test}
"$here/scripts/setup.sh" "$build" -DTAVIK_SANITIZE=ON -DTAVIK_TESTS=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)"
if [ -x "$here/scripts/fuzz.sh" ]; then
  "$here/scripts/fuzz.sh" short
fi
