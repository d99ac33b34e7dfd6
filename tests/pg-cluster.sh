# A private PostgreSQL 15 cluster for one test script: initdb into a temporary folder,
# the server listening only on a Unix socket in that folder, stopped at exit. Nothing
# outside the folder is touched. When the script runs as root, the cluster belongs to
# "nobody", as the server refuses to run as root.
#
# Source it from bash:   . tests/pg-cluster.sh && pg_cluster_start
# It exports PGHOST (the folder), PGPORT, PGDATABASE (tavuri, UTF8), PGUSER (the
# cluster's superuser, tavuri_hoitaja) and PG_CONNINFO for the superuser, and installs an
# EXIT trap (and INT and TERM ones) that stops the server and removes the folder (call
# pg_cluster_stop yourself if you replace them). Every account authenticates by trust, on that socket only.
#
# pg_cluster_accounts makes the login accounts "opettaja" and "oppilas" members of the
# group roles tavuri_opettaja and tavuri_oppilas (which must exist by then).
# pg_conninfo USER gives a connection string for USER.
# pg_cluster_restart stops and starts the same cluster.
# PG_CLUSTER_LISTEN (an address, e.g. 127.0.0.1) makes it listen there too, on PGPORT:
# for a benchmark over TCP; tests keep to the socket.

PG_CLUSTER_DIR=""
PG_CLUSTER_BIN=${PG_CLUSTER_BIN:-/usr/lib/postgresql/15/bin}
PG_CLUSTER_OWNER=""

pg_cluster_log() { echo "pg-cluster: $*" >&2; }

# Runs a command as the cluster's owner.
pg_cluster_as_owner() {
  if [ -n "$PG_CLUSTER_OWNER" ]; then
    # From a folder the owner may enter: the caller's may be root's own.
    (cd "${PG_CLUSTER_DIR:-/}" && runuser -u "$PG_CLUSTER_OWNER" -- "$@")
  else
    "$@"
  fi
}

pg_cluster_server_start() {
  pg_cluster_as_owner "$PG_CLUSTER_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -l "$PG_CLUSTER_DIR/server.log" -w -t 60 \
    -o "-k $PG_CLUSTER_DIR -c listen_addresses=${PG_CLUSTER_LISTEN:-} -p $PGPORT" start >/dev/null || {
    pg_cluster_log "the server did not start"; cat "$PG_CLUSTER_DIR/server.log" >&2; return 1; }
  local tries=100
  while ((tries-- > 0)); do
    "$PG_CLUSTER_BIN/pg_isready" -q -h "$PG_CLUSTER_DIR" -p "$PGPORT" && return 0
    sleep 0.1
  done
  pg_cluster_log "the server does not answer"
  return 1
}

pg_cluster_server_stop() {
  [ -n "$PG_CLUSTER_DIR" ] && [ -f "$PG_CLUSTER_DIR/data/postmaster.pid" ] || return 0
  pg_cluster_as_owner "$PG_CLUSTER_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
}

pg_cluster_stop() {
  pg_cluster_server_stop
  if [ -n "$PG_CLUSTER_DIR" ] && [ -d "$PG_CLUSTER_DIR" ]; then
    rm -rf "$PG_CLUSTER_DIR"
  fi
  PG_CLUSTER_DIR=""
}

pg_cluster_restart() {
  pg_cluster_server_stop
  pg_cluster_server_start
}

pg_conninfo() { echo "host=$PG_CLUSTER_DIR port=$PGPORT dbname=$PGDATABASE user=$1"; }

pg_cluster_start() {
  [ -x "$PG_CLUSTER_BIN/initdb" ] || { pg_cluster_log "missing $PG_CLUSTER_BIN/initdb (postgresql-15)"; return 1; }
  local base=${TMPDIR:-/tmp}
  if [ "$(id -u)" -eq 0 ]; then
    PG_CLUSTER_OWNER=nobody
    # The owner must reach the folder: a private TMPDIR of root's would not do.
    runuser -u nobody -- test -w "$base" -a -x "$base" || base=/tmp
  fi
  PG_CLUSTER_DIR=$(mktemp -d "$base/tavuri-pg.XXXXXX")
  trap pg_cluster_stop EXIT
  trap 'pg_cluster_stop; exit 130' INT
  trap 'pg_cluster_stop; exit 143' TERM
  [ -n "$PG_CLUSTER_OWNER" ] && chown "$PG_CLUSTER_OWNER" "$PG_CLUSTER_DIR"
  # The socket lives in the private folder, so any port number is free there.
  export PGHOST="$PG_CLUSTER_DIR" PGPORT=${PG_CLUSTER_PORT:-54329} PGDATABASE=tavuri PGUSER=tavuri_hoitaja
  # No password file or service of the machine's user may leak in.
  export PGPASSFILE="$PG_CLUSTER_DIR/pgpass" PGSERVICEFILE="$PG_CLUSTER_DIR/pg_service.conf"
  unset PGPASSWORD PGSERVICE PGSSLMODE PGOPTIONS
  pg_cluster_as_owner "$PG_CLUSTER_BIN/initdb" -D "$PG_CLUSTER_DIR/data" -U "$PGUSER" -A trust -E UTF8 \
    --locale=C.UTF-8 >"$PG_CLUSTER_DIR/initdb.log" 2>&1 || {
    pg_cluster_log "initdb failed"; cat "$PG_CLUSTER_DIR/initdb.log" >&2; return 1; }
  pg_cluster_server_start || return 1
  "$PG_CLUSTER_BIN/psql" -X -q -v ON_ERROR_STOP=1 -d postgres \
    -c "CREATE DATABASE $PGDATABASE ENCODING 'UTF8' TEMPLATE template0" >/dev/null || return 1
  export PG_CONNINFO
  PG_CONNINFO=$(pg_conninfo "$PGUSER")
}

pg_cluster_accounts() {
  "$PG_CLUSTER_BIN/psql" -X -q -v ON_ERROR_STOP=1 -c "CREATE ROLE opettaja LOGIN IN ROLE tavuri_opettaja" \
    -c "CREATE ROLE oppilas LOGIN IN ROLE tavuri_oppilas" >/dev/null
}

# psql as the superuser (or as -U USER after the statement), unaligned, without headers:
#   pg_sql "SELECT ..." [psql options]
pg_sql() { "$PG_CLUSTER_BIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 -c "$1" "${@:2}"; }
