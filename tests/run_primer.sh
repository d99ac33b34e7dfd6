#!/usr/bin/env bash
# The real tavri in a real window: Xvfb with openbox. Opens maximised on the first entry,
# letter keys and a space change the picture, Alt+F4 closes it (with and without a window
# manager) and so does SIGTERM, each writing tavri.ini.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"

x11_run_folder tavri-run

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

x11_session_start || fail "no display"

# Started, its window shown and (with a window manager) maximised, the screen settled.
start_tavri() {
  (cd "$work" && exec ./tavri 2>"$work/stderr") &
  app_pid=$!
  wid=$(x11_window '^Tavuri$' 20) || true
  [ -n "$wid" ] || fail "no window"
  if [ -n "$X11_WM_PID" ]; then
    x11_until 100 sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ" || true
  fi
  x11_settled >/dev/null || fail "the window does not settle"
}

wait_exit() {
  x11_until 100 sh -c "! kill -0 $app_pid" || fail "tavri did not close ($1)"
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
# Runs the key command after $2 until the picture panel shows something else than the
# signature $1, then prints the new signature (still $1 when nothing changed); shot $2.
# While a sound plays the primer ignores keys for Esto tenths of a second, so a key the
# screen does not answer is sent again.
key_changes_panel() {
  local before=$1 name=$2 now=$1 press look
  shift 2
  for press in $(seq 20); do
    "$@"
    for look in 1 2 3; do
      x11_settled >/dev/null || break
      shoot "$name"
      now=$(panel "$name")
      if [ "$now" != "$before" ]; then
        [ "$press" -gt 1 ] && echo "($name: answered at press $press)" >&2
        echo "$now"
        return
      fi
    done
  done
  echo "$now"
}

# 1. With a window manager: maximised, the first entry, keys change the picture, Alt+F4.
x11_wm_start || fail "no window manager"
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
p1=$(key_changes_panel "$p0" afterA xdotool key a)
[ "$p1" != "$p0" ] || fail "the picture did not change after a"
p2=$(key_changes_panel "$p1" afterAuml xdotool type 'ä')
[ "$p2" != "$p1" ] || fail "the picture did not change after ä"
p3=$(key_changes_panel "$p2" afterK xdotool key k)
[ "$p3" != "$p2" ] || fail "the picture did not change after k"
# The huge word and letters are drawn: black strokes inside the word field and the capital button.
dark() { convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -format '%[fx:minima]' info:; }
word=$(dark afterK "$((w / 2))x120+$((x + 20))+$((y + h - 190))")
awk -v m="$word" 'BEGIN{exit !(m < 0.2)}' || fail "no word drawn after k ($word)"
letter=$(dark afterK "100x100+$((x + 30))+$((y + 230))")
awk -v m="$letter" 'BEGIN{exit !(m < 0.2)}' || fail "no letter on the capital button after k ($letter)"
# The space shows the entry's second stage, which may look as the first: nothing to wait
# for but a still screen before looking for a message box.
xdotool key space
x11_settled >/dev/null || fail "the screen does not settle after the space"
shoot afterSpace
[ -z "$(xdotool search --onlyvisible --name '^Tavuri$' 2>/dev/null | grep -vx "$wid" || true)" ] || fail "a message box opened"

xdotool key alt+F4
wait_exit "Alt+F4 with a window manager"
check_ini "Alt+F4 with a window manager"

# 2. Without a window manager the window closes itself on Alt+F4.
x11_wm_stop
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
