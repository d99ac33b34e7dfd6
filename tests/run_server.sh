#!/usr/bin/env bash
# The administrator's tool against a private PostgreSQL cluster: the schema made once and
# again, content in from tavri.db and tavri.mdb and out again, what a pupil's account may
# not do, how the server compares text, and the settings file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pg-cluster.sh"
pg_cluster_start
tool="$TAVURI_RUNDIR/tavuri-palvelin"
work="$PG_CLUSTER_DIR/work"
mkdir -p "$work"
cd "$work"
passed=0

fail() { echo "FAIL: $*"; exit 1; }
ok() { passed=$((passed + 1)); }
# run EXPECTED_STATUS ARGS...: the tool's output in $out, its messages in $err.
run() {
  local want=$1 status=0; shift
  "$tool" "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
  [ "$status" -eq "$want" ] || fail "tavuri-palvelin $* gave $status, not $want: $out $err"
}
expect() { # TEXT HAYSTACK WHAT
  grep -qF -- "$1" <<<"$2" || fail "$3: no \"$1\" in: $2"
}
teacher=$(pg_conninfo opettaja)
pupil=$(pg_conninfo oppilas)
rows() { pg_sql 'SELECT count(*) FROM "Tavri"'; }

# Arguments and help, before any server is asked.
run 0 --help
expect "Käyttö: tavuri-palvelin" "$out" "help"
expect "--korvaa" "$out" "help"
run 2
expect "anna komento" "$err" "no command"
run 2 --yhteys "$PG_CONNINFO" poista
expect "tuntematon komento poista" "$err" "unknown command"
run 2 --yhteys "$PG_CONNINFO" tuo
expect "tarvitsee tiedoston" "$err" "tuo without a file"
run 1 tila
expect "Palvelinta ei ole nimetty" "$err" "neither --yhteys nor palvelin.ini"
run 1 --yhteys "host=$PG_CLUSTER_DIR port=1 dbname=tavuri" tila
expect "Palvelimeen ei saatu yhteyttä" "$err" "no server there"
ok

# The schema: made once, and a second run changes nothing.
run 0 --yhteys "$PG_CONNINFO" luo
expect "on valmis" "$out" "first luo"
"$PG_CLUSTER_BIN/pg_dump" --schema-only | grep -v -e "^.restrict " -e "^.unrestrict " >"$work/schema1.sql"
pg_sql "SELECT rolname FROM pg_roles WHERE rolname LIKE 'tavuri\_o%' ORDER BY 1" >"$work/roles1"
run 0 --yhteys "$PG_CONNINFO" luo
expect "Kaikki oli jo paikallaan" "$out" "second luo"
"$PG_CLUSTER_BIN/pg_dump" --schema-only | grep -v -e "^.restrict " -e "^.unrestrict " >"$work/schema2.sql"
pg_sql "SELECT rolname FROM pg_roles WHERE rolname LIKE 'tavuri\_o%' ORDER BY 1" >"$work/roles2"
diff "$work/schema1.sql" "$work/schema2.sql" || fail "the second luo changed the schema"
diff "$work/roles1" "$work/roles2" || fail "the second luo changed the roles"
[ "$(cat "$work/roles1")" = $'tavuri_opettaja\ntavuri_oppilas' ] || fail "group roles: $(cat "$work/roles1")"
pg_cluster_accounts
# An account that may not make the schema is told which may; nothing changes.
run 1 --yhteys "$teacher" luo
expect "ei ole siihen oikeutta" "$err" "teacher's luo"
expect "saa luoda rooleja" "$err" "teacher's luo names what it needs"
"$PG_CLUSTER_BIN/pg_dump" --schema-only | grep -v -e "^.restrict " -e "^.unrestrict " >"$work/schema3.sql"
diff "$work/schema1.sql" "$work/schema3.sql" || fail "a refused luo changed the schema"
# A database in another encoding than UTF-8 is refused before anything is made.
pg_sql "CREATE DATABASE ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" -d postgres
run 1 --yhteys "$(pg_conninfo "$PGUSER" | sed 's/dbname=tavuri/dbname=ascii/')" luo
expect "merkistö on SQL_ASCII" "$err" "luo in SQL_ASCII"
[ "$(pg_sql "SELECT count(*) FROM pg_class WHERE relname = 'Tavri'" -d ascii)" = 0 ] || fail "luo made tables in SQL_ASCII"
ok

