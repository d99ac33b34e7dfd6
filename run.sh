#!/usr/bin/env bash
# Installs what is missing, builds, lays the sample content beside the programs and
# starts the primer from that folder.
#   ./run.sh                  build/tavuri, started from there
#   ./run.sh FOLDER           installs the programs into FOLDER (with the sample content
#                             unless FOLDER already holds content, else only the support
#                             files it lacks), puts them into your menu and starts the primer
#   ./run.sh editor [FOLDER]  starts the editor instead
#   ./run.sh --poista FOLDER  takes FOLDER's programs out of your menu; the folder stays
set -euo pipefail
program=tavri
if [ "${1:-}" = editor ]; then program=tavredit; shift; fi
folder="${1:-}"
here=$(cd "$(dirname "$0")" && pwd)

if [ "$folder" = --poista ]; then
  [ -n "${2:-}" ] || { echo "Käyttö: ./run.sh --poista KANSIO" >&2; exit 2; }
  exec cmake -DTAVURI_FOLDER="$(realpath -m -- "$2")" -DTAVURI_MENU=remove -P "$here/packaging/user-menu.cmake"
fi
# A folder named from where the script was started, not from the source folder.
[ -z "$folder" ] || folder=$(realpath -m -- "$folder")

cd "$here"
# The programs only: the tests and benchmarks, and the packages they need, are for test.sh.
scripts/deps run build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVURI_TESTS=OFF -DTAVURI_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "$folder" ]; then
  cd build/tavuri
else
  mkdir -p "$folder"
  # The install looks at the folder itself: someone's own content there stays as it is.
  # Only its own lines are shown, the last of which say what was added.
  if ! cmake --install build --prefix "$folder" >build/install.log 2>&1; then
    cat build/install.log >&2
    exit 1
  fi
  grep -v -e '^-- Installing: ' -e '^-- Up-to-date: ' -e '^-- Install configuration: ' build/install.log || true
  cmake -DTAVURI_FOLDER="$folder" -DTAVURI_MENU=add -P packaging/user-menu.cmake
  echo "Poistat ohjelmat valikosta komennolla: ./run.sh --poista \"$folder\""
  cd "$folder"
fi
exec "./$program"
