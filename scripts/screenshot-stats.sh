#!/usr/bin/env bash
# Makes the README's picture of the statistics window (docs/uptally-stats.png): on a virtual
# display, the program (UPTALLY, default build-run/app/uptally; scripts/run.sh --build makes it)
# runs with a clock fixed by libfaketime over a sample log of working days (scripts/sample_log.py),
# File, Statistics is chosen from the keyboard and ImageMagick takes the window.
#   scripts/screenshot-stats.sh [UPTALLY]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build-run/app/uptally}")
[ -x "$program" ] || { echo "no program at $program (run scripts/run.sh --build)" >&2; exit 1; }
if [ "${UPTALLY_SCREENSHOT_INSIDE:-}" != 1 ]; then
  UPTALLY_SCREENSHOT_INSIDE=1 exec xvfb-run -a -s "-screen 0 900x700x24" "$0" "$program"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/uptally-stats-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
cp "$program" app/UPTALLY.HLP "$scratch/"
export XDG_RUNTIME_DIR="$scratch/runtime" TZ=UTC
python3 scripts/sample_log.py "$scratch/UPTALLY.DBF" --sessions 45 --until 2026-12-14
(cd "$scratch" && env LC_ALL=en_GB.UTF-8 LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \
  FAKETIME="@2026-12-15 16:42:10" ./uptally) &
pid=$!
find_window() {
  for _ in $(seq 100); do
    local found
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$found" ] && { echo "$found"; return; }
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}
main=$(find_window "Uptally")
xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key --clearmodifiers s
stats=$(find_window "Uptally statistics")
sleep 1
import -window "$stats" docs/uptally-stats.png
kill -TERM "$pid"
wait "$pid" || true
echo "docs/uptally-stats.png"
