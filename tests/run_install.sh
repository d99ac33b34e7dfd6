#!/usr/bin/env bash
# The portable folder: programs, content and desktop entries that start in that folder.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
folder="$tmp/oma kansio"
HOME="$tmp/home" XDG_DATA_HOME="" cmake --install "$BUILD_DIR" --prefix "$folder" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for f in tavri tavri.desktop tavredit.desktop tavri.svg tavredit.svg; do
  [ -e "$folder/$f" ] || fail "missing $f"
done
[ -x "$folder/tavri" ] || fail "tavri not executable"
if [ -e "$BUILD_DIR/tavuri/tavredit" ]; then [ -x "$folder/tavredit" ] || fail "tavredit missing"; fi
if [ -e "$BUILD_DIR/tavuri/tavri.db" ]; then
  [ -e "$folder/tavri.db" ] || fail "sample content not installed"
fi
for app in tavri tavredit; do
  menu="$tmp/home/.local/share/applications/$app.desktop"
  [ -e "$menu" ] || fail "no menu entry $app"
  desktop-file-validate "$menu" || fail "invalid $menu"
  grep -qx "Path=$folder" "$menu" || fail "$app does not start in its folder"
  grep -qx "Exec=\"$folder/$app\"" "$menu" || fail "$app Exec line"
done
grep -q '^Name=Tavuri$' "$folder/tavri.desktop" || fail "primer name"
echo "1 passed, 0 failed"
