#include "exceptions.h"
#include "metafile.h"
#include "testsupport.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>
#include <random>

using metafile::TMetafile;

namespace {

QByteArray readFile(const QString &path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// Builds small metafiles record by record. Parameters are given in the order they are
// stored (which for most records is the reverse of the call's arguments).
struct Wmf {
  QByteArray body;
  static void le16(QByteArray &b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
  }
  static void le32(QByteArray &b, quint32 v) {
    le16(b, int(v & 0xFFFF));
    le16(b, int(v >> 16));
  }
  Wmf &rec(int function, std::initializer_list<int> params) {
    le32(body, quint32(3 + params.size()));
    le16(body, function);
    for (int p : params) le16(body, p);
    return *this;
  }
  // A record whose parameters end in bytes (an even number of them).
  Wmf &rec(int function, std::initializer_list<int> params, const QByteArray &tail) {
    le32(body, quint32(3 + params.size() + tail.size() / 2));
    le16(body, function);
    for (int p : params) le16(body, p);
    body += tail;
    return *this;
  }
  // A record whose size field says words, whatever it holds.
  Wmf &raw(quint32 words, int function, std::initializer_list<int> params) {
    le32(body, words);
    le16(body, function);
    for (int p : params) le16(body, p);
    return *this;
  }
  QByteArray file(bool placeable = true, QRect box = QRect(0, 0, 100, 100), int inch = 96, bool eof = true) const {
    QByteArray out;
    if (placeable) {
      le32(out, 0x9AC6CDD7u);
      le16(out, 0);
      le16(out, box.left());
      le16(out, box.top());
      le16(out, box.left() + box.width());
      le16(out, box.top() + box.height());
      le16(out, inch);
      le32(out, 0);
      le16(out, 0); // checksum: not checked
    }
    le16(out, 1);
    le16(out, 9);
    le16(out, 0x300);
    le32(out, quint32(9 + body.size() / 2 + 3));
    le16(out, 8);
    le32(out, 0);
    le16(out, 0);
    out += body;
    if (eof) {
      le32(out, 3);
      le16(out, 0);
    }
    return out;
  }
};

enum : int {
  SetWindowOrg = 0x020B,
  SetWindowExt = 0x020C,
  SetViewportExt = 0x020E,
  SaveDC = 0x001E,
  RestoreDC = 0x0127,
  CreateBrush = 0x02FC,
  CreatePen = 0x02FA,
  CreateFont = 0x02FB,
  Select = 0x012D,
  Delete = 0x01F0,
  Rectangle = 0x041B,
  Polygon = 0x0324,
  PolyPolygon = 0x0538,
  TextOut = 0x0521,
  ExtTextOut = 0x0A32,
  Intersect = 0x0416,
  Exclude = 0x0415,
  SetTextAlign = 0x012E,
  StretchDib = 0x0F43,
  SetBkMode = 0x0102,
};

// A solid brush of an RGB colour, and the null pen.
Wmf &brush(Wmf &w, unsigned rgb) {
  return w.rec(CreateBrush, {0, int(((rgb >> 16) & 0xFF) | (rgb & 0xFF00)), int(rgb & 0xFF), 0});
}
Wmf &nullPen(Wmf &w) { return w.rec(CreatePen, {5, 0, 0, 0, 0}); }

QRgb at(const QImage &img, int x, int y) { return img.pixel(x, y); }
bool near(QRgb a, QRgb b, int tol = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

QImage onWhite(const QImage &img) {
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  return out;
}

double meanAbsDiff(const QImage &a, const QImage &b, const QRect &r) {
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * r.width() * r.height());
}

int darkPixels(const QImage &img, const QRect &r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < 110) ++n;
  return n;
}

} // namespace

