#!/usr/bin/env bash
# The memory of `tavikbox rip --render` as the render grows longer: the peak resident size
# of a render's child (polled from /proc) and of the whole rip, at 600 and 1,800 s. Each
# child writes its render straight into its output file, so neither grows with the length.
# Usage: bench/rip_render_memory.sh BUILD_DIR [SECONDS...]   (default: 600 1800)
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
shift
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(600 1800)
box="$build/tavikbox"
drivers=$(dirname "$(find "$build" -name TPMD.COM -print -quit)")
[ -x "$box" ] && [ -f "$drivers/TVOICE.COM" ] || { echo "build $build first (with its tests or benchmarks)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TAVIK_MACHINE="$work/machine" TAVIK_RHYTHM_ROM= XDG_DATA_HOME=/nonexistent
"$box" run "$drivers/TPMD.COM" >/dev/null
"$box" run "$drivers/TVOICE.COM" >/dev/null
# A song of the test driver: the song header, then notes for it to play.
printf '\000\032\000' > song.m
head -c 400 /dev/zero | tr '\000' '\007' >> song.m

# The highest VmHWM of any child of $1 while it runs, in kB.
watch_children() {
  local parent=$1 peak=0 hwm
  while kill -0 "$parent" 2>/dev/null; do
    for child in $(cat /proc/"$parent"/task/*/children 2>/dev/null); do
      hwm=$(awk '/^VmHWM/ {print $2}' /proc/"$child"/status 2>/dev/null || echo 0)
      [ "${hwm:-0}" -gt "$peak" ] && peak=$hwm
    done
    sleep 0.1
  done
  echo "$peak"
}

echo "seconds  child peak (MB)  whole rip peak (MB)  render (MB)"
for s in "${lengths[@]}"; do
  rm -rf out
  /usr/bin/time -f %M -o rip.time "$box" rip --render --seconds "$s" song.m -o out >/dev/null &
  timer=$!
  sleep 0.2
  rip=$(pgrep -P "$timer" -x tavikbox || true)
  child_kb=$( [ -n "$rip" ] && watch_children "$rip" || echo 0)
  wait "$timer"
  whole_kb=$(cat rip.time)
  size=$(stat -c %s out/song.m.wav)
  awk -v s="$s" -v c="$child_kb" -v w="$whole_kb" -v b="$size" \
    'BEGIN { printf "%7d  %15.1f  %19.1f  %11.1f\n", s, c / 1024, w / 1024, b / 1048576 }'
done
