#include "testsupport.h"
#include "application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QColor>
#include <cmath>
#include <gtest/gtest.h>
#include "wavfile.h"

namespace testsupport {

static QStringList g_errors;

QStringList takeErrors() {
  QStringList out;
  out.swap(g_errors);
  return out;
}

bool waitFor(const std::function<bool()> &pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

QString dataPath(const QString &name) { return QStringLiteral(TEST_DATA_DIR "/") + name; }

QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

void writeWav(const QString &path, int ms, int freq, int rate) {
  const qint32 frames = static_cast<qint32>(qint64(rate) * ms / 1000);
  QByteArray data(frames * 2, Qt::Uninitialized);
  for (qint32 i = 0; i < frames; ++i) {
    const double v = freq ? std::sin(2 * M_PI * freq * i / rate) * 12000 : 0;
    const qint16 s = static_cast<qint16>(v);
    data[2 * i] = static_cast<char>(s & 0xFF);
    data[2 * i + 1] = static_cast<char>((s >> 8) & 0xFF);
  }
  wavfile::Sound sound;
  sound.sampleRate = rate;
  sound.data = data;
  const QByteArray out = wavfile::Encode(sound);
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(out);
}

void writeBmp(const QString &path, int width, int height, unsigned rgb) {
  QImage img(width, height, QImage::Format_RGB888);
  img.fill(QColor::fromRgb(rgb));
  QDir().mkpath(QFileInfo(path).path());
  img.save(path, "BMP");
}

} // namespace testsupport

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  // Tests read the messages instead of clicking away message boxes.
  TApplication::setErrorSink([](const QString &msg) { testsupport::g_errors << msg; });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
