/*
 * Reads the format and length of a PCM wave file held in memory, and writes a silent one. Neither
 * function throws: trouble comes back as text, and an empty string means success.
 */
#include "wavfile.h"

#include <QFile>
#include <QtEndian>

WavInfo ReadWavInfo(const QString &path) {
  WavInfo w;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    w.error = QStringLiteral("cannot read %1").arg(path);
    return w;
  }
  const QByteArray b = f.readAll();
  if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") {
    w.error = QStringLiteral("%1 is not a wave file").arg(path);
    return w;
  }
  bool fmt = false;
  // Walks the chunks and skips unknown ones. Data counts only after the format, which gives the
  // frame size.
  for (qsizetype pos = 12; pos + 8 <= b.size();) {
    const QByteArray id = b.mid(pos, 4);
    const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
    const qsizetype body = pos + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= b.size()) {
      const char *p = b.constData() + body;
      if (qFromLittleEndian<quint16>(p) != 1) {
        w.error = QStringLiteral("%1 is not PCM").arg(path);
        return w;
      }
      w.channels = qFromLittleEndian<quint16>(p + 2);
      w.rate = int(qFromLittleEndian<quint32>(p + 4));
      w.bits = qFromLittleEndian<quint16>(p + 14);
      fmt = true;
    } else if (id == "data" && fmt && w.channels > 0 && w.bits > 0) {
      // A stated size beyond the end of the file is cut to the bytes present.
      const qint64 avail = std::min<qint64>(size, b.size() - body);
      // Bits round up to whole bytes: 16-bit stereo takes 4 bytes a frame, so 1000 bytes hold 250
      // frames.
      w.frames = avail / (w.channels * ((w.bits + 7) / 8));
      return w;
    }
    // Chunks are padded to even length: size 5 moves on by 6.
    pos = body + size + (size & 1);
  }
  w.error = QStringLiteral("%1 has no format or data chunk").arg(path);
  return w;
}

QString WriteSilentWav(const QString &path, int frames) {
  const quint32 rate = 22050, bytes = quint32(frames) * 2;
  QByteArray out;
  auto le32 = [&](quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    out.append(c, 4);
  };
  auto le16 = [&](quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    out.append(c, 2);
  };
  out += "RIFF";
  // Counts what follows this field: 4 + 24 + 8 header bytes and the samples.
  le32(36 + bytes);
  out += "WAVEfmt ";
  le32(16);
  le16(1); // PCM
  le16(1); // mono
  le32(rate);
  le32(rate * 2); // bytes a second
  le16(2);        // bytes a frame
  le16(16);
  out += "data";
  le32(bytes);
  out += QByteArray(bytes, '\0');
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) return QStringLiteral("cannot write %1").arg(path);
  return {};
}
