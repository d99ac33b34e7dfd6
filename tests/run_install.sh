#!/usr/bin/env bash
# The portable folder: what an install lays there, a folder's own content kept as it is,
# and the menu entries of several folders side by side.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME=""
apps="$HOME/.local/share/applications"
src=$(cd "$(dirname "$0")/.." && pwd)
passed=0

fail() { echo "FAIL: $*"; exit 1; }
ok() { passed=$((passed + 1)); }
install_into() { # FOLDER [cmake --install options]
  local folder=$1; shift
  cmake --install "$BUILD_DIR" --prefix "$folder" "$@" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install into $folder"; }
}
files() { (cd "$1" && find . -type f | LC_ALL=C sort); }
snapshot() { (cd "$1" && find . -type f -print0 | xargs -0 sha256sum | LC_ALL=C sort); }
menu_files() { ls -A "$apps" 2>/dev/null | LC_ALL=C sort || true; }
add_menu() { cmake -DTAVURI_FOLDER="$1" -DTAVURI_MENU=add -P "$src/packaging/user-menu.cmake" >"$tmp/menu.log" 2>&1 || { cat "$tmp/menu.log"; fail "menu for $1"; }; }
content_built=false
[ -e "$BUILD_DIR/tavuri/tavri.db" ] && content_built=true
support="./Hyva.wav ./Kysymys.wav ./tyhjabmp.bmp ./tyhjawav.wav"

# A fresh folder: the programs, their icons, the folder's own entries and the sample content.
folder="$tmp/oma kansio"
install_into "$folder"
for f in tavri tavri.desktop tavredit.desktop tavri.svg tavredit.svg; do
  [ -e "$folder/$f" ] || fail "missing $f"
done
[ -x "$folder/tavri" ] || fail "tavri not executable"
# The sound and video devices, loaded from beside the programs.
[ -f "$folder/libtavuri_media.so" ] || fail "the media module is not beside the programs"
if [ -e "$BUILD_DIR/tavuri/tavredit" ]; then [ -x "$folder/tavredit" ] || fail "tavredit missing"; fi
if [ -e "$BUILD_DIR/tavuri/tavuri-palvelin" ]; then [ -x "$folder/tavuri-palvelin" ] || fail "tavuri-palvelin missing"; fi
for app in tavri tavredit; do
  desktop-file-validate "$folder/$app.desktop" || fail "invalid $folder/$app.desktop"
  grep -qx "Path=$folder" "$folder/$app.desktop" || fail "$app does not start in its folder"
  grep -qx "Exec=\"$folder/$app\"" "$folder/$app.desktop" || fail "$app Exec line"
done
grep -q '^Name=Tavuri$' "$folder/tavri.desktop" || fail "primer name"
if $content_built; then
  for f in tavri.db wav/kissa.wav bmp/kissa.bmp $support; do [ -e "$folder/$f" ] || fail "sample $f not installed"; done
fi
ok

# The user's menu is filled by ./run.sh or the configure option, never by a plain or a
# staged install.
menu_option=$(sed -n 's/^TAVURI_USER_MENU:BOOL=//p' "$BUILD_DIR/CMakeCache.txt")
case "${menu_option^^}" in
ON | TRUE | YES | 1) [ -n "$(menu_files)" ] || fail "TAVURI_USER_MENU=$menu_option but no menu entries" ;;
*) [ -z "$(menu_files)" ] || fail "a plain install wrote menu entries: $(menu_files)" ;;
esac
before=$(menu_files)
DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/tavuri >/dev/null
[ -x "$tmp/stage/opt/tavuri/tavri" ] || fail "staged install"
grep -qx "Path=$tmp/stage/opt/tavuri" "$tmp/stage/opt/tavuri/tavri.desktop" || fail "staged entry's Path"
[ "$(menu_files)" = "$before" ] || fail "a staged install changed the menu"
rm -rf "$apps"
ok

