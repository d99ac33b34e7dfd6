// The media player on the primer's paths: a picture name handed to the video player, a
// key press that closes, opens and plays a sound, decoding old recordings, and how late
// the end of a sound is reported. Offscreen, no sound server.
#include "application.h"
#include "benchmain.h"
#include "mediaplayer.h"
#include "wavfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

QTemporaryDir *g_dir;

QString path(const QString &name) { return g_dir->filePath(name); }

void sox(const QStringList &args) {
  QProcess p;
  p.start("sox", args);
  p.waitForFinished(30000);
}

void makeFixtures() {
  QImage(320, 240, QImage::Format_RGB888).save(path("kissa.bmp"), "BMP");
  sox({"-n", "-r", "22050", "-c", "1", "-b", "16", path("pcm.wav"), "synth", "0.3", "sine", "440"});
  sox({"-n", "-r", "11025", "-c", "1", "-e", "ms-adpcm", path("ms.wav"), "synth", "0.3", "sine", "440"});
  sox({"-n", "-r", "11025", "-c", "1", "-e", "ms-adpcm", path("ms10.wav"), "synth", "10", "sine", "440"});
  QProcess ff;
  ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v",
                      "mjpeg", path("kello.avi")});
  ff.waitForFinished(30000);
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray readAll(const QString &p) {
  QFile f(p);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

} // namespace

// Run it also inside tests/pipewire-session.sh to see the figures with a sound server.

// The primer's video player gets every picture name; a bitmap must fail at once.
static void BM_OpenBitmapFails(benchmark::State &state) {
  TMediaPlayer player;
  player.FileName = path("kissa.bmp");
  for (auto _ : state) {
    try {
      player.Open();
    } catch (const EMCIDeviceError &) {}
  }
}
BENCHMARK(BM_OpenBitmapFails);

static void BM_OpenMissingFails(benchmark::State &state) {
  TMediaPlayer player;
  player.FileName = path("bmp\\puuttuu.bmp");
  for (auto _ : state) {
    try {
      player.Open();
    } catch (const EMCIDeviceError &) {}
  }
}
BENCHMARK(BM_OpenMissingFails);

static void BM_Construct(benchmark::State &state) {
  for (auto _ : state) {
    TMediaPlayer player;
    benchmark::DoNotOptimize(&player);
  }
}
BENCHMARK(BM_Construct);

// Open alone: plain PCM is only looked at; MS ADPCM is decoded.
static void BM_OpenWave(benchmark::State &state, const char *name) {
  TMediaPlayer player;
  player.FileName = path(name);
  for (auto _ : state) player.Open();
}
BENCHMARK_CAPTURE(BM_OpenWave, pcm, "pcm.wav");
BENCHMARK_CAPTURE(BM_OpenWave, msadpcm, "ms.wav");

// A key press in the primer: close the sound player, open the entry's sound and play it.
// The GUI thread's share of it; the media engine runs on.
static void BM_KeyPressSound(benchmark::State &state, const char *name) {
  TMediaPlayer player;
  player.FileName = path(name);
  player.Open();
  player.Play();
  settle(50);
  double tc = 0, to = 0, tp = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    player.Close();
    tc += t.nsecsElapsed() / 1e3;
    t.start();
    player.FileName = path(name);
    player.Open();
    to += t.nsecsElapsed() / 1e3;
    t.start();
    player.Play();
    tp += t.nsecsElapsed() / 1e3;
    // The previous sound has played a while when the next key comes.
    state.PauseTiming();
    settle(100);
    state.ResumeTiming();
  }
  player.Close();
  settle(50);
  state.counters["close_us"] = tc / double(state.iterations());
  state.counters["open_us"] = to / double(state.iterations());
  state.counters["play_us"] = tp / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_KeyPressSound, pcm, "pcm.wav")->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyPressSound, msadpcm, "ms.wav")->Iterations(40)->Unit(benchmark::kMicrosecond);

// The primer moving from one clip to the next in its picture panel.
static void BM_ClipSwitch(benchmark::State &state) {
  QWidget panel;
  panel.resize(320, 240);
  panel.show();
  TMediaPlayer player;
  player.SetDisplay(&panel);
  double tc = 0, to = 0, tp = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    player.Close();
    tc += t.nsecsElapsed() / 1e3;
    t.start();
    player.FileName = path("kello.avi");
    player.Open();
    to += t.nsecsElapsed() / 1e3;
    t.start();
    player.Play();
    tp += t.nsecsElapsed() / 1e3;
    state.PauseTiming();
    settle(100);
    state.ResumeTiming();
  }
  player.Close();
  state.counters["close_us"] = tc / double(state.iterations());
  state.counters["open_us"] = to / double(state.iterations());
  state.counters["play_us"] = tp / double(state.iterations());
}
BENCHMARK(BM_ClipSwitch)->Iterations(30)->Unit(benchmark::kMicrosecond);

static void BM_DecodeMsAdpcm10s(benchmark::State &state) {
  const QByteArray file = readAll(path("ms10.wav"));
  for (auto _ : state) benchmark::DoNotOptimize(wavfile::Decode(file));
  state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_DecodeMsAdpcm10s)->Unit(benchmark::kMicrosecond);

// How late the notice of a 300 ms sound comes, and how long the GUI thread spent in Play.
static void BM_NoticeLateness(benchmark::State &state, const char *name) {
  TMediaPlayer player;
  bool done = false;
  player.OnNotify = [&](TMediaPlayer *) { done = true; };
  double late = 0, play = 0;
  for (auto _ : state) {
    player.FileName = path(name);
    player.Open();
    done = false;
    player.Notify = true;
    QElapsedTimer t;
    t.start();
    player.Play();
    play += t.nsecsElapsed() / 1e6;
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const double ms = t.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1000);
    late += ms - player.Length();
    player.Close();
  }
  state.counters["late_ms"] = late / double(state.iterations());
  state.counters["play_call_ms"] = play / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_NoticeLateness, pcm, "pcm.wav")->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoticeLateness, msadpcm, "ms.wav")->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

static const benchmain::Prepared prepared([] {
  auto dir = std::make_shared<QTemporaryDir>();
  g_dir = dir.get();
  makeFixtures();

  // The first play of a process makes the sound output: measured once, before the rest.
  {
    TMediaPlayer player;
    player.FileName = path("pcm.wav");
    QElapsedTimer t;
    t.start();
    player.Open();
    const double open = t.nsecsElapsed() / 1e6;
    player.Play();
    const double first = t.nsecsElapsed() / 1e6;
    while (player.Mode() == TMPModes::mpPlaying) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::printf("first Open %.2f ms, first Open+Play %.2f ms, end after %.0f ms of a %lld ms sound\n", open, first,
                t.nsecsElapsed() / 1e6, static_cast<long long>(player.Length()));
  }
  return dir;
});
