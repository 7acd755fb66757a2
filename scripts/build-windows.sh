#!/usr/bin/env bash
# Cross-builds velmora.exe and velmora-cli.exe (and their tests) with mingw-w64 into
# build-win/, packs the two programs with the README into
# build-win/velmora-<version>-win64.zip and builds the installer
# build-win/velmora-<version>-win64.msi with wixl. Debian 12, as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps-windows.sh

build=build-win
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
gtest_root=$PWD/$build/gtest-root
# Debian ships GoogleTest as sources only, so it is built once with the same toolchain.
if [ ! -f "$gtest_root/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_root" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$build/gtest" -j2 >/dev/null
  cmake --install "$build/gtest" >/dev/null
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DVELMORA_WITH_QT=OFF -DVELMORA_BUILD_TESTS=ON -DGTest_DIR="$gtest_root/lib/cmake/GTest" >/dev/null
cmake --build "$build" -j2

version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$build/velmora-$version-win64
rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp "$build/app/win32/velmora.exe" "$build/cli/velmora-cli.exe" README.md "$package/"
[ -f LICENSE ] && cp LICENSE "$package/"
(cd "$build" && zip -qr "velmora-$version-win64.zip" "velmora-$version-win64")
echo "$package.zip"
bash packaging/windows/build-msi.sh "$build" "$version" "$package.msi"
echo "$package.msi"
