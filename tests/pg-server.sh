#!/usr/bin/env bash
# Stops or starts the server of the private cluster that tests/with-pg-cluster.sh made, so
# that a test can take the school's server away and bring it back:
#   bash tests/pg-server.sh stop|start
set -euo pipefail
dir=${PG_CLUSTER_DIR:?not under with-pg-cluster.sh} owner=${PG_CLUSTER_OWNER:-} bin=${PG_CLUSTER_BIN:-}
. "$(dirname "$0")/pg-cluster.sh"
PG_CLUSTER_DIR=$dir PG_CLUSTER_OWNER=$owner
[ -n "$bin" ] && PG_CLUSTER_BIN=$bin
case "${1:-}" in
stop) pg_cluster_server_stop ;;
start) "$PG_CLUSTER_BIN/pg_isready" -q -h "$PG_CLUSTER_DIR" -p "$PGPORT" || pg_cluster_server_start ;;
*) echo "usage: pg-server.sh stop|start" >&2; exit 2 ;;
esac
