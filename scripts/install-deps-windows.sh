#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, when missing.
# Debian 12, as root (or through sudo).
set -euo pipefail

packages=(
  cmake ninja-build zip
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  googletest libgtest-dev
  wine wine64 fonts-wine
  # The installer: wixl builds it, msitools' msibuild finishes it.
  wixl msitools
  iproute2 procps
  nlohmann-json3-dev
)
# The screenshot of the Windows dialog needs a virtual X server and a way to grab it.
[ "${VELMORA_WINDOWS_SCREENSHOT:-0}" = 1 ] && packages+=(xvfb x11-utils imagemagick)

bash "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
