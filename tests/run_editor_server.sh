#!/usr/bin/env bash
# The real editor against the school's server (a private cluster, through
# tests/with-pg-cluster.sh): palvelin.ini beside the program names it, a new row typed by
# keyboard gets the next number of its letter from the server and posting stores it
# there; two editors in two processes change one row, and the second post is refused
# with the conflict message while its edit stays in the row.
# Screenshots are left in $BUILD_DIR/screens/ for a look by eye.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}" "${PG_TEACHER_CONNINFO:?run through with-pg-cluster.sh}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"

for cmd in xwininfo import sox convert xdotool; do
  command -v "$cmd" >/dev/null || fail "missing $cmd"
done
[ -x "$TAVURI_RUNDIR/tavredit" ] || fail "no $TAVURI_RUNDIR/tavredit"
sql() { "${PG_CLUSTER_BIN:-/usr/lib/postgresql/15/bin}/psql" -X -q -A -t -v ON_ERROR_STOP=1 -c "$1"; }

x11_run_folder tavredit-server
screens="$BUILD_DIR/screens"
mkdir -p "$screens"

sql "TRUNCATE \"Tavri\" RESTART IDENTITY"
sql "INSERT INTO \"Tavri\" (\"Kirjain\", \"Nro\", \"Ääni\", \"Kuva\", \"Sana\") VALUES
  ('K', 1, 'kissa', 'kissa', 'KISSA'), ('K', 2, 'kala', 'kala', 'KALA'), ('Ö', 3, 'öljy', 'öljy', 'ÖLJY')"

# Two machines' programs, each in a folder of its own with the media beside it: no
# content file, only the server's settings.
for m in yksi kaksi; do
  app="$work/$m"
  mkdir -p "$app/wav" "$app/bmp"
  cp "$TAVURI_RUNDIR/tavredit" "$app/"
  printf '[PostgreSQL]\nYhteys=%s\n' "$PG_TEACHER_CONNINFO" >"$app/palvelin.ini"
  sox -n -r 22050 -c 1 -b 16 "$app/wav/kissa.wav" synth 0.3 sine 440
  sox -n -r 22050 -c 1 -b 16 "$app/tyhjawav.wav" trim 0 0
  convert -size 64x48 xc:orange "BMP3:$app/bmp/kissa.bmp"
  convert -size 4x4 xc:white "BMP3:$app/tyhjabmp.bmp"
done

x11_session_start --wm || fail "no display"

alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }

# Starts the editor of a folder; sets pid and wid.
start_editor() {
  (cd "$work/$1" && exec ./tavredit) >"$work/$1.log" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 100); do
    for w in $(xdotool search --name '^Tavuri/Muokkaa$' 2>/dev/null); do
      [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$pid" ] && wid=$w
    done
    [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || { cat "$work/$1.log"; fail "no window for $1"; }
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  x11_until 50 sh -c "[ \"\$(xdotool getwindowfocus)\" = $wid ]" || true
  x11_settled >/dev/null || fail "the window of $1 does not settle"
}

wait_row() { # condition, expected
  local got=""
  for _ in $(seq 100); do
    got=$(sql "SELECT \"Kirjain\" || '|' || \"Nro\" || '|' || \"Sana\" FROM \"Tavri\" WHERE $1")
    [ "$got" = "$2" ] && return 0
    sleep 0.1
  done
  echo "got '$got', expected '$2'" >&2
  return 1
}

# Numbering and posting reach the server.
start_editor yksi
pid1=$pid wid1=$wid
import -window root "$screens/editor-server-start.png"
screen=$(x11_settled)
xdotool mousemove --window "$wid1" 35 300 click 1
screen=$(x11_changed "$screen") || fail "the click into the grid shows nothing"
xdotool key Insert
screen=$(x11_changed "$screen") || fail "Insert shows no new row"
xdotool key --delay 150 shift+odiaeresis Tab
screen=$(x11_changed "$screen") || fail "the letter and its number do not show"
import -window root "$screens/editor-server-numbered.png"
xdotool key Tab Tab Tab
xdotool key --delay 100 shift+odiaeresis shift+t shift+odiaeresis shift+k shift+k shift+adiaeresis End
x11_settled >/dev/null || fail "the typed word does not settle"
xdotool mousemove --window "$wid1" 240 97 click 1
wait_row "\"Sana\" = 'ÖTÖKKÄ'" "Ö|4|ÖTÖKKÄ" || { import -window root "$screens/editor-server-not-posted.png"; cat "$work/yksi.log"; fail "the new row did not reach the server"; }
import -window root "$screens/editor-server-posted.png"
echo "numbered and posted on the server"

# Two editors change the first row; the second post meets the first one's change.
start_editor kaksi
pid2=$pid wid2=$wid
edit_first_row() { # window, the word typed over the row's word in the grid
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  # "Editoi" lets the grid's cells be typed in.
  xdotool mousemove --window "$1" 252 54 click 1
  x11_settled >/dev/null
  xdotool mousemove --window "$1" "$sana_x" "$row_y" click 1
  x11_settled >/dev/null
  xdotool type --delay 80 "$2"
  x11_settled >/dev/null
  xdotool mousemove --window "$1" 240 97 click 1
}
# The first row of the grid and its word's column, the Where field's Hae.
row_y=133 sana_x=268
# The first editor reads the list again, so that its first row is the server's first.
xdotool windowactivate --sync "$wid1" >/dev/null 2>&1 || true
xdotool mousemove --window "$wid1" 297 76 click 1
x11_settled >/dev/null
edit_first_row "$wid1" "KISSAA"
wait_row "\"Nro\" = 1" "K|1|KISSAA" || { import -window root "$screens/editor-server-first.png"; fail "the first editor's change did not reach the server"; }
edit_first_row "$wid2" "KISSAB"
box=""
for _ in $(seq 50); do
  for w in $(xdotool search --name '^Tavuri' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$pid2" ] && [ "$w" != "$wid2" ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.2
done
import -window root "$screens/editor-server-conflict.png"
[ -n "$box" ] || fail "no message in the second editor"
wait_row "\"Nro\" = 1" "K|1|KISSAA" || fail "the second post changed the row"
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
xdotool key Return
x11_settled >/dev/null
import -window root "$screens/editor-server-kept.png"

for p in "$pid1" "$pid2"; do
  kill -TERM "$p"
  x11_until 100 gone "$p" || fail "an editor did not end"
done
echo "2 passed, 0 failed"
