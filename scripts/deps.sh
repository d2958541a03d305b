#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root, missing packages are installed with apt-get; otherwise the line to run is printed
# and the script fails. With FUZZ_SECONDS=0 (no fuzzing) clang is not needed; otherwise clang
# and the sanitizer runtime of the installed clang's version.
set -euo pipefail

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

ensure() {
  local missing
  mapfile -t missing < <(missing_of "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
      { apt-get update >&2 && apt-get install -y --no-install-recommends "${missing[@]}" >&2; }
  else
    echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

ensure cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libicu-dev \
  python3 python3-dbfread python3-dbf perl libdbd-xbase-perl
# The sources of a locale with a decimal comma, which the number tests make with localedef.
ensure locales
# The window framework and the program: Qt6 Widgets with its D-Bus and offscreen/xcb platforms,
# a font, and the end-to-end test's virtual display, private bus, keyboard and fake clock.
ensure qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb xauth dbus-daemon libfaketime xdotool
# The systemd journal the log also writes to, the locales the end-to-end test runs under, and
# the peers the statistics and the metrics file are checked against (tuptime, promtool).
ensure libsystemd-dev systemd locales tuptime prometheus
# The installed files' validators, the manual-page reader, and the Debian package's tools.
ensure desktop-file-utils appstream man-db debhelper dpkg-dev lintian

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  command -v clang >/dev/null || ensure clang
  ensure "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
