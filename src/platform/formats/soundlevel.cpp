/*
 * Measures the peak and RMS of interleaved 8- or 16-bit PCM, and cuts the quiet ends off a sound.
 * Measuring and fading share one conversion to fractions of full scale, so a threshold means the
 * same at both depths. TrimSilence measures short windows inward from each end until one reaches
 * the threshold, widens that range by the kept margin, copies it and fades just the ends that were
 * cut. The caller's sound is left unchanged.
 */
#include "soundlevel.h"

#include <algorithm>
#include <cmath>

namespace soundlevel {

namespace {

// A sample as a fraction of full scale, -1 to just under 1.
double SampleAt(const char *p, int bitsPerSample) {
  if (bitsPerSample == 8) return (static_cast<unsigned char>(*p) - 128) / 128.0;
  const auto lo = static_cast<unsigned char>(p[0]);
  const auto hi = static_cast<unsigned char>(p[1]);
  return static_cast<qint16>(lo | (hi << 8)) / 32768.0;
}

// Clamps after rounding because +1.0 has no code of its own: at 16 bits it gives 32768 and is
// stored as 32767, at 8 bits 256 and is stored as 255.
void SetSample(char *p, int bitsPerSample, double v) {
  if (bitsPerSample == 8) {
    *p = static_cast<char>(std::clamp(static_cast<int>(std::lround(v * 128.0)) + 128, 0, 255));
    return;
  }
  const auto s = static_cast<qint16>(std::clamp(static_cast<long>(std::lround(v * 32768.0)), -32768L, 32767L));
  p[0] = static_cast<char>(s & 0xFF);
  p[1] = static_cast<char>((s >> 8) & 0xFF);
}

// Scales frames [from, to) by a gain that runs from g0 to g1.
void Ramp(wavfile::Sound &s, qint64 from, qint64 to, double g0, double g1) {
  const int bytes = s.bitsPerSample / 8;
  const qint64 n = to - from;
  for (qint64 f = from; f < to; ++f) {
    // Dividing by n - 1 makes the last frame get exactly g1; a single frame would divide by zero,
    // so it takes g1 directly.
    const double g = n > 1 ? g0 + (g1 - g0) * double(f - from) / double(n - 1) : g1;
    for (int c = 0; c < s.channels; ++c) {
      char *p = s.data.data() + f * s.blockAlign() + c * bytes;
      SetSample(p, s.bitsPerSample, SampleAt(p, s.bitsPerSample) * g);
    }
  }
}

} // namespace

Level Measure(const char *data, qint64 bytes, int bitsPerSample) {
  const int step = bitsPerSample == 8 ? 1 : 2;
  const qint64 samples = bytes / step;
  Level level;
  if (samples <= 0) return level;
  double sum = 0;
  for (qint64 i = 0; i < samples; ++i) {
    const double v = SampleAt(data + i * step, bitsPerSample);
    level.peak = std::max(level.peak, std::abs(v));
    sum += v * v;
  }
  level.rms = std::sqrt(sum / double(samples));
  return level;
}

double Decibels(double fraction, double floor) {
  if (fraction <= 0) return floor;
  return std::max(floor, 20.0 * std::log10(fraction));
}

wavfile::Sound TrimSilence(const wavfile::Sound &sound, const TrimSettings &settings) {
  const int align = sound.blockAlign();
  const qint64 frames = sound.frames();
  if (align <= 0 || frames <= 0 || sound.sampleRate <= 0) return sound;
  const qint64 window = std::max<qint64>(1, qint64(sound.sampleRate) * settings.windowMs / 1000);
  // Rounded up so that a short last window is measured too: 1050 frames in windows of 441 make 3.
  const qint64 windows = (frames + window - 1) / window;
  auto loud = [&](qint64 w) {
    const qint64 from = w * window;
    const qint64 to = std::min(frames, from + window);
    return Measure(sound.data.constData() + from * align, (to - from) * align, sound.bitsPerSample).rms >=
           settings.thresholdRms;
  };
  qint64 first = 0;
  while (first < windows && !loud(first)) ++first;
  if (first == windows) return sound; // no voice to keep apart from the silence
  qint64 last = windows - 1;
  while (last > first && !loud(last)) --last;

  const qint64 keep = qint64(sound.sampleRate) * settings.keepMs / 1000;
  // With 441-frame windows and a margin of 4410 frames, a first loud window of 20 starts at 8820,
  // so the cut falls at 4410.
  const qint64 start = std::max<qint64>(0, first * window - keep);
  const qint64 end = std::min(frames, (last + 1) * window + keep);
  if (start == 0 && end == frames) return sound;

  wavfile::Sound out = sound;
  out.data = sound.data.mid(start * align, (end - start) * align);
  // A fade where the cut is, so that the kept silence does not start or end with a click.
  const qint64 fade = std::min(end - start, std::max<qint64>(1, qint64(sound.sampleRate) * settings.fadeMs / 1000));
  if (start > 0) Ramp(out, 0, fade, 0.0, 1.0);
  if (end < frames) Ramp(out, (end - start) - fade, end - start, 1.0, 0.0);
  return out;
}

} // namespace soundlevel