// The references are the drawings' pages; the metafiles' bounding boxes leave out a margin
// of 364 units (13.75 pixels) on each side, which no header field records. Drawn at 96
// pixels per inch and centred on the page, the two must match within antialiasing, font
// rendering and the hairline outlines that the writer left out of the metafiles.
// Measured: 2.3 (kala) and 3.0 (talo); a blank page scores above 60, the other fixture
// above 70, and losing one large shape moves the figure by several units.
struct Probe {
  int x, y;
  QRgb rgb;
};
struct FixtureCase {
  const char *name;
  QSize own;
  QRect text;
  std::vector<Probe> probes;
  QRgb corner; // of the picture at its own size
};

class MetafileFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(MetafileFixture, LooksLikeItsReference) {
  const FixtureCase &c = GetParam();
  const TMetafile mf =
      TMetafile::FromData(readFile(testsupport::dataPath(QStringLiteral("media/%1.wmf").arg(c.name))));
  EXPECT_EQ(mf.Size(), c.own);
  const QImage ref = QImage(testsupport::dataPath(QStringLiteral("media/%1-ref.png").arg(c.name)))
                         .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(ref.isNull());

  const QSizeF at96 = QSizeF(mf.Bounds().size()) * 96.0 / 2540.0;
  const QRectF placed(QPointF((ref.width() - at96.width()) / 2, (ref.height() - at96.height()) / 2), at96);
  QImage page(ref.size(), QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    mf.Play(p, placed);
  }
  if (qEnvironmentVariableIsSet("TAVURI_SAVE_RENDERS")) page.save(QStringLiteral("/tmp/%1-render.png").arg(c.name));

  const QRect inside = placed.toAlignedRect().adjusted(1, 1, -1, -1);
  EXPECT_LT(meanAbsDiff(page, ref, inside), 5.0);
  for (const Probe &pr : c.probes) {
    EXPECT_TRUE(near(at(page, pr.x, pr.y), pr.rgb))
        << pr.x << "," << pr.y << " is " << std::hex << at(page, pr.x, pr.y);
    EXPECT_TRUE(near(at(ref, pr.x, pr.y), pr.rgb)); // the probe itself is right
  }
  const int refDark = darkPixels(ref, c.text), ourDark = darkPixels(page, c.text);
  EXPECT_GT(refDark, 100);
  EXPECT_GT(ourDark, refDark / 2);
  EXPECT_LT(ourDark, refDark * 2);

