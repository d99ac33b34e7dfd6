# A private display for one test script: Xvfb on a free display number, openbox when
# asked, and waits on what the screen shows instead of on the clock.
#
# Source it from bash:   . tests/x11-session.sh && x11_session_start [--wm]
# It exports DISPLAY and X11_SESSION_DIR and installs an EXIT trap that stops exactly
# the processes it started (call x11_session_stop yourself if you replace the trap).

X11_SESSION_PIDS=()
X11_SESSION_DIR=""
X11_WM_PID=""

x11_session_log() { echo "x11-session: $*" >&2; }

# Waits up to $1 tenths of a second for the command after it to succeed.
x11_until() {
  local tries=$1; shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

x11_session_stop() {
  local i
  x11_wm_stop
  for ((i = ${#X11_SESSION_PIDS[@]} - 1; i >= 0; i--)); do kill "${X11_SESSION_PIDS[i]}" 2>/dev/null || true; done
  for ((i = ${#X11_SESSION_PIDS[@]} - 1; i >= 0; i--)); do wait "${X11_SESSION_PIDS[i]}" 2>/dev/null || true; done
  X11_SESSION_PIDS=()
  if [ -n "$X11_SESSION_DIR" ] && [ -d "$X11_SESSION_DIR" ]; then rm -rf "$X11_SESSION_DIR"; fi
  X11_SESSION_DIR=""
}

# Starts a program that lives as long as the display and remembers its pid.
x11_session_spawn() {
  local name=$1; shift
  "$@" >"$X11_SESSION_DIR/$name.log" 2>&1 &
  X11_SESSION_PIDS+=($!)
}

x11_wm_start() {
  openbox >"$X11_SESSION_DIR/openbox.log" 2>&1 &
  X11_WM_PID=$!
  x11_until 100 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || {
    x11_session_log "openbox did not start"; cat "$X11_SESSION_DIR/openbox.log" >&2; return 1; }
}

x11_wm_stop() {
  [ -n "$X11_WM_PID" ] || return 0
  kill "$X11_WM_PID" 2>/dev/null || true
  wait "$X11_WM_PID" 2>/dev/null || true
  X11_WM_PID=""
}

# x11_session_start [--wm] [WIDTHxHEIGHT]: the display answers (and openbox runs) on return.
x11_session_start() {
  local wm="" size=1280x1024 cmd a
  for a in "$@"; do
    case "$a" in
      --wm) wm=1 ;;
      *x*) size=$a ;;
    esac
  done
  for cmd in Xvfb xdpyinfo xdotool xprop ${wm:+openbox}; do
    command -v "$cmd" >/dev/null || { x11_session_log "missing $cmd"; return 1; }
  done
  X11_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tavuri-x11.XXXXXX")
  # A run script's own trap (x11_run_folder) stops the session with the rest.
  [ -n "${X11_RUN:-}" ] || trap x11_session_stop EXIT
  # The server picks a free display number itself and writes it once it listens. It must
  # not reset when its last client goes (xdpyinfo, setxkbmap): a client connecting during
  # the reset, the window manager say, is refused.
  x11_session_spawn xvfb Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$X11_SESSION_DIR/display"
  x11_until 100 test -s "$X11_SESSION_DIR/display" || {
    x11_session_log "Xvfb did not start"; cat "$X11_SESSION_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(cat "$X11_SESSION_DIR/display")"
  export X11_SESSION_DIR
  x11_until 100 xdpyinfo || { x11_session_log "the display $DISPLAY does not answer"; return 1; }
  # A Finnish keyboard has keys of its own for å, ä and ö: xdotool types them without
  # lending a spare key, which it would take back before the program has read it.
  setxkbmap -layout fi 2>/dev/null || x11_session_log "no Finnish keyboard layout; å, ä and ö are lent keys"
  if [ -n "$wm" ]; then x11_wm_start || return 1; fi
  return 0
}

# The first visible window whose title is the pattern, waited for up to $2 seconds (10).
x11_window() {
  timeout "${2:-10}" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}

# A fingerprint of what the screen (or window $1) shows.
x11_signature() { import -window "${1:-root}" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

# Waits until the screen (or window $1) shows the same twice in a row; prints what it shows.
x11_settled() {
  local last="" now tries=100
  while ((tries-- > 0)); do
    now=$(x11_signature "${1:-root}")
    if [ "$now" = "$last" ]; then echo "$now"; return 0; fi
    last=$now
    sleep 0.05
  done
  x11_session_log "the screen does not settle"
  return 1
}

# Waits until the screen (or window $2) shows something else than signature $1 and settles
# there; prints what it shows.
x11_changed() {
  local before=$1 now tries=100
  while ((tries-- > 0)); do
    now=$(x11_settled "${2:-root}") || return 1
    if [ "$now" != "$before" ]; then echo "$now"; return 0; fi
    sleep 0.05
  done
  x11_session_log "the screen did not change"
  return 1
}

# For a script that drives one program: a work folder in $work, the program's pid in
# $app_pid, and one trap that ends the program, the session and the folder (kept, and
# named, when KEEP_SHOTS is set).   x11_run_folder PREFIX
x11_run_cleanup() {
  if [ -n "${app_pid:-}" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  x11_session_stop
  if [ -n "${KEEP_SHOTS:-}" ]; then echo "screenshots in $work"; else rm -rf "$work"; fi
}
x11_run_folder() {
  X11_RUN=1
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  app_pid=
  trap x11_run_cleanup EXIT
}
fail() { echo "FAIL: $*" >&2; exit 1; }
