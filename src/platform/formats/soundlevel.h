#pragma once
// How loud a stretch of PCM sound is, and a take without the silence around it.
#include "wavfile.h"

#include <QByteArray>

namespace soundlevel {

// Fractions of full scale, 0 to 1.
struct Level {
  double peak = 0;
  double rms = 0;
};

// 8-bit unsigned or 16-bit signed little-endian PCM, all channels together; a partial
// sample at the end is not counted.
Level Measure(const char *data, qint64 bytes, int bitsPerSample);
inline Level Measure(const QByteArray &pcm, int bitsPerSample) {
  return Measure(pcm.constData(), pcm.size(), bitsPerSample);
}

// Decibels of full scale, never below the floor (where silence is drawn).
double Decibels(double fraction, double floor = -60.0);

// The RMS below which a stretch counts as silence: -40 dB of full scale, under speech
// and over the hiss of an ordinary microphone.
constexpr double SilenceRms = 0.01;
// A peak this close to full scale means the input is clipped.
constexpr double ClipPeak = 0.99;
inline bool Clipping(const Level &level) { return level.peak >= ClipPeak; }
inline bool Silent(const Level &level) { return level.rms < SilenceRms; }

struct TrimSettings {
  double thresholdRms = SilenceRms;
  int windowMs = 10; // the stretches measured against the threshold
  int keepMs = 100;  // silence kept next to the sound at either end
  int fadeMs = 10;   // fade in and out where something was cut
};

// The sound without the silence before and after it. Where nothing is cut at an end, that
// end is left as it was; a sound without silence at either end, or with nothing above
// the threshold at all, comes back with the same bytes.
wavfile::Sound TrimSilence(const wavfile::Sound &sound, const TrimSettings &settings = {});

} // namespace soundlevel
