#!/usr/bin/env bash
# Recording and CD playback against a real sound server: a private PipeWire session whose
# microphone hears an 880 Hz tone, and whose speaker is a null sink.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${BUILD_DIR:?BUILD_DIR names the build folder}"

. "$here/pipewire-session.sh"
pw_session_start

tone="$PW_SESSION_DIR/tone.wav"
sox -n -r 44100 -c 1 -b 16 "$tone" synth 120 sine 880 vol 0.5
pw_feed "$tone"

export TAVURI_SOUND_SESSION=1 QT_QPA_PLATFORM=offscreen
passed=0
failed=0
for t in "test_mediaplayer:*UnderSoundServer" "test_cdaudio:*UnderSoundServer"; do
  program=${t%%:*}
  filter=${t#*:}
  out="$PW_SESSION_DIR/$program.out"
  if "$BUILD_DIR/tests/$program" --gtest_filter="$filter" >"$out" 2>&1 &&
     grep -q '^\[  PASSED  \]' "$out" && ! grep -qE '^\[  (FAILED|SKIPPED) +\]' "$out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $program $filter"
    cat "$out"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
