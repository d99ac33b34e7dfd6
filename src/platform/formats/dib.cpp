/*
 * Validates and decodes Windows bitmaps held in memory. One header parser brings the differing
 * header layouts into a common Info, on which the checks, the pixel count and the general decoder
 * build; errors travel as text, empty meaning none. The checks compare the sizes a header promises
 * with the bytes present and are meant to run before decoding. The general decoder gives the bytes
 * to Qt behind a file header made here, while the 24-bit decoder converts the rows itself.
 */
#include "dib.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <climits>

using namespace le;

namespace dib {

namespace {

struct Info {
  qint64 width = 0, height = 0;
  int bpp = 0;
  quint32 compression = 0;
  qint64 headerSize = 0;
  qint64 tableEnd = 0; // bytes of header, masks and colour table
  bool topDown = false;
};

QString readInfo(const uchar *p, qsizetype n, Info &info) {
  if (n < 12) return QStringLiteral("the bitmap header is cut short");
  const quint32 size = u32(p);
  qint64 colors = 0, masks = 0;
  int entry = 4;
  // The 12-byte header has unsigned 16-bit sides and three-byte colour entries; the longer ones
  // have signed 32-bit sides and four-byte entries.
  if (size == 12) {
    info.width = u16(p + 4);
    info.height = u16(p + 6);
    info.bpp = u16(p + 10);
    entry = 3;
    colors = info.bpp <= 8 ? (qint64(1) << info.bpp) : 0;
  } else if (size >= 40 && size <= 124) {
    if (qint64(size) > n) return QStringLiteral("the bitmap header is cut short");
    info.width = s32(p + 4);
    const qint32 h = s32(p + 8);
    info.topDown = h < 0;
    // Widened before negating, as the lowest 32-bit value has no positive counterpart in 32 bits.
    info.height = h < 0 ? -qint64(h) : h;
    info.bpp = u16(p + 14);
    info.compression = u32(p + 16);
    const quint32 used = u32(p + 32);
    // Masks add to the size only after a 40-byte header: three 32-bit words or four.
    if (size == 40 && info.compression == 3) masks = 12;
    if (size == 40 && info.compression == 6) masks = 16;
    colors = used ? qint64(used) : (info.bpp <= 8 ? (qint64(1) << info.bpp) : 0);
  } else {
    return QStringLiteral("the bitmap header is of an unknown kind");
  }
  info.headerSize = size;
  if (info.width <= 0 || info.height <= 0) return QStringLiteral("the bitmap has no size");
  // The sides are tested before their product, and in 64 bits, so the multiplication cannot
  // overflow.
  if (info.width > MaxSide || info.height > MaxSide || info.width * info.height > MaxPixels)
    return QStringLiteral("the bitmap is too large (%1 x %2 pixels)").arg(info.width).arg(info.height);
  switch (info.bpp) {
  case 1:
  case 4:
  case 8:
  case 16:
  case 24:
  case 32:
    break;
  default:
    return QStringLiteral("the bitmap has an unknown colour depth (%1 bits)").arg(info.bpp);
  }
  // With a 40-byte header, 8 bits and no colour count this is 40 + 0 + 256 * 4 = 1064.
  info.tableEnd = size + masks + colors * entry;
  if (info.tableEnd > n) return QStringLiteral("the bitmap's colour table is cut short");
  return {};
}

// Walks a run-length coded image to its end mark, or to its last line.
bool rleComplete(const uchar *d, qint64 len, bool four, qint64 height) {
  // Only the line count y is followed, not the column: data that reaches the last line counts as
  // whole even without an end mark.
  qint64 pos = 0, y = 0;
  while (pos + 2 <= len) {
    const uchar a = d[pos], b = d[pos + 1];
    pos += 2;
    if (a > 0) continue; // a run of one colour
    switch (b) {
    case 0:
      ++y;
      break; // end of line
    case 1:
      return true; // end of bitmap
    case 2:        // move
      if (pos + 2 > len) return false;
      y += d[pos + 1];
      pos += 2;
      break;
    default: { // b pixels given one by one, padded to a word
      // Five pixels of 4 bits take 3 bytes, padded to 4; five of 8 bits take 5, padded to 6.
      qint64 bytes = four ? (b + 1) / 2 : b;
      bytes += bytes & 1;
      pos += bytes;
      if (pos > len) return false;
    }
    }
    if (y >= height) return true;
  }
  return false;
}

} // namespace

QString Check(const uchar *p, qsizetype n, qsizetype bitsOffset) {
  Info info;
  const QString err = readInfo(p, n, info);
  if (!err.isEmpty()) return err;
  const qint64 bits = bitsOffset < 0 ? info.tableEnd : bitsOffset;
  if (bits < info.headerSize || bits > n) return QStringLiteral("the bitmap's pixels are missing");
  const qint64 rest = n - bits;
  switch (info.compression) {
  case 0:
  case 3:
  case 6: {
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 =
    // 16 bytes.
    const qint64 row = (info.width * info.bpp + 31) / 32 * 4;
    if (row * info.height > rest) return QStringLiteral("the bitmap's pixels are cut short");
    return {};
  }
  case 1:
  case 2:
    if (info.bpp != (info.compression == 1 ? 8 : 4) || info.topDown || info.headerSize == 64)
      return QStringLiteral("the bitmap's compression does not match its colour depth");
    if (!rleComplete(p + bits, rest, info.compression == 2, info.height))
      return QStringLiteral("the bitmap's pixels are cut short");
    return {};
  default:
    return QStringLiteral("the bitmap's compression (%1) is not supported").arg(info.compression);
  }
}

QString CheckFile(const QByteArray &file) {
  const auto *p = reinterpret_cast<const uchar *>(file.constData());
  const qsizetype n = file.size();
  if (n < 14 || p[0] != 'B' || p[1] != 'M') return QStringLiteral("not a Windows bitmap");
  const quint32 off = u32(p + 10);
  if (off < 14 || off > quint32(n)) return QStringLiteral("the bitmap's pixels are missing");
  // The file counts its pixel offset from its own start, the bitmap from behind the 14-byte file
  // header.
  return Check(p + 14, n - 14, qsizetype(off) - 14);
}

qint64 Pixels(const uchar *p, qsizetype n) {
  Info info;
  return readInfo(p, n, info).isEmpty() ? info.width * info.height : 0;
}

QImage Decode(const uchar *p, qsizetype n) {
  Info info;
  if (!readInfo(p, n, info).isEmpty()) return {};
  QByteArray file;
  file.reserve(14 + n);
  // The pixels are taken to follow the colour table directly: a table ending at 1064 gives the
  // offset 1078.
  const quint32 total = quint32(14 + n), off = quint32(14 + info.tableEnd);
  const char head[14] = {'B', 'M', char(total), char(total >> 8), char(total >> 16), char(total >> 24), 0, 0,
                         0,   0,   char(off),   char(off >> 8),   char(off >> 16),   char(off >> 24)};
  file.append(head, 14);
  file.append(reinterpret_cast<const char *>(p), n);
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QImage DecodePlain24(const QByteArray &file) {
  const auto *p = reinterpret_cast<const uchar *>(file.constData());
  const qsizetype n = file.size();
  if (n < 14 + 40 || u32(p + 14) < 40) return {};
  const uchar *info = p + 14;
  const qint64 width = s32(info + 4), rawHeight = s32(info + 8);
  if (u16(info + 14) != 24 || u32(info + 16) != 0) return {};
  const bool topDown = rawHeight < 0;
  const qint64 height = topDown ? -rawHeight : rawHeight;
  // Five pixels take 15 bytes, and (15 + 3) & ~3 makes the stored row 16 bytes long.
  const qint64 off = u32(p + 10), stride = (width * 3 + 3) & ~qint64(3);
  if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide || off + stride * height > n) return {};
  QImage img(int(width), int(height), QImage::Format_RGB32);
  if (img.isNull()) return {};
  const int w = int(width), h = int(height);
  uchar *bits = img.bits();
  const qsizetype bpl = img.bytesPerLine();
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom first unless the height was negative: of 10 rows, picture row 0 is
    // stored row 9.
    const uchar *s = p + off + stride * (topDown ? y : h - 1 - y);
    auto *d = reinterpret_cast<QRgb *>(bits + bpl * y);
    int x = 0;
    // Four pixels from three words: this loop is most of a picture's load.
    for (; x + 4 <= w; x += 4, s += 12) {
      const quint32 w0 = qFromLittleEndian<quint32>(s), w1 = qFromLittleEndian<quint32>(s + 4),
                    w2 = qFromLittleEndian<quint32>(s + 8);
      // Bytes come as blue, green, red. The low three bytes of w0 are pixel 0 and its top byte is
      // the blue of pixel 1, whose green and red open w1; the others continue likewise.
      d[x] = 0xFF000000u | (w0 & 0xFFFFFF);
      d[x + 1] = 0xFF000000u | (w0 >> 24) | ((w1 & 0xFFFF) << 8);
      d[x + 2] = 0xFF000000u | (w1 >> 16) | ((w2 & 0xFF) << 16);
      d[x + 3] = 0xFF000000u | (w2 >> 8);
    }
    // The last one to three pixels go byte by byte, since another round of three words would read
    // beyond them: a width of 10 leaves two.
    for (; x < w; ++x, s += 3) d[x] = 0xFF000000u | (quint32(s[2]) << 16) | (quint32(s[1]) << 8) | s[0];
  }
  return img;
}

} // namespace dib