if $content_built; then
  # What the programs alone are, to tell them from the content an install adds.
  install_into "$tmp/programs" --component programs
  programs=$(files "$tmp/programs")

  # A folder from Windows: its database, recordings and pictures, none of the support files.
  legacy="$tmp/Windowsilta"
  mkdir -p "$legacy/wav" "$legacy/bmp"
  cp "$TEST_DATA_DIR/legacy/tavri.mdb" "$legacy/"
  printf 'oma nauhoitus' >"$legacy/wav/kissa.wav"
  printf 'oma kuva' >"$legacy/bmp/kissa.bmp"
  printf '[Optiot]\n' >"$legacy/tavri.ini"
  own=$(snapshot "$legacy")
  install_into "$legacy"
  added=$(LC_ALL=C comm -13 <(echo "$own" | awk '{print $2}' | LC_ALL=C sort) <(files "$legacy"))
  expected=$(printf '%s\n' $programs $support | LC_ALL=C sort)
  [ "$added" = "$expected" ] || fail "into a Windows folder added:"$'\n'"$added"$'\n'"expected:"$'\n'"$expected"
  for f in $support; do cmp -s "$legacy/$f" "$BUILD_DIR/tavuri/$f" || fail "$f is not the build's"; done
  changed=$(LC_ALL=C comm -23 <(echo "$own") <(snapshot "$legacy"))
  [ -z "$changed" ] || fail "the folder's own files changed: $changed"
  grep -q "tyhjawav.wav, tyhjabmp.bmp, Kysymys.wav, Hyva.wav" "$tmp/install.log" || fail "closing lines: $(cat "$tmp/install.log")"
  grep -q "tavri.mdb" "$tmp/install.log" || fail "the install does not say why no sample was laid"
  once=$(snapshot "$legacy")
  install_into "$legacy"
  [ "$(snapshot "$legacy")" = "$once" ] || fail "a second install changed the Windows folder"
  grep -q "mitään ei lisätty" "$tmp/install.log" || fail "second install's closing lines: $(cat "$tmp/install.log")"
  ok

  # A support file in another letter case is the folder's own and stays; so does its tavri.db.
  cased="$tmp/kirjainkoko"
  mkdir -p "$cased"
  printf 'oma kysymys' >"$cased/KYSYMYS.WAV"
  printf 'oma tietokanta' >"$cased/tavri.db"
  install_into "$cased"
  [ "$(cat "$cased/KYSYMYS.WAV")" = "oma kysymys" ] || fail "KYSYMYS.WAV replaced"
  [ "$(cat "$cased/tavri.db")" = "oma tietokanta" ] || fail "tavri.db replaced"
  [ -z "$(cd "$cased" && find . -iname kysymys.wav ! -name KYSYMYS.WAV)" ] || fail "a second question sound beside KYSYMYS.WAV"
  for f in Hyva.wav tyhjabmp.bmp tyhjawav.wav; do [ -e "$cased/$f" ] || fail "$f not added"; done
  [ ! -e "$cased/wav" ] && [ ! -e "$cased/bmp" ] || fail "sample media laid beside the folder's own database"
  ok
fi

# Each folder's menu entries have ids and names of their own; taking one folder out of the
# menu leaves the other's, and an older entry of the programs' own name only if it is another's.
second="$tmp/toinen"
install_into "$second"
add_menu "$folder"
add_menu "$second"
add_menu "$folder" # again: its own entries are rewritten, not doubled
[ "$(menu_files | wc -l)" -eq 4 ] || fail "menu entries: $(menu_files)"
for dir in "$folder" "$second"; do
  for app in tavri tavredit; do
    entry=$(grep -lx "Path=$dir" "$apps"/*-$app.desktop) || fail "no menu entry of $app for $dir"
    [ "$(echo "$entry" | wc -l)" -eq 1 ] || fail "$app of $dir twice"
    desktop-file-validate "$entry" || fail "invalid $entry"
    grep -qx "Exec=\"$dir/$app\"" "$entry" || fail "$entry Exec line"
    [[ $(basename "$entry") =~ ^[a-z0-9-]+\.desktop$ ]] || fail "desktop id $(basename "$entry")"
  done
done
grep -qx 'Name=Tavuri (Oma kansio)' "$apps"/*-tavri.desktop || fail "primer's menu name"
grep -qx 'Name=Tavuri – muokkaa (Toinen)' "$apps"/*-tavredit.desktop || fail "editor's menu name"
printf '[Desktop Entry]\nPath=%s\n' "$folder" >"$apps/tavri.desktop"
printf '[Desktop Entry]\nPath=%s\n' "$second" >"$apps/tavredit.desktop"
"$src/run.sh" --poista "$folder" >"$tmp/menu.log" 2>&1 || { cat "$tmp/menu.log"; fail "run.sh --poista"; }
[ -z "$(grep -lx "Path=$folder" "$apps"/*.desktop)" ] || fail "entries of the removed folder stay"
[ "$(menu_files | wc -l)" -eq 3 ] || fail "removing one folder took others' entries: $(menu_files)"
[ -e "$apps/tavredit.desktop" ] || fail "another folder's older entry removed"
[ -x "$folder/tavri" ] || fail "removing from the menu touched the folder"
ok

# A path's own characters cannot break an entry: quoted and escaped, or refused.
odd="$tmp/\"outo\" \$HOME \`x\` 50%"
mkdir -p "$odd"
rm -rf "$apps"
add_menu "$odd"
entry=$(ls "$apps"/*-tavri.desktop)
desktop-file-validate "$entry" || fail "invalid $entry"
grep -qxF "Exec=\"$tmp/\\\\\"outo\\\\\" \\\\\$HOME \\\\\`x\\\\\` 50%%/tavri\"" "$entry" || fail "Exec of an odd path: $(grep ^Exec "$entry")"
grep -qxF "Path=$odd" "$entry" || fail "Path of an odd path"
rm -rf "$apps"
add_menu "$tmp/rivi
vaihto"
[ -z "$(menu_files)" ] || fail "an entry written for a path with a newline"
grep -q "ohjausmerkki" "$tmp/menu.log" || fail "no word of why: $(cat "$tmp/menu.log")"
ok

echo "$passed passed, 0 failed"
