#!/usr/bin/env bash
# Builds Uptally optimised and starts it.
#   scripts/run.sh           build (in build-run/) and start the program
#   scripts/run.sh --build   build only
# As root, missing Debian packages (the compiler, CMake, ICU, Qt6) are installed first;
# otherwise the apt-get line to run is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config libicu-dev qt6-base-dev qt6-qpa-plugins fonts-dejavu-core)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
    { apt-get update >&2 && apt-get install -y --no-install-recommends "${missing[@]}" >&2; }
fi

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DUPTALLY_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target uptally
[ "${1:-}" = "--build" ] && exit 0
exec build-run/app/uptally
