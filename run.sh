#!/usr/bin/env bash
# Installs what is missing, builds, lays the sample content beside the programs and
# starts the primer from that folder.
#   ./run.sh                  build/tavuri, started from there
#   ./run.sh FOLDER           installs the programs into FOLDER (with the sample content
#                             unless FOLDER already holds content) and the menu entries
#   ./run.sh editor [FOLDER]  starts the editor instead
set -euo pipefail
cd "$(dirname "$0")"
program=tavri
if [ "${1:-}" = editor ]; then program=tavredit; shift; fi
folder="${1:-}"

scripts/deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "$folder" ]; then
  cd build/tavuri
else
  mkdir -p "$folder"
  if [ -e "$folder/tavri.db" ] || [ -e "$folder/tavri.mdb" ]; then
    # Someone's own content lives there: add the programs beside it and touch nothing else.
    cmake --install build --prefix "$folder" --component programs
  else
    cmake --install build --prefix "$folder"
  fi
  cd "$folder"
fi
exec "./$program"
