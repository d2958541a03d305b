#!/usr/bin/env bash
# Installs a built tree into a scratch prefix (cmake --install) and checks what a desktop
# reads there: the desktop entry (desktop-file-validate), the AppStream metadata
# (appstreamcli validate --no-net), the icons at every size, the manual pages, and the layout
# by which the installed program finds its help (bin/ beside share/uptally).
#   scripts/check-install.sh [BUILD_DIR]       default build-test
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/uptally-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.uptally.Uptally
failed=0
fail() { echo "install check: $*" >&2; failed=1; }
for f in bin/uptally bin/dbftool share/uptally/UPTALLY.HLP share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
    share/man/man1/uptally.1 share/man/man1/dbftool.1; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -e "$png" ] || { fail "missing icon ${size}x${size}"; continue; }
  # PNG header: the width and height at bytes 16-23.
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | tr -s ' ')" = " $size $size" ] || fail "$png is not ${size}x${size}"
done
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" 2>&1) || fail "appstreamcli validate: $out"
if command -v man >/dev/null; then
  for page in uptally dbftool; do
    warnings=$(man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  done
fi
[ "$failed" = 0 ] || exit 1
echo "install check passed: desktop entry, metadata, icons, manual pages"
