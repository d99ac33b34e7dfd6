#!/usr/bin/env bash
# The real tavri on a school's machine: palvelin.ini beside it names a private PostgreSQL
# cluster (a pupil's account) that holds the content. The child listed on the server
# plays; the entries are drawn from the server and the results reach it. The server is
# stopped while the child plays: the keys go on presenting entries from the copy, the
# results made meanwhile wait in tulokset.db, and the grown-up's menu says the server is
# away. Restarted, the server gets each result once and the draws come from it again. A
# start while the server is away goes on from the copy.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"
# shellcheck source=pg-cluster.sh
. "$here/pg-cluster.sh"
x11_run_folder tavri-school
pg_cluster_start
trap 'x11_run_cleanup; pg_cluster_stop' EXIT
"$TAVURI_RUNDIR/tavuri-palvelin" --yhteys "$PG_CONNINFO" luo >/dev/null
pg_cluster_accounts

cp "$TAVURI_RUNDIR/tavri" "$work/"
mkdir -p "$work/wav" "$work/bmp"
sqlite3 "$work/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto'),('Ä',1,'aiti','aiti','äiti');
SQL
for e in kissa:red auto:blue aiti:green; do convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"; done
convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"
"$TAVURI_RUNDIR/tavuri-palvelin" --yhteys "$PG_CONNINFO" tuo "$work/tavri.db" >/dev/null
# The content is the server's only; the media stay files in the working folder.
rm "$work/tavri.db"
printf '[PostgreSQL]\r\nYhteys=%s\r\n' "$(pg_conninfo oppilas)" >"$work/palvelin.ini"
printf '[Options]\r\nLapsitila=1\r\n[Options 1]\r\n\xc4\xe4ni=0\r\n\xc4\xe4ni 2=0\r\n' >"$work/tavri.ini"
child=$(pg_sql "INSERT INTO \"Lapset\" (\"Nimi\") VALUES ('Aino') RETURNING \"Id\"")

server_count() { pg_sql "SELECT count(*) FROM \"Tulokset\" WHERE \"Lapsi\" = $child" 2>/dev/null || echo -1; }
local_count() { sqlite3 "$work/tulokset.db" "SELECT count(*) FROM Tulokset WHERE Lapsi = $child"; }
waiting() { sqlite3 "$work/tulokset.db" "SELECT count(*) FROM Lahettamatta"; }
# within TENTHS COMMAND...: waits up to TENTHS tenths of a second for it to succeed.
within() {
  local tries=$1; shift
  while ((tries-- > 0)); do "$@" && return 0; sleep 0.1; done
  return 1
}
is() { [ "$("$1")" = "$2" ]; }
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
shot() { import -window root "$work/$1.png"; echo "$work/$1.png"; }
# key KEY COLOUR: the key presents the entry of that picture.
key() {
  local before; before=$(x11_settled)
  xdotool key "$1"
  x11_changed "$before" >/dev/null || true
  x11_settled >/dev/null
  [ "$(pixel "$(shot "key-$3")" 960 256)" = "$2" ] || fail "$1 ($3) did not show $2"
}

start_tavri() {
  (cd "$work" && exec ./tavri 2>>"$work/stderr") &
  app_pid=$!
  wid=$(x11_window '^Tavuri$' 20) || true
  [ -n "$wid" ] || fail "no window"
  x11_settled >/dev/null || fail "the screen does not settle"
}
stop_tavri() {
  kill -TERM "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
no_errors() {
  if grep -v XDG_RUNTIME_DIR "$work/stderr" | grep -q .; then cat "$work/stderr" >&2; fail "tavri wrote errors ($1)"; fi
}
# The grown-up's menu, its shot as menu-$1.png.
grown_up_menu() {
  local before sum
  before=$(x11_settled)
  xdotool key ctrl+alt+q
  x11_changed "$before" >/dev/null || fail "Ctrl+Alt+Q opened nothing"
  sum=$("$BUILD_DIR/tests/gatesum" "$(shot "gate-$1")") || fail "the sum cannot be read off the screen"
  xdotool type "$sum"
  xdotool key Return
  x11_settled >/dev/null
  shot "menu-$1" >/dev/null
  xdotool key Escape
  x11_settled >/dev/null
}

x11_session_start --wm 1280x1024 || fail "no display"
start_tavri
# The server's child is the machine's once the server's list came in.
children() { sqlite3 "$work/tulokset.db" "SELECT group_concat(Id || ':' || Nimi) FROM Lapset"; }
within 100 is children "$child:Aino" || fail "the children from the server: $(children)"

# Drawn from the server.
n=0
for k in k:255,0,0 a:0,0,255 adiaeresis:0,128,0; do key "${k%%:*}" "${k#*:}" "on-$((++n))"; done
within 100 is server_count 3 || fail "the server has $(server_count) results, not 3"
[ "$(local_count)" = 3 ] || fail "tulokset.db has $(local_count) of the child's results, not 3"
copy_rows() { sqlite3 "file:$work/tavri-kopio.db?immutable=1" "SELECT group_concat(Kirjain || Kuva, ' ') FROM Tavri" 2>/dev/null; }
within 100 is copy_rows "Kkissa Aauto Äaiti" || fail "the copy of the content holds: $(copy_rows)"

# The server goes while the child plays: the keys go on from the copy.
pg_cluster_server_stop
for k in a:0,0,255 k:255,0,0 a:0,0,255 k:255,0,0; do key "${k%%:*}" "${k#*:}" "away-$((++n))"; done
[ "$(local_count)" = 7 ] || fail "tulokset.db has $(local_count) results, not 7"
within 100 is waiting 4 || fail "$(waiting) results wait, not 4"
kill -0 "$app_pid" || fail "tavri ended while the server was away"
grown_up_menu away
no_errors "server away"

# Back: each waiting result sent once, and the draws from the server again.
pg_cluster_server_start
within 600 is waiting 0 || fail "$(waiting) results still wait after the server came back"
[ "$(server_count)" = 7 ] || fail "the server has $(server_count) results, not 7"
[ "$(pg_sql 'SELECT count(DISTINCT "Id") FROM "Tulokset"')" = 7 ] || fail "results doubled on the server"
pg_sql "UPDATE \"Tavri\" SET \"Kuva\" = 'auto' WHERE \"Kirjain\" = 'K'"
key k 0,0,255 back-$((++n))
stop_tavri
within 100 is server_count 8 || fail "the server has $(server_count) results, not 8"
# A start on the server writes the copy anew.
start_tavri
within 100 is copy_rows "Kauto Aauto Äaiti" || fail "the copy after a start on the server holds: $(copy_rows)"
stop_tavri

# A start while the server is away goes on from the copy, without an error box.
pg_cluster_server_stop
start_tavri
key a 0,0,255 start-away-$((++n))
key k 0,0,255 start-away-$((++n))
grown_up_menu start-away
no_errors "start while the server is away"
pg_cluster_server_start
within 600 is waiting 0 || fail "$(waiting) results still wait after the second start"
[ "$(server_count)" = 10 ] || fail "the server has $(server_count) results, not 10"
[ "$(pg_sql 'SELECT count(DISTINCT "Id") FROM "Tulokset"')" = 10 ] || fail "results doubled on the server"
stop_tavri
if [ -n "${SHOTS_DIR:-}" ]; then cp "$work"/*.png "$SHOTS_DIR/"; fi
echo "run_school: 1 passed, 0 failed"
