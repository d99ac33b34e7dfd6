#!/usr/bin/env bash
# The real tavri in a real window: Xvfb with openbox. Opens maximised on the first entry,
# letter keys and a space change the picture, Alt+F4 closes it (with and without a window
# manager) and so does SIGTERM, each writing tavri.ini.
set -euo pipefail
: "${TAVURI_RUNDIR:?}"

work=$(mktemp -d /tmp/tavri-run.XXXXXX)
xvfb_pid= wm_pid= app_pid=
cleanup() {
  for p in $app_pid $wm_pid $xvfb_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${KEEP_SHOTS:-}" ]; then echo "screenshots in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program beside its database; the media in the folder it is started from.
cp "$TAVURI_RUNDIR/tavri" "$work/"
if [ -f "$TAVURI_RUNDIR/tavri.db" ]; then
  cp "$TAVURI_RUNDIR/tavri.db" "$work/"
  for f in wav bmp tyhjabmp.bmp Kysymys.wav Hyva.wav; do
    [ -e "$TAVURI_RUNDIR/$f" ] && ln -s "$TAVURI_RUNDIR/$f" "$work/$f"
  done
else
  # No sample content laid yet: a few entries of plain colours and tones.
  mkdir -p "$work/wav" "$work/bmp"
  sqlite3 "$work/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto'),('Ä',1,'aiti','aiti','äiti');
SQL
  for e in kissa:red auto:blue aiti:green; do
    convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"
    sox -n -r 22050 -c 1 -b 16 "$work/wav/${e%%:*}.wav" synth 0.5 sine 440
  done
  convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"
fi

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

start_wm() {
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return; sleep 0.05; done
  fail "openbox did not start"
}
stop_wm() { kill "$wm_pid"; wait "$wm_pid" 2>/dev/null || true; wm_pid=; }

start_tavri() {
  (cd "$work" && exec ./tavri 2>"$work/stderr") &
  app_pid=$!
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Tavuri$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window"
  sleep 1   # the first entry's picture and the maximised layout
}

wait_exit() {
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "tavri did not close ($1)"
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=
  [ "$rc" -eq "${2:-0}" ] || fail "tavri exited with $rc ($1)"
}

# The settings closing writes, in Windows-1252.
check_ini() {
  [ -f "$work/tavri.ini" ] || fail "no tavri.ini after $1"
  grep -q $'^\[Options 1\]\r$' "$work/tavri.ini" || fail "no [Options 1] after $1"
  grep -q $'^V\xe4lily\xf6nti arpoo=0\r$' "$work/tavri.ini" || fail "no quiz switch after $1"
  grep -q $'^Esto=10 \r$' "$work/tavri.ini" || fail "no Esto after $1"
}

# Client area of the window: x y width height.
geometry() {
  xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^  Width/{w=$NF} /^  Height/{h=$NF} END{print x, y, w, h}'
}

# A signature of the picture panel: right of the 342-pixel column, above the word panel.
shoot() { import -window root "$work/$1.png"; }
panel() {
  read -r x y w h < <(geometry)
  convert "$work/$1.png" -crop "$((w - 342))x$((h - 225))+$((x + 342))+$y" +repage -format '%#' info:
}

# 1. With a window manager: maximised, the first entry, keys change the picture, Alt+F4.
start_wm
rm -f "$work/tavri.ini"
start_tavri
xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT || fail "not maximised (vertical)"
xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ || fail "not maximised (horizontal)"
read -r x y w h < <(geometry)
[ "$w" -ge 1200 ] && [ "$h" -ge 900 ] || fail "window is ${w}x${h}, not maximised"
shoot start
# The first entry's picture, fitted before the window was maximised, at the panel's top left.
sd=$(convert "$work/start.png" -crop "308x375+$((x + 342))+$y" +repage -format '%[fx:standard_deviation]' info:)
awk -v s="$sd" 'BEGIN{exit !(s > 0.02)}' || fail "no picture on the first screen ($sd)"
p0=$(panel start)

xdotool mousemove $((x + w / 2)) $((y + h / 3))
xdotool key --delay 300 a
sleep 0.7; shoot afterA; p1=$(panel afterA)
[ "$p1" != "$p0" ] || fail "the picture did not change after a"
xdotool type --delay 300 'ä'
sleep 0.7; shoot afterAuml; p2=$(panel afterAuml)
[ "$p2" != "$p1" ] || fail "the picture did not change after ä"
xdotool key --delay 300 k
sleep 0.7; shoot afterK; p3=$(panel afterK)
[ "$p3" != "$p2" ] || fail "the picture did not change after k"
# The huge word and letters are drawn: black strokes inside the word field and the capital button.
dark() { convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:minima]' info:; }
word=$(dark afterK "$((w / 2))x120+$((x + 20))+$((y + h - 190))")
awk -v m="$word" 'BEGIN{exit !(m < 0.2)}' || fail "no word drawn after k ($word)"
letter=$(dark afterK "100x100+$((x + 30))+$((y + 230))")
awk -v m="$letter" 'BEGIN{exit !(m < 0.2)}' || fail "no letter on the capital button after k ($letter)"
xdotool key --delay 300 space
sleep 0.7; shoot afterSpace
[ -z "$(xdotool search --onlyvisible --name '^Tavuri$' 2>/dev/null | grep -vx "$wid" || true)" ] || fail "a message box opened"

xdotool key alt+F4
wait_exit "Alt+F4 with a window manager"
check_ini "Alt+F4 with a window manager"

# 2. Without a window manager the window closes itself on Alt+F4.
stop_wm
rm -f "$work/tavri.ini"
start_tavri
read -r x y w h < <(geometry)
xdotool mousemove $((x + w / 2)) $((y + h / 2))
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key alt+F4
wait_exit "Alt+F4 without a window manager"
check_ini "Alt+F4 without a window manager"

# 3. A termination signal goes through the same close path.
rm -f "$work/tavri.ini"
start_tavri
kill -TERM "$app_pid"
wait_exit SIGTERM
check_ini SIGTERM

# 4. A close that fails at a signal waits on no message box: it is said on standard error.
rm -f "$work/tavri.ini"
mkdir "$work/tavri.ini" # unwritable, for root too
start_tavri
kill -TERM "$app_pid"
wait_exit "SIGTERM with an unwritable tavri.ini" 1
grep -q 'tavri: Unable to write to .*tavri.ini' "$work/stderr" || fail "no message on stderr: $(cat "$work/stderr")"
rmdir "$work/tavri.ini"

echo "tavri: maximised, first entry shown, keys change the picture, Alt+F4 and SIGTERM close it, a failed close at SIGTERM ends"
