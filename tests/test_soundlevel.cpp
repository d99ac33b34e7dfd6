// The level of recorded sound and the silence cut from a take, on sounds made here.
#include "soundlevel.h"

#include <QByteArray>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kRate = 22050;

// Pieces of a generated sound: silence (amplitude 0), a sine, or a sine driven past full
// scale and clipped; 16-bit mono unless 8-bit is asked for.
struct Piece {
  int ms;
  double amplitude = 0; // of full scale; above 1 clips
  int freq = 440;
};

wavfile::Sound Make(const std::vector<Piece> &pieces, int bits = 16) {
  wavfile::Sound s;
  s.sampleRate = kRate;
  s.bitsPerSample = bits;
  qint64 n = 0;
  for (const Piece &p : pieces) {
    const qint64 frames = qint64(kRate) * p.ms / 1000;
    for (qint64 i = 0; i < frames; ++i, ++n) {
      const double v = std::clamp(p.amplitude * std::sin(2 * M_PI * p.freq * double(i) / kRate), -1.0, 32767.0 / 32768);
      if (bits == 8) {
        s.data.append(static_cast<char>(std::clamp(int(std::lround(v * 127)) + 128, 0, 255)));
      } else {
        const auto q = static_cast<qint16>(std::lround(v * 32767));
        s.data.append(static_cast<char>(q & 0xFF));
        s.data.append(static_cast<char>((q >> 8) & 0xFF));
      }
    }
  }
  return s;
}

double Seconds(const wavfile::Sound &s) { return double(s.frames()) / s.sampleRate; }

struct LevelCase {
  const char *name;
  wavfile::Sound sound;
  double peak, rms; // expected, within 0.01
  bool clipping, silent;
};

