/*
 * Reads 16-bit Windows metafiles and replays their drawing through a QPainter. FromData walks the
 * records once, checks their lengths, decodes the bitmaps and works out window and size, throwing
 * at the first thing wrong; it keeps the file's bytes and an index of records into them. Playing
 * makes a short-lived Player that goes through that index in order with a device context of its
 * own, so the metafile itself does not change. Limits on counts apply while reading and a limit on
 * painted pixels while playing, which together bound the cost of a picture.
 */
#include "metafile.h"
#include "cp1252.h"
#include "exceptions.h"

#include <QBuffer>
#include <QtEndian>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <queue>
#include "dib.h"

namespace {

using namespace le;

// The integer nearest to a * b / c, a half away from zero, as the Windows MulDiv gives.
qint64 mulDiv(qint64 a, qint64 b, qint64 c) {
  // Division truncates towards zero, so half of c is added away from zero first: 7 * 1 / 2 gives
  // (7 + 1) / 2 = 4, and -7 * 1 / 2 gives (-7 - 1) / 2 = -4. This needs a positive c.
  const qint64 num = a * b;
  return (num >= 0 ? num + c / 2 : num - c / 2) / c;
}

} // namespace

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------
namespace metafile {

namespace {

// Record numbers as the file stores them. Some are listed though the player does nothing with
// them; these, like numbers missing here, end in the default branches of checkRecord() and play().
enum Function : quint16 {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_CREATEPALETTE = 0x00F7,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETRELABS = 0x0105,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_RESTOREDC = 0x0127,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_ESCAPE = 0x0626,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
};

// The parameters of one record. Reading past the end gives 0, so a record that a check
// missed can draw nonsense but never read outside the data.
struct Params {
  // Points into the metafile's own bytes and owns nothing; n counts 16-bit words, not bytes.
  const uchar *p;
  quint32 n;
  quint16 u(quint32 i) const { return i < n ? u16(p + 2 * i) : 0; }
  qint16 s(quint32 i) const { return qint16(u(i)); }
  quint32 u32at(quint32 i) const { return quint32(u(i)) | (quint32(u(i + 1)) << 16); }
  // Not checked against n, unlike u(): callers pair it with byteCount() or with a length that
  // checkRecord() has verified.
  const uchar *bytes(quint32 i) const { return p + 2 * i; }
  qsizetype byteCount(quint32 i) const { return i < n ? qsizetype(n - i) * 2 : 0; }
  // A COLORREF: red, green, blue in its three low bytes.
  QColor color(quint32 i) const {
    // The value 0x00FF8000 gives red 0, green 128 and blue 255.
    const quint32 c = u32at(i);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  }
};

// Where a record holds a bitmap, the word it starts at; none when it holds none.
std::optional<quint32> bitmapStart(quint16 function, quint32 words) {
  switch (function) {
  case META_STRETCHDIB:
    return 11;
  case META_DIBSTRETCHBLT:
    // A record without a bitmap has one unused word in its place, which makes it exactly 11 words
    // long here and 9 for META_DIBBITBLT. play() tests the same lengths to choose between patBlt()
    // and bitmap(), so the two places must agree.
    return words == 11 ? std::nullopt : std::optional<quint32>(10);
  case META_DIBBITBLT:
    return words == 9 ? std::nullopt : std::optional<quint32>(8);
  case META_DIBCREATEPATTERNBRUSH:
    return 2;
  default:
    return std::nullopt;
  }
}

// The points a file draws, to size a plain metafile that sets no window.
struct Extent {
  // Starts inside out, so that the first point sets all four sides and an extent without points is
  // not sized.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  void add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  // Both directions must have some length: a single horizontal line does not size a picture.
  bool sized() const { return right > left && bottom > top; }
};

// The points a checked record draws, its characters for text.
qint64 drawnPoints(quint16 function, const Params &r) {
  switch (function) {
  case META_POLYGON:
  case META_POLYLINE:
    return r.u(0);
  case META_POLYPOLYGON: {
    qint64 n = 0;
    // Counts of 3 and 4 points give 7. The record must have passed checkRecord(), which makes sure
    // that all these count words are there.
    for (quint32 i = 0; i < r.u(0); ++i) n += r.u(1 + i);
    return n;
  }
  case META_TEXTOUT:
    return r.u(0);
  case META_EXTTEXTOUT:
    return r.u(2);
  default:
    return 1;
  }
}

// Checks that a record's parameters hold what its kind needs, and adds the points it
// draws to the extent. Returns what is wrong, or empty text.
QString checkRecord(quint16 function, const Params &r, Extent &extent) {
  // Compares in 64 bits, so that sums built from the file's counts cannot wrap round and seem to
  // fit.
  auto need = [&](qint64 words) { return qint64(r.n) >= words; };
  auto add = [&](qint16 x, qint16 y) { extent.add(x, y); };
  switch (function) {
  case META_SETWINDOWORG:
  case META_SETWINDOWEXT:
  case META_SETVIEWPORTORG:
  case META_SETVIEWPORTEXT:
  case META_OFFSETWINDOWORG:
  case META_OFFSETVIEWPORTORG:
  case META_SETBKCOLOR:
  case META_SETTEXTCOLOR:
    return need(2) ? QString() : QStringLiteral("short");
  case META_MOVETO:
  case META_LINETO:
    if (!need(2)) return QStringLiteral("short");
    // Parameters are stored last argument first, so y comes before x.
    add(r.s(1), r.s(0));
    return {};
  case META_SCALEWINDOWEXT:
  case META_SCALEVIEWPORTEXT:
    return need(4) ? QString() : QStringLiteral("short");
  case META_SETBKMODE:
  case META_SETMAPMODE:
  case META_SETROP2:
  case META_SETPOLYFILLMODE:
  case META_SETTEXTALIGN:
  case META_SELECTOBJECT:
  case META_DELETEOBJECT:
  case META_RESTOREDC:
  case META_SELECTCLIPREGION:
    return need(1) ? QString() : QStringLiteral("short");
  case META_RECTANGLE:
  case META_ELLIPSE:
  case META_ROUNDRECT:
  case META_ARC:
  case META_PIE:
  case META_CHORD: {
    // Finds the word where the box starts: a rounded rectangle has its two corner sizes before it,
    // an arc, pie or chord the four words of its two ray points. From there the order is bottom,
    // right, top, left.
    const int base = function == META_ROUNDRECT ? 2 : function == META_RECTANGLE || function == META_ELLIPSE ? 0 : 4;
    if (!need(base + 4)) return QStringLiteral("short");
    add(r.s(base + 3), r.s(base + 2));
    add(r.s(base + 1), r.s(base));
    return {};
  }
  case META_INTERSECTCLIPRECT:
  case META_EXCLUDECLIPRECT:
  case META_SETPIXEL:
    return need(4) ? QString() : QStringLiteral("short");
  case META_PATBLT:
    return need(6) ? QString() : QStringLiteral("short");
  case META_CREATEPENINDIRECT:
    return need(5) ? QString() : QStringLiteral("short");
  case META_CREATEBRUSHINDIRECT:
    return need(4) ? QString() : QStringLiteral("short");
  case META_CREATEFONTINDIRECT:
    return need(9) ? QString() : QStringLiteral("short");
  case META_POLYGON:
  case META_POLYLINE: {
    if (!need(1)) return QStringLiteral("short");
    const qint64 count = r.u(0);
    // One word for the count and two for each point: 3 points need 7 words.
    if (!need(1 + 2 * count)) return QStringLiteral("its point count exceeds the record");
    // Inside a list of points x comes before y, the reverse of the order that single parameters
    // have.
    for (qint64 i = 0; i < count; ++i) add(r.s(quint32(1 + 2 * i)), r.s(quint32(2 + 2 * i)));
    return {};
  }
  case META_POLYPOLYGON: {
    if (!need(1)) return QStringLiteral("short");
    const qint64 polys = r.u(0);
    if (!need(1 + polys)) return QStringLiteral("its polygon count exceeds the record");
    qint64 points = 0;
    for (qint64 i = 0; i < polys; ++i) points += r.u(quint32(1 + i));
    // Two polygons of 3 and 4 points need 1 + 2 + 2 * 7 = 17 words.
    if (!need(1 + polys + 2 * points)) return QStringLiteral("its point counts exceed the record");
    const quint32 first = quint32(1 + polys);
    for (qint64 i = 0; i < points; ++i) add(r.s(quint32(first + 2 * i)), r.s(quint32(first + 1 + 2 * i)));
    return {};
  }
  case META_TEXTOUT: {
    if (!need(1)) return QStringLiteral("short");
    const qint64 len = r.u(0);
    // The text is padded to whole words and its position follows it: 5 characters fill words 1 to
    // 3, so y is word 4 and x word 5.
    const qint64 at = 1 + (len + 1) / 2;
    if (!need(at + 2)) return QStringLiteral("its text exceeds the record");
    add(r.s(quint32(at + 1)), r.s(quint32(at)));
    return {};
  }
  case META_EXTTEXTOUT: {
    if (!need(4)) return QStringLiteral("short");
    const qint64 len = r.u(2);
    // Either of the flags ETO_OPAQUE and ETO_CLIPPED puts a rectangle of four words between the
    // flags and the text.
    const qint64 rect = (r.u(3) & 0x0006) ? 4 : 0;
    if (!need(4 + rect + (len + 1) / 2)) return QStringLiteral("its text exceeds the record");
    add(r.s(1), r.s(0));
    return {};
  }
  case META_STRETCHDIB:
    if (!need(11)) return QStringLiteral("short");
    break;
  case META_DIBSTRETCHBLT:
    if (!need(10)) return QStringLiteral("short");
    break;
  case META_DIBBITBLT:
    if (!need(8)) return QStringLiteral("short");
    break;
  case META_DIBCREATEPATTERNBRUSH:
    if (!need(2)) return QStringLiteral("short");
    if (r.u(0) == 3) return {}; // an old device-dependent pattern: kept as a plain brush
    break;
  default:
    // play() reads no parameters of these kinds, so their length does not matter.
    return {};
  }
  // The bitmap has no length of its own in the record: it may use everything from its start word
  // to the record's end.
  if (const auto start = bitmapStart(function, r.n)) {
    const QString err = dib::Check(r.bytes(*start), r.byteCount(*start));
    if (!err.isEmpty()) return err;
  }
  return {};
}

// --- the device context -----------------------------------------------------------------

enum {
  // The numbers are those in the records, so stored words are compared with them directly.
  // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM; code that tests
  // them must compare the whole mask of the larger one first.
  PS_NULL = 5,
  BS_SOLID = 0,
  BS_NULL = 1,
  BS_HATCHED = 2,
  BS_PATTERN = 3,
  BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6,
  OPAQUE = 2,
  ALTERNATE = 1,
  MM_ISOTROPIC = 7,
  R2_BLACK = 1,
  R2_NOTCOPYPEN = 4,
  R2_NOT = 6,
  R2_XORPEN = 7,
  R2_MASKPEN = 9,
  R2_NOTXORPEN = 10,
  R2_NOP = 11,
  R2_COPYPEN = 13,
  R2_MERGEPEN = 15,
  R2_WHITE = 16,
  TA_UPDATECP = 1,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
  ETO_OPAQUE = 2,
  ETO_CLIPPED = 4
};

// The style packs three things: the line pattern in its low four bits, the line ends in 0x0F00 and
// the corners in 0xF000. The width is in logical units and is scaled when the pen is used, not
// when it is made.
struct Pen {
  int style = 0;
  int width = 0;
  QColor color = Qt::black;
};

// The pattern is filled in only by META_DIBCREATEPATTERNBRUSH and may be null when its bitmap
// could not be decoded.
struct Brush {
  int style = BS_SOLID;
  QColor color = Qt::white;
  int hatch = 0;
  QImage pattern;
};

struct Font {
  int height = 0;
  int width = 0;
  // In tenths of a degree, counter-clockwise.
  int escapement = 0;
  int weight = 400;
  bool italic = false, underline = false, strikeout = false;
  int pitchFamily = 0;
  QString face;
};

// One slot of the object table. The kind tells which of the members counts; Empty marks a slot
// that may be given out again, and Other one that is taken but changes nothing when selected.
struct Object {
  enum Kind { Empty, PenKind, BrushKind, FontKind, Other } kind = Empty;
  Pen pen;
  Brush brush;
  Font font;
};

// Saved and restored as a whole, so any state that a restore must bring back belongs here. The
// selected pen, brush and font are copies: deleting or replacing an object in the table leaves the
// tool in use as it was.
struct Dc {
  Pen pen;
  Brush brush;
  Font font;
  QColor textColor = Qt::black;
  QColor bkColor = Qt::white;
  int bkMode = OPAQUE;
  int textAlign = 0;
  int polyFill = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int mapMode = 1;
  QPointF windowOrg, windowExt;
  QPointF pos;
  bool clipped = false;
  // In the painter's coordinates, already mapped, so a later change of the window does not move
  // it. It counts only while clipped is set.
  QRegion clip;
};

// Windows' own faces are replaced by metric-compatible ones that Debian ships.
QString mapFamily(const Font &font, QFont::StyleHint &hint) {
  const QString face = font.face.trimmed().toLower();
  // The family bits and the pitch bits choose a face only when the file names none; a name always
  // goes before them.
  const int family = font.pitchFamily & 0xF0;
  if (face.startsWith(QLatin1String("courier")) ||
      (face.isEmpty() && (family == 0x30 || (font.pitchFamily & 3) == 1))) {
    hint = QFont::TypeWriter;
    return QStringLiteral("Liberation Mono");
  }
  if (face.startsWith(QLatin1String("times")) || face == QLatin1String("ms serif") || face == QLatin1String("roman") ||
      (face.isEmpty() && family == 0x10)) {
    hint = QFont::Serif;
    return QStringLiteral("Liberation Serif");
  }
  hint = QFont::SansSerif;
  if (face.isEmpty() || face.startsWith(QLatin1String("arial")) || face.startsWith(QLatin1String("helvetica")) ||
      face == QLatin1String("ms sans serif") || face == QLatin1String("system") || face == QLatin1String("swiss"))
    return QStringLiteral("Liberation Sans");
  // An unknown face is passed on by its own name; the sans serif hint then guides Qt's choice when
  // the system lacks it.
  return font.face.trimmed();
}

// What one picture may ask of the reader and the player, far beyond what drawing programs
// write: a file that asks more is refused when it is read, so that no picture takes long
// or much memory whatever the file holds.
constexpr size_t MaxRecords = 500000;
constexpr qint64 MaxPoints = 4000000;              // of polygons and lines, and characters of text
constexpr qint64 MaxBitmapPixels = dib::MaxPixels; // of all the bitmaps together
constexpr int MaxClipRecords = 4096;
// A clip region's cost grows with its rectangles, and each change costs them all: a change
// that would make it more complex than this is left out.
constexpr int MaxClipRects = 1024;
// Painting costs in proportion to the pixels painted: play stops once the records have
// painted the visible area this many times over, which no drawing does.
constexpr double MaxCoverage = 256;

constexpr int MaxSavedDcs = 1024;
constexpr int MaxObjects = 65535; // indices are 16-bit
constexpr double MaxFontPixels = 4096;
constexpr double MaxPenPixels = 100000;

} // namespace

// Plays one metafile through one painter; both are held by reference and must outlive it.
// Coordinates are mapped here into the target rectangle before they reach the painter, whose own
// transform is left to the caller, so pen widths and text sizes have to be scaled by hand.
class Player {
public:
  Player(const TMetafile &mf, QPainter &painter, const QRectF &target) : m_mf(mf), m_p(painter), m_target(target) {}

