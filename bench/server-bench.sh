#!/usr/bin/env bash
# The benchmarks on a school's server beside the same benchmarks on SQLite: a private
# PostgreSQL cluster listening on the loopback, the content laid there by
# `tavuri-palvelin tuo`, and copies of the built benchmarks with a palvelin.ini beside
# them (the programs look for it beside themselves):
#   - a key press of the free drill to its presented stage, 10,000 entries (bench_keypress);
#   - ApplyWhere and one letter change of the editor, 100,000 entries (bench_editor).
# Each benchmark lays its own SQLite content; the same rows go to the server.
#
#   bench/server-bench.sh [BUILD]     (BUILD: a build folder, default build-test)
#
# REPEAT (default 1) runs each pair that many times, alternating.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build-test}")
repeat=${REPEAT:-1}
for b in bench/bench_keypress bench/bench_editor tavuri/tavuri-palvelin; do
  [ -x "$build/$b" ] || { echo "server-bench: missing $build/$b" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "server-bench: sqlite3 is needed" >&2; exit 2; }

# A free port on the loopback, for the server to listen on beside its socket.
port=
for _ in $(seq 50); do
  p=$((50000 + RANDOM % 10000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "server-bench: no free port" >&2; exit 1; }
export PG_CLUSTER_LISTEN=127.0.0.1 PG_CLUSTER_PORT=$port
. "$here/../tests/pg-cluster.sh"
pg_cluster_start
conninfo="host=127.0.0.1 port=$PGPORT dbname=$PGDATABASE user=$PGUSER"
work="$PG_CLUSTER_DIR/bench" # goes with the cluster
mkdir -p "$work/server"
palvelin() { "$build/tavuri/tavuri-palvelin" --yhteys "$conninfo" "$@"; }
palvelin luo >/dev/null

# The copies that find palvelin.ini beside them.
cp "$build/bench/bench_keypress" "$build/bench/bench_editor" "$work/server/"
printf '[PostgreSQL]\r\nYhteys=%s\r\n' "$conninfo" >"$work/server/palvelin.ini"

table() { echo 'CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, "Ääni" TEXT COLLATE NOCASE, Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE);'; }
# bench_keypress's rows: the 29 letters in turn, levels 1-20.
sqlite3 "$work/keypress.db" <<SQL
$(table)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000 - 1)
INSERT INTO Tavri SELECT substr('ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ', i % 29 + 1, 1), 1 + (i / 29) % 20,
  'aani' || (i % 8), 'kuva' || ((i * 7) % 24), 'sana' || i FROM n;
SQL
# bench_editor's rows: 21 letters in turn, the level counting up.
sqlite3 "$work/editor.db" <<SQL
$(table)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 100000 - 1)
INSERT INTO Tavri SELECT substr('ABDEFGHIJKLMNOPRSTUVY', i % 21 + 1, 1), i / 21 + 1,
  'SANA' || i || '.wav', 'SANA' || i || '.bmp', 'SANA' || i FROM n;
SQL

# The medians (and the key's p99) of one run, one line per benchmark.
figures() { # label binary filter
  local label=$1 bin=$2 filter=$3
  (cd "$work" && QT_QPA_PLATFORM=offscreen "$bin" --benchmark_filter="$filter" 2>/dev/null) |
    awk -v l="$label" '/_median/ {
      name = $1; sub(/\/.*/, "", name); extra = ""
      for (i = 2; i <= NF; ++i) if ($i ~ /^(median_ms|p99_ms|rows)=/) extra = extra " " $i
      printf "%-8s %-26s %8s %s%s\n", l, name, $2, $3, extra }'
}

# The server's count of transactions: a copy that quietly read the SQLite file instead
# would leave it where it was.
served() { pg_sql "SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = current_database()"; }
on_server() { # label binary filter
  local before after
  before=$(served)
  figures "$@"
  sleep 1 # the server counts a connection's transactions by the time it is gone
  after=$(served)
  [ "$after" -gt "$((before + 10))" ] || { echo "server-bench: $2 did not use the server" >&2; exit 1; }
}

echo "== a key press to its presented stage, 10,000 entries (server: loopback TCP)"
palvelin tuo "$work/keypress.db" >/dev/null
for _ in $(seq "$repeat"); do
  figures sqlite "$build/bench/bench_keypress" KeyPress
  on_server server "$work/server/bench_keypress" KeyPress
done

echo "== the editor's list, 100,000 entries"
palvelin tuo --korvaa "$work/editor.db" >/dev/null
for _ in $(seq "$repeat"); do
  figures sqlite "$build/bench/bench_editor" .
  on_server server "$work/server/bench_editor" .
done
