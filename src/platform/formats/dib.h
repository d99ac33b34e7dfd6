#pragma once
// Device-independent bitmaps, as .bmp files and metafiles hold them.
#include <QByteArray>
#include <QImage>
#include <QString>

// Little-endian fields, as every Windows file format stores them.
namespace le {
inline quint16 u16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
inline qint16 s16(const uchar *p) { return qint16(u16(p)); }
inline quint32 u32(const uchar *p) { return quint32(u16(p)) | (quint32(u16(p + 2)) << 16); }
inline qint32 s32(const uchar *p) { return qint32(u32(p)); }
} // namespace le

namespace dib {

// Pictures beyond these are refused: a side longer, or more pixels, is a damaged header
// or more than a primer can show.
constexpr int MaxSide = 16384;
constexpr qint64 MaxPixels = 32 * 1024 * 1024;

// Checks a device-independent bitmap (info header, colour table and pixel data) that
// occupies n bytes; bitsOffset is where its pixels start, or -1 when they follow the
// colour table. Returns why it cannot be shown, or empty text when it is whole.
// Qt's reader fills a truncated bitmap with black instead of failing, hence this.
QString Check(const uchar *p, qsizetype n, qsizetype bitsOffset = -1);
// Checks a whole .bmp file (file header and bitmap) in the same way.
QString CheckFile(const QByteArray &file);
// The pixels a checked bitmap decodes to (width times height), 0 for a damaged header.
qint64 Pixels(const uchar *p, qsizetype n);
// Decodes a checked bitmap; a null image when Qt cannot decode it.
QImage Decode(const uchar *p, qsizetype n);
// Decodes a checked .bmp file of plain 24-bit pixels (the content's common case) as RGB32,
// in about a third of the time Qt's reader takes; a null image for every other kind.
QImage DecodePlain24(const QByteArray &checkedFile);

} // namespace dib