  // At its own size the bounding box fills the image.
  const QImage own = onWhite(mf.Render(mf.Size()));
  EXPECT_TRUE(near(at(own, 1, 1), c.corner));
  const Probe &first = c.probes.front();
  EXPECT_TRUE(near(at(own, first.x - 14, first.y - 14), first.rgb));
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileFixture,
    ::testing::Values(
        FixtureCase{
            "kala",
            {373, 273},
            {145, 245, 105, 45},
            {{200, 150, 0xFF9900}, {120, 130, 0x000000}, {112, 130, 0xFFFFFF}, {360, 150, 0xFF6600}, {30, 40, 0xBFE6FF}},
            0xBFE6FF},
        FixtureCase{"talo",
                    {273, 373},
                    {85, 10, 70, 40},
                    {{150, 320, 0xFFCC66}, {90, 230, 0x99CCFF}, {150, 140, 0x663300}, {210, 300, 0xCC3333}},
                    0xFFFFFF}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Metafile, OwnSize) {
  struct Case {
    const char *what;
    QByteArray data;
    QSize size;
  };
  Wmf plain, window, bigWindow, drawn;
  plain.rec(Rectangle, {50, 60, 0, 0});
  window.rec(SetWindowOrg, {-10, -20}).rec(SetWindowExt, {100, 200});
  bigWindow.rec(SetWindowExt, {2000, 8000});
  drawn.rec(Polygon, {3, 10, 10, 60, 10, 60, 40});
  const Case cases[] = {
      {"96 units per inch", plain.file(true, {0, 0, 100, 50}, 96), {100, 50}},
      {"twips", plain.file(true, {0, 0, 1440, 720}, 1440), {96, 48}},
      {"hundredths of a millimetre, a half rounds up", plain.file(true, {0, 0, 9856, 7210}, 2540), {373, 273}},
      {"corners given the other way round", plain.file(true, {100, 50, -100, -50}, 96), {100, 50}},
      {"plain file: its window", window.file(false), {200, 100}},
      {"plain file: a large window is fitted", bigWindow.file(false), {1024, 256}},
      {"plain file without a window: what it draws", drawn.file(false), {50, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TMetafile::FromData(c.data).Size(), c.size);
  }
}

TEST(Metafile, DamagedDataIsRefused) {
  struct Case {
    const char *what;
    QByteArray data;
  };
  Wmf ok, zeroSize, hugeSize, pastEnd, polygon, polyPolygon, text, extText, dib, empty;
  ok.rec(Rectangle, {10, 10, 0, 0});
  zeroSize.raw(0, Rectangle, {});
  hugeSize.raw(0x7FFFFFFF, Rectangle, {10, 10, 0, 0});
  pastEnd.raw(20, Rectangle, {10, 10, 0, 0});
  polygon.rec(Polygon, {40, 0, 0, 10, 10});
  polyPolygon.rec(PolyPolygon, {2, 3, 0xFFFF, 0, 0, 1, 1, 2, 2});
  text.rec(TextOut, {30, 0x4142, 0, 0});
  extText.rec(ExtTextOut, {0, 0, 12, 6, 0, 0, 5, 5, 0x4142});
  // A bitmap whose header promises 100 x 100 pixels and holds none.
  dib.rec(StretchDib, {0x0020, 0x00CC, 0,  100, 100, 0, 0, 10, 10, 0, 0, 40, 0, 100, 0, 100,
                       0,      1,      24, 0,   0,   0, 0, 0,  0,  0, 0, 0,  0, 0,   0});
  QByteArray badType = ok.file(false);
  badType[0] = 3;
  QByteArray cutHeader = ok.file().left(21);
  QByteArray noInch = ok.file(true, {0, 0, 100, 100}, 96);
  noInch[14] = 0;
  noInch[15] = 0;
  const Case cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("This is not a picture at all, just words.")},
      {"placeable header cut short", cutHeader},
      {"unknown type", badType},
      {"no units per inch", noInch},
      {"no size", ok.file(true, {0, 0, 0, 100})},
      {"too large", ok.file(true, {0, 0, 30000, 30000}, 1)},
      {"plain file that draws nothing", empty.file(false)},
      {"no end record", ok.file(true, {0, 0, 100, 100}, 96, false)},
      {"a record of no size", zeroSize.file()},
      {"a record larger than the file", hugeSize.file()},
      {"a record past the end", pastEnd.file(true, {0, 0, 100, 100}, 96, false)},
      {"polygon count beyond its record", polygon.file()},
      {"poly-polygon counts beyond their record", polyPolygon.file()},
      {"text beyond its record", text.file()},
      {"clipped text without its rectangle", extText.file()},
      {"bitmap without its pixels", dib.file()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TMetafile::FromData(c.data);
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(QLatin1String("Metafile is not valid: "))) << e.Message().toStdString();
    }
  }
}

