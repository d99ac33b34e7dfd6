#!/usr/bin/env bash
# The real tavri in child mode with two children listed: the second is chosen on the start
# screen with the arrow keys and Enter, answers three quiz questions (two right, one
# wrong) over two sessions, and tulokset.db holds exactly those rows for that child; the
# progress view shows the missed letter's tile in the colour of a mostly wrong letter.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"
x11_run_folder tavri-progress

cp "$TAVURI_RUNDIR/tavri" "$work/"
if [ -f "$TAVURI_RUNDIR/tavri.db" ]; then
  cp "$TAVURI_RUNDIR/tavri.db" "$work/"
  for f in wav bmp tyhjabmp.bmp; do
    [ -e "$TAVURI_RUNDIR/$f" ] && ln -s "$TAVURI_RUNDIR/$f" "$work/$f"
  done
else
  mkdir -p "$work/wav" "$work/bmp"
  sqlite3 "$work/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto');
SQL
  for e in kissa:red auto:blue; do convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"; done
  convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"
fi

# Child mode, the quiz without cues or sounds, asking only the letters given (Windows-1252).
settings() {
  printf '[Options]\r\nLapsitila=1\r\nV\xe4lily\xf6nti arpoo=1\r\n[Options 2]\r\nArvottavat=%s\r\nKysymys=0\r\nHyv\xe4=0\r\n\xc4\xe4ni=0\r\n\xc4\xe4ni 2=0\r\n' "$1" >"$work/tavri.ini"
}

x11_session_start --wm 1280x1024 || fail "no display"

start_tavri() {
  (cd "$work" && exec ./tavri 2>>"$work/stderr") &
  app_pid=$!
  wid=$(x11_window '^Tavuri$' 20) || true
  [ -n "$wid" ] || fail "no window"
  x11_until 100 sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" || fail "not full screen"
  x11_settled >/dev/null || fail "the screen does not settle"
}
stop_tavri() {
  kill -TERM "$app_pid"
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
rows() { sqlite3 "$work/tulokset.db" "SELECT Lapsi || ':' || Kirjain || ':' || Vastaus || ':' || ifnull(Oikein, 'NULL') FROM Tulokset ORDER BY rowid" | tr '\n' ' '; }
keys() {
  for k in "$@"; do
    xdotool key "$k"
    x11_settled >/dev/null || fail "the screen does not settle after $k"
  done
}

# Two children, as the grown-ups' list leaves them, in the results file the primer makes.
settings K
start_tavri
stop_tavri
[ -z "$(rows)" ] || fail "results before anyone played: $(rows)"
sqlite3 "$work/tulokset.db" "INSERT INTO Lapset (Nimi, Kuva) VALUES ('Aino', ''), ('Eero', '')"

# 1. K only: the start screen, the second child, then two right answers.
settings K
start_tavri
import -window root "$work/chooser.png"
keys Right Return
import -window root "$work/chosen.png"
keys space k space k
import -window root "$work/answered.png"
stop_tavri
[ "$(rows)" = "2:K:k:1 2:K:k:1 " ] || fail "after the first session: $(rows)"

# 2. A only: the second child again, and a miss.
settings A
start_tavri
keys Right Return space x
stop_tavri
[ "$(rows)" = "2:K:k:1 2:K:k:1 2:A:x:0 " ] || fail "after the second session: $(rows)"
[ "$(sqlite3 "$work/tulokset.db" 'PRAGMA journal_mode')" = wal ] || fail "not in WAL mode"

colour=$("$BUILD_DIR/tests/render_progress" "$work/tulokset.db" 2 A "$work/progress.png")
[ "$colour" = "#e04f45" ] || fail "the tile of A is $colour, not the colour of a mostly wrong letter"
colour=$("$BUILD_DIR/tests/render_progress" "$work/tulokset.db" 2 K "$work/progress.png")
[ "$colour" = "#4caf50" ] || fail "the tile of K is $colour, not the colour of a mostly right letter"
grep -v -e PulseAudio -e XDG_RUNTIME -e propagateSizeHints "$work/stderr" | grep . && fail "stderr: $(cat "$work/stderr")"
echo "tavri: the second child chosen on the start screen, three answers kept for them, the missed letter's tile coloured as wrong"
