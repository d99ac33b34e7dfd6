// The recording's level and the cut of silence: a piece of sound as the microphone hands
// it on (measured on the GUI thread while recording), and the cut of a 10 s take on saving.
#include "soundlevel.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// 16-bit mono at 22050 Hz: silence, then a tone, then silence.
wavfile::Sound Take(int silentMs, int toneMs, int afterMs) {
  wavfile::Sound s;
  auto add = [&](int ms, double amplitude) {
    const int frames = 22050 * ms / 1000;
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<qint16>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * i / 22050.0)));
      s.data.append(static_cast<char>(v & 0xFF));
      s.data.append(static_cast<char>((v >> 8) & 0xFF));
    }
  };
  add(silentMs, 0);
  add(toneMs, 0.5);
  add(afterMs, 0);
  return s;
}

void BM_MeasurePiece(benchmark::State &state) {
  // About 40 ms of sound, a usual piece from the sound server.
  const QByteArray piece = Take(0, 40, 0).data;
  for (auto _ : state) benchmark::DoNotOptimize(soundlevel::Measure(piece, 16));
  state.SetBytesProcessed(state.iterations() * piece.size());
}
BENCHMARK(BM_MeasurePiece);

void BM_TrimTake(benchmark::State &state) {
  const wavfile::Sound take = Take(1500, 7000, 1500);
  for (auto _ : state) benchmark::DoNotOptimize(soundlevel::TrimSilence(take));
  state.SetBytesProcessed(state.iterations() * take.data.size());
}
BENCHMARK(BM_TrimTake);

} // namespace
