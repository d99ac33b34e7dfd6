// The media player: device choice by content, notices, old wave encodings, video in a
// panel, saving and recording. Runs with no sound server, except the tests named
// *UnderSoundServer, which tests/run_recording.sh runs inside a PipeWire session of its own.
#include "mediaplayer.h"
#include "testsupport.h"
#include "videosurface.h"
#include "wavfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QProcess>
#include <QToolButton>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;

namespace {

bool inSoundSession() { return qEnvironmentVariableIsSet("TAVURI_SOUND_SESSION"); }

// Outside the session no sound server may answer, even on a desktop that runs one.
const bool g_isolated = [] {
  if (!inSoundSession()) qputenv("PULSE_SERVER", "unix:/nonexistent/tavuri-no-sound-server");
  return true;
}();

bool run(const QString &program, const QStringList &args, QByteArray *err = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return false;
  if (err) *err = p.readAllStandardError();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every notice a player raises, in order.
struct Notices {
  QList<TMPNotifyValues> values;
  explicit Notices(TMediaPlayer &p) {
    p.OnNotify = [this](TMediaPlayer *player) { values << player->NotifyValue; };
  }
};

void settle(int ms = 150) {
  waitFor([] { return false; }, ms);
}

QString soxWave(const TempDir &dir, const QString &name, const QStringList &format, int rate, double seconds) {
  const QString path = dir.path(name);
  EXPECT_TRUE(run("sox", QStringList{"-n", "-r", QString::number(rate), "-c", "1"} + format +
                             QStringList{path, "synth", QString::number(seconds), "sine", "440", "vol", "0.5"}));
  return path;
}

} // namespace

TEST(MediaPlayer, WaveEndsWithOneSuccessfulNoticeLater) {
  TempDir dir;
  writeWav(dir.path("aani.wav"), 400);
  TMediaPlayer player;
  Notices notices(player);
  EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
  player.FileName = dir.path("aani.wav");
  player.Open();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(player.Length(), 400);
  player.Notify = true;
  player.Play();
  EXPECT_FALSE(player.Notify);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  EXPECT_TRUE(notices.values.isEmpty()); // never inside the call
  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  EXPECT_EQ(notices.values, QList{TMPNotifyValues::nvSuccessful});
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  // Played again from the start, without a notice this time.
  player.Play();
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  ASSERT_TRUE(waitFor([&] { return player.Mode() == TMPModes::mpStopped; }, 5000));
  settle();
  EXPECT_EQ(notices.values.size(), 1);
  EXPECT_TRUE(takeErrors().isEmpty());
}

// The editor saves over a sound that was played before, or a clip is replaced: the new
// one plays.
// A player that goes while it plays takes its devices with it: nothing of it is called
// afterwards, neither its notice nor its devices' late news.
TEST(MediaPlayer, GoesWhilePlaying) {
  TempDir dir;
  writeWav(dir.path("a.wav"), 300);
  int notices = 0;
  {
    TMediaPlayer player;
    player.OnNotify = [&](TMediaPlayer *) { ++notices; };
    player.FileName = dir.path("a.wav");
    player.Open();
    player.Notify = true;
    player.Play();
    settle(100);
  }
  settle(500);
  EXPECT_EQ(notices, 0);
}

TEST(MediaPlayer, ANameThatNowHoldsAnotherSoundPlaysTheNewOne) {
  TempDir dir;
  writeWav(dir.path("kissa.wav"), 200);
  TMediaPlayer player;
  Notices notices(player);
  player.FileName = dir.path("kissa.wav");
  player.Open();
  player.Play();
  ASSERT_TRUE(waitFor([&] { return player.Mode() == TMPModes::mpStopped; }, 5000));
  // Saved as the editor saves: a new file renamed over the old one.
  wavfile::Sound longer;
  longer.data = QByteArray(22050 * 2 * 9 / 10, '\x20');
  wavfile::Save(longer, dir.path("kissa.wav"));
  player.Open();
  EXPECT_EQ(player.Length(), 900);
  player.Notify = true;
  QElapsedTimer t;
  t.start();
  player.Play();
  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  EXPECT_GE(t.elapsed(), 850);

  // The same for a clip, which the media engine reads.
  QByteArray err;
  const auto clip = [&](const char *seconds) {
    ASSERT_TRUE(run("ffmpeg",
                    {"-v", "error", "-y", "-f", "lavfi", "-i",
                     QString("testsrc=size=80x60:rate=10:duration=") + seconds, "-c:v", "mjpeg", dir.path("new.avi")},
                    &err))
        << err.toStdString();
    ASSERT_TRUE(QFile::rename(dir.path("new.avi"), dir.path("kello.avi")));
  };
  clip("0.3");
  player.FileName = dir.path("kello.avi");
  player.Open();
  player.Play();
  ASSERT_TRUE(waitFor([&] { return player.Mode() == TMPModes::mpStopped; }, 5000));
  QFile::remove(dir.path("kello.avi"));
  clip("1.2");
  player.Open();
  ASSERT_TRUE(waitFor([&] { return player.Length() > 0; }, 5000));
  EXPECT_EQ(player.Length(), 1200);
}

// Cut off, replaced, or asked for by a command that completes at once.
TEST(MediaPlayer, NoticesAbortedSupersededAndPerCommand) {
  TempDir dir;
  writeWav(dir.path("pitka.wav"), 3000);
  TMediaPlayer player;
  Notices notices(player);
  player.FileName = dir.path("pitka.wav");

  player.Notify = true;
  player.Open();
  EXPECT_FALSE(player.Notify);
  player.Play(); // no notice asked for: this play reports nothing
  settle();
  EXPECT_EQ(notices.values, QList{TMPNotifyValues::nvSuccessful});
  notices.values.clear();

  player.Notify = true;
  player.Stop();
  player.Notify = true;
  player.Play();
  player.Notify = true;
  player.Play(); // supersedes the first play's notice
  player.Close();
  EXPECT_TRUE(notices.values.isEmpty());
  EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
  settle();
  EXPECT_EQ(notices.values,
            (QList{TMPNotifyValues::nvSuccessful, TMPNotifyValues::nvSuperseded, TMPNotifyValues::nvAborted}));

  notices.values.clear();
  player.Close(); // nothing open: nothing happens
  player.Notify = true;
  player.Close();
  settle();
  EXPECT_TRUE(notices.values.isEmpty());
  EXPECT_FALSE(player.Notify);
}

// The primer's cue handler removes itself while it runs.
TEST(MediaPlayer, HandlerMayRemoveItselfAndThrow) {
  TempDir dir;
  writeWav(dir.path("a.wav"), 100);
  TMediaPlayer player;
  int calls = 0;
  player.OnNotify = [&calls](TMediaPlayer *p) {
    ++calls;
    p->OnNotify = nullptr;
    throw EMCIDeviceError("handler failed");
  };
  player.FileName = dir.path("a.wav");
  player.Open();
  player.Notify = true;
  player.Play();
  ASSERT_TRUE(waitFor([&] { return calls > 0; }, 5000));
  EXPECT_EQ(takeErrors(), QStringList{"handler failed"});
  EXPECT_FALSE(bool(player.OnNotify));
}

// The primer hands every picture name to its video player: only media may open it, and a
// picture fails before any media engine is started.
TEST(MediaPlayer, NonMediaFailsAtOnceWithDeviceError) {
  TempDir dir;
  writeBmp(dir.path("kissa.bmp"), 40, 30);
  QFile wmf(dir.path("talo.wmf"));
  ASSERT_TRUE(wmf.open(QIODevice::WriteOnly));
  wmf.write(QByteArray::fromHex("d7cdc69a0000000000000000"));
  wmf.close();
  QFile text(dir.path("sana.wav"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("kissa");
  text.close();
  writeWav(dir.path("aani.wav"), 100);

  struct Case {
    QString name;
    TMPDeviceTypes type;
    QString text;
  };
  const Case cases[] = {
      {"kissa.bmp", TMPDeviceTypes::dtAutoSelect, "no media device"},
      {"talo.wmf", TMPDeviceTypes::dtAutoSelect, "no media device"},
      {"sana.wav", TMPDeviceTypes::dtAutoSelect, "no media device"},
      {"puuttuu.wav", TMPDeviceTypes::dtAutoSelect, "Cannot find"},
      {"aani.wav", TMPDeviceTypes::dtAVIVideo, "not a video file"},
      {"kissa.bmp", TMPDeviceTypes::dtWaveAudio, "not a wave file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    TMediaPlayer player;
    player.DeviceType = c.type;
    player.FileName = dir.path(c.name);
    try {
      player.Open();
      ADD_FAILURE() << c.name.toStdString() << " opened";
    } catch (const EMCIDeviceError &e) {
      EXPECT_TRUE(e.Message().contains(c.text)) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(c.name)) << e.Message().toStdString();
    }
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_TRUE(player.findChildren<QMediaPlayer *>().isEmpty()) << c.name.toStdString();
  }

  // A failed open closes what was open before.
  TMediaPlayer player;
  player.FileName = dir.path("aani.wav");
  player.Open();
  player.FileName = dir.path("kissa.bmp");
  EXPECT_THROW(player.Open(), EMCIDeviceError);
  EXPECT_FALSE(player.IsOpen());
  EXPECT_THROW(player.Play(), EMCIDeviceError);
}

// Stored names use '\' and Windows' indifference to case.
TEST(MediaPlayer, OpensStoredNames) {
  TempDir dir;
  writeWav(dir.path("wav/Kissa.WAV"), 100);
  TMediaPlayer player;
  player.FileName = dir.path("wav") + "\\kissa.wav";
  player.Open();
  EXPECT_TRUE(player.IsOpen());
}

struct EncodingCase {
  const char *name;
  QStringList format;
  int rate;
};

class OldEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Old Windows recordings end when their sound ends; the notice comes within 100 ms.
TEST_P(OldEncoding, PlaysToItsTrueEnd) {
  const EncodingCase &c = GetParam();
  TempDir dir;
  TMediaPlayer player;
  Notices notices(player);
  const QString path = soxWave(dir, QString(c.name) + ".wav", c.format, c.rate, 0.8);
  player.FileName = path;
  player.Open();
  EXPECT_EQ(player.Length(), 800);
  player.Notify = true;
  QElapsedTimer t;
  t.start();
  player.Play();
  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  const qint64 took = t.elapsed();
  EXPECT_EQ(notices.values.first(), TMPNotifyValues::nvSuccessful);
  EXPECT_LE(std::abs(took - 800), 100) << "ended after " << took << " ms";
  player.Close();
}

INSTANTIATE_TEST_SUITE_P(MediaPlayer, OldEncoding,
                         ::testing::Values(EncodingCase{"ima", {"-e", "ima-adpcm"}, 11025},
                                           EncodingCase{"ms", {"-e", "ms-adpcm"}, 11025},
                                           EncodingCase{"ms22", {"-e", "ms-adpcm"}, 22050},
                                           EncodingCase{"ulaw", {"-e", "u-law"}, 11025},
                                           EncodingCase{"alaw", {"-e", "a-law"}, 22050},
                                           EncodingCase{"u8", {"-e", "unsigned", "-b", "8"}, 11025},
                                           EncodingCase{"pcm", {"-e", "signed", "-b", "16"}, 22050}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MediaPlayer, StopKeepsThePlacePreviousRewinds) {
  TempDir dir;
  writeWav(dir.path("a.wav"), 2000);
  TMediaPlayer player;
  player.FileName = dir.path("a.wav");
  player.Open();
  player.Play();
  settle(400);
  player.Stop();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  const qint64 at = player.Position();
  EXPECT_GT(at, 100);
  EXPECT_LT(at, 1500);
  settle(200);
  EXPECT_EQ(player.Position(), at);
  player.Previous();
  EXPECT_EQ(player.Position(), 0);
  player.Next();
  EXPECT_EQ(player.Position(), 2000);
}

// Saving writes PCM: a decoded old recording comes out as what it sounds like.
TEST(MediaPlayer, SaveWritesPcmAndThrowsWhenItCannot) {
  TempDir dir;
  const QString src = soxWave(dir, "vanha.wav", {"-e", "ms-adpcm"}, 11025, 0.5);
  TMediaPlayer player;
  player.FileName = src;
  player.Open();
  EXPECT_FALSE(player.HasUnsavedRecording());
  player.FileName = dir.path("uusi.wav");
  player.Save();
  QFile saved(dir.path("uusi.wav"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  const wavfile::Header h = wavfile::ReadHeader(bytes);
  EXPECT_EQ(h.formatTag, wavfile::fmtPcm);
  EXPECT_EQ(h.sampleRate, 11025);
  EXPECT_EQ(h.frames(), 11025 / 2);
  QFile original(src);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(wavfile::Decode(bytes).data, wavfile::Decode(original.readAll()).data);

  player.FileName = dir.path("ei/ole/kansiota.wav");
  EXPECT_THROW(player.Save(), EMCIDeviceError);
  player.Close();
  EXPECT_THROW(player.Save(), EMCIDeviceError);
}

// Sounds too long to decode in memory open and play from their file; editing one says why
// it cannot. A file over 2 GiB is a wave file all the same.
TEST(MediaPlayer, HugeSoundsOpenAndRefuseEditingWithAMessage) {
  struct Case {
    const char *name;
    int tag, align;
    qint64 dataSize;
  };
  const Case cases[] = {
      {"mu-law of 1.1 GB", wavfile::fmtMuLaw, 1, 1100000000},
      {"pcm of 2.5 GB", wavfile::fmtPcm, 2, 2500000000},
  };
  TempDir dir;
  for (const Case &c : cases) {
    // A row that stops on an assertion leaves the others to run, each named.
    SCOPED_TRACE(c.name);
    [&] {
      wavfile::Sound one;
      one.bitsPerSample = c.align * 8;
      one.sampleRate = 8000;
      one.data = QByteArray(c.align, '\0');
      QByteArray header = wavfile::Encode(one).left(44);
      header[20] = char(c.tag);
      const quint32 size = quint32(c.dataSize);
      for (int i = 0; i < 4; ++i) header[40 + i] = char((size >> (8 * i)) & 0xFF);
      const QString path = dir.path(QString::fromLatin1(c.name) + ".wav");
      writeFile(path, header);
      ASSERT_EQ(truncate(QFile::encodeName(path).constData(), off_t(44 + c.dataSize)), 0);

      TMediaPlayer player;
      player.FileName = path;
      EXPECT_NO_THROW(player.Open()) << c.name;
      EXPECT_TRUE(player.IsOpen()) << c.name;
      player.FileName = dir.path("kopio.wav");
      try {
        player.Save();
        ADD_FAILURE() << c.name << ": saved";
      } catch (const EMCIDeviceError &e) {
        EXPECT_TRUE(e.Message().contains("liian pitkä")) << e.Message().toStdString();
      }
      EXPECT_FALSE(QFile::exists(dir.path("kopio.wav")));
      player.Close();
    }();
  }
}

// Without a microphone or sound server, recording says so; nothing counts as recorded.
TEST(MediaPlayer, RecordingWithoutSoundServerIsADeviceError) {
  if (inSoundSession()) GTEST_SKIP() << "a sound server runs";
  TempDir dir;
  writeWav(dir.path("tyhjawav.wav"), 0);
  TMediaPlayer player;
  player.FileName = dir.path("tyhjawav.wav");
  player.Open();
  try {
    player.StartRecording();
    ADD_FAILURE() << "recording started";
  } catch (const EMCIDeviceError &e) {
    EXPECT_TRUE(e.Message().contains("recording device")) << e.Message().toStdString();
  }
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_FALSE(player.HasUnsavedRecording());
  EXPECT_EQ(player.Length(), 0);
}

// An AVI draws its frames into the display panel, fitted and centred, and ends with its
// notice; closing takes the frame away.
TEST(MediaPlayer, VideoDrawsIntoTheDisplayPanel) {
  TempDir dir;
  const QString clip = dir.path("bmp/kello.avi");
  QDir().mkpath(dir.path("bmp"));
  QByteArray err;
  ASSERT_TRUE(run(
      "ffmpeg",
      {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=1", "-c:v", "mjpeg", clip},
      &err))
      << err.toStdString();

  QWidget panel;
  panel.resize(400, 200);
  panel.setAutoFillBackground(true);
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel.setPalette(pal);
  panel.show();

  TMediaPlayer player;
  Notices notices(player);
  player.SetDisplay(&panel);
  player.FileName = clip;
  player.Open();
  player.Notify = true;
  player.Play();

  auto centre = [&] { return panel.grab().toImage().pixelColor(200, 100); };
  ASSERT_TRUE(waitFor([&] { return centre().red() > 200 && centre().green() < 80; }, 5000));
  // 160x120 fitted into 400x200 is 267x200, centred: the sides stay the panel's.
  const QImage shot = panel.grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 100), QColor(Qt::white));
  EXPECT_GT(shot.pixelColor(80, 100).red(), 200);
  EXPECT_LT(shot.pixelColor(80, 100).green(), 80);

  // The surface follows the panel.
  panel.resize(200, 300);
  auto *surface = panel.findChild<TVideoSurface *>();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->geometry(), panel.rect());
  EXPECT_EQ(surface->FrameRect(), QRect(0, 75, 200, 150));

  // Another display takes the open video at once, and gives it back.
  QWidget other;
  player.SetDisplay(&other);
  EXPECT_EQ(panel.findChild<TVideoSurface *>(), nullptr);
  EXPECT_NE(other.findChild<TVideoSurface *>(), nullptr);
  player.SetDisplay(&panel);
  EXPECT_EQ(other.findChild<TVideoSurface *>(), nullptr);
  surface = panel.findChild<TVideoSurface *>();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->geometry(), panel.rect());

  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  EXPECT_EQ(notices.values, QList{TMPNotifyValues::nvSuccessful});
  player.Close();
  EXPECT_FALSE(surface->isVisible());
  EXPECT_EQ(panel.grab().toImage().pixelColor(100, 150), QColor(Qt::white));
}

// Under a PipeWire session with a tone playing into the microphone: record about a
// second, play it back, save it, and check its length and pitch.
TEST(MediaPlayer, RecordsAndSavesUnderSoundServer) {
  if (!inSoundSession()) GTEST_SKIP() << "needs tests/run_recording.sh";
  TempDir dir;
  writeWav(dir.path("tyhjawav.wav"), 0);
  TMediaPlayer player;
  Notices notices(player);
  player.FileName = dir.path("tyhjawav.wav");
  player.Open();
  player.StartRecording();
  EXPECT_EQ(player.Mode(), TMPModes::mpRecording);
  EXPECT_TRUE(player.HasUnsavedRecording());
  settle(1000);
  player.Stop();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  const qint64 recorded = player.Length();
  EXPECT_GT(recorded, 800);
  EXPECT_LT(recorded, 1400);

  // Played back to its end, from the start although the recording left us at the end.
  player.Notify = true;
  player.Play();
  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  EXPECT_EQ(notices.values, QList{TMPNotifyValues::nvSuccessful});

  player.Previous();
  player.FileName = dir.path("uusi.wav");
  player.Save();
  EXPECT_FALSE(player.HasUnsavedRecording());
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  QProcess sox;
  sox.start("sox", {dir.path("uusi.wav"), "-n", "stat"});
  ASSERT_TRUE(sox.waitForFinished(10000));
  const QString stat = QString::fromUtf8(sox.readAllStandardError());
  const auto number = [&](const QString &label) {
    const QRegularExpression re(QRegularExpression::escape(label) + R"(:\s*(-?[0-9.]+))");
    return re.match(stat).captured(1).toDouble();
  };
  EXPECT_NEAR(number("Length (seconds)") * 1000, double(recorded), 30) << stat.toStdString();
  EXPECT_NEAR(number("Rough   frequency"), 880, 40) << stat.toStdString();
  EXPECT_GT(number("RMS     amplitude"), 0.05) << stat.toStdString();
  const wavfile::Header h = [&] {
    QFile f(dir.path("uusi.wav"));
    f.open(QIODevice::ReadOnly);
    return wavfile::ReadHeader(f.readAll());
  }();
  EXPECT_EQ(h.sampleRate, 22050);
  EXPECT_EQ(h.channels, 1);
  EXPECT_EQ(h.bitsPerSample, 16);

  // Recording after Previous starts the sound over.
  player.StartRecording();
  settle(300);
  player.Stop();
  EXPECT_LT(player.Length(), recorded);
  EXPECT_TRUE(player.HasUnsavedRecording());
}

// The button sets apply whenever they are set, before the buttons are made or after.
TEST(MediaPlayer, ButtonSetsApplyWhenSet) {
  TMediaPlayer player;
  player.SetVisibleButtons(btPlay | btStop);
  player.show();
  auto shown = [&] {
    QStringList names;
    for (auto *b : player.findChildren<QToolButton *>())
      if (b->isVisible()) names << b->objectName() + (b->isEnabled() ? "" : "-");
    return names;
  };
  EXPECT_EQ(shown(), QStringList({"Play", "Stop"}));
  player.SetVisibleButtons(btEject);
  player.SetEnabledButtons(btPlay);
  EXPECT_EQ(shown(), QStringList{"Eject-"});
  EXPECT_EQ(player.VisibleButtons(), unsigned(btEject));
  EXPECT_EQ(player.EnabledButtons(), unsigned(btPlay));
}

// The buttons act by themselves; an error they meet goes to the default handler.
TEST(MediaPlayer, ButtonsActAndReportErrors) {
  TempDir dir;
  writeWav(dir.path("a.wav"), 2000);
  TMediaPlayer player;
  player.SetVisibleButtons(btPlay | btStop | btPrev | btRecord);
  player.show();
  auto button = [&](const char *name) { return player.findChild<QToolButton *>(name); };
  ASSERT_NE(button("Play"), nullptr);
  EXPECT_TRUE(button("Play")->isVisible());
  EXPECT_FALSE(button("Eject")->isVisible());

  button("Play")->click();
  const QStringList errors = takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().contains("not open")) << errors.first().toStdString();

  player.FileName = dir.path("a.wav");
  player.Open();
  button("Play")->click();
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  button("Stop")->click();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  bool asked = false;
  player.OnClick = [&](TMediaPlayer *, TMPBtnType b, bool &doDefault) {
    asked = b == btPlay;
    doDefault = false;
  };
  button("Play")->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_TRUE(takeErrors().isEmpty());
}

// Through a real sound server: the sink's monitor hears the sound, and the notice still
// comes when the sound has been played out.
TEST(MediaPlayer, PlaysThroughUnderSoundServer) {
  if (!inSoundSession()) GTEST_SKIP() << "needs tests/run_recording.sh";
  TempDir dir;
  const QString path = soxWave(dir, "ms.wav", {"-e", "ms-adpcm"}, 22050, 1.0);
  TMediaPlayer player;
  Notices notices(player);
  player.FileName = path;
  player.Open();

  QProcess monitor;
  monitor.start("parec", {"--device=" + qEnvironmentVariable("PW_OUT_SINK") + ".monitor", "--format=s16le",
                          "--rate=22050", "--channels=1", "--latency-msec=20"});
  ASSERT_TRUE(monitor.waitForStarted());
  settle(300);
  player.Notify = true;
  QElapsedTimer t;
  t.start();
  player.Play();
  ASSERT_TRUE(waitFor([&] { return !notices.values.isEmpty(); }, 5000));
  const qint64 took = t.elapsed();
  EXPECT_EQ(notices.values, QList{TMPNotifyValues::nvSuccessful});
  EXPECT_LE(std::abs(took - 1000), 100) << "ended after " << took << " ms";
  settle(200);
  monitor.terminate();
  monitor.waitForFinished(3000);

  // Where the tone is in what the monitor heard, how long and at what pitch.
  const QByteArray heard = monitor.readAllStandardOutput();
  const auto sample = [&](qint64 i) { return qint16(quint8(heard[2 * i]) | (quint8(heard[2 * i + 1]) << 8)); };
  qint64 first = -1, last = -1;
  for (qint64 i = 0; i < heard.size() / 2; ++i) {
    if (std::abs(int(sample(i))) <= 4000) continue;
    if (first < 0) first = i;
    last = i;
  }
  ASSERT_GT(first, 0) << "heard nothing";
  const double seconds = double(last - first) / 22050;
  EXPECT_NEAR(seconds, 1.0, 0.05);
  int crossings = 0;
  for (qint64 i = first + 1; i <= last; ++i)
    if ((sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
  EXPECT_NEAR(crossings / 2.0 / seconds, 440, 20);
  std::printf("through the sound server: notice after %lld ms of a 1000 ms sound\n", static_cast<long long>(took));
}