  void run() {
    m_p.save();
    // The caller's clip is remembered because the file's clip must stay within it, and because it
    // has to come back when the file turns its own clip off.
    m_baseClipped = m_p.hasClipping();
    if (m_baseClipped) m_baseClip = m_p.clipPath();
    // Not every paint engine can combine new pixels with those beneath bit by bit; without that
    // ability such records are painted plainly or left out.
    m_rasterOps = m_p.paintEngine() && m_p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    bool invertible = false;
    const QTransform toLogical = m_p.deviceTransform().inverted(&invertible);
    const QRectF device(0, 0, m_p.device() ? m_p.device()->width() : 0, m_p.device() ? m_p.device()->height() : 0);
    // The visible area in the painter's coordinates. When the device has no size or the transform
    // cannot be inverted, an area larger than any device takes its place, so that nothing is cut
    // away wrongly.
    m_view = invertible && !device.isEmpty() ? toLogical.mapRect(device) : QRectF(-Far, -Far, 2 * Far, 2 * Far);
    m_p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_dc.windowOrg = m_mf.m_windowOrg;
    m_dc.windowExt = m_mf.m_windowExt;
    updateMapping();
    const int count = std::clamp(m_mf.m_objects, 0, MaxObjects);
    m_objects.resize(size_t(count));
    std::vector<int> unused(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) unused[size_t(i)] = i; // ascending: already a heap
    // With std::greater the queue gives the smallest free index first, the order in which the file
    // expects its objects to be numbered.
    m_free = decltype(m_free)(std::greater<int>(), std::move(unused));

    // A view of 800 by 600 pixels allows 256 * 480000 = 122880000 painted pixels; a tiny view
    // counts as at least one pixel.
    m_budget = MaxCoverage * std::max(1.0, m_view.width() * m_view.height());
    const auto *data = reinterpret_cast<const uchar *>(m_mf.m_data.constData());
    // The index i is also the key of a record's bitmap, so it must count the records exactly as
    // FromData() stored them.
    for (size_t i = 0; i < m_mf.m_records.size() && m_painted <= m_budget; ++i) {
      const TMetafile::Record &rec = m_mf.m_records[i];
      play(i, rec.function, Params{data + rec.offset, rec.words});
    }
    // Joined polygons may still be waiting when the records end; without this the last of them
    // would be missing.
    flush();
    m_p.restore();
  }

private:
  const TMetafile &m_mf;
  QPainter &m_p;
  QRectF m_target;
  Dc m_dc;
  std::vector<Dc> m_saved;
  std::vector<Object> m_objects;
  std::priority_queue<int, std::vector<int>, std::greater<int>> m_free;
  bool m_baseClipped = false;
  QPainterPath m_baseClip;
  bool m_rasterOps = false;
  double m_painted = 0, m_budget = 0; // pixels, as far as the view goes
  // A logical point becomes m_ox + x * m_sx and m_oy + y * m_sy; a negative scale mirrors that
  // axis.
  double m_sx = 1, m_sy = 1, m_ox = 0, m_oy = 0;
  // False while the window or the target has no size. Drawing is then skipped, yet state records
  // are still followed, since a later window may make the mapping usable.
  bool m_drawable = true;