// A file that asks more of the player than any picture needs is refused when read, not
// drawn for seconds: bitmaps of too many pixels, too many records, points or clips.
TEST(Metafile, ExpensiveFilesAreRefused) {
  // A run-length bitmap of the largest size that holds only its end mark.
  QByteArray rle;
  for (int v : {40, 0, 16384, 0, 2048, 0, 1, 8, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}) Wmf::le16(rle, v);
  rle += QByteArray(8, '\x7F');
  Wmf::le16(rle, 0x0100);
  Wmf bitmaps, records, points, clips;
  for (int i = 0; i < 3; ++i) bitmaps.rec(StretchDib, {0x0020, 0x00CC, 0, 2048, 16384, 0, 0, 100, 100, 0, 0}, rle);
  for (int i = 0; i <= 500000; ++i) records.rec(0x0102, {1}); // SETBKMODE
  QByteArray line;
  for (int i = 0; i < 65535; ++i) Wmf::le32(line, quint32(i % 100) * 0x10001u);
  for (int i = 0; i < 62; ++i) points.rec(0x0325, {65535}, line); // POLYLINE
  for (int i = 0; i <= 4096; ++i) clips.rec(0x0415, {i % 100 + 1, i % 100 + 1, i % 100, i % 100});
  struct Case {
    const char *what;
    QByteArray data;
    const char *why;
  };
  const Case cases[] = {
      {"huge run-length bitmaps", bitmaps.file(), "its bitmaps are too large together"},
      {"too many records", records.file(), "it has more than 500000 records"},
      {"too many points", points.file(), "it draws more than 4000000 points"},
      {"too many clipping rectangles", clips.file(), "it sets more than 4096 clipping rectangles"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TMetafile::FromData(c.data);
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Metafile is not valid: ") + c.why);
    }
  }
  // One such bitmap is a picture all the same.
  Wmf one;
  one.rec(StretchDib, {0x0020, 0x00CC, 0, 2048, 16384, 0, 0, 100, 100, 0, 0}, rle);
  EXPECT_NO_THROW(TMetafile::FromData(one.file()).Render({50, 50}));
}

// Clip rectangles cut out one by one in a grid: the clip stops growing finer where it
// would cost too much, and the drawing still goes on through it.
TEST(Metafile, ClipOfTooManyPiecesStopsGrowing) {
  Wmf w;
  for (int i = 0; i < 4000; ++i) {
    const int x = (i % 50) * 2, y = (i / 50) * 2 % 100;
    w.rec(0x0415, {y + 1, x + 1, y, x});
  }
  w.rec(0x02FC, {0, 0x00FF, 0, 0}); // a red brush
  w.rec(0x012D, {0});
  w.rec(Rectangle, {100, 100, 0, 0});
  const QImage img = TMetafile::FromData(w.file()).Render({100, 100});
  int red = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) red += qRed(img.pixel(x, y)) > 200;
  // Every cut made would leave 7500 red pixels, none 10000.
  EXPECT_GT(red, 7600) << "every cut was made";
  EXPECT_LT(red, 9900) << "no cut was made";
}

// Painting the picture over and over stops once it has been covered far more often than
// any drawing covers itself; what came before stays drawn.
TEST(Metafile, PaintingStopsAfterCoveringThePictureHundredsOfTimes) {
  Wmf w;
  w.rec(0x02FC, {0, 0x00FF, 0, 0}); // a red brush
  w.rec(0x012D, {0});
  for (int i = 0; i < 300; ++i) w.rec(Rectangle, {100, 100, 0, 0});
  w.rec(0x02FC, {0, 0, 0x00FF, 0}); // a blue brush, for a last cover
  w.rec(0x012D, {1});
  w.rec(Rectangle, {100, 100, 0, 0});
  const QImage img = TMetafile::FromData(w.file()).Render({100, 100});
  EXPECT_EQ(img.pixel(50, 50) & 0xFFFFFF, 0xFF0000u);
}

