#!/usr/bin/env bash
# Recording through the editor's path from a microphone of our own: a private PipeWire
# session whose default input plays a known tone. The editor opens the template, records
# silence, the tone and silence again (muting the microphone), its meter following; it is
# asked before a preview would drop the recording, and saves it through its save button
# with the silence cut; sox then checks the saved file's length and pitch.
set -euo pipefail

fail() { echo "FAIL: $*"; exit 1; }
for cmd in sox soxi paplay pactl; do command -v "$cmd" >/dev/null || fail "missing $cmd"; done
program="$BUILD_DIR/tests/test_editor_recording"
[ -x "$program" ] || fail "no $program"

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pipewire-session.sh
. "$here/pipewire-session.sh"
tmp=$(mktemp -d)
trap 'pw_session_stop; rm -rf "$tmp"' EXIT
pw_session_start || fail "the PipeWire session did not start"

tone=440
sox -n -r 48000 -c 1 -b 16 "$tmp/tone.wav" synth 20 sine "$tone" vol 0.5
pw_feed "$tmp/tone.wav" || fail "the tone does not play"

out="$tmp/nauhoitus.wav"
TAVURI_LIVE_RECORDING="$out" QT_QPA_PLATFORM=offscreen "$program" --gtest_filter='*Live*' ||
  fail "recording through the editor failed"
[ -s "$out" ] || fail "nothing was saved"

length=$(soxi -D "$out")
rate=$(soxi -r "$out")
# About a second of tone between 1.5 s of silence before and 0.7 s after it, recorded with
# the silence cut: the tone (as long as the microphone really was open) and 100 ms on
# either side remain, give or take the latency of the microphone's mute.
tone_s=$(awk -v ms="$(cat "$out.tone-ms" 2>/dev/null || echo 1000)" 'BEGIN { print ms / 1000 }')
awk -v l="$length" -v t="$tone_s" 'BEGIN { exit !(l >= t - 0.1 && l <= t + 0.6) }' ||
  fail "saved $length s, not the trimmed tone of $tone_s s"
stats=$(sox "$out" -n trim 0.25 0.6 stat 2>&1)
freq=$(awk '/Rough[[:space:]]+frequency/ { print $3 }' <<<"$stats")
rms=$(awk '/RMS[[:space:]]+amplitude/ { print $3 }' <<<"$stats")
awk -v r="$rms" 'BEGIN { exit !(r >= 0.05) }' || fail "recorded silence (RMS $rms)"
awk -v f="$freq" -v t="$tone" 'BEGIN { exit !(f >= t * 0.95 && f <= t * 1.05) }' || fail "pitch $freq Hz, not $tone Hz"
echo "saved $length s at $rate Hz after cutting the silence, pitch $freq Hz, RMS $rms"
echo "1 passed, 0 failed"
