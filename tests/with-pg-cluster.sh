#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL cluster made ready as a school's server is:
# the schema and the group roles by `tavuri-palvelin luo`, and the accounts "opettaja" and
# "oppilas" in them. The command finds the connection strings in PG_CONNINFO (the
# superuser), PG_TEACHER_CONNINFO and PG_PUPIL_CONNINFO, and may stop and start the server
# with tests/pg-server.sh; the cluster goes when it ends.
#   bash tests/with-pg-cluster.sh COMMAND [ARGS...]
set -euo pipefail
. "$(dirname "$0")/pg-cluster.sh"
pg_cluster_start
"$TAVURI_RUNDIR/tavuri-palvelin" --yhteys "$PG_CONNINFO" luo >/dev/null
pg_cluster_accounts
PG_TEACHER_CONNINFO=$(pg_conninfo opettaja)
PG_PUPIL_CONNINFO=$(pg_conninfo oppilas)
export PG_TEACHER_CONNINFO PG_PUPIL_CONNINFO
# For tests/pg-server.sh, which stops and starts this cluster's server.
export PG_CLUSTER_DIR PG_CLUSTER_OWNER PG_CLUSTER_BIN
status=0
"$@" || status=$?
exit "$status"