// Each record's place, object table, saved states and clipping, seen in the pixels.
TEST(Metafile, Playback) {
  // The window runs upwards: the record's corners (0,0)-(50,50) are the lower left.
  Wmf upwards;
  upwards.rec(SetWindowOrg, {100, 0}).rec(SetWindowExt, {-100, 100}).rec(SetViewportExt, {7, 7});
  nullPen(upwards).rec(Select, {0});
  brush(upwards, 0xFF0000).rec(Select, {1});
  upwards.rec(0x0999, {1, 2, 3}); // unknown: skipped
  upwards.rec(Rectangle, {50, 50, 0, 0});
  QImage img = TMetafile::FromData(upwards.file()).Render({100, 100});
  EXPECT_TRUE(near(at(img, 25, 75), 0xFF0000));
  EXPECT_EQ(qAlpha(at(img, 25, 25)), 0);
  EXPECT_EQ(qAlpha(at(img, 75, 75)), 0);

  // A new object takes the lowest free slot; RestoreDC brings back what was selected.
  Wmf objects;
  nullPen(objects).rec(Select, {0}); // slot 0
  brush(objects, 0xFF0000);          // slot 1
  brush(objects, 0x0000FF);          // slot 2
  objects.rec(Delete, {1});
  brush(objects, 0x00FF00).rec(Select, {1}); // green, in slot 1
  objects.rec(SaveDC, {}).rec(Select, {2}).rec(RestoreDC, {-1});
  objects.rec(RestoreDC, {-5}).rec(Select, {40}).rec(Delete, {9000}); // ignored
  objects.rec(Rectangle, {100, 100, 0, 0});
  img = TMetafile::FromData(objects.file()).Render({100, 100});
  EXPECT_TRUE(near(at(img, 50, 50), 0x00FF00));

  // Clipping: only the left half, less a square.
  Wmf clip;
  nullPen(clip).rec(Select, {0});
  brush(clip, 0x0000FF).rec(Select, {1});
  clip.rec(SaveDC, {}).rec(Intersect, {100, 50, 0, 0}).rec(Exclude, {30, 30, 10, 10});
  clip.rec(Rectangle, {100, 100, 0, 0}).rec(RestoreDC, {-1});
  clip.rec(Rectangle, {100, 100, 90, 90}); // after the restore: no clipping
  img = TMetafile::FromData(clip.file()).Render({100, 100});
  EXPECT_TRUE(near(at(img, 40, 60), 0x0000FF));
  EXPECT_EQ(qAlpha(at(img, 20, 20)), 0);
  EXPECT_EQ(qAlpha(at(img, 70, 50)), 0);
  EXPECT_TRUE(near(at(img, 95, 95), 0x0000FF));

  // Side by side, two polygons of one colour leave no seam where they meet between
  // pixels; one of another colour is drawn over them; a ring keeps its hole.
  Wmf joined;
  nullPen(joined).rec(Select, {0});
  brush(joined, 0x0000FF).rec(Select, {1});
  joined.rec(Polygon, {4, 0, 0, 151, 0, 151, 100, 0, 100});
  joined.rec(Polygon, {4, 151, 100, 151, 0, 300, 0, 300, 100}); // the other way round
  brush(joined, 0xFF0000).rec(Select, {2});
  joined.rec(Polygon, {4, 0, 0, 30, 0, 30, 30, 0, 30});
  joined.rec(PolyPolygon, {2, 4, 4, 0, 150, 300, 150, 300, 300, 0, 300, 60, 180, 240, 180, 240, 270, 60, 270});
  img = TMetafile::FromData(joined.file(true, {0, 0, 300, 300})).Render({100, 100});
  for (int y : {5, 20, 30}) EXPECT_EQ(qAlpha(at(img, 50, y)), 255) << y;
  EXPECT_TRUE(near(at(img, 5, 5), 0xFF0000));
  EXPECT_TRUE(near(at(img, 70, 20), 0x0000FF));
  EXPECT_TRUE(near(at(img, 10, 55), 0xFF0000));
  EXPECT_EQ(qAlpha(at(img, 50, 75)), 0);
}

