#!/usr/bin/env bash
# The real tavri in child mode with two children listed: the second is chosen on the start
# screen with the arrow keys and Enter, answers three quiz questions (two right, one
# wrong) over two sessions, and tulokset.db holds exactly those rows for that child; the
# progress view shows the missed letter's tile in the colour of a mostly wrong letter.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"

work=$(mktemp -d /tmp/tavri-progress.XXXXXX)
xvfb_pid= wm_pid= app_pid=
cleanup() {
  for p in $app_pid $wm_pid $xvfb_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${KEEP_SHOTS:-}" ]; then echo "screenshots in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$TAVURI_RUNDIR/tavri" "$work/"
if [ -f "$TAVURI_RUNDIR/tavri.db" ]; then
  cp "$TAVURI_RUNDIR/tavri.db" "$work/"
  for f in wav bmp tyhjabmp.bmp; do
    [ -e "$TAVURI_RUNDIR/$f" ] && ln -s "$TAVURI_RUNDIR/$f" "$work/$f"
  done
else
  mkdir -p "$work/wav" "$work/bmp"
  sqlite3 "$work/tavri.db" <<'SQL'
CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, "Ääni" TEXT COLLATE NOCASE, Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE);
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto');
SQL
  for e in kissa:red auto:blue; do convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"; done
  convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"
fi

# Two children, as the grown-ups' list leaves them.
sqlite3 "$work/tulokset.db" <<'SQL'
CREATE TABLE Lapset (Id INTEGER PRIMARY KEY AUTOINCREMENT, Nimi TEXT NOT NULL, Kuva TEXT NOT NULL DEFAULT '');
INSERT INTO Lapset (Nimi, Kuva) VALUES ('Aino', ''), ('Eero', '');
SQL

# Child mode, the quiz without cues or sounds, asking only the letters given (Windows-1252).
settings() {
  printf '[Options]\r\nLapsitila=1\r\nV\xe4lily\xf6nti arpoo=1\r\n[Options 2]\r\nArvottavat=%s\r\nKysymys=0\r\nHyv\xe4=0\r\n\xc4\xe4ni=0\r\n\xc4\xe4ni 2=0\r\n' "$1" >"$work/tavri.ini"
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done

start_tavri() {
  (cd "$work" && exec ./tavri 2>>"$work/stderr") &
  app_pid=$!
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Tavuri$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window"
  sleep 1.5
}
stop_tavri() {
  kill -TERM "$app_pid"
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
rows() { sqlite3 "$work/tulokset.db" "SELECT Lapsi || ':' || Kirjain || ':' || Vastaus || ':' || ifnull(Oikein, 'NULL') FROM Tulokset ORDER BY rowid" | tr '\n' ' '; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.5; done; }

# 1. K only: the start screen, the second child, then two right answers.
settings K
start_tavri
import -window root "$work/chooser.png"
keys Right Return
import -window root "$work/chosen.png"
keys space k space k
sleep 0.5
import -window root "$work/answered.png"
stop_tavri
[ "$(rows)" = "2:K:k:1 2:K:k:1 " ] || fail "after the first session: $(rows)"

# 2. A only: the second child again, and a miss.
settings A
start_tavri
keys Right Return space x
sleep 0.5
stop_tavri
[ "$(rows)" = "2:K:k:1 2:K:k:1 2:A:x:0 " ] || fail "after the second session: $(rows)"
[ "$(sqlite3 "$work/tulokset.db" 'PRAGMA journal_mode')" = wal ] || fail "not in WAL mode"

colour=$("$BUILD_DIR/tests/render_progress" "$work/tulokset.db" 2 A "$work/progress.png")
[ "$colour" = "#e04f45" ] || fail "the tile of A is $colour, not the colour of a mostly wrong letter"
colour=$("$BUILD_DIR/tests/render_progress" "$work/tulokset.db" 2 K "$work/progress.png")
[ "$colour" = "#4caf50" ] || fail "the tile of K is $colour, not the colour of a mostly right letter"
grep -v -e PulseAudio -e XDG_RUNTIME -e propagateSizeHints "$work/stderr" | grep . && fail "stderr: $(cat "$work/stderr")"
echo "tavri: the second child chosen on the start screen, three answers kept for them, the missed letter's tile coloured as wrong"
