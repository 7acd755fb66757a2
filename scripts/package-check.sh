#!/usr/bin/env bash
# The package as a user gets it: builds build-package/velmora_<version>_<arch>.deb,
# installs it with apt-get, runs the installed program and finds the installed
# manual pages and completion, then removes the package again.
# Debian 12, as root (or through sudo); part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive

"${as_root[@]}" apt-get update -qq
bash scripts/package.sh

debs=(build-package/velmora_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package-check: expected one package, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)

# The package has no maintainer scripts and starts nothing; the policy file makes
# sure none of the packages it may pull in starts a service either.
policy=/usr/sbin/policy-rc.d
own_policy=false
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    own_policy=true
fi
cleanup() {
    "${as_root[@]}" apt-get remove -y -qq velmora >/dev/null 2>&1 || true
    if $own_policy; then "${as_root[@]}" rm -f "$policy"; fi
}
trap cleanup EXIT

echo "== apt-get install ./$deb"
"${as_root[@]}" apt-get remove -y -qq velmora >/dev/null 2>&1 || true
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
dpkg-query -W -f='${Package} ${Version} ${Status}\n' velmora

checks=0
failures=0
check() { # description, then the command
    local what=$1
    shift
    checks=$((checks + 1))
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}
installed_version=$(/usr/bin/velmora-cli --version)
echo "$installed_version"
check "velmora-cli --version says the package's version" [ "$installed_version" = "velmora-cli $version" ]
check "man -w velmora-cli finds the installed page" \
    [ "$(man -w velmora-cli)" = /usr/share/man/man1/velmora-cli.1.gz ]
check "man -w velmora finds the installed page" [ "$(man -w velmora)" = /usr/share/man/man1/velmora.1.gz ]
page_reads_cleanly() { # as lintian reads a manual page
    [ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$(man -w "$1")" 2>&1 >/dev/null)" ]
}
check "velmora-cli(1) reads without groff warnings" page_reads_cleanly velmora-cli
check "velmora(1) reads without groff warnings" page_reads_cleanly velmora
check "the licence is the copyright file" cmp -s LICENSE /usr/share/doc/velmora/copyright
completion_registers() { bash -c "source $1 && complete -p velmora-cli >/dev/null"; }
check "the completion registers for velmora-cli" \
    completion_registers /usr/share/bash-completion/completions/velmora-cli
check "the user unit that keeps a port is installed" test -f /usr/lib/systemd/user/velmora-keep@.service
check "the window program is installed with its desktop entry" \
    test -x /usr/bin/velmora -a -f /usr/share/applications/org.example.Velmora.desktop

echo "== apt-get remove -y velmora"
"${as_root[@]}" apt-get remove -y -qq velmora >/dev/null
not_installed() { ! dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
check "the package is gone again" not_installed velmora
check "its files are gone again" test ! -e /usr/bin/velmora-cli

if [ "$failures" -ne 0 ]; then
    echo "package-check: $failures of $checks checks failed"
    exit 1
fi
echo "package-check: all $checks checks of the installed package held"
