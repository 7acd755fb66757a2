#!/usr/bin/env bash
# The Windows installer under Wine: an older package installed silently with a forwarding
# kept at logon, the newer one over it, the installed velmora-cli.exe mapping once against
# the scripted router, the logon commands, and the uninstall, after which nothing of
# Velmora may be left in Program Files, the Start menu or the list of installed programs.
# Runs in the namespace scripts/wine-in-namespace.sh made, where the wineserver, and so
# every Windows program's sockets, live.
# Usage: msi_test.sh WINDOWS_BUILD_DIR VERSION SCRIPTED_ROUTER WINE
set -uo pipefail
build=$1
version=$2
router=$3
wine=$4
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${VELMORA_WINE_NAMESPACE:-}" ] && [ "$(readlink /proc/self/ns/net)" = "$VELMORA_WINE_NAMESPACE" ] || {
  echo "msi_test.sh: runs only in the namespace of a Wine run (scripts/test-windows.sh)" >&2
  exit 1
}
msi=$build/velmora-$version-win64.msi
[ -f "$msi" ] || { echo "msi_test.sh: no $msi; scripts/build-windows.sh builds it" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "$build/msi-test.XXXXXX")
router_pid=""
cleanup() {
  [ -z "$router_pid" ] || kill "$router_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same programs in a package of a lower version, for the newer one to replace.
older=0.9.0.0
[ "$(printf '%s\n' "$older" "$version" | sort -V | head -n1)" = "$older" ] && [ "$older" != "$version" ] || {
  echo "msi_test.sh: the older package's version $older is not below $version" >&2
  exit 1
}
bash "$top/packaging/windows/build-msi.sh" "$build" "$older" "$work/velmora-$older-win64.msi" || exit 1

win() { "$wine" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
windows_path() { win winepath -w "$1"; }
unix_path() { win winepath -u "$1"; }
msiexec() { # /i or /x, the package, then properties; msiexec's log goes to the work folder
  local action=$1 package=$2
  shift 2
  "$wine" msiexec "$action" "$(windows_path "$package")" /qn /l*v "$(windows_path "$work/msiexec.log")" "$@" \
    </dev/null >/dev/null 2>&1
}
# DisplayName, DisplayVersion of each installed program, one "name|version" a line.
installed_programs() {
  win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
    awk '/^HKEY/ { if (name != "") print name "|" ver; name = ""; ver = "" }
         $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
         $1 == "DisplayVersion" { sub(/^ *DisplayVersion +REG_SZ +/, ""); ver = $0 }
         END { if (name != "") print name "|" ver }'
}
program_files=$(unix_path 'C:\Program Files\Velmora')
# A per-machine package's Start menu is the one of all users; Wine's msi puts it into the
# installing user's, so both are looked at.
start_menus=("$(unix_path "$(win cmd /c 'echo %ProgramData%')\\Microsoft\\Windows\\Start Menu\\Programs")"
             "$(unix_path "$(win cmd /c 'echo %APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs")")
startup=$(unix_path "$(win cmd /c 'echo %APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")
state=$(unix_path "$(win cmd /c 'echo %LOCALAPPDATA%')\\Velmora")
cli='C:\Program Files\Velmora\velmora-cli.exe'

# The shell keeps a shortcut's show command in its header at offset 0x3C: 7 is
# SW_SHOWMINNOACTIVE, minimized without taking the focus.
show_command() { od -An -tu4 -j60 -N4 "$1" | tr -d ' '; }

# --- The older package, with a forwarding kept at logon for the user who installs.
msiexec /i "$work/velmora-$older-win64.msi" KEEPPORT=25565 'KEEPOPTIONS=--udp --lease 3600' ||
  fail "msiexec /i of the $older package: exit $?"
[ "$(installed_programs | grep '^Velmora|')" = "Velmora|$older" ] ||
  fail "installed programs after the $older package: $(installed_programs | grep Velmora || echo none)"
keep_link="$startup/Velmora keep 25565 UDP.lnk"
[ -f "$keep_link" ] || fail "the installer's KEEPPORT made no $keep_link"
[ -f "$keep_link" ] && [ "$(show_command "$keep_link")" = 7 ] ||
  fail "the kept forwarding's shortcut does not start minimized"
listed=$(win "$program_files/velmora-cli.exe" logon list)
[ "$listed" = "25565/UDP: C:\\Program Files\\Velmora\\velmora-cli.exe logon run --lease 3600 25565/udp" ] ||
  fail "logon list after the install: '$listed'"

# --- The newer package over it: one Velmora left, the newer one. Wine's msi removes the
# older package without UPGRADINGPRODUCTCODE, which takes its kept forwardings with it (on
# Windows they stay); given again, the newer package's own keep is the one in place.
msiexec /i "$msi" KEEPPORT=25565 KEEPOPTIONS=--udp ||
  fail "msiexec /i of the $version package over the $older one: exit $?"
programs=$(installed_programs | grep '^Velmora|' || true)
[ "$programs" = "Velmora|$version" ] || fail "installed programs after the upgrade: '$programs'"
for file in velmora.exe velmora-cli.exe LICENSE.txt; do
  [ -f "$program_files/$file" ] || fail "no $file in Program Files\\Velmora"
done
cmp -s "$program_files/velmora-cli.exe" "$build/cli/velmora-cli.exe" || fail "the installed velmora-cli.exe is not the one built"
[ -f "${start_menus[0]}/Velmora.lnk" ] || [ -f "${start_menus[1]}/Velmora.lnk" ] ||
  fail "no Velmora.lnk in the Start menu (${start_menus[*]})"
listed=$(win "$program_files/velmora-cli.exe" logon list)
[ "$listed" = "25565/UDP: C:\\Program Files\\Velmora\\velmora-cli.exe logon run 25565/udp" ] ||
  fail "logon list after the upgrade: '$listed'"
got=$(win "$program_files/velmora-cli.exe" --version)
[ "$got" = "velmora-cli $version" ] || fail "the installed velmora-cli.exe --version: '$got'"

# --- The installed velmora-cli.exe maps once against the scripted router.
"$wine" "$router" 60 </dev/null >"$work/router.out" 2>/dev/null &
router_pid=$!
for _ in $(seq 100); do grep -q '^http://' "$work/router.out" 2>/dev/null && break; sleep 0.1; done
url=$(grep -m1 '^http://' "$work/router.out" | tr -d '\r' || true)
[ -n "$url" ] || { echo "msi_test.sh: the scripted router did not start" >&2; exit 1; }
if out=$(win "$program_files/velmora-cli.exe" map --router "$url" 8499); then
  grep -q "8499/TCP now reaches" <<<"$out" || fail "the map's summary line is missing: $out"
else
  fail "the installed velmora-cli.exe map against the scripted router failed: $out"
fi
grep -q '^AddPortMapping' "$work/router.out" || fail "the scripted router saw no AddPortMapping"

# --- What the shortcut runs at logon, started by hand: it keeps the forwarding and logs
# to the state folder.
log="$state/keep-8500-tcp.log"
rm -f "$log"
"$wine" "$cli" logon run --router "$url" 8500 </dev/null >/dev/null 2>&1 &
keep_pid=$!
for _ in $(seq 100); do grep -q 'Staying to keep' "$log" 2>/dev/null && break; sleep 0.1; done
kill "$keep_pid" 2>/dev/null || true
wait "$keep_pid" 2>/dev/null || true
kept=$(tr -d '\r' <"$log" 2>/dev/null)
grep -q 'velmora-cli map --keep --router http://.* 8500$' <<<"$kept" && grep -q '8500/TCP now reaches' <<<"$kept" &&
  grep -q 'Staying to keep' <<<"$kept" || fail "logon run kept no forwarding in its log: ${kept:-no log}"
kill "$router_pid" 2>/dev/null || true
wait "$router_pid" 2>/dev/null || true
router_pid=""

# --- The logon commands of the installed program.
out=$(win "$program_files/velmora-cli.exe" logon add --description 'game server' 8499) ||
  fail "logon add: $out"
[ -f "$startup/Velmora keep 8499 TCP.lnk" ] || fail "logon add made no shortcut"
listed=$(win "$program_files/velmora-cli.exe" logon list)
grep -qxF '8499/TCP: C:\Program Files\Velmora\velmora-cli.exe logon run --description "game server" 8499' <<<"$listed" ||
  fail "logon list after logon add: '$listed'"
win "$program_files/velmora-cli.exe" logon remove 8499 >/dev/null || fail "logon remove 8499"
[ ! -e "$startup/Velmora keep 8499 TCP.lnk" ] || fail "logon remove left the shortcut"
if win "$program_files/velmora-cli.exe" logon remove 8499 >/dev/null; then
  fail "a second logon remove 8499 succeeded"
fi
win "$program_files/velmora-cli.exe" logon add 8501 >/dev/null || fail "logon add 8501"

# --- The uninstall takes everything away, the kept forwardings' shortcuts with it.
msiexec /x "$msi" || fail "msiexec /x: exit $?"
[ ! -e "$program_files" ] || fail "Program Files\\Velmora is still there: $(ls -A "$program_files")"
left=$(find "${start_menus[@]}" "$startup" -iname '*velmora*' 2>/dev/null || true)
[ -z "$left" ] || fail "left in the Start menu: $left"
programs=$(installed_programs | grep -i velmora || true)
[ -z "$programs" ] || fail "still among the installed programs: $programs"

if [ "$failures" -ne 0 ]; then
  echo "$failures installer checks failed; msiexec's last log:"
  tr -d '\r\0' <"$work/msiexec.log" | grep -v '^Property' | tail -n 15
  exit 1
fi
echo "installer checks passed"
