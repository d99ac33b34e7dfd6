// Wave files: the decoders against sox's, the length of compressed sounds, damaged headers
// and the writer's exact bytes.
#include "testsupport.h"
#include "wavfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;

namespace {

bool run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) return false;
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                  << p.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A sound with some movement in it, so that the adaptive coders are exercised.
QString makeSource(const TempDir &dir, int rate, int channels) {
  const QString path = dir.path(QStringLiteral("src-%1-%2.wav").arg(rate).arg(channels));
  QStringList args{
      "-n",   "-r",      QString::number(rate), "-c", QString::number(channels), "-b", "16", path, "synth", "0.7",
      "sine", "300-3000"};
  if (channels == 2)
    args << "sine"
         << "523";
  args << "vol"
       << "0.8";
  EXPECT_TRUE(run("sox", args));
  return path;
}

struct Case {
  const char *name;
  QStringList soxArgs;
  int rate;
  int channels;
  int bits;      // of the decoded sound
  int tolerance; // largest difference to sox's own decoding
};

class DecodeTest : public ::testing::TestWithParam<Case> {};

} // namespace

// Each encoding decodes like sox decodes it, and a fact chunk's length cuts the padding of
// the last block.
TEST_P(DecodeTest, MatchesSoxAndTrueLength) {
  const Case &c = GetParam();
  TempDir dir;
  const QString src = makeSource(dir, c.rate, c.channels);
  const QString encoded = dir.path("enc.wav");
  ASSERT_TRUE(run("sox", QStringList{src} + c.soxArgs + QStringList{encoded}));
  const QString ref = dir.path("ref.raw");
  ASSERT_TRUE(run("sox", {"-D", encoded, "-t", "raw", "-e", c.bits == 8 ? "unsigned" : "signed", "-b",
                          QString::number(c.bits), ref}));

  const QByteArray file = readAll(encoded);
  const wavfile::Header h = wavfile::ReadHeader(file);
  EXPECT_EQ(h.sampleRate, c.rate);
  EXPECT_EQ(h.channels, c.channels);
  const wavfile::Sound s = wavfile::Decode(file);
  EXPECT_EQ(s.sampleRate, c.rate);
  EXPECT_EQ(s.channels, c.channels);
  EXPECT_EQ(s.bitsPerSample, c.bits);

  const qint64 trueFrames = qint64(c.rate) * 7 / 10;
  EXPECT_EQ(s.frames(), trueFrames);
  EXPECT_EQ(h.frames(), trueFrames);

  const QByteArray expected = readAll(ref);
  ASSERT_GE(expected.size(), s.data.size());
  int worst = 0;
  const int step = c.bits / 8;
  for (qint64 i = 0; i + step <= s.data.size(); i += step) {
    int a, b;
    if (step == 1) {
      a = quint8(s.data[i]);
      b = quint8(expected[i]);
    } else {
      a = qint16(quint8(s.data[i]) | (quint8(s.data[i + 1]) << 8));
      b = qint16(quint8(expected[i]) | (quint8(expected[i + 1]) << 8));
    }
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Encodings, DecodeTest,
                         ::testing::Values(Case{"pcm16", {"-e", "signed", "-b", "16"}, 22050, 1, 16, 0},
                                           Case{"pcm8", {"-e", "unsigned", "-b", "8"}, 11025, 1, 8, 0},
                                           Case{"pcm24", {"-e", "signed", "-b", "24"}, 22050, 2, 16, 1},
                                           Case{"float", {"-e", "floating-point", "-b", "32"}, 22050, 1, 16, 1},
                                           Case{"ulaw", {"-e", "u-law"}, 11025, 1, 16, 0},
                                           Case{"alaw", {"-e", "a-law"}, 22050, 2, 16, 0},
                                           Case{"ima", {"-e", "ima-adpcm"}, 11025, 1, 16, 0},
                                           Case{"ima_stereo", {"-e", "ima-adpcm"}, 22050, 2, 16, 0},
                                           Case{"msadpcm", {"-e", "ms-adpcm"}, 11025, 1, 16, 0},
                                           Case{"msadpcm_stereo", {"-e", "ms-adpcm"}, 22050, 2, 16, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Recorders that died before closing the file leave a data size that is too big; the
// sound that is there still plays, and other players are not given the lying header.
TEST(WavFile, TruncatedDataChunkIsClamped) {
  TempDir dir;
  writeWav(dir.path("t.wav"), 500, 440, 22050);
  QByteArray file = readAll(dir.path("t.wav"));
  file.chop(1000);
  const wavfile::Header h = wavfile::ReadHeader(file);
  EXPECT_TRUE(h.truncated);
  EXPECT_FALSE(h.plainPcm());
  EXPECT_EQ(h.dataSize, 22050 - 1000);
  EXPECT_EQ(wavfile::Decode(file).frames(), (22050 - 1000) / 2);

  const QByteArray whole = readAll(dir.path("t.wav"));
  EXPECT_TRUE(wavfile::ReadHeader(whole).plainPcm());
}

TEST(WavFile, RejectsWhatIsNoWave) {
  for (const QByteArray &bytes : {QByteArray("BM\x36\x00\x00\x00\x00\x00", 8), QByteArray("RIFF\x10\0\0\0AVI LIST", 16),
                                  QByteArray("hello"), QByteArray(), QByteArray("RIFF\x04\0\0\0WAVE", 12)}) {
    EXPECT_THROW(wavfile::ReadHeader(bytes), wavfile::Error) << bytes.toHex().toStdString();
  }
  // A header that names an encoding nobody here decodes.
  TempDir dir;
  writeWav(dir.path("g.wav"), 100);
  QByteArray gsm = readAll(dir.path("g.wav"));
  gsm[20] = 0x31;
  EXPECT_FALSE(wavfile::ReadHeader(gsm).decodable());
  EXPECT_THROW(wavfile::Decode(gsm), wavfile::Error);
}

TEST(WavFile, SniffsByContent) {
  using C = wavfile::Container;
  const std::pair<QByteArray, C> cases[] = {
      {QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), C::Wave},
      {QByteArray("RIFF\0\0\0\0AVI LIST", 16), C::Avi},
      {QByteArray("RIFF\0\0\0\0RMIDdata", 16), C::Unknown},
      {QByteArray("BM\x36\x10\0\0\0\0\0\0", 10), C::Unknown},
      {QByteArray("\xD7\xCD\xC6\x9A\0\0", 6), C::Unknown}, // a placeable metafile
      {QByteArray("OggS\0\x02", 6), C::Video},
      {QByteArray("\x1A\x45\xDF\xA3", 4), C::Video},
      {QByteArray("\0\0\0\x20"
                  "ftypisom",
                  12),
       C::Video},
      {QByteArray("kissa"), C::Unknown},
      {QByteArray(), C::Unknown},
  };
  for (const auto &[bytes, kind] : cases) EXPECT_EQ(wavfile::Sniff(bytes), kind) << bytes.toHex().toStdString();
}

// The writer's bytes, exactly: canonical header, data, a pad byte after odd data.
TEST(WavFile, EncodeWritesCanonicalPcm) {
  wavfile::Sound s;
  s.channels = 2;
  s.sampleRate = 11025;
  s.bitsPerSample = 16;
  s.data = QByteArray::fromHex("0100ffff 02000080 7fff0000");
  const QByteArray expected = QByteArray::fromHex("52494646"
                                                  "30000000"
                                                  "57415645"
                                                  "666d7420"
                                                  "10000000"
                                                  "0100"
                                                  "0200"
                                                  "112b0000"
                                                  "44ac0000"
                                                  "0400"
                                                  "1000"
                                                  "64617461"
                                                  "0c000000"
                                                  "0100ffff020000807fff0000");
  EXPECT_EQ(wavfile::Encode(s).toHex(), expected.toHex());

  wavfile::Sound odd;
  odd.channels = 1;
  odd.sampleRate = 8000;
  odd.bitsPerSample = 8;
  odd.data = QByteArray::fromHex("80ff00");
  const QByteArray oddBytes = wavfile::Encode(odd);
  EXPECT_EQ(oddBytes.size(), 44 + 3 + 1);
  EXPECT_EQ(oddBytes.mid(4, 4).toHex(), QByteArray("28000000")); // 36 + 3 + pad
  EXPECT_EQ(oddBytes.mid(40, 4).toHex(), QByteArray("03000000"));
  EXPECT_EQ(oddBytes.right(4).toHex(), QByteArray("80ff0000"));
  // What was written reads back as it was.
  const wavfile::Sound back = wavfile::Decode(oddBytes);
  EXPECT_EQ(back.data, odd.data);
  EXPECT_EQ(back.sampleRate, 8000);
}

TEST(WavFile, SaveReplacesTheFileOrThrows) {
  TempDir dir;
  wavfile::Sound s;
  s.data = QByteArray(2000, '\x10');
  const QString target = dir.path("uusi.wav");
  writeWav(target, 50);
  wavfile::Save(s, target);
  EXPECT_EQ(readAll(target), wavfile::Encode(s));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"uusi.wav"}); // nothing left beside it

  EXPECT_THROW(wavfile::Save(s, dir.path("missing/folder/x.wav")), wavfile::Error);
  // A folder in the way of the file.
  QDir(dir.path()).mkdir("kansio.wav");
  try {
    wavfile::Save(s, dir.path("kansio.wav"));
    ADD_FAILURE() << "saving over a folder succeeded";
  } catch (const wavfile::Error &e) {
    EXPECT_TRUE(e.Message().contains("kansio.wav")) << e.Message().toStdString();
  }
}

namespace {

void put16(QByteArray &b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, quint32 v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}

// A wave file's header with a data chunk of dataSize bytes (not included).
QByteArray waveHeader(int tag, int channels, int rate, int align, int bits, const QByteArray &extra, quint32 dataSize) {
  QByteArray fmt;
  put16(fmt, tag);
  put16(fmt, channels);
  put32(fmt, quint32(rate));
  put32(fmt, quint32(rate * align));
  put16(fmt, align);
  put16(fmt, bits);
  if (tag != wavfile::fmtPcm) {
    put16(fmt, int(extra.size()));
    fmt += extra;
  }
  QByteArray b = "RIFF";
  put32(b, quint32(4 + 8 + fmt.size() + 8) + dataSize);
  b += "WAVEfmt ";
  put32(b, quint32(fmt.size()));
  b += fmt;
  b += "data";
  put32(b, dataSize);
  return b;
}

// A file of that size whose data are holes: no disk space is used.
QString sparseWave(const TempDir &dir, const char *name, const QByteArray &header, qint64 size) {
  const QString path = dir.path(name);
  writeFile(path, header);
  EXPECT_EQ(truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
  return path;
}

} // namespace

// Sizes are 64-bit: sounds of gigabytes are measured right, and one too long to decode in
// memory is refused with a message instead of overflowing.
TEST(WavFile, HugeSoundsAreMeasuredAndRefusedCleanly) {
  struct Case {
    const char *name;
    QByteArray header;
    qint64 fileSize;
    qint64 frames;
  };
  QByteArray msExtra;
  put16(msExtra, 1012);
  put16(msExtra, 0);
  const Case cases[] = {
      {"pcm over 2 GiB", waveHeader(wavfile::fmtPcm, 2, 44100, 4, 16, {}, 0xC0000000u), 44 + qint64(0xC0000000u),
       qint64(0xC0000000u) / 4},
      {"mu-law of 1.1 GB", waveHeader(wavfile::fmtMuLaw, 1, 8000, 1, 8, {}, 1100000000u), 46 + 1100000000, 1100000000},
      {"ms adpcm of 600 MB", waveHeader(wavfile::fmtMsAdpcm, 1, 22050, 512, 4, msExtra, 600 * 512 * 2048u),
       50 + 600 * 512 * 2048ll, 600 * 2048ll * 1012},
  };
  TempDir dir;
  for (const Case &c : cases) {
    // A row that stops on an assertion leaves the others to run, each named.
    SCOPED_TRACE(c.name);
    [&] {
      const QString path = sparseWave(dir, c.name, c.header, c.fileSize);
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      uchar *mapped = f.map(0, f.size());
      ASSERT_NE(mapped, nullptr);
      const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), f.size());
      const wavfile::Header h = wavfile::ReadHeader(bytes);
      EXPECT_EQ(h.frames(), c.frames) << c.name;
      EXPECT_GT(h.decodedBytes(), wavfile::MaxDecodedBytes) << c.name;
      try {
        wavfile::Decode(bytes);
        ADD_FAILURE() << c.name << ": decoded";
      } catch (const wavfile::Error &e) {
        EXPECT_TRUE(e.Message().startsWith("Ääni on liian pitkä")) << e.Message().toStdString();
      }
    }();
  }
}

