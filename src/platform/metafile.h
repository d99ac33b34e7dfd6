#pragma once
// Windows metafiles (WMF), placeable or plain, played over QPainter; and the
// device-independent bitmaps that .bmp files and metafiles hold.
//
// The data is checked once, when it is read: every record's length and every count
// inside it against the bytes that remain. Play then only draws; it may run any number
// of times, at any size.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <map>
#include <vector>

class QPainter;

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
// Decodes a checked bitmap; a null image when Qt cannot decode it.
QImage Decode(const uchar *p, qsizetype n);
// Decodes a checked .bmp file of plain 24-bit pixels (the content's common case) as RGB32,
// in about a third of the time Qt's reader takes; a null image for every other kind.
QImage DecodePlain24(const QByteArray &checkedFile);

} // namespace dib

namespace metafile {

class TMetafile {
public:
  // Reads a metafile; throws Exception with the reason when the data is not one this
  // player can play (not a metafile, damaged, truncated, or with no sensible size).
  static TMetafile FromData(const QByteArray &data);

  // The picture's own size in pixels. A placeable file gives its bounding box at the
  // screen's 96 pixels per inch, rounded as the Windows loader did (a half rounds up);
  // a plain file gives its window taken as pixels, fitted into 1024 x 1024.
  QSize Size() const { return m_size; }
  // The logical rectangle that is mapped onto the target until the file sets a window.
  QRect Bounds() const { return m_bounds; }
  bool Placeable() const { return m_placeable; }

  // Plays the records so that the bounds fill target (in the painter's current
  // coordinates). Drawing is antialiased; the painter's state is restored afterwards.
  void Play(QPainter &painter, const QRectF &target) const;
  // The picture drawn on a transparent image of the given size.
  QImage Render(QSize size) const;

  struct Record {
    quint16 function;
    quint32 offset; // byte offset of the first parameter word
    quint32 words;  // number of parameter words
  };

private:
  QByteArray m_data;
  std::vector<Record> m_records;
  std::map<size_t, QImage> m_bitmaps; // decoded bitmaps of the records that hold one
  QPoint m_windowOrg, m_windowExt;    // the initial window; its extent may be negative
  QRect m_bounds;
  QSize m_size;
  bool m_placeable = false;
  int m_objects = 0;

  friend class Player;
};

} // namespace metafile