// A window of 10 units makes 16-bit coordinates reach 300 000 pixels past the image;
// such shapes are cut to the picture before Qt fills them, and look the same.
TEST(Metafile, FarReachingShapesAreCutToTheView) {
  Wmf w;
  w.rec(SetWindowExt, {10, 10});
  nullPen(w).rec(Select, {0});
  brush(w, 0xFF0000).rec(Select, {1});
  w.rec(Polygon, {3, -30000, -30000, 30000, -30000, 0, 30000});
  w.rec(CreatePen, {0, 1, 0, 0x3300, 0x00}).rec(Select, {2}); // solid, 1 unit (10 pixels) wide
  w.rec(0x0325, {2, -30000, 5, 30000, 5});                    // polyline
  w.rec(0x0214, {-30000, 2}).rec(0x0213, {30000, 2});         // move to, line to: a vertical line
  const QImage img = TMetafile::FromData(w.file()).Render({100, 100});
  for (QPoint p : {QPoint(1, 1), QPoint(98, 1), QPoint(1, 98), QPoint(98, 98), QPoint(60, 30)})
    EXPECT_TRUE(near(at(img, p.x(), p.y()), 0xFF0000)) << p.x() << "," << p.y();
  EXPECT_TRUE(near(at(img, 70, 50), 0x003300));
  EXPECT_TRUE(near(at(img, 20, 80), 0x003300));
  EXPECT_TRUE(near(at(img, 40, 42), 0xFF0000));
  EXPECT_TRUE(near(at(img, 30, 80), 0xFF0000));
}

