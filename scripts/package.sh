#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-package/ with Debian's
# hardening flags, then build-package/velmora_<version>_<arch>.deb by CPack,
# checked by lintian (fails on any error; warnings are printed).
# Debian 12 or Ubuntu, as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# What packaging needs on top of the build: the manual page compiler, the
# package tools and the checkers.
packages=(scdoc dpkg-dev file lintian man-db desktop-file-utils appstream)
bash scripts/apt-install-missing.sh "${packages[@]}"

dir=build-package
# The manual pages' date, and so the package's bytes, follow the last commit.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"

rm -f "$dir"/velmora_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
deb="$dir/velmora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: CPack wrote no $deb" >&2; ls "$dir"/*.deb >&2 || true; exit 1; }

echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
echo "== lintian"
# --fail-on error: warnings stay visible without failing the build.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "lintian: no errors"
