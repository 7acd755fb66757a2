#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed yet; does nothing
# when all are. As root (or through sudo).
# Usage: scripts/apt-install-missing.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
  # Read whole, not through grep -q: pipefail would count dpkg-query's SIGPIPE.
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in *" ok installed") ;; *) missing+=("$package") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
