// CD audio from a CUE/BIN image made here: table of contents, sectors, track moves, and
// errors without a drive or a sound output. *UnderSoundServer tests play the image out and
// run from tests/run_recording.sh inside a PipeWire session.
#include "cdaudio.h"
#include "mediaplayer.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cdio/cdio.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

bool inSoundSession() { return qEnvironmentVariableIsSet("TAVURI_SOUND_SESSION"); }

const bool g_isolated = [] {
  if (!inSoundSession()) qputenv("PULSE_SERVER", "unix:/nonexistent/tavuri-no-sound-server");
  return true;
}();

bool run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two tracks of one second each: 440 Hz, then 880 Hz.
struct DiscImage {
  TempDir dir;
  QString cue;
  QByteArray bin;
  DiscImage() {
    for (const char *f : {"440", "880"}) {
      const QString raw = dir.path(QStringLiteral("t%1.raw").arg(f));
      EXPECT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", "-t", "raw", raw,
                              "synth", "1", "sine", f, "vol", "0.5"}));
      QFile r(raw);
      EXPECT_TRUE(r.open(QIODevice::ReadOnly));
      bin += r.readAll();
    }
    EXPECT_EQ(bin.size(), 150 * cdaudio::kSectorBytes);
    QFile b(dir.path("levy.bin"));
    EXPECT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(bin);
    cue = dir.path("levy.cue");
    QFile c(cue);
    EXPECT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("FILE \"levy.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
  }
};

struct CdPlayer {
  TMediaPlayer player;
  QList<TMPNotifyValues> notices;
  explicit CdPlayer(const QString &device) {
    TMediaPlayer::SetCDDevice(device);
    player.DeviceType = TMPDeviceTypes::dtCDAudio;
    player.OnNotify = [this](TMediaPlayer *p) { notices << p->NotifyValue; };
  }
  ~CdPlayer() { TMediaPlayer::SetCDDevice(QString()); }
};

// Zero crossings per second of 16-bit stereo, left channel.
double pitch(const QByteArray &pcm, qint64 from, qint64 frames) {
  int crossings = 0;
  qint16 prev = 0;
  for (qint64 i = from; i < from + frames; ++i) {
    const char *p = pcm.constData() + i * 4;
    const qint16 s = qint16(quint8(p[0]) | (quint8(p[1]) << 8));
    if ((prev < 0) != (s < 0)) ++crossings;
    prev = s;
  }
  return crossings / 2.0 * 44100.0 / double(frames);
}

} // namespace

TEST(CdAudio, DiscReadsTocAndSectorsThroughTheStream) {
  DiscImage image;
  auto disc = cdaudio::Disc::Open(image.cue);
  ASSERT_EQ(disc->tracks().size(), 2u);
  EXPECT_EQ(disc->tracks()[0].first, 0);
  EXPECT_EQ(disc->tracks()[0].last, 74);
  EXPECT_EQ(disc->tracks()[1].first, 75);
  EXPECT_EQ(disc->tracks()[1].last, 149);
  EXPECT_TRUE(disc->tracks()[1].audio);

  // The second track, as a sink would pull it.
  cdaudio::SectorStream stream(disc.get(), 75, 149);
  QByteArray got;
  ASSERT_TRUE(waitFor(
      [&] {
        got += stream.read(7000);
        return stream.finished();
      },
      5000));
  EXPECT_EQ(got, image.bin.mid(75 * cdaudio::kSectorBytes));
  EXPECT_FALSE(stream.failed());
}

