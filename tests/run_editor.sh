#!/usr/bin/env bash
# The real editor under Xvfb with a window manager: it opens at its size, a new row typed
# by keyboard gets the next number of its letter, a sound dragged from the list lands in
# it, the navigator posts it, and the database holds it. A SIGTERM while a question is
# open ends it.
# Screenshots are left in $BUILD_DIR/screens/ for a look by eye.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"

for cmd in xwininfo import sqlite3 sox convert; do
  command -v "$cmd" >/dev/null || fail "missing $cmd"
done
[ -x "$TAVURI_RUNDIR/tavredit" ] || fail "no $TAVURI_RUNDIR/tavredit"

x11_run_folder tavredit-run
screens="$BUILD_DIR/screens"
mkdir -p "$screens"

# The program in a folder of its own, with the sample content beside it when there is
# some (a copy: the test writes to it), else with a few entries of our own.
app="$work/Tavuri kansio"
mkdir -p "$app"
cp "$TAVURI_RUNDIR/tavredit" "$app/"
if [ -f "$TAVURI_RUNDIR/tavri.db" ]; then
  cp "$TAVURI_RUNDIR/tavri.db" "$app/"
  for f in wav bmp tyhjawav.wav tyhjabmp.bmp; do
    [ -e "$TAVURI_RUNDIR/$f" ] && cp -r "$TAVURI_RUNDIR/$f" "$app/"
  done
else
  sqlite3 "$app/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K', 1, 'kissa', 'kissa', 'KISSA'), ('K', 2, 'kala', 'kala', 'KALA'), ('A', 1, 'auto', 'auto', 'AUTO');
SQL
  mkdir -p "$app/wav" "$app/bmp"
  sox -n -r 22050 -c 1 -b 16 "$app/wav/kissa.wav" synth 0.3 sine 440
  sox -n -r 22050 -c 1 -b 16 "$app/tyhjawav.wav" trim 0 0
  convert -size 64x48 xc:orange "BMP3:$app/bmp/kissa.bmp"
  convert -size 4x4 xc:white "BMP3:$app/tyhjabmp.bmp"
fi
# The next number of the letter Ö, as the editor should find it.
expected=$(sqlite3 "$app/tavri.db" "SELECT CAST(COALESCE(MAX(Nro), 0) AS INTEGER) + 1 FROM Tavri WHERE Kirjain = 'Ö'")
before=$(sqlite3 "$app/tavri.db" "SELECT COUNT(*) FROM Tavri")

x11_session_start --wm || fail "no display"

(cd "$app" && exec ./tavredit) >"$work/tavredit.log" 2>&1 &
app_pid=$!
wid=$(x11_window '^Tavuri/Muokkaa$' 20) || true
[ -n "$wid" ] || { cat "$work/tavredit.log"; fail "no window"; }
# The window manager gives the new window the focus; then it settles.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
x11_until 50 sh -c "[ \"\$(xdotool getwindowfocus)\" = $wid ]" || true
screen=$(x11_settled) || fail "the window does not settle"

# Its size, as the window manager shows it.
geometry=$(xwininfo -id "$wid")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" = 800 ] && [ "$height" = 600 ] || fail "window is ${width}x${height}"
import -window root "$screens/editor-start.png"

# A click into the grid, Insert, the letter, Tab to the number: it fills in. Then the word.
xdotool mousemove --window "$wid" 35 300 click 1
screen=$(x11_changed "$screen") || fail "the click into the grid shows nothing"
xdotool key Insert
screen=$(x11_changed "$screen") || fail "Insert shows no new row"
# xdotool lends a spare key to a letter that the server's keyboard lacks, and takes it
# back when it ends: a letter needs a key after it in the same call, or the program may
# read the keyboard only after the key was taken back.
xdotool key --delay 150 shift+odiaeresis Tab
screen=$(x11_changed "$screen") || fail "the letter and its number do not show"
import -window root "$screens/editor-numbered.png"
xdotool key Tab Tab Tab
xdotool key --delay 100 shift+odiaeresis shift+t shift+odiaeresis shift+k shift+k shift+adiaeresis End
# The first sound of the list dragged onto the sound name of the new row.
sound=$(cd "$app/wav" && ls | grep -i '\.wav$' | LC_ALL=C sort -f | head -1)
screen=$(x11_settled) || fail "the typed word does not settle"
xdotool mousemove --window "$wid" 370 106 mousedown 1
# Each step of the drag is seen (the screen settles) before the next.
for x in 380 420 480 540 590 620; do
  xdotool mousemove --window "$wid" "$x" 94
  x11_settled >/dev/null || fail "the drag does not settle"
done
xdotool mouseup 1
screen=$(x11_changed "$screen") || fail "the drop shows nothing"
import -window root "$screens/editor-dropped.png"
# The navigator's post button (the eighth of ten across the grid's column).
xdotool mousemove --window "$wid" 240 97 click 1
# The editor posts on its own time: wait for the row to appear.
row=""
for _ in $(seq 100); do
  row=$(sqlite3 "$app/tavri.db" "SELECT Kirjain || '|' || Nro || '|' || \"Ääni\" || '|' || Sana FROM Tavri WHERE Sana = 'ÖTÖKKÄ'")
  [ -n "$row" ] && break
  sleep 0.1
done
import -window root "$screens/editor-posted.png"
[ "$row" = "Ö|$expected.0|$sound|ÖTÖKKÄ" ] || {
  sqlite3 "$app/tavri.db" "SELECT Kirjain, Nro, Sana FROM Tavri WHERE rowid > (SELECT MAX(rowid) - 3 FROM Tavri)"
  fail "stored row is '$row', expected 'Ö|$expected.0|$sound|ÖTÖKKÄ'"; }
after=$(sqlite3 "$app/tavri.db" "SELECT COUNT(*) FROM Tavri")
[ "$after" = $((before + 1)) ] || fail "$before rows before, $after after"

# Closing the window by the window manager's key ends the program.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key alt+F4
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }
x11_until 150 gone "$app_pid" || true
if alive "$app_pid"; then
  import -window root "$screens/editor-not-closed.png"
  fail "tavredit did not end"
fi
wait "$app_pid" || fail "tavredit ended with $?"

# A logout's SIGTERM while a question is open (the delete question of a row) ends the
# program: nobody is there to answer. The row stays.
(cd "$app" && exec ./tavredit) >"$work/tavredit.log" 2>&1 &
app_pid=$!
wid=$(x11_window '^Tavuri/Muokkaa$' 20) || true
[ -n "$wid" ] || { cat "$work/tavredit.log"; fail "no window the second time"; }
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
x11_until 50 sh -c "[ \"\$(xdotool getwindowfocus)\" = $wid ]" || true
screen=$(x11_settled) || fail "the window does not settle the second time"
xdotool mousemove --window "$wid" 35 300 click 1
screen=$(x11_changed "$screen") || fail "the click into the grid shows nothing the second time"
xdotool key ctrl+Delete
box=$(x11_window '^Tavuri/ muokkaa Win 95$' 5) || true
import -window root "$screens/editor-delete-question.png"
[ -n "$box" ] || fail "no delete question"
kill -TERM "$app_pid"
x11_until 100 gone "$app_pid" || true
if alive "$app_pid"; then
  import -window root "$screens/editor-sigterm.png"
  fail "tavredit waited on the question after SIGTERM"
fi
wait "$app_pid" || fail "tavredit ended with $? after SIGTERM"
[ "$(sqlite3 "$app/tavri.db" "SELECT COUNT(*) FROM Tavri")" = "$after" ] || fail "a row went at SIGTERM"
echo "2 passed, 0 failed"