// The predictor of MS ADPCM in 64 bits: coefficients of the file's own and a step that
// keeps growing saturate the sound instead of wrapping it round.
TEST(WavFile, MsAdpcmPredictorSaturates) {
  struct Case {
    const char *name;
    int coef1, coef2, seed1, seed2, delta;
    char nibbles;
    int saturated; // samples after the seeds that stand at the top
  };
  const Case cases[] = {
      {"both products at the limit", -32768, -32768, -32768, -32768, 16, 0x00, 1},
      {"a step that triples each sample", 256, 0, 0, 0, 32767, 0x77, 64},
  };
  for (const Case &c : cases) {
    // A row that stops on an assertion leaves the others to run, each named.
    SCOPED_TRACE(c.name);
    [&] {
      const int align = 7 + 32;
      QByteArray extra;
      put16(extra, 2 + 2 * 32); // samples per block
      put16(extra, 1);
      put16(extra, c.coef1);
      put16(extra, c.coef2);
      QByteArray block;
      block.append('\0'); // predictor
      put16(block, c.delta);
      put16(block, c.seed1);
      put16(block, c.seed2);
      block += QByteArray(32, c.nibbles);
      const QByteArray file = waveHeader(wavfile::fmtMsAdpcm, 1, 8000, align, 4, extra, quint32(align)) + block;
      const wavfile::Sound s = wavfile::Decode(file);
      ASSERT_EQ(s.data.size(), (2 + 64) * 2) << c.name;
      const auto *samples = reinterpret_cast<const qint16 *>(s.data.constData());
      for (int i = 2; i < 2 + c.saturated; ++i) ASSERT_EQ(samples[i], 32767) << c.name << " sample " << i;
    }();
  }
}

// A disk that fills up while a sound is saved keeps the old sound, and says so in Finnish.
TEST(WavFile, SaveOnAFullDiskKeepsTheOldSound) {
  TempDir dir;
  const QString target = dir.path("kala.wav");
  writeWav(target, 600); // about 27 KB
  const QByteArray before = readAll(target);
  wavfile::Sound s;
  s.data = QByteArray(40000, '\x10');
  bool thrown = false;
  QString message;
  {
    FileSizeLimit limit(8192);
    try {
      wavfile::Save(s, target);
    } catch (const wavfile::Error &e) {
      thrown = true;
      message = e.Message();
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(message, "Ääntä ei voitu tallentaa tiedostoon \"" + target + "\": tiedosto on liian suuri.");
  EXPECT_EQ(readAll(target), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kala.wav"});
}