  // --- mapping ---------------------------------------------------------------------------
  void updateMapping() {
    // Must run after every change of the window origin, its extent or the mapping mode, as the
    // scales and offsets are worked out only here.
    const QPointF ext = m_dc.windowExt;
    m_drawable = ext.x() != 0 && ext.y() != 0 && m_target.width() > 0 && m_target.height() > 0;
    if (!m_drawable) return;
    m_sx = m_target.width() / ext.x();
    m_sy = m_target.height() / ext.y();
    if (m_dc.mapMode == MM_ISOTROPIC) {
      // Both axes take the smaller scale but keep their own direction: 0.5 and -0.25 become 0.25
      // and -0.25.
      const double s = std::min(std::abs(m_sx), std::abs(m_sy));
      m_sx = std::copysign(s, m_sx);
      m_sy = std::copysign(s, m_sy);
    }
    // For a window 1000 wide with its origin at 100, on a target 500 wide at 0, m_sx is 0.5 and
    // m_ox is -50: x 100 lands on 0 and x 1100 on 500.
    m_ox = m_target.left() - m_dc.windowOrg.x() * m_sx;
    m_oy = m_target.top() - m_dc.windowOrg.y() * m_sy;
  }
  // Counts the pixels a fill of r (or a line along it, of that width) paints in view.
  void paints(const QRectF &r, double lineWidth = -1) {
    // Widened by a pixel on each side, so that a flat path, which has no area, still costs
    // something. What lies out of view costs nothing.
    const QRectF seen = r.normalized().adjusted(-1, -1, 1, 1).intersected(m_view);
    if (seen.isEmpty()) return;
    // A line is charged along half the outline of its box: a box of 100 by 50 wholly in view, at
    // width 3, costs (102 + 52) * 3 = 462.
    m_painted +=
        lineWidth < 0 ? seen.width() * seen.height() : (seen.width() + seen.height()) * std::max(1.0, lineWidth);
  }
  QPointF map(double x, double y) const { return {m_ox + x * m_sx, m_oy + y * m_sy}; }
  // A negative scale swaps the corners, and normalizing puts them back in order.
  QRectF mapRect(double l, double t, double r, double b) const { return QRectF(map(l, t), map(r, b)).normalized(); }

  // --- objects ---------------------------------------------------------------------------
  void create(Object obj) {
    int slot;
    // When slots 0 to 4 are taken and 2 has been deleted, the next object becomes 2 and the one
    // after it 5. Records refer to objects by these numbers, so every creating record has to pass
    // through here, drawn with or not.
    if (!m_free.empty()) {
      slot = m_free.top();
      m_free.pop();
    } else if (m_objects.size() < size_t(MaxObjects)) {
      // The header promised fewer objects than the file makes; the table grows instead of losing
      // them.
      slot = int(m_objects.size());
      m_objects.emplace_back();
    } else {
      return; // a full table: Windows refuses the object too
    }
    m_objects[size_t(slot)] = std::move(obj);
  }
  // The index comes straight from the file: one outside the table, or a slot with nothing to draw
  // with, leaves the current tools alone.
  void select(int index) {
    if (index < 0 || size_t(index) >= m_objects.size()) return;
    const Object &o = m_objects[size_t(index)];
    switch (o.kind) {
    case Object::PenKind:
      m_dc.pen = o.pen;
      break;
    case Object::BrushKind:
      m_dc.brush = o.brush;
      break;
    case Object::FontKind:
      m_dc.font = o.font;
      break;
    default:
      break;
    }
  }
  void remove(int index) {
    if (index < 0 || size_t(index) >= m_objects.size()) return;
    Object &o = m_objects[size_t(index)];
    // Deleting an empty slot must not free its index a second time, or two later objects would be
    // put into the same slot.
    if (o.kind == Object::Empty) return;
    o = Object();
    m_free.push(index);
  }

  // --- drawing tools ---------------------------------------------------------------------
  QColor ropColor(const QColor &c) const {
    // Handles the modes whose result depends on the new colour alone, by changing that colour:
    // under R2_NOTCOPYPEN red (255, 0, 0) becomes (0, 255, 255). Modes that need the pixels
    // beneath are left to applyRop().
    switch (m_dc.rop2) {
    case R2_BLACK:
      return Qt::black;
    case R2_WHITE:
      return Qt::white;
    case R2_NOTCOPYPEN:
      return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
    default:
      return c;
    }
  }
  void applyRop() {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // A mode not listed, and every mode when the engine has no raster operations, is painted over
    // what is there.
    if (m_rasterOps) {
      switch (m_dc.rop2) {
      case R2_NOT:
        mode = QPainter::RasterOp_NotDestination;
        break;
      case R2_XORPEN:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
      case R2_MASKPEN:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
      case R2_MERGEPEN:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
      case R2_NOTXORPEN:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
      default:
        break;
      }
    }
    m_p.setCompositionMode(mode);
    // Set both ways on each call, so that a plain shape after a combined one gets its smooth edges
    // back.
    m_p.setRenderHint(QPainter::Antialiasing, mode == QPainter::CompositionMode_SourceOver);
  }
  QPen pen() const {
    const int style = m_dc.pen.style & 0x0F;
    if (style == PS_NULL || m_dc.rop2 == R2_NOP) return Qt::NoPen;
    // Scaled by the horizontal scale only and kept between one pixel and the limit: a width of 20
    // at scale 0.1 gives 2, while a width of 3, or 0, gives 1.
    const double width = std::min(std::max(1.0, m_dc.pen.width * std::abs(m_sx)), MaxPenPixels);
    QPen pen(ropColor(m_dc.pen.color), width);
    switch (style) {
    case 1:
      pen.setStyle(Qt::DashLine);
      break;
    case 2:
      pen.setStyle(Qt::DotLine);
      break;
    case 3:
      pen.setStyle(Qt::DashDotLine);
      break;
    case 4:
      pen.setStyle(Qt::DashDotDotLine);
      break;
    default:
      break;
    }
    // Zero in these bits, and in those of the corners below, means round; Qt's own default is
    // square ends and bevelled corners, so the round kinds must be set too.
    switch (m_dc.pen.style & 0x0F00) {
    case 0x0100:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case 0x0200:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      pen.setCapStyle(Qt::RoundCap);
      break;
    }
    switch (m_dc.pen.style & 0xF000) {
    case 0x1000:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      pen.setJoinStyle(Qt::RoundJoin);
      break;
    }
    return pen;
  }
  QBrush brush() const {
    const Brush &b = m_dc.brush;
    if (b.style == BS_NULL || m_dc.rop2 == R2_NOP) return Qt::NoBrush;
    // A pattern that is null falls through to a plain fill in the brush's colour.
    if ((b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT) && !b.pattern.isNull()) return QBrush(b.pattern);
    const QColor color = ropColor(b.color);
    if (b.style == BS_HATCHED) {
      static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                               Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      // A hatch number outside the table falls through to a plain fill.
      if (b.hatch >= 0 && b.hatch < 6) return QBrush(color, hatches[b.hatch]);
    }
    return QBrush(color);
  }

