# A private sound server for one test script: dbus, PipeWire, WirePlumber and the
# PulseAudio bridge in a temporary XDG_RUNTIME_DIR, with a null sink as the default
# output and a virtual microphone as the default input. Whatever is played into the
# sink "$PW_FEED_SINK" comes out of the default input.
#
# Source it from bash:   . tests/pipewire-session.sh && pw_session_start
# It exports XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, PIPEWIRE_RUNTIME_DIR,
# PW_OUT_SINK, PW_FEED_SINK and PW_MIC_SOURCE, and installs an EXIT trap that stops
# exactly the processes it started (call pw_session_stop yourself if you replace the trap).
# pw_feed FILE plays a sound file into the microphone in the background (pid in PW_FEED_PID)
# and returns once the microphone hears it.

PW_SESSION_PIDS=()
PW_SESSION_DIR=""
PW_OUT_SINK=tavuri_out
PW_FEED_SINK=tavuri_feed
PW_MIC_SOURCE=tavuri_mic

pw_session_log() { echo "pipewire-session: $*" >&2; }

# Starts one child in the background and remembers its pid.
pw_session_spawn() {
  local name=$1; shift
  "$@" >"$PW_SESSION_DIR/$name.log" 2>&1 &
  PW_SESSION_PIDS+=($!)
}

pw_session_stop() {
  local i pid
  # Last started first: the bridge before the server, the bus last.
  for ((i = ${#PW_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PW_SESSION_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for ((i = ${#PW_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PW_SESSION_PIDS[i]}
    wait "$pid" 2>/dev/null || true
  done
  PW_SESSION_PIDS=()
  if [ -n "$PW_SESSION_DIR" ] && [ -d "$PW_SESSION_DIR" ]; then
    rm -rf "$PW_SESSION_DIR"
  fi
  PW_SESSION_DIR=""
}

# Waits up to $1 tenths of a second for the command after it to succeed.
pw_session_until() {
  local tries=$1; shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

pw_session_start() {
  local cmd
  for cmd in dbus-daemon pipewire wireplumber pipewire-pulse pactl; do
    command -v "$cmd" >/dev/null || { pw_session_log "missing $cmd"; return 1; }
  done
  PW_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tavuri-pw.XXXXXX")
  trap pw_session_stop EXIT

  export XDG_RUNTIME_DIR="$PW_SESSION_DIR"
  export PIPEWIRE_RUNTIME_DIR="$PW_SESSION_DIR"
  export PULSE_RUNTIME_PATH="$PW_SESSION_DIR/pulse"
  export PULSE_SERVER="unix:$PW_SESSION_DIR/pulse/native"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$PW_SESSION_DIR/bus"
  # Keep the daemons' own state out of the user's home.
  export XDG_CONFIG_HOME="$PW_SESSION_DIR/config"
  export XDG_STATE_HOME="$PW_SESSION_DIR/state"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
  export PW_OUT_SINK PW_FEED_SINK PW_MIC_SOURCE

  pw_session_spawn dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  pw_session_until 50 test -S "$PW_SESSION_DIR/bus" || { pw_session_log "dbus did not start"; return 1; }
  pw_session_spawn pipewire pipewire
  pw_session_until 50 test -S "$PW_SESSION_DIR/pipewire-0" || { pw_session_log "pipewire did not start"; cat "$PW_SESSION_DIR/pipewire.log" >&2; return 1; }
  pw_session_spawn wireplumber wireplumber
  pw_session_spawn pipewire-pulse pipewire-pulse
  pw_session_until 100 pactl info || { pw_session_log "pipewire-pulse did not answer"; cat "$PW_SESSION_DIR/pipewire-pulse.log" >&2; return 1; }

  # The speaker: a null sink that runs in real time.
  pactl load-module module-null-sink sink_name="$PW_OUT_SINK" \
    sink_properties=device.description=Tavuri-out >/dev/null || return 1
  # The microphone: what is played into the feed sink comes out of its monitor, remapped
  # into a source of its own so that it counts as a real input.
  pactl load-module module-null-sink sink_name="$PW_FEED_SINK" \
    sink_properties=device.description=Tavuri-feed >/dev/null || return 1
  pactl load-module module-remap-source master="$PW_FEED_SINK.monitor" source_name="$PW_MIC_SOURCE" \
    source_properties=device.description=Tavuri-mic >/dev/null || return 1
  pw_session_until 50 pactl set-default-sink "$PW_OUT_SINK" || return 1
  pw_session_until 50 pactl set-default-source "$PW_MIC_SOURCE" || return 1
  pw_session_until 50 sh -c "pactl get-default-source | grep -qx '$PW_MIC_SOURCE'" || {
    pw_session_log "default source not set"; return 1; }
  return 0
}

# Plays a file into the microphone in the background and returns once it plays; its pid
# stays in PW_FEED_PID and it is stopped with the session.
pw_feed() {
  paplay --device="$PW_FEED_SINK" "$1" >"$PW_SESSION_DIR/feed.log" 2>&1 &
  PW_FEED_PID=$!
  PW_SESSION_PIDS+=("$PW_FEED_PID")
  pw_session_until 50 sh -c "pactl list short sink-inputs | grep -q ." || {
    pw_session_log "the feed did not start"; cat "$PW_SESSION_DIR/feed.log" >&2; return 1; }
  # The route to the microphone can take a moment: wait until it hears something.
  local probe="$PW_SESSION_DIR/probe.raw" tries=20
  while ((tries-- > 0)); do
    timeout 0.4 parec --device="$PW_MIC_SOURCE" --format=s16le --rate=22050 --channels=1 \
      --latency-msec=20 >"$probe" 2>/dev/null || true
    if [ -s "$probe" ] && sox -t raw -r 22050 -e signed -b 16 -c 1 "$probe" -n stat 2>&1 |
        awk '/RMS +amplitude/ { exit !($3 > 0.01) }'; then
      return 0
    fi
  done
  pw_session_log "the microphone hears nothing of the feed"
  return 1
}
