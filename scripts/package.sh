#!/usr/bin/env bash
# Builds the Debian package (dpkg-buildpackage -us -uc -b) in a copy of the tree in build-deb/
# and checks it with lintian; the .deb lands in build-deb/. The build runs the tests that need no
# display; DEB_BUILD_OPTIONS=nocheck skips them.
# As root, missing Debian packages (debhelper, lintian and the build dependencies) are
# installed first; otherwise the apt-get line to run is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# The build dependencies of debian/control.
build_deps=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed '1s/^Build-Depends://;$d' |
  tr ',' '\n' | sed 's/[(<].*//;s/|.*//' | tr -d ' ' | grep -v '^debhelper-compat' | grep -v '^$')
missing=()
for p in debhelper lintian dpkg-dev $build_deps; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

version=$(dpkg-parsechangelog -S Version)
# A copy of the tracked files in build-deb/ (always at the same place, so that ccache, when
# installed, serves a second build); the fixtures of ../shared stay reachable beside it.
work=build-deb
source="$work/uptally-$version"
rm -rf "$source"
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$source"
rm -f "$work/shared"
[ -d ../shared ] && ln -s "$(cd ../shared && pwd)" "$work/shared"
if command -v ccache >/dev/null; then
  # debhelper points HOME into the package's tree: the cache stays where it always is.
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD/$work"
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
fi

(cd "$source" && dpkg-buildpackage -us -uc -b -j"$(nproc)")
deb=$work/uptally_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
echo "lintian $deb:"
lintian --fail-on error,warning "$deb"
echo "built $deb"
