#!/usr/bin/env bash
# The real tavri in child mode under Xvfb with openbox, at 1280x800 and 1920x1080: full
# screen without decorations, the keyboard held from other clients, the window manager's
# keys and close button kept from the child, a digit keeping the entry, a tap on the
# picture or the strip, the grown-up's sum (wrong, then right) and SIGTERM.
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"

x11_run_folder tavri-child
probe="$BUILD_DIR/tests/xprobe"
gatesum="$BUILD_DIR/tests/gatesum"

# One entry a letter, so that a key's entry is known: K red, A blue, Ä green.
cp "$TAVURI_RUNDIR/tavri" "$work/"
mkdir -p "$work/wav" "$work/bmp"
sqlite3 "$work/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto'),('Ä',1,'aiti','aiti','äiti');
SQL
for e in kissa:red auto:blue aiti:green; do
  convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"
  sox -n -r 22050 -c 1 -b 16 "$work/wav/${e%%:*}.wav" synth 0.3 sine 440
done
convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"

# The colour of the screen at a point, as "r,g,b".
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
shot() { import -window root "$work/$1.png"; echo "$work/$1.png"; }
alive() { kill -0 "$app_pid" 2>/dev/null; }

start_child() {
  printf '[Options]\r\nLapsitila=1\r\n' >"$work/tavri.ini"
  (cd "$work" && exec ./tavri 2>"$work/stderr") &
  app_pid=$!
  wid=$(x11_window '^Tavuri$' 20) || true
  [ -n "$wid" ] || fail "no window"
  x11_until 100 sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" ||
    fail "not full screen ($size)"
  x11_until 50 sh -c "[ \"\$('$probe' grab)\" = held ]" || fail "the keyboard is not held ($size)"
  x11_settled >/dev/null || fail "the screen does not settle"
}

for size in 1280x800 1920x1080; do
  w=${size%x*} h=${size#*x}
  x11_session_start --wm "$size" || fail "no display"
  start_child
  geom=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
  [ "$geom" = "$size" ] || fail "window is $geom on a $size screen"
  # openbox draws no frame round a full-screen window: the window's origin is the screen's.
  pos=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
  [ "$pos" = "0,0" ] || fail "the window sits at $pos"

  start=$(x11_settled)
  xdotool key a
  first=$(x11_changed "$start") || fail "a drew nothing"
  [ "$(pixel "$(shot a-$w)" $((w * 3 / 4)) $((h / 4)))" = "0,0,255" ] || fail "a did not show the blue picture"
  # A digit, punctuation, the window manager's keys and its close button: nothing changes.
  for k in 1 comma alt+F4 alt+Tab super ctrl+alt+Right ctrl+Escape; do
    xdotool key "$k"
    sleep 0.2
    alive || fail "$k ended the primer"
    [ "$(x11_settled)" = "$first" ] || fail "$k changed the child's screen"
  done
  "$probe" close "$wid"
  sleep 0.3
  alive || fail "the close button ended the primer"
  # A tap on the picture says the word again and keeps the entry; one on the strip's Ä
  # draws the Ä entry (green).
  xdotool mousemove $((w * 3 / 4)) $((h / 4)) click 1
  sleep 0.3
  [ "$(x11_settled)" = "$first" ] || fail "a tap on the picture changed the entry"
  strip=$(shot strip-$w)
  # Where the strip puts its 28th letter (Ä) of 29: as many rows as keep a letter at
  # least a fingertip wide, the last row centred.
  strip_h=$((h / 9)); ((strip_h < 56)) && strip_h=56; ((strip_h > 240)) && strip_h=240
  min_w=$((strip_h / 3)); ((min_w < 56)) && min_w=56
  rows=1; while ((rows < 29 && w / ((29 + rows - 1) / rows) < min_w)); do rows=$((rows + 1)); done
  per_row=$(((29 + rows - 1) / rows)); cell_w=$((w / per_row)); cell_h=$((strip_h / rows))
  r=$((27 / per_row)) c=$((27 % per_row))
  in_row=$per_row; ((r == rows - 1)) && in_row=$((29 - r * per_row))
  ae_x=$(((w - in_row * cell_w) / 2 + c * cell_w + cell_w / 2)) ae_y=$((h - strip_h + r * cell_h + cell_h / 2))
  xdotool mousemove "$ae_x" "$ae_y" click 1
  x11_changed "$first" >/dev/null || fail "a tap on Ä drew nothing"
  [ "$(pixel "$(shot ae-$w)" $((w * 3 / 4)) $((h / 4)))" = "0,128,0" ] || fail "a tap on Ä did not draw the Ä entry"

  # The grown-up's way out: a wrong sum returns to the child, the right one opens the menu.
  before=$(x11_settled)
  xdotool key ctrl+alt+q
  x11_changed "$before" >/dev/null || fail "Ctrl+Alt+Q opened nothing"
  xdotool type 1
  xdotool key Return
  sleep 0.3
  [ "$(x11_settled)" = "$before" ] || fail "a wrong answer did not return to the child's screen"
  alive || fail "a wrong answer ended the primer"
  xdotool key ctrl+alt+q
  x11_changed "$before" >/dev/null || fail "Ctrl+Alt+Q opened nothing the second time"
  sum=$("$gatesum" "$(shot gate-$w)") || fail "the sum cannot be read off the screen"
  xdotool type "$sum"
  xdotool key Return
  sleep 0.3
  # "Sulje Tavuri" closes the primer: Tab to it from "Optiot", past "Lapset", "Edistyminen"
  # and "Lopeta lapsitila".
  xdotool key Tab Tab Tab Tab space
  for _ in $(seq 100); do alive || break; sleep 0.05; done
  alive && fail "the grown-up's menu did not close the primer"
  wait "$app_pid" || fail "tavri failed at close"
  app_pid=
  grep -q $'^Lapsitila=1\r$' "$work/tavri.ini" || fail "the child mode was not kept in tavri.ini"

  # A termination signal closes it too, through the close path that writes the settings.
  rm -f "$work/tavri.ini"
  start_child
  kill -TERM "$app_pid"
  for _ in $(seq 100); do alive || break; sleep 0.05; done
  alive && fail "SIGTERM did not close the primer"
  wait "$app_pid" || fail "tavri failed at SIGTERM"
  app_pid=
  grep -q $'^Lapsitila=1\r$' "$work/tavri.ini" || fail "SIGTERM did not write tavri.ini"
  grep -q $'^\[Options 1\]\r$' "$work/tavri.ini" || fail "SIGTERM did not write the options"
  x11_session_stop
done
echo "1 passed, 0 failed"
