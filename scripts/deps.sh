#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root, missing packages are installed with apt-get; otherwise the line to run is printed
# and the script fails.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  clang libclang-rt-14-dev
  python3 python3-dbfread perl libdbd-xbase-perl
  # the window framework and the program: Qt6 Widgets with its D-Bus and offscreen/xcb
  # platforms, a font, and the end-to-end test's virtual display, private bus and fake clock
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb xauth dbus-daemon libfaketime xdotool
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
    { apt-get update >&2 && apt-get install -y --no-install-recommends "${missing[@]}" >&2; }
else
  echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