void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class LevelOfASound : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelOfASound, PeakRmsAndTheirVerdicts) {
  const LevelCase &c = GetParam();
  const soundlevel::Level l = soundlevel::Measure(c.sound.data, c.sound.bitsPerSample);
  EXPECT_NEAR(l.peak, c.peak, 0.01);
  EXPECT_NEAR(l.rms, c.rms, 0.01);
  EXPECT_EQ(soundlevel::Clipping(l), c.clipping);
  EXPECT_EQ(soundlevel::Silent(l), c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, LevelOfASound,
    ::testing::Values(LevelCase{"silence", Make({{500}}), 0, 0, false, true},
                      LevelCase{"silence_8_bit", Make({{500}}, 8), 0, 0, false, true},
                      LevelCase{"tone_half_scale", Make({{500, 0.5}}), 0.5, 0.5 / std::sqrt(2.0), false, false},
                      LevelCase{"tone_half_scale_8_bit", Make({{500, 0.5}}, 8), 0.5, 0.5 / std::sqrt(2.0), false,
                                false},
                      LevelCase{"hiss_under_the_threshold", Make({{500, 0.005}}), 0.005, 0.0035, false, true},
                      // Driven twice past full scale: flat tops, louder than any sine.
                      LevelCase{"clipping", Make({{500, 2.0}}), 1.0, 0.884, true, false},
                      LevelCase{"tone_after_silence", Make({{1500}, {500, 0.5}}), 0.5, 0.1768, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Level, ChunksAsTheyArrive) {
  // A chunk may end inside a sample; that byte is not counted.
  QByteArray odd = Make({{10, 0.5}}).data;
  odd.append('\x7f');
  EXPECT_NEAR(soundlevel::Measure(odd, 16).peak, 0.5, 0.01);
  EXPECT_EQ(soundlevel::Measure(QByteArray(), 16).peak, 0.0);
  EXPECT_EQ(soundlevel::Measure(QByteArray(1, '\x7f'), 16).rms, 0.0);
  // Full scale is 0 dB; silence stops at the floor.
  EXPECT_DOUBLE_EQ(soundlevel::Decibels(1.0), 0.0);
  EXPECT_NEAR(soundlevel::Decibels(0.01), -40.0, 1e-9);
  EXPECT_EQ(soundlevel::Decibels(0.0), -60.0);
  EXPECT_EQ(soundlevel::Decibels(1e-9, -80.0), -80.0);
}

struct TrimCase {
  const char *name;
  wavfile::Sound sound;
  double seconds;          // the length kept, within a window (10 ms)
  bool cutsStart, cutsEnd; // otherwise that end keeps its bytes
  double toneStart;        // where the tone begins in the result, seconds; < 0: not checked
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class TrimmingATake : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimmingATake, CutsTheSilenceAndKeeps100ms) {
  const TrimCase &c = GetParam();
  const wavfile::Sound out = soundlevel::TrimSilence(c.sound);
  EXPECT_EQ(out.sampleRate, c.sound.sampleRate);
  EXPECT_EQ(out.channels, c.sound.channels);
  EXPECT_EQ(out.bitsPerSample, c.sound.bitsPerSample);
  EXPECT_NEAR(Seconds(out), c.seconds, 0.011);
  EXPECT_EQ(out.data == c.sound.data, !c.cutsStart && !c.cutsEnd);
  EXPECT_EQ(out.data.size() % out.blockAlign(), 0);
  if (c.toneStart >= 0) {
    // The tone itself is kept as it was recorded, from where it starts.
    const qint64 inResult = out.bytesAt(qint64(c.toneStart * 1000 + 0.5));
    const qint64 inTake = c.sound.data.size() - (out.data.size() - inResult);
    EXPECT_EQ(out.data.mid(inResult), c.sound.data.mid(inTake));
  }
  // Where something was cut the kept part fades from or to nothing: no click. An end
  // that was not cut is the take's own.
  const int bytes = out.bitsPerSample / 8;
  if (c.cutsStart) {
    EXPECT_LT(soundlevel::Measure(out.data.left(bytes), out.bitsPerSample).peak, 0.001);
  } else {
    EXPECT_TRUE(c.sound.data.startsWith(out.data.left(out.data.size() / 2)));
  }
  if (c.cutsEnd) {
    EXPECT_LT(soundlevel::Measure(out.data.right(bytes), out.bitsPerSample).peak, 0.001);
  } else {
    EXPECT_TRUE(c.sound.data.endsWith(out.data.right(out.data.size() / 2)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, TrimmingATake,
    ::testing::Values(
        // Nothing above the threshold: nothing to tell the voice from, so nothing is lost.
        TrimCase{"silence", Make({{2000}}), 2.0, false, false, -1},
        TrimCase{"hiss_only", Make({{2000, 0.005}}), 2.0, false, false, -1},
        TrimCase{"tone_after_1_5_s_of_silence", Make({{1500}, {1000, 0.5}}), 1.1, true, false, 0.1},
        TrimCase{"tone_between_silences", Make({{1500}, {1000, 0.5}, {800}}), 1.2, true, true, -1},
        TrimCase{"tone_after_silence_8_bit", Make({{1500}, {1000, 0.5}}, 8), 1.1, true, false, 0.1},
        TrimCase{"clipping_take", Make({{700}, {1000, 2.0}, {700}}), 1.2, true, true, -1},
        TrimCase{"no_silence_at_all", Make({{1000, 0.5}}), 1.0, false, false, -1},
        TrimCase{"clipping_without_silence", Make({{1000, 2.0}}), 1.0, false, false, -1},
        // Less silence than is kept: that end stays as it is.
        TrimCase{"short_silence_before", Make({{50}, {1000, 0.5}}), 1.05, false, false, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Trim, ASoftPassageInsideIsKept) {
  // A pause inside the take is not silence around it.
  const wavfile::Sound s = Make({{1000}, {300, 0.5}, {600}, {300, 0.5}, {1000}});
  const wavfile::Sound out = soundlevel::TrimSilence(s);
  EXPECT_NEAR(Seconds(out), 0.3 + 0.6 + 0.3 + 0.2, 0.011);
  // Stereo frames are cut whole.
  wavfile::Sound stereo = Make({{1000}, {500, 0.5}, {1000}});
  stereo.channels = 2; // the same bytes read as half as many frames of two channels
  const wavfile::Sound cut = soundlevel::TrimSilence(stereo);
  EXPECT_EQ(cut.data.size() % 4, 0);
  EXPECT_LT(cut.data.size(), stereo.data.size());
}

} // namespace
