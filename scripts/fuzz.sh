#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own tree and runs them on seed corpora made by the test builders.
#
#   scripts/fuzz.sh short            every target for a bounded time (about 2-3 minutes)
#   scripts/fuzz.sh long [SECONDS]   a campaign of parallel jobs (default 3600 seconds),
#                                    then the executions and the chain rows reached
#
# Fails on any crash, sanitizer report, leak or timeout; what made it fail is kept under
# BUILD/fuzz-run/artifacts. Environment: TAVIK_FUZZ_BUILD (default build-fuzz),
# TAVIK_FUZZ_CXX (a clang++ of version 16 or later), TAVIK_FUZZ_JOBS (long: player jobs,
# default 5), TAVIK_FUZZ_CODEC_JOBS (long: codec jobs, default 1; 0 runs the player
# alone), TAVIK_FUZZ_BUILD_JOBS (build parallelism).
set -euo pipefail

# The whole script is one function, read before it runs: a campaign takes hours, and the
# file may change meanwhile.
main() {
  here=$(cd "$(dirname "$0")/.." && pwd)
  build=${TAVIK_FUZZ_BUILD:-$here/build-fuzz}
  mode=${1:-short}
  case "$mode" in
    short) ;;
    long) seconds=${2:-3600} ;;
    *) echo "usage: scripts/fuzz.sh short | long [SECONDS]" >&2; exit 2 ;;
  esac

  # --- set up ---------------------------------------------------------------------------
  # The tree is C++20 that older clang releases do not take (lambdas capturing structured
  # bindings), so the fuzz build wants clang 16 or later.
  packages=(cmake make pkg-config libgtest-dev libgmock-dev libcli11-dev
            nlohmann-json3-dev clang-16 libclang-rt-16-dev)
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ]; then
    echo "fuzz: installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi

  cxx=${TAVIK_FUZZ_CXX:-}
  if [ -z "$cxx" ]; then
    for c in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
      command -v "$c" >/dev/null || continue
      major=$("$c" -dumpversion | cut -d. -f1)
      if [ "$major" -ge 16 ]; then cxx=$(command -v "$c"); break; fi
    done
  fi
  if [ -z "$cxx" ]; then
    echo "fuzz: needs clang++ 16 or later (Debian: clang-16 libclang-rt-16-dev); run as root to install" >&2
    exit 1
  fi

  cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_FUZZ=ON -DTAVIK_TESTS=ON -DTAVIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" -j"${TAVIK_FUZZ_BUILD_JOBS:-$(nproc)}" --target tavik_fuzz_player tavik_fuzz_codec tavik_fuzz_corpus

  player=$build/fuzz/tavik_fuzz_player
  codec=$build/fuzz/tavik_fuzz_codec
  run=$build/fuzz-run
  artifacts=$run/artifacts
  rm -rf "$run/seeds" "$run/logs" "$run/tmp" "$artifacts"
  mkdir -p "$run/logs" "$run/tmp" "$artifacts"
  "$build/fuzz/tavik_fuzz_corpus" "$run/seeds/player" "$run/seeds/codec"

  export TMPDIR=$run/tmp
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  unset TAVIK_FUZZ_ROWS

  common=(-rss_limit_mb=2048 -print_final_stats=1)
  dict=(-dict="$here/fuzz/player.dict")
  to_player=("-artifact_prefix=$artifacts/")
  to_codec=("-artifact_prefix=$artifacts/codec-")

  # Inputs that once failed, kept as they were found; each must run clean. A failing one
  # fails the script at the end, after the fuzzing has run.
  kept_failed=0
  replay() {
    local target=$1 dir=$2 name
    [ -d "$dir" ] || return 0
    for input in "$dir"/*; do
      [ -f "$input" ] || continue
      name=$(basename "$dir")-$(basename "$input")
      if ! "$target" -timeout=2 "${common[@]}" "-artifact_prefix=$run/tmp/" "$input" \
        >"$run/logs/kept-$name.log" 2>&1; then
        echo "fuzz: the kept input $input fails; see $run/logs/kept-$name.log" >&2
        kept_failed=1
      fi
    done
  }

  failed() {
    echo "fuzz: $1 failed; the log is $2 and the input under $artifacts" >&2
    tail -n 40 "$2" >&2 || true
    exit 1
  }

  # The player target's path check must see what the DOS layer looks up. The check ends in
  # an abort, which the shell reports ("... Aborted") when it reaps the process: the group
  # sends that report into the log with the rest.
  if { (cd "$run/tmp" && TAVIK_FUZZ_CHECK_GUARD=1 "$player" -runs=0); } >"$run/logs/guard.log" 2>&1 ||
     ! grep -aq 'reached a host path outside' "$run/logs/guard.log"; then
    echo "fuzz: the player target's path check is blind; see $run/logs/guard.log" >&2
    exit 1
  fi
  rm -f "$run/tmp"/crash-*

  replay "$player" "$here/fuzz/regressions/player"
  replay "$codec" "$here/fuzz/regressions/codec"

  if [ "$mode" = short ]; then
    # A fresh copy of the seeds each time: a short run changes nothing in the tree.
    for t in player codec; do
      rm -rf "$run/short-$t" && cp -r "$run/seeds/$t" "$run/short-$t"
    done
    log=$run/logs/short-player.log
    "$player" -max_total_time=100 -timeout=2 "${common[@]}" "${to_player[@]}" "${dict[@]}" \
      "$run/short-player" >"$log" 2>&1 || failed "the player target" "$log"
    grep -h 'stat::number_of_executed_units' "$log" | sed 's/^/fuzz: player /'
    log=$run/logs/short-codec.log
    "$codec" -max_total_time=45 -timeout=2 "${common[@]}" "${to_codec[@]}" "$run/short-codec" \
      >"$log" 2>&1 || failed "the codec target" "$log"
    grep -h 'stat::number_of_executed_units' "$log" | sed 's/^/fuzz: codec /'
    if [ "$kept_failed" != 0 ]; then
      echo "fuzz: short run clean, but kept inputs fail (above)" >&2
      exit 1
    fi
    echo "fuzz: short run clean"
    exit 0
  fi

  # --- the long campaign ------------------------------------------------------------------
  # Fork mode: the workers go on after a failing input (it is kept as an artifact and fails
  # the campaign at the end). The corpora persist between campaigns; the seeds join them.
  jobs=${TAVIK_FUZZ_JOBS:-5}
  codec_jobs=${TAVIK_FUZZ_CODEC_JOBS:-1}
  for t in player codec; do
    mkdir -p "$run/corpus-$t"
    cp -n "$run/seeds/$t"/* "$run/corpus-$t"/ 2>/dev/null || true
  done
  echo "fuzz: $seconds seconds, $jobs player and $codec_jobs codec workers; logs in $run/logs"
  keep_going=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=1 -max_len=70000)
  (cd "$run/logs" && mkdir -p player && cd player && "$player" -fork="$jobs" "${keep_going[@]}" \
    -max_total_time="$seconds" "${common[@]}" "${to_player[@]}" "${dict[@]}" "$run/corpus-player" \
    >"$run/logs/player.log" 2>&1) &
  pid_player=$!
  pid_codec=
  if [ "$codec_jobs" -gt 0 ]; then
    (cd "$run/logs" && mkdir -p codec && cd codec && "$codec" -fork="$codec_jobs" \
      "${keep_going[@]}" -max_total_time="$seconds" "${common[@]}" "${to_codec[@]}" \
      "$run/corpus-codec" >"$run/logs/codec.log" 2>&1) &
    pid_codec=$!
  fi
  status=$kept_failed
  wait "$pid_player" || status=1
  if [ -n "$pid_codec" ]; then wait "$pid_codec" || status=1; fi

  # The fork mode's status lines count every execution of all its workers.
  execs() {
    grep -aoE '^#[0-9]+:' "$1" 2>/dev/null | tail -n 1 | tr -d '#:' || true
  }
  player_execs=$(execs "$run/logs/player.log")
  codec_execs=$(execs "$run/logs/codec.log")
  player_execs=${player_execs:-0}
  codec_execs=${codec_execs:-0}
  echo "fuzz: executions: player $player_execs, codec $codec_execs, total $((player_execs + codec_execs))"

  # Which chain rows the corpus reaches, through the tracing player.
  TAVIK_FUZZ_ROWS=$run/rows.txt ASAN_OPTIONS=detect_leaks=0 "$player" -runs=0 -timeout=5 \
    -max_len=70000 "$run/corpus-player" >"$run/logs/rows.log" 2>&1 || status=1
  cat "$run/rows.txt" 2>/dev/null || true

  # Each failing input with what it failed on, and the first frame of the project's code.
  found=$(find "$artifacts" -type f | wc -l)
  for input in "$artifacts"/*; do
    [ -f "$input" ] || continue
    case "$(basename "$input")" in codec-*) target=$codec ;; *) target=$player ;; esac
    report=$("$target" -timeout=5 "$input" 2>&1 || true)
    what=$(grep -aE 'tavik (codec )?fuzz:|SUMMARY:|ERROR: libFuzzer' <<<"$report" | head -n 1)
    where=$(grep -aE '#[0-9]+ .* in tavik::' <<<"$report" | grep -av 'tavik::fuzz::' | head -n 1 |
      sed -E 's/.* in (tavik::[^(]*).* ([^ ]+:[0-9]+):[0-9]+$/\1 \2/')
    echo "fuzz: $(basename "$input"): $what | $where"
  done
  if [ "$found" != 0 ]; then
    echo "fuzz: the campaign found $found failing inputs (in $artifacts); logs in $run/logs" >&2
    exit 1
  fi
  if [ "$status" != 0 ]; then
    echo "fuzz: the campaign found nothing new, but kept inputs or a run failed; logs in $run/logs" >&2
    exit 1
  fi
  echo "fuzz: campaign clean"
}

main "$@"; exit