# Content in from a tavri.db, in the file's order, with what a typed text may hold.
sqlite3 "$work/tavri.db" <<'SQL'
CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, "Ääni" TEXT COLLATE NOCASE, Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE);
INSERT INTO Tavri VALUES ('Ö', 1, 'orava.wav', 'orava.bmp', 'öljy');
INSERT INTO Tavri VALUES ('A', 1, 'auto.wav', 'auto.bmp', 'auto');
INSERT INTO Tavri VALUES ('a', 2.5, NULL, NULL, 'ankka');
INSERT INTO Tavri VALUES ('Ä', 1, 'äiti.wav', NULL, 'äiti');
INSERT INTO Tavri VALUES ('å', NULL, '', '', 'Åke');
INSERT INTO Tavri VALUES ('Z', 3, 'x''); DROP TABLE "Tavri"; --', NULL, 'sanan "lainaus"');
SQL
src_rows() { sqlite3 -separator '|' -nullvalue '<NULL>' "$1" 'SELECT Kirjain, Nro, "Ääni", Kuva, Sana FROM Tavri ORDER BY rowid'; }
run 0 --yhteys "$teacher" tuo "$work/tavri.db"
expect "Tuotiin 6 riviä" "$out" "tuo tavri.db"
[ "$(rows)" = 6 ] || fail "rows on the server: $(rows)"
run 0 --yhteys "$teacher" tila
expect "Sisältö: 6 riviä" "$out" "tila total"
# Case-blind groups in Finnish order: A a together, then Z, Å, Ä, Ö.
letters=$(sed -n '/^Sisältö/,/^Tulokset/p' <<<"$out" | grep '^  ' | tr -d ' ' | tr '\n' ' ')
[[ "$letters" =~ ^[Aa]:2\ Z:1\ å:1\ Ä:1\ Ö:1\ $ ]] || fail "rows per letter: $letters"
expect "Tulokset: 0" "$out" "tila results"
expect "tavuri_opettaja" "$out" "tila groups"
ok

# Refused without --korvaa, nothing changed; replaced from tavri.mdb through the importer.
run 1 --yhteys "$teacher" tuo "$work/tavri.db"
expect "jo sisältöä (6 riviä)" "$err" "tuo over content"
[ "$(rows)" = 6 ] || fail "a refused tuo changed the rows"
mdb_rows=$(($(wc -l <"$TEST_DATA_DIR/legacy/tavri-rows.csv") - 1))
run 0 --yhteys "$teacher" tuo --korvaa "$TEST_DATA_DIR/legacy/tavri.mdb"
expect "Tuotiin $mdb_rows riviä" "$out" "tuo tavri.mdb"
expect "6 aiempaa riviä korvattiin" "$out" "tuo --korvaa"
[ "$(rows)" = "$mdb_rows" ] || fail "rows after the mdb: $(rows)"
printf 'ei tietokanta' >"$work/roska.db"
run 1 --yhteys "$teacher" tuo --korvaa "$work/roska.db"
expect "ei ole tavri.db- eikä tavri.mdb-tiedosto" "$err" "tuo of another file"
[ "$(rows)" = "$mdb_rows" ] || fail "a failed tuo changed the rows"
# A row the server cannot take midway: nothing of the file stays, the old content does.
cp "$work/tavri.db" "$work/huono.db"
sqlite3 "$work/huono.db" "UPDATE Tavri SET Nro = 'kolme' WHERE Kirjain = 'Ä'"
run 1 --yhteys "$teacher" tuo --korvaa "$work/huono.db"
expect "Rivin 4 tuominen epäonnistui" "$err" "tuo of a bad row"
[ "$(rows)" = "$mdb_rows" ] || fail "a tuo that failed midway changed the rows"
ok

# Out to a new tavri.db and back: the same rows in the same order; never over a file.
run 0 --yhteys "$teacher" tuo --korvaa "$work/tavri.db"
run 0 --yhteys "$teacher" vie "$work/vienti.db"
expect "Vietiin 6 riviä" "$out" "vie"
diff <(src_rows "$work/tavri.db") <(src_rows "$work/vienti.db") || fail "vie gave other rows"
[ "$(sqlite3 "$work/vienti.db" "SELECT count(*) FROM Tavri WHERE Kirjain = 'z'")" = 1 ] || fail "the written file's table does not compare without case"
cp "$work/vienti.db" "$work/vienti.kopio"
run 1 --yhteys "$teacher" vie "$work/vienti.db"
expect "on jo olemassa" "$err" "vie over a file"
cmp "$work/vienti.db" "$work/vienti.kopio" || fail "vie wrote over a file"
run 1 --yhteys "$teacher" vie "$work/ei-kansiota/vienti.db"
expect "Kansiota ei ole" "$err" "vie into no folder"
[ -z "$(ls -A "$work" | grep '^\.tavri-vienti' || true)" ] || fail "vie left a temporary file"
ok

