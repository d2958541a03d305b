#!/usr/bin/env bash
# Makes the README's screenshot (docs/uptally.png): builds the program (scripts/run.sh --build),
# then on a virtual display lets it log a few sessions with a fixed clock (libfaketime),
# among them one that is killed, and takes a picture of its window with ImageMagick.
# As root, xvfb, xdotool, libfaketime and imagemagick are installed when missing.
#   scripts/screenshot.sh [PROGRAM]     a program built already instead of build-run/app/uptally
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build-run/app/uptally}
[ -n "${1:-}" ] || scripts/run.sh --build
program=$(realpath "$program")

PACKAGES=(xvfb xauth xdotool libfaketime imagemagick)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

if [ "${UPTALLY_SCREENSHOT_INSIDE:-}" != 1 ]; then
  UPTALLY_SCREENSHOT_INSIDE=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$program"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/uptally-shot-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
cp "$program" "$scratch/uptally"
cp app/UPTALLY.HLP "$scratch/"
export XDG_RUNTIME_DIR="$scratch/runtime"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

# One session: start at a given time, wait for its rows, then end it with a signal.
session() {
  local start=$1 seconds=$2 signal=$3
  (cd "$scratch" && env LC_TIME=en_GB.UTF-8 LD_PRELOAD=$faketime_lib FAKETIME="@$start x100" ./uptally) &
  local pid=$!
  sleep "$seconds"
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null || true
}
session "2024-03-04 08:12:05" 6 TERM
session "2024-03-04 13:30:41" 9 KILL    # killed: the next start writes "Crash"
session "2024-03-05 07:58:12" 4 TERM

(cd "$scratch" && env LC_TIME=en_GB.UTF-8 LD_PRELOAD=$faketime_lib FAKETIME="@2024-03-06 08:03:27" ./uptally) &
pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name Uptally 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
sleep 1
mkdir -p docs
import -window "$window" docs/uptally.png
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
echo "wrote docs/uptally.png"
