#!/usr/bin/env bash
# The real primer under Xvfb, timed from outside: a letter key to the window's first and
# last damage (with and without openbox), start-up to the first content frame with its
# RSS, and the peers' start-up where they are installed. Several builds side by side in
# one run, alternating, so that the machine's noise falls on all of them alike:
#
#   bench/keylatency.sh KEYLATENCY NAME=TAVRI [NAME=TAVRI...]
#
# A tavredit beside a tavri is timed to its first painted list as well.
# ENTRIES (default "10000"), KEYS (300), STARTS (7) and WMS ("none openbox"; "" for the
# start-up alone) choose the runs; a size's content is laid once under ${BENCH_CONTENT:-/tmp/tavuri-bench}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kl=$(realpath "${1:?keylatency binary}")
shift
[ $# -gt 0 ] || { echo "usage: $0 KEYLATENCY NAME=TAVRI..." >&2; exit 2; }
entries=${ENTRIES:-10000} keys=${KEYS:-300} starts=${STARTS:-7} wms=${WMS-none openbox}
root=${BENCH_CONTENT:-/tmp/tavuri-bench}
export PATH="$PATH:/usr/games"

xvfb_pid= wm_pid= app_pid=
stop() { for p in $app_pid $wm_pid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; app_pid= wm_pid=; }
cleanup() { stop; [ -z "$xvfb_pid" ] || { kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; }; }
trap cleanup EXIT
dfile=$(mktemp)
exec 3>"$dfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dfile")"
rm -f "$dfile"

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# A folder per build with its own copy of the content's database and settings.
folder() { # name size
  local c="$root/c$2" d="$root/run-$1-$2"
  [ -f "$c/.laid" ] || { "$here/growth-content.sh" "$2" "$c" && touch "$c/.laid"; }
  rm -rf "$d" && mkdir -p "$d"
  cp "$c/tavri.db" "$c/tavri.ini" "$d/"
  ln -s "$c/bmp" "$c/wav" "$c/tyhjabmp.bmp" "$d/"
  echo "$d"
}

for size in $entries; do
  for wm in $wms; do
    for build in "$@"; do
      name=${build%%=*} bin=$(realpath "${build#*=}")
      d=$(folder "$name" "$size")
      cp "$bin" "$d/tavri"
      if [ "$wm" = openbox ]; then openbox >/dev/null 2>&1 & wm_pid=$!; sleep 0.5; fi
      (cd "$d" && exec ./tavri 2>"$d/stderr") &
      app_pid=$!
      wid=
      for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --name '^Tavuri$' 2>/dev/null | head -1 || true)
        [ -n "$wid" ] && break
        sleep 0.05
      done
      [ -n "$wid" ] || { echo "$name: no window" >&2; cat "$d/stderr" >&2; exit 1; }
      # Without a window manager the window stays where it opened: all of it on screen.
      [ "$wm" = openbox ] || { xdotool windowsize "$wid" 1280 1024; xdotool windowmove "$wid" 0 0; }
      xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
      sleep 1.5
      echo "== $name, $size entries, wm $wm: a letter key to the window's damage (ms)"
      "$kl" keys "$wid" "$keys" abcdefghijklmnopqrstuvwxyz 250
      echo "rss_kb $(awk '/VmRSS/ {print $2}' /proc/$app_pid/status)"
      stop
    done
  done
done

# Start-up: each program in turn, STARTS rounds, medians; the editor beside a primer too.
size=${entries%% *}
declare -A first content rss
run_start() { # key dir cmd...
  local key=$1 dir=$2
  shift 2
  local out
  out=$(cd "$dir" && "$kl" start "$@" 2>/dev/null) || { echo "$key: no frame" >&2; return; }
  first[$key]+="$(awk '{print $2}' <<<"$out") "
  content[$key]+="$(awk '{print $4}' <<<"$out") "
  rss[$key]+="$(awk '{print $6}' <<<"$out") "
}
peers=()
command -v klettres >/dev/null && peers+=(klettres)
command -v tuxtype >/dev/null && peers+=(tuxtype)
for _ in $(seq "$starts"); do
  for build in "$@"; do
    name=${build%%=*} bin=$(realpath "${build#*=}")
    # Without key runs (WMS="") the folders are made here; a folder left by an earlier
    # run may hold another build of the same name, so the binary is always copied.
    [ -d "$root/run-$name-$size" ] || folder "$name" "$size" >/dev/null
    cp "$bin" "$root/run-$name-$size/tavri"
    run_start "$name" "$root/run-$name-$size" ./tavri
    if [ -x "$(dirname "$bin")/tavredit" ]; then
      cp "$(dirname "$bin")/tavredit" "$root/run-$name-$size/"
      run_start "$name-editor" "$root/run-$name-$size" ./tavredit
    fi
  done
  for p in "${peers[@]}"; do run_start "$p" /tmp "$p"; done
done
echo "== start-up to the first content frame (no window manager), medians of $starts"
for key in "${!content[@]}"; do
  printf '%-10s first %7.1f ms  content %7.1f ms  rss %6.1f MB\n' "$key" \
    "$(tr ' ' '\n' <<<"${first[$key]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${content[$key]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${rss[$key]}" | grep . | median | awk '{print $1/1024}')"
done