TEST(Metafile, Bitmaps) {
  // 2 x 2, 24 bits, bottom line first: blue, white; then red, green.
  QByteArray dib;
  for (int v : {40, 0, 2, 0, 2, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) Wmf::le16(dib, v);
  dib += QByteArray("\xFF\x00\x00\xFF\xFF\xFF\x00\x00"
                    "\x00\x00\xFF\x00\xFF\x00\x00\x00",
                    16);
  struct Case {
    const char *what;
    std::initializer_list<int> place; // source h, w, y, x; target h, w, y, x
    QRgb topLeft, topRight, bottomLeft;
  } cases[] = {
      {"as it is", {2, 2, 0, 0, 100, 100, 0, 0}, 0xFF0000, 0x00FF00, 0x0000FF},
      {"mirrored by a negative width", {2, 2, 0, 0, 100, -100, 0, 100}, 0x00FF00, 0xFF0000, 0xFFFFFF},
      {"upside down by a negative height", {2, 2, 0, 0, -100, 100, 100, 0}, 0x0000FF, 0xFFFFFF, 0xFF0000},
      {"the right half of the bitmap", {2, 1, 0, 1, 100, 100, 0, 0}, 0x00FF00, 0x00FF00, 0xFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Wmf w;
    std::vector<int> params = {0x0020, 0x00CC, 0};
    params.insert(params.end(), c.place.begin(), c.place.end());
    Wmf::le32(w.body, quint32(3 + params.size() + dib.size() / 2));
    Wmf::le16(w.body, StretchDib);
    for (int p : params) Wmf::le16(w.body, p);
    w.body += dib;
    const QImage img = TMetafile::FromData(w.file()).Render({100, 100});
    EXPECT_TRUE(near(at(img, 25, 25), c.topLeft)) << std::hex << at(img, 25, 25);
    EXPECT_TRUE(near(at(img, 75, 25), c.topRight)) << std::hex << at(img, 75, 25);
    EXPECT_TRUE(near(at(img, 25, 75), c.bottomLeft)) << std::hex << at(img, 25, 75);
  }
  // A source far larger than the bitmap: only the bitmap's own pixels are copied.
  Wmf far;
  far.rec(StretchDib, {0x0020, 0x00CC, 0, 30000, 30000, 0, 0, 100, 100, 0, 0}, dib);
  const QImage img = TMetafile::FromData(far.file()).Render({100, 100});
  EXPECT_EQ(qAlpha(at(img, 50, 50)), 0);
}

TEST(Metafile, TextFollowsItsAlignment) {
  // "HH" in 40-unit capitals, centred on x = 100 with its baseline at y = 60, on an
  // opaque box; transparent text elsewhere.
  Wmf w;
  w.rec(CreateFont, {-40, 0, 0, 0, 700, 0, 0, 0, 0, 0x7241, 0x6169, 0x006C}); // "Arial"
  w.rec(Select, {0}).rec(SetBkMode, {1}).rec(SetTextAlign, {6 | 24});
  w.rec(TextOut, {2, 0x4848, 60, 100});
  const QImage img = onWhite(TMetafile::FromData(w.file(true, {0, 0, 200, 100})).Render({200, 100}));
  QRect ink;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_NEAR(ink.center().x(), 100, 3);
  EXPECT_NEAR(ink.bottom(), 60, 2);
  EXPECT_NEAR(ink.height(), 29, 4); // capitals of a 40-pixel font are about 0.72 em
}

// Every prefix of a fixture is refused cleanly; mutated and random data loads or is
// refused, and what loads plays to the end.
TEST(Metafile, TruncatedMutatedAndRandomData) {
  int loaded = 0, refused = 0;
  auto attempt = [&](const QByteArray &data) {
    try {
      const TMetafile mf = TMetafile::FromData(data);
      ++loaded;
      mf.Render({64, 48});
      mf.Render(mf.Size().boundedTo({300, 300}));
    } catch (const Exception &) {
      ++refused;
    }
  };
  for (const char *name : {"kala", "talo"}) {
    const QByteArray whole = readFile(testsupport::dataPath(QStringLiteral("media/%1.wmf").arg(name)));
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
      try {
        TMetafile::FromData(whole.left(cut));
        ADD_FAILURE() << name << " cut at " << cut << " was accepted";
      } catch (const Exception &) {}
    }
  }

  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const QByteArray fixtures[] = {readFile(testsupport::dataPath(QStringLiteral("media/kala.wmf"))),
                                 readFile(testsupport::dataPath(QStringLiteral("media/talo.wmf")))};
  const quint16 interesting[] = {0, 1, 2, 3, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x0100, 0x4000};
  for (int i = 0; i < 3000; ++i) {
    QByteArray data = fixtures[i % 2];
    const int edits = 1 + pick(8);
    for (int e = 0; e < edits; ++e) {
      const int pos = pick(int(data.size()) - 1);
      switch (pick(4)) {
      case 0:
        data[pos] = char(rng());
        break;
      case 1: {
        const quint16 v = interesting[pick(10)];
        data[pos] = char(v & 0xFF);
        data[pos + 1] = char(v >> 8);
        break;
      }
      case 2:
        data.remove(pos, 1 + pick(64));
        break;
      default:
        data.insert(pos, QByteArray(1 + pick(16), char(rng())));
        break;
      }
    }
    attempt(data);
  }
  // Records of known kinds with random parameters behind a good header.
  const int functions[] = {SetWindowOrg, SetWindowExt, SaveDC,       RestoreDC,  CreateBrush, CreatePen, CreateFont,
                           Select,       Delete,       Rectangle,    Polygon,    PolyPolygon, TextOut,   ExtTextOut,
                           Intersect,    Exclude,      SetTextAlign, StretchDib, 0x0418,      0x061C,    0x0817,
                           0x081A,       0x0830,       0x0213,       0x0214,     0x0325,      0x0104,    0x0103,
                           0x0142,       0x0B41,       0x0940,       0x061D,     0x041F,      0x0410};
  for (int i = 0; i < 1000; ++i) {
    Wmf w;
    const int records = 1 + pick(30);
    for (int r = 0; r < records; ++r) {
      const int words = pick(24);
      Wmf::le32(w.body, quint32(3 + words));
      Wmf::le16(w.body, functions[pick(int(std::size(functions)))]);
      for (int k = 0; k < words; ++k) Wmf::le16(w.body, pick(3) ? pick(200) - 50 : int(interesting[pick(10)]));
    }
    attempt(w.file(i % 3 != 0, QRect(0, 0, 1 + pick(400), 1 + pick(400)), 96));
  }
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}
