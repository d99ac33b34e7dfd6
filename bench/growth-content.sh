#!/usr/bin/env bash
# Content of any size for the benchmarks: growth-content.sh ENTRIES FOLDER lays a
# tavri.db of ENTRIES entries over the 29 letters and levels 1-20, 24 pictures of
# 1024 x 768, 8 short sounds, the blank picture and a tavri.ini whose drill draws on
# every key (no blocking while a sound plays, levels 1-20).
set -euo pipefail
n=${1:?entries} dir=${2:?folder}
mkdir -p "$dir/bmp" "$dir/wav"
rm -f "$dir/tavri.db"
sqlite3 "$dir/tavri.db" <<SQL
CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, "Ääni" TEXT COLLATE NOCASE, Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO Tavri SELECT substr('ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ', i % 29 + 1, 1), 1 + (i / 29) % 20,
  'aani' || (i % 8), 'kuva' || ((i * 7) % 24), 'sana' || i FROM n;
SQL
for i in $(seq 0 23); do
  f="$dir/bmp/kuva$i.bmp"
  [ -f "$f" ] || convert -size 1024x768 "xc:hsl($((i * 15)),60%,75%)" -fill none -stroke black \
    -draw "ellipse 512,384 $((400 - i * 8)),300 0,360" "BMP3:$f"
done
for i in $(seq 0 7); do
  [ -f "$dir/wav/aani$i.wav" ] || sox -n -r 22050 -c 1 -b 16 "$dir/wav/aani$i.wav" synth 0.6 sine $((300 + i * 40))
done
[ -f "$dir/tyhjabmp.bmp" ] || convert -size 32x32 xc:white "BMP3:$dir/tyhjabmp.bmp"
printf '[Options 1]\r\nTaso=1\r\nTaso 2=20\r\nEsto=0\r\n' >"$dir/tavri.ini"
