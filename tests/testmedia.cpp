/*
 * Builds wave and bitmap files from a few parameters, making the target's folder first.
 */
#include "testsupport.h"
#include "wavfile.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cmath>

namespace testsupport {

void writeWav(const QString &path, int ms, int freq, int rate) {
  // The product is taken in 64 bits, since rate * ms can pass the int range: 22050 * 100000 does.
  // 100 ms at 22050 gives 2205 frames.
  const qint32 frames = static_cast<qint32>(qint64(rate) * ms / 1000);
  QByteArray data(frames * 2, Qt::Uninitialized);
  for (qint32 i = 0; i < frames; ++i) {
    const double v = freq ? std::sin(2 * M_PI * freq * i / rate) * 12000 : 0;
    const qint16 s = static_cast<qint16>(v);
    // Low byte first, whatever the host's order: 12000 is 0x2EE0, stored as E0 2E.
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