  // Fills first and strokes after, so that the outline lies on top. The path comes in mapped
  // coordinates. The cost is counted from the whole path, as paints() limits it to the view by
  // itself.
  void draw(const QPainterPath &path, bool fill) {
    if (!m_drawable) return;
    applyRop();
    const QPen p = pen();
    const bool stroke = p.style() != Qt::NoPen;
    const QBrush b = fill ? brush() : QBrush();
    if (b.style() != Qt::NoBrush) {
      const QPainterPath area = withinView(path, 2, true);
      // A hatch leaves gaps between its lines; in opaque mode they show the background colour, so
      // that goes beneath.
      if (m_dc.brush.style == BS_HATCHED && m_dc.bkMode == OPAQUE) m_p.fillPath(area, m_dc.bkColor);
      m_p.fillPath(area, b);
      paints(path.controlPointRect());
    }
    if (stroke) {
      // The margin grows with the pen, because a line whose middle is out of view can still reach
      // into it by half its width.
      m_p.strokePath(withinView(path, 2 + p.widthF(), false), p);
      paints(path.controlPointRect(), p.widthF());
    }
  }

  // --- far outside the picture -------------------------------------------------------------
  // Qt's antialiased fill takes time in proportion to how far a polygon reaches, beyond
  // the image too: seconds for one reaching a million pixels away, as a 16-bit coordinate
  // under a small window does. A path that reaches that far is cut to the visible part
  // first (with a margin, so that no cut edge or line end is seen).
  QRectF m_view;

  // Cuts the polygon by the left, right, top and bottom side of r in turn, each pass working on
  // the result of the one before. A repeated closing point is dropped first, as the edges wrap
  // round from the last point to the first anyway.
  static QPolygonF clipPolygon(QPolygonF poly, const QRectF &r) {
    if (poly.size() > 1 && poly.first() == poly.last()) poly.removeLast();
    for (int edge = 0; edge < 4 && !poly.isEmpty(); ++edge) {
      auto inside = [&](QPointF p) {
        switch (edge) {
        case 0:
          return p.x() >= r.left();
        case 1:
          return p.x() <= r.right();
        case 2:
          return p.y() >= r.top();
        default:
          return p.y() <= r.bottom();
        }
      };
      auto cross = [&](QPointF a, QPointF b) {
        // Called only when a and b lie on different sides of the edge, so the divisor is not zero.
        // With the left side at 0, a at x -10 and b at x 30, t is 10 / 40 = 0.25.
        const double t = edge == 0   ? (r.left() - a.x()) / (b.x() - a.x())
                         : edge == 1 ? (r.right() - a.x()) / (b.x() - a.x())
                         : edge == 2 ? (r.top() - a.y()) / (b.y() - a.y())
                                     : (r.bottom() - a.y()) / (b.y() - a.y());
        return a + (b - a) * t;
      };
      QPolygonF out;
      for (qsizetype i = 0; i < poly.size(); ++i) {
        // For the first point prev is the last one, which brings in the closing edge.
        const QPointF cur = poly[i], prev = poly[(i + poly.size() - 1) % poly.size()];
        if (inside(cur)) {
          // Coming in adds the crossing and then the point, going out only the crossing; a point
          // outside is dropped.
          if (!inside(prev)) out << cross(prev, cur);
          out << cur;
        } else if (inside(prev)) {
          out << cross(prev, cur);
        }
      }
      poly = out;
    }
    return poly;
  }

  // The part of a segment inside r (Liang-Barsky); false when none.
  static bool clipSegment(QPointF &a, QPointF &b, const QRectF &r) {
    // The visible part runs from t0 to t1, where 0 is a and 1 is b. A negative p means that the
    // segment enters across that side and raises t0, a positive one that it leaves and lowers t1.
    // From x -10 to 30 with r from 0 to 20, t0 becomes 10 / 40 = 0.25 and t1 becomes 30 / 40 =
    // 0.75, which are x 0 and x 20.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
      // The segment runs parallel to this side: it is either wholly beyond it or not limited by
      // it.
      if (p[i] == 0) {
        if (q[i] < 0) return false;
        continue;
      }
      const double t = q[i] / p[i];
      if (p[i] < 0)
        t0 = std::max(t0, t);
      else
        t1 = std::min(t1, t);
      if (t0 > t1) return false;
    }
    const QPointF start = a + QPointF(dx, dy) * t0, end = a + QPointF(dx, dy) * t1;
    a = start;
    b = end;
    return true;
  }

