#!/usr/bin/env bash
# Installs what is missing, builds, lays the sample content beside the programs and
# starts the primer from that folder. ./run.sh editor starts the editor instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build/tavuri
if [ "${1:-}" = editor ]; then exec ./tavredit; fi
exec ./tavri
