#pragma once
// Windows metafiles (WMF), placeable or plain, played over QPainter.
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