  QPainterPath withinView(const QPainterPath &path, double margin, bool area) const {
    const QRectF bounds = path.controlPointRect();
    // Paths that stay within 1024 of the view go through unchanged, curves included. Only those
    // reaching further are turned into straight pieces and cut.
    if (m_view.adjusted(-1024, -1024, 1024, 1024).contains(bounds)) return path;
    const QRectF r = m_view.adjusted(-margin, -margin, margin, margin);
    QPainterPath out;
    out.setFillRule(path.fillRule());
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
      if (area) {
        const QPolygonF part = clipPolygon(poly, r);
        // Fewer than three points enclose nothing.
        if (part.size() >= 3) {
          out.addPolygon(part);
          out.closeSubpath();
        }
        continue;
      }
      bool open = false;
      for (qsizetype i = 0; i + 1 < poly.size(); ++i) {
        QPointF a = poly[i], b = poly[i + 1];
        // Asked before clipSegment(), which moves a onto the border when it lies outside.
        const bool whole = r.contains(a);
        if (!clipSegment(a, b, r)) {
          open = false;
          continue;
        }
        // Goes on with the same line while the segments join inside the view, so that the pen
        // draws corners there and not separate line ends; a new piece starts after any gap.
        if (!open || !whole) out.moveTo(a);
        out.lineTo(b);
        // Tests the segment's original end, since b may have been moved onto the border.
        open = r.contains(poly[i + 1]);
      }
    }
    return out;
  }

  // Brings the painter's clip in line with m_dc; it must follow each change of the clip there, a
  // restored context included.
  void applyClip() {
    if (!m_dc.clipped) {
      if (m_baseClipped)
        m_p.setClipPath(m_baseClip);
      else
        m_p.setClipping(false);
      return;
    }
    // Qt 6.4 ignores a clip set after setClipping(false) until clipping is enabled again.
    m_p.setClipping(true);
    // The caller's clip is set first and then narrowed, so that the file can shrink the area it
    // was given but not leave it.
    if (m_baseClipped) {
      m_p.setClipPath(m_baseClip);
      m_p.setClipRegion(m_dc.clip, Qt::IntersectClip);
    } else {
      m_p.setClipRegion(m_dc.clip);
    }
  }
  QRegion deviceRect(const Params &r) const {
    const QRectF f = mapRect(r.s(3), r.s(2), r.s(1), r.s(0));
    // Limited before rounding, so that a far coordinate still fits an int.
    auto pixel = [](double v) { return int(std::lround(std::clamp(v, -Far, Far))); };
    // A QRect made from two points includes both, hence the 1 taken off: edges at 10 and 20 give
    // the pixels 10 to 19.
    return QRegion(QRect(QPoint(pixel(f.left()), pixel(f.top())), QPoint(pixel(f.right()) - 1, pixel(f.bottom()) - 1)));
  }
  static constexpr double Far = 1 << 28; // beyond any device, within int
  QRegion wholeDevice() const { return QRegion(-int(Far), -int(Far), 2 * int(Far), 2 * int(Far)); }

  // --- text --------------------------------------------------------------------------------
  void text(double x, double y, const QByteArray &bytes, const Params *dx, quint32 dxAt, int options,
            const std::optional<QRectF> &rect) {
    // Here x and y are logical units, while rect is already mapped. When dx is given, it holds one
    // advance for each character from the word dxAt on; otherwise the font's own advances are
    // used.
    if (!m_drawable) return;
    applyRop();
    // Done before the test for empty text, as a record without characters can still ask for its
    // rectangle to be filled.
    if (rect && (options & ETO_OPAQUE)) m_p.fillRect(*rect, m_dc.bkColor);
    if (bytes.isEmpty()) return;
    const Font &lf = m_dc.font;
    // A negative height is the character height, a positive one the cell height.
    const double ey = std::abs(m_sy), ex = std::abs(m_sx);
    QFont::StyleHint hint = QFont::SansSerif;
    QFont font(mapFamily(lf, hint));
    font.setStyleHint(hint);
    double em;
    if (lf.height < 0) {
      em = -lf.height * ey;
    } else if (lf.height > 0) {
      // The font is measured at 100 pixels and scaled to the cell height: if ascent and descent
      // are 115 together there, a height of 23 at scale 1 gives 23 * 100 / 115 = 20 pixels.
      font.setPixelSize(100);
      const QFontMetricsF fm(font);
      em = lf.height * ey * 100 / std::max(1.0, fm.ascent() + fm.descent());
    } else {
      em = 13;
    }
    if (em < 1) return;
    font.setPixelSize(std::max(1, int(std::lround(std::min(em, MaxFontPixels)))));
    // A weight of 0 means no preference and becomes the normal 400; the rest is held to the range
    // that Qt accepts.
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 1, 1000)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeout);
    // The size above follows the vertical scale alone, and the stretch makes up for a different
    // horizontal one: scales of 2 across and 1 down give 200 percent.
    double stretch = ex / ey;
    if (lf.width > 0) {
      const QFontMetricsF fm(font);
      // A width given by the file is met through the average character: 6 wanted where the font
      // has 5 gives a stretch of 1.2. This replaces the ratio of the scales, as ex is already in
      // it.
      stretch = lf.width * ex / std::max(0.1, fm.averageCharWidth());
    }
    if (std::abs(stretch - 1) > 0.01) font.setStretch(std::clamp(int(std::lround(stretch * 100)), 1, 4000));

    const QString s = cp1252::decode(bytes);
    const QFontMetricsF fm(font);
    std::vector<double> advances;
    double total = 0;
    if (dx) {
      advances.resize(size_t(s.size()));
      for (qsizetype i = 0; i < s.size(); ++i) {
        advances[size_t(i)] = dx->s(quint32(dxAt + i)) * ex;
        total += advances[size_t(i)];
      }
    } else {
      total = fm.horizontalAdvance(s);
    }
    const bool updateCp = m_dc.textAlign & TA_UPDATECP;
    // In this mode the text starts at the current position and the point in the record is ignored.
    if (updateCp) {
      x = m_dc.pos.x();
      y = m_dc.pos.y();
    }
    double x0 = 0;
    // Text 80 wide starts at -40 when centred, at -80 when right-aligned and at 0 otherwise.
    if ((m_dc.textAlign & TA_CENTER) == TA_CENTER)
      x0 = -total / 2;
    else if (m_dc.textAlign & TA_RIGHT)
      x0 = -total;
    // The distance from the reference point down to the baseline: an ascent for text hung from its
    // top, nothing for baseline alignment, and a descent upwards for text standing on its bottom.
    double baseline = fm.ascent();
    if ((m_dc.textAlign & TA_BASELINE) == TA_BASELINE)
      baseline = 0;
    else if (m_dc.textAlign & TA_BOTTOM)
      baseline = -fm.descent();
    // Moves the current position past the text: rightwards, leftwards for right-aligned text, and
    // not at all for centred text. The total is in target pixels, hence the division by ex. x and
    // y were copied above, so the text drawn now stays in place.
    if (updateCp) {
      if ((m_dc.textAlign & TA_CENTER) == TA_CENTER) {
      } else if (m_dc.textAlign & TA_RIGHT)
        m_dc.pos.rx() -= total / ex;
      else
        m_dc.pos.rx() += total / ex;
    }

    paints(QRectF(map(x, y), QSizeF(total, fm.height())));
    m_p.save();
    // The rectangle is in target coordinates and so must be set before the painter is moved and
    // turned; the save and restore around it limit it to this text.
    if (rect && (options & ETO_CLIPPED)) m_p.setClipRect(*rect, Qt::IntersectClip);
    m_p.translate(map(x, y));
    // QPainter turns clockwise for positive angles, hence the sign: an escapement of 900 turns by
    // -90 degrees. As the painter was moved first, the text turns about its reference point.
    if (lf.escapement) m_p.rotate(-lf.escapement / 10.0);
    if (m_dc.bkMode == OPAQUE)
      m_p.fillRect(QRectF(x0, baseline - fm.ascent(), total, fm.ascent() + fm.descent()), m_dc.bkColor);
    m_p.setFont(font);
    m_p.setPen(m_dc.textColor);
    // With given advances each character is drawn on its own at its place, as the font's spacing
    // must not come into it.
    if (dx) {
      double at = x0;
      for (qsizetype i = 0; i < s.size(); ++i) {
        m_p.drawText(QPointF(at, baseline), QString(s[i]));
        at += advances[size_t(i)];
      }
    } else {
      m_p.drawText(QPointF(x0, baseline), s);
    }
    m_p.restore();
  }

  // --- bitmaps -----------------------------------------------------------------------------
  void bitmap(size_t index, quint32 rop, double sx, double sy, double sw, double sh, double dx, double dy, double dw,
              double dh, bool bottomUpSource) {
    // A record whose bitmap is missing or could not be decoded draws nothing and is no error.
    if (!m_drawable) return;
    const auto it = m_mf.m_bitmaps.find(index);
    if (it == m_mf.m_bitmaps.end() || it->second.isNull()) return;
    const QImage &img = it->second;
    // Turns a source position counted from the bottom into one from the top: in an image 100 high,
    // sy 10 and sh 30 give 100 - 10 - 30 = 60.
    if (bottomUpSource) sy = img.height() - sy - sh;
    const QPointF a = map(dx, dy), b = map(dx + dw, dy + dh);
    // The picture is mirrored when just one of source and target runs backwards; when both do,
    // they cancel out. A negative scale counts too, since a and b are already mapped.
    const bool flipX = (b.x() < a.x()) != (sw < 0), flipY = (b.y() < a.y()) != (sh < 0);
    const QRectF src = QRectF(sx, sy, sw, sh).normalized();
    // Only the part of the source inside the bitmap, to the matching part of the target.
    const QRectF part = src.intersected(QRectF(img.rect()));
    if (part.isEmpty() || src.width() <= 0 || src.height() <= 0) return;
    const QRectF dest = QRectF(a, b).normalized();
    // Finds the stretch of the target that belongs to the share t0 to t1 of the source. For a
    // target from 0 to 100, the share 0 to 0.25 gives 0 to 25, or 75 to 100 when flipped.
    auto span = [](double from, double size, double t0, double t1, bool flip) {
      return flip ? std::pair(from + size * (1 - t1), from + size * (1 - t0))
                  : std::pair(from + size * t0, from + size * t1);
    };
    const auto [x0, x1] = span(dest.left(), dest.width(), (part.left() - src.left()) / src.width(),
                               (part.right() - src.left()) / src.width(), flipX);
    const auto [y0, y1] = span(dest.top(), dest.height(), (part.top() - src.top()) / src.height(),
                               (part.bottom() - src.top()) / src.height(), flipY);
    // The source part is widened to whole pixels, and any mirroring is done on this copy, so the
    // target rectangle can stay the right way round.
    QImage pixels = img.copy(part.toAlignedRect());
    if (pixels.isNull()) return;
    if (flipX || flipY) pixels = pixels.mirrored(flipX, flipY);
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // Codes not listed are drawn as a plain copy.
    switch (rop) {
    case 0x00CC0020:
      break; // SRCCOPY
    case 0x00330008:
      pixels.invertPixels();
      break; // NOTSRCCOPY
    case 0x008800C6:
      mode = QPainter::RasterOp_SourceAndDestination;
      break; // SRCAND
    case 0x00EE0086:
      mode = QPainter::RasterOp_SourceOrDestination;
      break; // SRCPAINT
    case 0x00660046:
      mode = QPainter::RasterOp_SourceXorDestination;
      break; // SRCINVERT
    default:
      break;
    }
    // Without raster operations the combining codes become plain copies; the inverted copy still
    // works, as its pixels were changed beforehand.
    if (!m_rasterOps) mode = QPainter::CompositionMode_SourceOver;
    m_p.setCompositionMode(mode);
    m_p.drawImage(QRectF(QPointF(x0, y0), QPointF(x1, y1)), pixels);
    paints(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  // Fills a rectangle that is already mapped, without any source bitmap. Codes not listed paint
  // nothing, although their area is still counted.
  void patBlt(quint32 rop, const QRectF &rect) {
    if (!m_drawable) return;
    paints(rect);
    switch (rop) {
    case 0x00F00021: { // PATCOPY
      const QBrush b = brush();
      if (b.style() != Qt::NoBrush) m_p.fillRect(rect, b);
      break;
    }
    case 0x00000042:
      m_p.fillRect(rect, Qt::black);
      break; // BLACKNESS
    case 0x00FF0062:
      m_p.fillRect(rect, Qt::white);
      break;         // WHITENESS
    case 0x00550009: // DSTINVERT
      // Inverting needs the pixels beneath, so nothing is painted when the engine cannot do it.
      // The black given to the fill plays no part in the result.
      if (m_rasterOps) {
        m_p.setCompositionMode(QPainter::RasterOp_NotDestination);
        m_p.fillRect(rect, Qt::black);
        m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      break;
    default:
      break;
    }
  }

  // --- one record --------------------------------------------------------------------------
  void arc(const Params &r, quint16 function) {
    // The words run backwards: 4 to 7 hold the box, 2 and 3 the point of the starting ray, 0 and 1
    // that of the ending ray.
    const QRectF box = mapRect(r.s(7), r.s(6), r.s(5), r.s(4));
    const double a = box.width() / 2, b = box.height() / 2;
    // The angles divide by both half sides, so a flat box has to stop here.
    if (a <= 0 || b <= 0) return;
    const QPointF c = box.center();
    // Qt's arc angles are parametric; Windows gives the rays through two points.
    auto angle = [&](QPointF pt) { return qRadiansToDegrees(std::atan2(-(pt.y() - c.y()) / b, (pt.x() - c.x()) / a)); };
    // Dividing by the half sides makes the ellipse a circle, and y is negated because Qt counts
    // angles upwards from the right. In a box of 200 by 100, a point 100 to the right and 50 above
    // the centre gives atan2(1, 1), 45 degrees.
    const double start = angle(map(r.s(3), r.s(2)));
    // The arc runs counter-clockwise from start to end, so a span that is not positive gains a
    // full turn: from 90 to 0 it is -90 and becomes 270. Equal rays give the whole ellipse.
    double span = angle(map(r.s(1), r.s(0))) - start;
    while (span <= 0) span += 360;
    QPainterPath path;
    if (function == META_PIE) {
      path.moveTo(c);
      path.arcTo(box, start, span);
      path.closeSubpath();
    } else {
      // Moves to the start of the arc first; otherwise arcTo() would draw a line there from the
      // path's origin.
      path.arcMoveTo(box, start);
      path.arcTo(box, start, span);
      if (function == META_CHORD) path.closeSubpath();
    }
    // A chord is closed by a straight line and a pie through its centre, and both are filled; an
    // open arc is only stroked.
    draw(path, function != META_ARC);
  }

  // Reads count points, x before y, from the word at and maps them; the caller must have made sure
  // that they lie within the record.
  QPolygonF points(const Params &r, quint32 at, quint32 count) const {
    QPolygonF poly;
    poly.reserve(count);
    for (quint32 i = 0; i < count; ++i) poly << map(r.s(at + 2 * i), r.s(at + 2 * i + 1));
    return poly;
  }

  // --- joined fills --------------------------------------------------------------------
  // Drawing programs write a thick outline as many small polygons side by side. Filled
  // one by one with antialiasing, their shared edges show as light seams; filled as one
  // path they join. Only plain fills of simple polygons in one colour are joined, where
  // the union is exactly what drawing them one after another gives.
  struct Batch {
    // The fill that waits to be painted. Its colour is the same for all its polygons, and it has
    // to be painted by flush() before any other drawing or any change of the context.
    bool active = false;
    QColor color;
    QPainterPath path;
  } m_batch;

  static bool simple(const QPolygonF &poly) {
    // Tells on which side of the line through a and b the point c lies: 1, -1, or 0 when it is on
    // the line.
    auto side = [](QPointF a, QPointF b, QPointF c) {
      const double v = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
      return (v > 0) - (v < 0);
    };
    const qsizetype n = poly.size();
    // Compares each edge with all that are not its neighbours, so the work grows with the square
    // of the points; join() passes at most 64.
    for (qsizetype i = 0; i < n; ++i) {
      const QPointF a = poly[i], b = poly[(i + 1) % n];
      for (qsizetype j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue; // neighbours through the closing edge
        const QPointF c = poly[j], d = poly[(j + 1) % n];
        // Two edges cross when the ends of each lie strictly on opposite sides of the other; mere
        // touching gives 0 and does not count.
        if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return false;
      }
    }
    return true;
  }

  // Returns true when the polygon was added to the batch, so that nothing is left to draw. False
  // leaves the batch as it was, and play() then paints it and draws the record in the usual way. A
  // META_POLYPOLYGON qualifies only with a single polygon, whose points start at word 2 behind the
  // two counts.
  bool join(quint16 function, const Params &r) {
    if (!m_drawable || (m_dc.pen.style & 0x0F) != PS_NULL || m_dc.brush.style != BS_SOLID || m_dc.rop2 != R2_COPYPEN)
      return false;
    QPolygonF poly;
    if (function == META_POLYGON)
      poly = points(r, 1, r.u(0));
    else if (r.u(0) == 1)
      poly = points(r, 2, r.u(1));
    else
      return false;
    if (poly.size() < 3 || poly.size() > 64 || !simple(poly)) return false;
    // Another colour ends the batch, which is painted now and so stays beneath the new one.
    if (m_batch.active && m_batch.color != m_dc.brush.color) flush();
    // Adds up twice the signed area, of which only the sign is used. The triangle (0, 0), (10, 0),
    // (0, 10) gives 100, and the same points in reverse give -100. Were the directions mixed,
    // overlapping polygons could cancel out under the winding rule and leave holes.
    double area = 0;
    for (qsizetype i = 0; i < poly.size(); ++i) {
      const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
      area += a.x() * b.y() - b.x() * a.y();
    }
    if (area < 0) std::reverse(poly.begin(), poly.end()); // all one way round: winding is union
    if (!m_batch.active) {
      m_batch.active = true;
      m_batch.color = m_dc.brush.color;
      m_batch.path = QPainterPath();
      m_batch.path.setFillRule(Qt::WindingFill);
    }
    m_batch.path.addPolygon(poly);
    m_batch.path.closeSubpath();
    return true;
  }

  // May be called at any time; without a waiting batch it does nothing.
  void flush() {
    if (!m_batch.active) return;
    m_batch.active = false;
    // An earlier shape may have left a combining mode with its smooth edges off, so both are set
    // again here.
    m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_p.setRenderHint(QPainter::Antialiasing, true);
    m_p.fillPath(withinView(m_batch.path, 2, true), m_batch.color);
    paints(m_batch.path.controlPointRect());
  }

  void play(size_t index, quint16 function, const Params &r) {
    // Polygons that can be joined only wait. Any other record, even one that just changes state,
    // first has the batch painted, so that the batch keeps its place in the order and the clip
    // that was in force when its polygons came.
    if ((function == META_POLYGON || function == META_POLYPOLYGON) && join(function, r)) return;
    flush();
    switch (function) {
    case META_SAVEDC:
      if (m_saved.size() < size_t(MaxSavedDcs)) m_saved.push_back(m_dc);
      break;
    case META_RESTOREDC: {
      const int n = r.s(0);
      size_t level;
      // A negative number counts back from the newest saved state, a positive one gives the level
      // from 1 up: with three states saved, -1 and 3 both mean index 2. Zero, or a level that does
      // not exist, is ignored.
      if (n < 0) {
        if (size_t(-n) > m_saved.size()) break;
        level = m_saved.size() - size_t(-n);
      } else {
        if (n == 0 || size_t(n) > m_saved.size()) break;
        level = size_t(n) - 1;
      }
      m_dc = m_saved[level];
      // Drops the restored state and all those saved after it, as they can no longer be reached.
      m_saved.resize(level);
      // The scales and the painter's clip are derived from m_dc and do not come back with it by
      // themselves.
      updateMapping();
      applyClip();
      break;
    }
    case META_SETWINDOWORG:
      m_dc.windowOrg = QPointF(r.s(1), r.s(0));
      updateMapping();
      break;
    case META_SETWINDOWEXT:
      m_dc.windowExt = QPointF(r.s(1), r.s(0));
      updateMapping();
      break;
    case META_OFFSETWINDOWORG:
      m_dc.windowOrg += QPointF(r.s(1), r.s(0));
      updateMapping();
      break;
    case META_SCALEWINDOWEXT:
      // The words are the divisor and factor for y, then those for x; a zero divisor leaves the
      // extent unchanged. An extent of 1000 with factor 1 and divisor 2 becomes 500.
      if (r.s(0) && r.s(2)) {
        m_dc.windowExt = QPointF(m_dc.windowExt.x() * r.s(3) / r.s(2), m_dc.windowExt.y() * r.s(1) / r.s(0));
        updateMapping();
      }
      break;
    case META_SETMAPMODE:
      m_dc.mapMode = r.u(0);
      updateMapping();
      break;
    // The target rectangle is the viewport: the file's own viewport would move the
    // picture out of the place it was asked to fill.
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    case META_SCALEVIEWPORTEXT:
      break;
    case META_SETBKCOLOR:
      m_dc.bkColor = r.color(0);
      break;
    case META_SETTEXTCOLOR:
      m_dc.textColor = r.color(0);
      break;
    case META_SETBKMODE:
      m_dc.bkMode = r.u(0);
      break;
    case META_SETTEXTALIGN:
      m_dc.textAlign = r.u(0);
      break;
    case META_SETPOLYFILLMODE:
      m_dc.polyFill = r.u(0);
      break;
    case META_SETROP2:
      m_dc.rop2 = r.u(0);
      break;

    case META_CREATEPENINDIRECT: {
      Object o;
      o.kind = Object::PenKind;
      o.pen.style = r.u(0);
      // The file gives the width as a point; its y in word 2 is passed over, and the colour starts
      // at word 3.
      o.pen.width = r.s(1);
      o.pen.color = r.color(3);
      create(std::move(o));
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      Object o;
      o.kind = Object::BrushKind;
      o.brush.style = r.u(0);
      o.brush.color = r.color(1);
      o.brush.hatch = r.u(3);
      create(std::move(o));
      break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      Object o;
      o.kind = Object::BrushKind;
      // A pattern of the old kind is painted as a plain gray brush, the other kinds with their
      // decoded bitmap; the gray also serves when that bitmap is null.
      o.brush.style = r.u(0) == BS_PATTERN ? BS_SOLID : BS_DIBPATTERN;
      o.brush.color = Qt::gray;
      if (const auto it = m_mf.m_bitmaps.find(index); it != m_mf.m_bitmaps.end()) o.brush.pattern = it->second;
      create(std::move(o));
      break;
    }
    case META_CREATEFONTINDIRECT: {
      Object o;
      o.kind = Object::FontKind;
      Font &f = o.font;
      f.height = r.s(0);
      f.width = r.s(1);
      f.escapement = r.s(2);
      f.weight = r.s(4);
      // The small fields are single bytes, two to a word: italic is the low byte of word 5 and
      // underline its high byte, strikeout the low byte of word 6, and pitch and family the high
      // byte of word 8.
      f.italic = r.u(5) & 0xFF;
      f.underline = r.u(5) >> 8;
      f.strikeout = r.u(6) & 0xFF;
      f.pitchFamily = r.u(8) >> 8;
      // The name ends at a zero byte, after 32 bytes or with the record, whichever comes first, so
      // one without an end mark is not read any further.
      const qsizetype avail = std::min<qsizetype>(r.byteCount(9), 32);
      const char *face = reinterpret_cast<const char *>(r.bytes(9));
      qsizetype len = 0;
      while (len < avail && face[len]) ++len;
      f.face = cp1252::decode(QByteArray(face, len));
      create(std::move(o));
      break;
    }
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH:
    case META_CREATEREGION: {
      // Not drawn with, but each takes its place in the table.
      Object o;
      o.kind = Object::Other;
      create(std::move(o));
      break;
    }
    case META_SELECTOBJECT:
      select(r.u(0));
      break;
    case META_DELETEOBJECT:
      remove(r.u(0));
      break;
    case META_SELECTCLIPREGION:
      if (r.u(0) == 0) { // no region: clipping off
        m_dc.clipped = false;
        applyClip();
      }
      break;

    case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT: {
      if (!m_drawable) break;
      // With no clip in force, intersecting starts from the rectangle itself and excluding from
      // the whole plane, since there is no earlier region to work on.
      const QRegion clip = function == META_INTERSECTCLIPRECT
                               ? (m_dc.clipped ? m_dc.clip.intersected(deviceRect(r)) : deviceRect(r))
                               : (m_dc.clipped ? m_dc.clip : wholeDevice()).subtracted(deviceRect(r));
      if (clip.rectCount() > MaxClipRects) break;
      m_dc.clip = clip;
      m_dc.clipped = true;
      applyClip();
      break;
    }

    case META_MOVETO:
      m_dc.pos = QPointF(r.s(1), r.s(0));
      break;
    case META_LINETO: {
      // The line starts at the old position; the new one is stored even when nothing can be drawn,
      // as the next line goes on from it.
      QPainterPath path(map(m_dc.pos.x(), m_dc.pos.y()));
      m_dc.pos = QPointF(r.s(1), r.s(0));
      path.lineTo(map(m_dc.pos.x(), m_dc.pos.y()));
      draw(path, false);
      break;
    }
    case META_RECTANGLE: {
      QPainterPath path;
      path.addRect(mapRect(r.s(3), r.s(2), r.s(1), r.s(0)));
      draw(path, true);
      break;
    }
    case META_ROUNDRECT: {
      QPainterPath path;
      // The file gives the full width and height of the corner ellipse, Qt wants its radii: 40 at
      // scale 0.5 gives 10.
      path.addRoundedRect(mapRect(r.s(5), r.s(4), r.s(3), r.s(2)), std::abs(r.s(1) * m_sx) / 2,
                          std::abs(r.s(0) * m_sy) / 2);
      draw(path, true);
      break;
    }
    case META_ELLIPSE: {
      QPainterPath path;
      path.addEllipse(mapRect(r.s(3), r.s(2), r.s(1), r.s(0)));
      draw(path, true);
      break;
    }
    case META_ARC:
    case META_PIE:
    case META_CHORD:
      arc(r, function);
      break;
    case META_POLYGON:
    case META_POLYLINE: {
      QPainterPath path;
      path.setFillRule(m_dc.polyFill == ALTERNATE ? Qt::OddEvenFill : Qt::WindingFill);
      path.addPolygon(points(r, 1, r.u(0)));
      if (function == META_POLYGON) path.closeSubpath();
      draw(path, function == META_POLYGON);
      break;
    }
    case META_POLYPOLYGON: {
      QPainterPath path;
      // All the polygons go into one path, so that under the alternate rule one lying inside
      // another cuts a hole; drawn one by one, it would be filled over.
      path.setFillRule(m_dc.polyFill == ALTERNATE ? Qt::OddEvenFill : Qt::WindingFill);
      const quint32 polys = r.u(0);
      // The points follow all the counts: with two polygons of 3 and 4 points, the first starts at
      // word 3 and the second at word 3 + 6 = 9.
      quint32 at = 1 + polys;
      for (quint32 i = 0; i < polys; ++i) {
        const quint32 count = r.u(1 + i);
        path.addPolygon(points(r, at, count));
        path.closeSubpath();
        at += 2 * count;
      }
      draw(path, true);
      break;
    }
    case META_SETPIXEL:
      // One logical unit is painted as large as it is in the target, but at least one pixel, or it
      // would fade away in a reduced picture.
      if (m_drawable)
        m_p.fillRect(QRectF(map(r.s(3), r.s(2)), QSizeF(std::max(1.0, std::abs(m_sx)), std::max(1.0, std::abs(m_sy)))),
                     r.color(0));
      break;
    case META_TEXTOUT: {
      const quint32 len = r.u(0);
      const quint32 at = 1 + (len + 1) / 2;
      const QByteArray bytes(reinterpret_cast<const char *>(r.bytes(1)), qsizetype(len));
      text(r.s(at + 1), r.s(at), bytes, nullptr, 0, 0, std::nullopt);
      break;
    }
    case META_EXTTEXTOUT: {
      const quint32 len = r.u(2);
      const int options = r.u(3);
      quint32 at = 4;
      std::optional<QRectF> rect;
      if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        // These four words run left, top, right, bottom, unlike the backward order of the
        // rectangle records.
        rect = mapRect(r.s(4), r.s(5), r.s(6), r.s(7));
        at += 4;
      }
      const QByteArray bytes(reinterpret_cast<const char *>(r.bytes(at)), qsizetype(len));
      const quint32 dxAt = at + (len + 1) / 2;
      // The advances are optional and known only by the record's length. Five characters without a
      // rectangle fill words 4 to 6, so dxAt is 7 and the record must have at least 12 words for
      // them.
      const bool hasDx = len > 0 && r.n >= dxAt + len;
      text(r.s(1), r.s(0), bytes, hasDx ? &r : nullptr, dxAt, options, rect);
      break;
    }
    case META_PATBLT:
      // The far corner is found in logical units and mapped afterwards, so that a negative size or
      // scale comes out right.
      patBlt(r.u32at(0), mapRect(r.s(5), r.s(4), r.s(5) + r.s(3), r.s(4) + r.s(2)));
      break;
    case META_STRETCHDIB:
      // This is the only bitmap record whose source rows are counted from the bottom, hence the
      // true at the end.
      bitmap(index, r.u32at(0), r.s(6), r.s(5), r.s(4), r.s(3), r.s(10), r.s(9), r.s(8), r.s(7), true);
      break;
    case META_DIBSTRETCHBLT:
      // Eleven words mean that there is no bitmap, as in bitmapStart(), and the record just fills
      // its target.
      if (r.n == 11)
        patBlt(r.u32at(0), mapRect(r.s(10), r.s(9), r.s(10) + r.s(8), r.s(9) + r.s(7)));
      else
        bitmap(index, r.u32at(0), r.s(5), r.s(4), r.s(3), r.s(2), r.s(9), r.s(8), r.s(7), r.s(6), false);
      break;
    case META_DIBBITBLT:
      // Nine words mean no bitmap here. With one, words 5 and 4 serve as the size of both source
      // and target, since this record does not stretch.
      if (r.n == 9)
        patBlt(r.u32at(0), mapRect(r.s(8), r.s(7), r.s(8) + r.s(6), r.s(7) + r.s(5)));
      else
        bitmap(index, r.u32at(0), r.s(3), r.s(2), r.s(5), r.s(4), r.s(7), r.s(6), r.s(5), r.s(4), false);
      break;
    default:
      break; // records that change nothing drawn here, and unknown ones
    }
  }
};

TMetafile TMetafile::FromData(const QByteArray &data) {
  // Does not return: the code after each call may rely on the tested condition.
  auto fail = [](const QString &why) { throw Exception(QStringLiteral("Metafile is not valid: %1").arg(why)); };
  TMetafile mf;
  mf.m_data = data;
  const auto *p = reinterpret_cast<const uchar *>(data.constData());
  const qsizetype n = data.size();
  qsizetype pos = 0;
  // This mark announces a 22-byte header in front of the ordinary one, with the picture's frame
  // and its units per inch. Files without it are sized after their records have been read.
  if (n >= 4 && u32(p) == 0x9AC6CDD7u) {
    if (n < 22) fail(QStringLiteral("the file is cut short"));
    const int left = s16(p + 6), top = s16(p + 8), right = s16(p + 10), bottom = s16(p + 12);
    const int inch = u16(p + 14);
    // The sizes below are divided by it.
    if (inch == 0) fail(QStringLiteral("its header gives no units per inch"));
    const int w = std::abs(right - left), h = std::abs(bottom - top);
    // Through hundredths of a millimetre to the screen's pixels, each step rounded.
    const qint64 pw = mulDiv(mulDiv(w, 2540, inch), 96, 2540);
    // A side of 1440 units at 1440 per inch gives 2540 hundredths of a millimetre and from those
    // 96 pixels.
    const qint64 ph = mulDiv(mulDiv(h, 2540, inch), 96, 2540);
    if (pw <= 0 || ph <= 0) fail(QStringLiteral("the picture has no size"));
    if (pw > dib::MaxSide || ph > dib::MaxSide || pw * ph > dib::MaxPixels)
      fail(QStringLiteral("the picture is too large (%1 x %2 pixels)").arg(pw).arg(ph));
    mf.m_placeable = true;
    mf.m_size = QSize(int(pw), int(ph));
    // The smaller corner and positive lengths are taken, so a frame stored with its corners
    // swapped gives the same window.
    mf.m_windowOrg = QPoint(std::min(left, right), std::min(top, bottom));
    mf.m_windowExt = QPoint(w, h);
    pos = 22;
  }
  if (n - pos < 18) fail(QStringLiteral("the file is cut short"));
  const quint16 type = u16(p + pos), headerWords = u16(p + pos + 2);
  if ((type != 1 && type != 2) || headerWords != 9)
    fail(mf.m_placeable ? QStringLiteral("its header is damaged") : QStringLiteral("not a Windows metafile"));
  mf.m_objects = u16(p + pos + 10);
  pos += 18;

  Extent drawn;
  std::optional<QPoint> org, ext;
  bool ended = false;
  qint64 points = 0, pixels = 0;
  int clips = 0;
  // Only the end record finishes the loop; data that runs out before it counts as cut short.
  while (!ended) {
    if (n - pos < 6) fail(QStringLiteral("the file is cut short"));
    const quint32 words = u32(p + pos);
    const quint16 function = u16(p + pos + 4);
    // The size counts its own two words and the function's word, so 3 is the least. A smaller
    // value would make words - 3 wrap round, and 0 would keep the loop in one place.
    if (words < 3) fail(QStringLiteral("a record at byte %1 is damaged").arg(pos));
    // The words left are compared, not the bytes asked for, so a huge size is refused before it is
    // added to the position.
    if (qint64(words) > (n - pos) / 2) fail(QStringLiteral("the file is cut short"));
    if (function == META_EOF) {
      ended = true;
      break;
    }
    const Params r{p + pos + 6, words - 3};
    // Must come before drawnPoints(), the window records and the bitmaps below, which rely on the
    // lengths checked here.
    const QString err = checkRecord(function, r, drawn);
    if (!err.isEmpty()) fail(QStringLiteral("a record at byte %1 is damaged (%2)").arg(pos).arg(err));
    if (mf.m_records.size() >= MaxRecords) fail(QStringLiteral("it has more than %1 records").arg(MaxRecords));
    points += drawnPoints(function, r);
    if (points > MaxPoints) fail(QStringLiteral("it draws more than %1 points").arg(MaxPoints));
    if ((function == META_INTERSECTCLIPRECT || function == META_EXCLUDECLIPRECT) && ++clips > MaxClipRecords)
      fail(QStringLiteral("it sets more than %1 clipping rectangles").arg(MaxClipRecords));
    // The first window origin and extent decide the size of a plain metafile; later ones still
    // take effect when it is played.
    if (function == META_SETWINDOWORG && !org) org = QPoint(r.s(1), r.s(0));
    if (function == META_SETWINDOWEXT && !ext) ext = QPoint(r.s(1), r.s(0));
    if (const auto start = bitmapStart(function, r.n)) {
      // Counted from the header before anything is decoded, so that the limit applies before the
      // memory is taken.
      pixels += dib::Pixels(r.bytes(*start), r.byteCount(*start));
      if (pixels > MaxBitmapPixels) fail(QStringLiteral("its bitmaps are too large together"));
      // The key is the index that this record gets from the push_back below, so the order of the
      // two matters. An image that Qt could not decode is stored as null and skipped by the
      // player.
      mf.m_bitmaps.emplace(mf.m_records.size(), dib::Decode(r.bytes(*start), r.byteCount(*start)));
    }
    // The offset points behind the size and function, six bytes into the record, and the length
    // counts parameter words only.
    mf.m_records.push_back(Record{function, quint32(pos + 6), words - 3});
    pos += qsizetype(words) * 2;
  }

  if (!mf.m_placeable) {
    // A plain metafile carries no size: its window, else what it draws, taken as pixels.
    if (ext && ext->x() != 0 && ext->y() != 0) {
      // The extent keeps its sign, so a window that runs upwards or to the left is played
      // mirrored, as the file means it.
      mf.m_windowOrg = org.value_or(QPoint());
      mf.m_windowExt = *ext;
    } else if (drawn.sized()) {
      mf.m_windowOrg = QPoint(drawn.left, drawn.top);
      mf.m_windowExt = QPoint(drawn.right - drawn.left, drawn.bottom - drawn.top);
    } else {
      fail(QStringLiteral("the picture has no size"));
    }
    QSizeF size(std::abs(mf.m_windowExt.x()), std::abs(mf.m_windowExt.y()));
    // Only larger pictures are scaled, keeping their shape: 4000 by 2000 becomes 1024 by 512.
    if (size.width() > 1024 || size.height() > 1024) size.scale(1024, 1024, Qt::KeepAspectRatio);
    // A very thin picture could round to nothing: 5000 by 2 scales to a height of 0.41, which is
    // raised to 1.
    mf.m_size = QSize(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())));
  }
  const QPoint o = mf.m_windowOrg, e = mf.m_windowExt;
  // An extent may be negative: an origin of 100 with an extent of -50 gives a left side of 50 and
  // a width of 50.
  mf.m_bounds = QRect(QPoint(std::min(o.x(), o.x() + e.x()), std::min(o.y(), o.y() + e.y())),
                      QSize(std::abs(e.x()), std::abs(e.y())));
  return mf;
}

// What changes during play lives in the temporary Player, so the metafile can be played again, at
// another size too.
void TMetafile::Play(QPainter &painter, const QRectF &target) const { Player(*this, painter, target).run(); }

QImage TMetafile::Render(QSize size) const {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // The image is null when the size is empty or the memory cannot be had; the caller gets it back
  // as it is.
  if (image.isNull()) return image;
  // A new QImage holds undefined pixels, and what the picture leaves unpainted must be
  // see-through.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Play(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

} // namespace metafile
