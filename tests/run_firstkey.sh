#!/usr/bin/env bash
# The first moments of the real tavri against a real sound server: the first entry's sound
# plays once the window is on screen, and a letter key pressed as soon as the window shows
# draws its entry and plays its sound (the sound devices are loaded only when first used).
set -euo pipefail
: "${TAVURI_RUNDIR:?}" "${BUILD_DIR:?}"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x11-session.sh
. "$here/x11-session.sh"
# shellcheck source=pipewire-session.sh
. "$here/pipewire-session.sh"

x11_run_folder tavri-firstkey
pw_session_start || fail "no sound server"
trap 'x11_run_cleanup; pw_session_stop' EXIT

# Two entries of the letter A, each a tone long enough to be seen playing, and no
# blocking time, so that the key is answered even while the first sound plays.
mkdir -p "$work/wav" "$work/bmp"
cp "$TAVURI_RUNDIR/tavri" "$work/"
sqlite3 "$work/tavri.db" <<SQL
$("$BUILD_DIR/tests/contentschema")
INSERT INTO Tavri VALUES('K',1,'kissa','kissa','kissa'),('A',1,'auto','auto','auto');
SQL
for e in kissa:red auto:blue; do
  convert -size 400x300 "xc:${e#*:}" "BMP3:$work/bmp/${e%%:*}.bmp"
  sox -n -r 22050 -c 1 -b 16 "$work/wav/${e%%:*}.wav" synth 3 sine 440
done
convert -size 32x32 xc:white "BMP3:$work/tyhjabmp.bmp"
printf '[Options 1]\r\nEsto=0\r\n' >"$work/tavri.ini"

x11_session_start || fail "no display"

(cd "$work" && exec ./tavri 2>"$work/stderr") &
app_pid=$!
wid=$(x11_window '^Tavuri$' 20) || true
[ -n "$wid" ] || fail "no window"
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key a
# The picture turns blue: the key drew the entry of A. The picture panel is right of the
# 342-pixel column and above the 225-pixel word; the picture is fitted into its middle.
read -r x y w h < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
  /^  Width/{w=$NF} /^  Height/{h=$NF} END{print x, y, w, h}')
px=$((x + 342 + (w - 342) / 2)) py=$((y + (h - 225) / 2))
blue=false
for _ in $(seq 100); do
  if import -window root "$work/shot.png" 2>/dev/null &&
     [ "$(convert "$work/shot.png" -crop "1x1+$px+$py" -format '%[hex:p{0,0}]' info:)" = 0000FF ]; then
    blue=true
    break
  fi
  sleep 0.05
done
$blue || fail "the key pressed at once did not draw its entry (at $px,$py: $(convert "$work/shot.png" -crop "1x1+$px+$py" -format "%[hex:p{0,0}]" info:))"
x11_until 100 sh -c '[ "$(pactl list sink-inputs 2>/dev/null | grep -c "application.process.binary = \"tavri\"")" -ge 1 ]' ||
  fail "no sound plays after the key: $(cat "$work/stderr")"
echo "first key drawn and heard"