# More rows than one statement carries: all of them, in order; a bad row in a later
# statement is named and nothing stays.
sqlite3 "$work/suuri.db" <<'SQL'
CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, "Ääni" TEXT COLLATE NOCASE, Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1203)
INSERT INTO Tavri SELECT substr('ABDEHIJKLMNOPRSTUVYÄÖ', i % 21 + 1, 1), i, 'ääni' || i || '.wav', NULL, 'sana ' || i FROM n;
SQL
run 0 --yhteys "$teacher" tuo --korvaa "$work/suuri.db"
expect "Tuotiin 1203 riviä" "$out" "tuo of many rows"
run 0 --yhteys "$teacher" vie "$work/suuri-vienti.db"
diff <(src_rows "$work/suuri.db") <(src_rows "$work/suuri-vienti.db") >/dev/null || fail "many rows came back otherwise"
sqlite3 "$work/suuri.db" "UPDATE Tavri SET Nro = 'x' WHERE rowid = 777"
run 1 --yhteys "$teacher" tuo --korvaa "$work/suuri.db"
expect "Rivin 777 tuominen epäonnistui" "$err" "a bad row among many"
[ "$(rows)" = 1203 ] || fail "a failed tuo of many rows changed the rows"
run 0 --yhteys "$teacher" tuo --korvaa "$work/tavri.db"
ok

# A pupil's account: reads the content, may not change it, sends results but reads none.
run 1 --yhteys "$pupil" tuo --korvaa "$TEST_DATA_DIR/legacy/tavri.mdb"
expect "ei ole siihen oikeutta" "$err" "pupil's tuo"
expect "vain ryhmän tavuri_opettaja jäsenet" "$err" "pupil's tuo names the role"
[ "$(rows)" = 6 ] || fail "a pupil changed the content"
run 0 --yhteys "$pupil" tila
expect "Sisältö: 6 riviä" "$out" "pupil's tila"
expect "ei saa lukea tuloksia" "$out" "pupil's tila on results"
result="INSERT INTO \"Tulokset\" VALUES ('f00d-1', 0, '2026-12-21T10:00:00.000+02:00', 'kysely', 'Ä', 'ä', 1, 900) ON CONFLICT DO NOTHING"
pg_sql "$result" -U oppilas >/dev/null || fail "a pupil cannot send a result"
pg_sql "$result" -U oppilas >/dev/null || fail "a pupil cannot send a result again"
pg_sql 'SELECT count(*) FROM "Tulokset"' -U oppilas >/dev/null 2>&1 && fail "a pupil reads results"
pg_sql 'UPDATE "Tavri" SET "Sana" = NULL' -U oppilas >/dev/null 2>&1 && fail "a pupil edits content"
pg_sql 'INSERT INTO "Lapset" ("Nimi") VALUES ($$Eetu$$)' -U oppilas >/dev/null 2>&1 && fail "a pupil adds a child"
pg_sql 'INSERT INTO "Lapset" ("Nimi") VALUES ($$Eetu$$)' -U opettaja >/dev/null || fail "a teacher cannot add a child"
pg_sql 'UPDATE "Tavri" SET "Nro" = 4 WHERE "Kirjain" = $$z$$' -U opettaja >/dev/null || fail "a teacher cannot edit"
[ "$(pg_sql 'SELECT count(*) FROM "Tulokset"' -U opettaja)" = 1 ] || fail "a result sent twice is not there once"
run 0 --yhteys "$teacher" tila
expect "Tulokset: 1" "$out" "teacher's tila"
expect "(ei nimettyä lasta): 1" "$out" "results per child"
ok

# Text compares as on SQLite: without case, accents told apart, Å Ä Ö after Z; patterns
# go through the deterministic collation.
[ "$(pg_sql "SELECT count(*) FROM \"Tavri\" WHERE \"Kirjain\" = 'ä'")" = 1 ] || fail "= with another case"
[ "$(pg_sql "SELECT count(*) FROM \"Tavri\" WHERE \"Kirjain\" = 'a'")" = 2 ] || fail "= counts a and A"
[ "$(pg_sql "SELECT string_agg(\"Sana\", ' ' ORDER BY \"Sana\") FROM \"Tavri\"")" = 'ankka auto sanan "lainaus" Åke äiti öljy' ] ||
  fail "order: $(pg_sql "SELECT string_agg(\"Sana\", ' ' ORDER BY \"Sana\") FROM \"Tavri\"")"
[ "$(pg_sql "SELECT count(*) FROM \"Tavri\" WHERE (\"Sana\" COLLATE tavuri_fi_kuvio) ILIKE 'Ä%'")" = 1 ] || fail "ILIKE with ä"
ok

# palvelin.ini in the working folder names the server; a password in it is refused.
printf '[PostgreSQL]\r\nYhteys=%s\r\n' "$teacher" >"$work/palvelin.ini"
run 0 tila
expect "tunnus opettaja" "$out" "tila through palvelin.ini"
printf '[PostgreSQL]\r\nYhteys=%s password=salainen\r\n' "$teacher" >"$work/palvelin.ini"
run 1 tila
expect "on salasana" "$err" "password in palvelin.ini"
grep -q salainen <<<"$out$err" && fail "the password was shown"
ok

echo "run_server: $passed groups passed"
