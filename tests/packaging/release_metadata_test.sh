#!/usr/bin/env bash
# The release as the package, the AppStream metadata, the desktop entry and the
# licence describe it: one version (project(VERSION)) and one date, the MIT licence,
# no placeholder addresses, one main category, the window's class and desktop name.
# Usage: release_metadata_test.sh PROJECT_VERSION SOURCE_DIR
set -uo pipefail
version=$1
cd "$2" || exit 1
metainfo=app/org.example.Velmora.metainfo.xml
desktop=app/org.example.Velmora.desktop

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

read -r changelog_head <packaging/changelog
[ "$changelog_head" = "velmora ($version) unstable; urgency=medium" ] ||
    fail "packaging/changelog starts with '$changelog_head', not version $version"
changelog_date=$(grep -m1 '^ -- ' packaging/changelog | sed 's/.*>  //')
release_date=$(date -u -d "$changelog_date" +%F 2>/dev/null) || fail "changelog date '$changelog_date' unreadable"

first_release=$(grep -m1 '<release ' "$metainfo")
[[ $first_release == *"version=\"$version\""* ]] || fail "newest AppStream release is not $version: $first_release"
[[ $first_release == *"date=\"${release_date:-}\""* ]] ||
    fail "AppStream release date differs from the changelog's ($release_date): $first_release"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "project_license is not MIT"
if grep -nE 'https?://[^<"]*example\.(org|com|net)' "$metainfo" "$desktop"; then
    fail "placeholder addresses left"
fi
head -n1 LICENSE | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
grep -q 'Copyright (c) [0-9-]* the Velmora developers' LICENSE || fail "LICENSE lacks the copyright line"
grep -q 'MIT' README.md || fail "the README does not name the licence"

main_categories="AudioVideo Audio Video Development Education Game Graphics Network Office Science Settings System Utility"
categories=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' ' ')
count=0
for category in $categories; do
    [[ " $main_categories " == *" $category "* ]] && count=$((count + 1))
done
[ "$count" -eq 1 ] || fail "the desktop entry has $count main categories: $categories"
grep -qx 'StartupWMClass=velmora' "$desktop" || fail "the desktop entry lacks StartupWMClass=velmora"
grep -q 'AfxQtWinMain(argc, argv, "org.example.Velmora")' app/main.cpp ||
    fail "app/main.cpp does not tell Qt the desktop file name org.example.Velmora"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate: $(appstreamcli validate --no-net "$metainfo")"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures release metadata checks failed"
    exit 1
fi
echo "release metadata checks passed for $version ($release_date)"
