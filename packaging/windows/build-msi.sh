#!/usr/bin/env bash
# Builds the Windows installer from velmora.wxs with wixl (Debian's wixl and msitools).
# Usage: build-msi.sh WINDOWS_BUILD_DIR VERSION OUTPUT.msi
# The version is the package's own: the build script passes project(VERSION), the Windows
# tests a lower one for the package that a newer one must replace.
set -euo pipefail
build=$(realpath "$1")
version=$2
output=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

# wixl takes source files by relative paths only: everything the package holds is gathered
# in one folder, and wixl runs there.
stage=$(mktemp -d "$build/msi-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$build/app/win32/velmora.exe" "$build/cli/velmora-cli.exe" "$stage/"
cp "$top/LICENSE" "$stage/LICENSE.txt"
cp "$top/app/win32/velmora.ico" "$stage/"
(cd "$stage" && wixl --arch x64 -D Version="$version" -D Bin=. -D Licence=LICENSE.txt -D Icon=velmora.ico \
   -o package.msi "$here/velmora.wxs")
# What WiX's Secure="yes" does, which wixl lacks: an elevated install takes these two from
# the command line only when they are named here.
msibuild "$stage/package.msi" -q "UPDATE Property SET Value='WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;KEEPPORT;KEEPOPTIONS' WHERE Property='SecureCustomProperties'"
mv "$stage/package.msi" "$output"
