#!/usr/bin/env bash
# A classroom on one server: twenty primer processes (offscreen, bench/schoolmachine)
# drawing and writing results at once for a while, against a private PostgreSQL cluster,
# while a teacher's client posts edits to the content through the data layer. Afterwards each machine's local
# results are compared with the server's: none lost, none doubled, no failed draw.
#   bash bench/school-load.sh [BUILD_DIR] [SECONDS] [MACHINES]
# INTERVAL_MS (50) is the time between a machine's keys; RESTART_AT, below.
# Prints the figures: draws per second, results sent, send delay median and p99.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-test}" && pwd)
seconds=${2:-60}
machines=${3:-20}
interval=${INTERVAL_MS:-50}
rundir=$(grep -o 'TAVURI_RUNDIR=[^;]*' "$build/tests/CTestTestfile.cmake" | head -1 | cut -d= -f2)
# shellcheck source=../tests/pg-cluster.sh
. "$here/../tests/pg-cluster.sh"
pg_cluster_start
"$rundir/tavuri-palvelin" --yhteys "$PG_CONNINFO" luo >/dev/null
pg_cluster_accounts
work="$PG_CLUSTER_DIR/load"
mkdir -p "$work/bin"

# 2,000 entries over the letters the machines press, no media.
{
  "$build/tests/contentschema"
  echo "BEGIN;"
  for l in A B D E H I J K L M N O P R S T U V Y; do
    for n in $(seq 1 105); do echo "INSERT INTO Tavri VALUES('$l',$n,'','','sana$l$n');"; done
  done
  echo "COMMIT;"
} | sqlite3 "$work/tavri.db"
"$rundir/tavuri-palvelin" --yhteys "$PG_CONNINFO" tuo "$work/tavri.db" >/dev/null
mkdir -p "$work/opettaja"
cp "$build/bench/schoolmachine" "$work/bin/"
cp "$build/bench/schooleditor" "$work/opettaja/"
printf '[PostgreSQL]\r\nYhteys=%s\r\n' "$(pg_conninfo oppilas)" >"$work/bin/palvelin.ini"
printf '[PostgreSQL]\r\nYhteys=%s\r\n' "$(pg_conninfo opettaja)" >"$work/opettaja/palvelin.ini"
chmod -R a+rwX "$work"

pids=()
for i in $(seq -w 1 "$machines"); do
  m="$work/kone$i"
  mkdir -p "$m"

  printf '[Options 1]\r\nKuva=0\r\nKuva 2=0\r\n\xc4\xe4ni=0\r\n\xc4\xe4ni 2=0\r\n' >"$m/tavri.ini"
  (cd "$m" && QT_QPA_PLATFORM=offscreen exec "$work/bin/schoolmachine" "$seconds" "$interval" "$m/viiveet" \
    >"$m/out" 2>"$m/err") &
  pids+=($!)
done

# The teacher edits words on the server meanwhile through the data layer, a post every 200 ms.
(cd "$work/opettaja" && exec ./schooleditor "$seconds" 200) >"$work/editor.out" 2>"$work/editor.err" &
editor=$!
# With RESTART_AT=S the server is stopped S seconds in and started again 5 s later: the
# machines go on from their copies and send what waited.
if [ -n "${RESTART_AT:-}" ]; then
  sleep "$RESTART_AT"
  pg_cluster_server_stop
  sleep 5
  pg_cluster_server_start
fi
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
wait "$editor" || status=1
eval "$(tr ' ' '\n' <"$work/editor.out" | sed 's/^/e_/')"

draws=0 failed=0 local=0 waiting=0 onserver=0
: >"$work/ids"
for m in "$work"/kone*; do
  line=$(cat "$m/out")
  [ -n "$line" ] || { echo "$(basename "$m"): no figures: $(cat "$m/err")"; status=1; continue; }
  eval "$(tr ' ' '\n' <<<"$line" | sed 's/^/m_/')"
  draws=$((draws + m_draws)) failed=$((failed + m_failed)) waiting=$((waiting + m_waiting))
  onserver=$((onserver + m_server))
  n=$(sqlite3 "$m/tulokset.db" "SELECT count(*) FROM Tulokset")
  local=$((local + n))
  sqlite3 "$m/tulokset.db" "SELECT Id FROM Tulokset" >>"$work/ids"
  if grep -v XDG_RUNTIME_DIR "$m/err" | grep -q .; then echo "$(basename "$m"): $(head -3 "$m/err")"; fi
done
server=$(pg_sql 'SELECT count(*) FROM "Tulokset"')
distinct=$(pg_sql 'SELECT count(DISTINCT "Id") FROM "Tulokset"')
matched=$("$PG_CLUSTER_BIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 \
  -c 'CREATE TEMP TABLE kone (id text)' -c "\\copy kone FROM '$work/ids'" \
  -c 'SELECT count(*) FROM kone k JOIN "Tulokset" t ON t."Id" = k.id')
sort -n "$work"/kone*/viiveet >"$work/viiveet"
sent=$(wc -l <"$work/viiveet")
pct() { awk -v p="$1" '{v[NR]=$1} END {if (NR == 0) {print "-"; exit}; i=int(NR*p+0.999999); if (i<1) i=1; print v[i]}' "$work/viiveet"; }

echo "koneita $machines (sisältö palvelimelta $onserver), ${seconds} s, näppäin ${interval} ms välein"
echo "opettajan tallennuksia ${e_posts:-0}, ristiriitoja ${e_conflicts:-0}, palvelin poissa ${e_away:-0}, uudelleen luku epäonnistui ${e_failed:-0}"
echo "vetoja $draws ($((draws / seconds)) /s), epäonnistuneita $failed"
echo "tuloksia koneilla $local, palvelimella $server (eri tunnisteita $distinct, koneiden tunnisteista löytyi $matched), odottaa $waiting"
echo "lähetetty $sent; lähetysviive mediaani $(pct 0.5) ms, p99 $(pct 0.99) ms, suurin $(tail -1 "$work/viiveet") ms"
# While the server is away the teacher's posts wait (counted as away); the pupils' draws
# never fail.
[ "$failed" = 0 ] && [ "$onserver" = "$machines" ] && [ "${e_failed:-1}" = 0 ] && [ "$local" = "$server" ] && [ "$server" = "$distinct" ] && [ "$matched" = "$local" ] &&
  [ "$waiting" = 0 ] || status=1
[ "$status" = 0 ] && echo "school-load: OK" || echo "school-load: FAILED"
exit "$status"