TEST(CdAudio, PlayerMovesBetweenTracks) {
  DiscImage image;
  CdPlayer cd(image.cue);
  TMediaPlayer &p = cd.player;
  p.Open();
  EXPECT_EQ(p.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(p.Tracks(), 2);
  EXPECT_EQ(p.Track(), 1);
  EXPECT_EQ(p.Length(), 2000);
  p.Next();
  EXPECT_EQ(p.Track(), 2);
  EXPECT_EQ(p.Position(), 1000);
  p.Next(); // no track after the last
  EXPECT_EQ(p.Track(), 2);
  p.Previous(); // at the start of a track: the one before
  EXPECT_EQ(p.Track(), 1);
  EXPECT_EQ(p.Position(), 0);
  // An image has no tray: the error says so and the disc stays.
  EXPECT_THROW(p.Eject(), EMCIDeviceError);
  EXPECT_EQ(p.Tracks(), 2);
  p.Close();
  EXPECT_EQ(p.Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(p.Tracks(), 0);
}

TEST(CdAudio, NoDriveIsADeviceError) {
  {
    CdPlayer cd("/nonexistent/cdrom");
    try {
      cd.player.Open();
      ADD_FAILURE() << "opened";
    } catch (const EMCIDeviceError &e) {
      EXPECT_TRUE(e.Message().contains("/nonexistent/cdrom")) << e.Message().toStdString();
    }
    EXPECT_EQ(cd.player.Mode(), TMPModes::mpNotReady);
    EXPECT_THROW(cd.player.Play(), EMCIDeviceError);
  }
  char *drive = cdio_get_default_device(nullptr);
  const bool haveDrive = drive != nullptr;
  free(drive);
  if (haveDrive) GTEST_SKIP() << "this machine has a CD drive";
  CdPlayer cd{QString()};
  try {
    cd.player.Open();
    ADD_FAILURE() << "opened";
  } catch (const EMCIDeviceError &e) {
    EXPECT_TRUE(e.Message().contains("no CD drive")) << e.Message().toStdString();
  }
}

TEST(CdAudio, PlayWithoutSoundOutputIsADeviceError) {
  if (inSoundSession()) GTEST_SKIP() << "a sound server runs";
  DiscImage image;
  CdPlayer cd(image.cue);
  cd.player.Open();
  cd.player.Notify = true;
  try {
    cd.player.Play();
    ADD_FAILURE() << "played";
  } catch (const EMCIDeviceError &e) {
    EXPECT_TRUE(e.Message().contains("no sound output")) << e.Message().toStdString();
  }
  EXPECT_EQ(cd.player.Mode(), TMPModes::mpStopped);
  waitFor([] { return false; }, 100);
  EXPECT_TRUE(cd.notices.isEmpty());
}

// The disc plays out of the default sink: its monitor hears the first track's tone, then
// the second's, and the notice comes when the disc ends.
TEST(CdAudio, PlaysTheDiscUnderSoundServer) {
  if (!inSoundSession()) GTEST_SKIP() << "needs tests/run_recording.sh";
  DiscImage image;
  CdPlayer cd(image.cue);
  TMediaPlayer &p = cd.player;
  p.Open();

  QProcess monitor;
  monitor.start("parec", {"--device=" + qEnvironmentVariable("PW_OUT_SINK") + ".monitor", "--format=s16le",
                          "--rate=44100", "--channels=2", "--latency-msec=20"});
  ASSERT_TRUE(monitor.waitForStarted());
  waitFor([] { return false; }, 300);

  p.Notify = true;
  QElapsedTimer t;
  t.start();
  p.Play();
  EXPECT_EQ(p.Mode(), TMPModes::mpPlaying);
  ASSERT_TRUE(waitFor([&] { return !cd.notices.isEmpty(); }, 6000));
  const qint64 took = t.elapsed();
  EXPECT_EQ(cd.notices, QList{TMPNotifyValues::nvSuccessful});
  EXPECT_EQ(p.Mode(), TMPModes::mpStopped);
  EXPECT_GE(took, 1900);
  EXPECT_LE(took, 2600);
  waitFor([] { return false; }, 200);
  monitor.terminate();
  monitor.waitForFinished(3000);
  const QByteArray heard = monitor.readAllStandardOutput();

  // Where the sound starts in what the monitor heard.
  const qint64 frames = heard.size() / 4;
  qint64 start = 0;
  while (start < frames) {
    const char *s = heard.constData() + start * 4;
    if (std::abs(int(qint16(quint8(s[0]) | (quint8(s[1]) << 8)))) > 4000) break;
    ++start;
  }
  ASSERT_GT(frames - start, 2 * 44100 - 4410) << "heard " << frames << " frames, sound from " << start;
  EXPECT_NEAR(pitch(heard, start + 4410, 30000), 440, 20);
  EXPECT_NEAR(pitch(heard, start + 44100 + 4410, 30000), 880, 30);

  // Played again from the start, then on to the next track while it plays.
  cd.notices.clear();
  p.Play();
  waitFor([] { return false; }, 200);
  p.Next();
  EXPECT_EQ(p.Mode(), TMPModes::mpPlaying);
  EXPECT_EQ(p.Track(), 2);
  p.Notify = true;
  p.Stop();
  EXPECT_EQ(p.Mode(), TMPModes::mpStopped);
  waitFor([] { return false; }, 100);
  EXPECT_EQ(cd.notices, QList{TMPNotifyValues::nvSuccessful}); // the stop's own
}

// A player that goes while its disc plays takes its sink, stream and reader with it, and
// nothing of it is called afterwards.
TEST(CdAudio, PlayerGoesWhilePlayingUnderSoundServer) {
  if (!inSoundSession()) GTEST_SKIP() << "needs tests/run_recording.sh";
  DiscImage image;
  int notices = 0;
  {
    CdPlayer cd(image.cue);
    cd.player.OnNotify = [&](TMediaPlayer *) { ++notices; };
    cd.player.Open();
    cd.player.Notify = true;
    cd.player.Play();
    waitFor([&] { return cd.player.Position() > 300; }, 3000);
    EXPECT_EQ(cd.player.Mode(), TMPModes::mpPlaying);
  }
  waitFor([] { return false; }, 2500); // past where the disc would have ended
  EXPECT_EQ(notices, 0);
}
