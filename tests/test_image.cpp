/*
 * Checks that TImage shows the pixels of the file it loads, using bitmaps built byte by byte,
 * files saved by Qt and sample metafiles. Most tests write a file into a temporary folder, load
 * it, set stretch and size, then grab the control and compare pixels with the source. Others cover
 * loads that fail, files rewritten under the same name, the panel behind the picture and pictures
 * shown before they are painted. Where a test sets a file's time into the past, it does so after
 * writing and before loading.
 */
#include "exceptions.h"
#include "image.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

// Low byte first, whatever the byte order of the machine: 0x1234 is stored as 34 12.
void le16(QByteArray &b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
// Takes a signed 64-bit value so that sizes and negative heights both fit; the masks keep the
// two's complement bits, so -3 becomes FD FF FF FF.
void le32(QByteArray &b, qint64 v) {
  le16(b, int(v & 0xFFFF));
  le16(b, int((v >> 16) & 0xFFFF));
}

// Replaces any earlier content. The file is closed when f goes out of scope, so the bytes are on
// disk before the caller loads them.
void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Uses EXPECT because the ASSERT macros need a function that returns void; after a failed open the
// caller gets an empty array.
QByteArray readFile(const QString &path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// A Windows bitmap written byte by byte, so that every depth and header can be made.
struct Bmp {
  int width = 5, height = 3;
  int bpp = 24;
  int compression = 0; // 0 plain, 1 RLE8
  bool os2 = false;    // the 12-byte header with 3-byte colours
  bool topDown = false;
  // Stays empty for 16 bits and more. For the indexed depths, each index that value gives must be
  // below its size.
  std::vector<QRgb> palette;
  // Takes picture coordinates with y counted from the top, whatever the order of the stored rows.
  // It is needed even for run-length coded cases, where pixels() does not call it but the
  // comparison does.
  std::function<quint32(int x, int y)> value; // index, 5-5-5 word or RGB, as stored
  QByteArray rle;                             // the coded pixels when compression is 1

  // Stores the bottom row first unless topDown is set, and pads each row to a multiple of 4 bytes.
  // Five pixels of 24 bits take 15 bytes and become 16; eleven pixels of 1 bit take 2 and become
  // 4.
  QByteArray pixels() const {
    if (compression == 1) return rle;
    QByteArray out;
    for (int row = 0; row < height; ++row) {
      const int y = topDown ? row : height - 1 - row;
      QByteArray line;
      quint32 acc = 0;
      int bits = 0;
      for (int x = 0; x < width; ++x) {
        const quint32 v = value(x, y);
        if (bpp < 8) {
          // The leftmost pixel ends up in the highest bits: 4-bit pixels 0, 1, 2, 3, 4 give the
          // bytes 01 23 40. The count hits 8 exactly because 1 and 4 both divide 8.
          acc = (acc << bpp) | v;
          bits += bpp;
          if (bits == 8) {
            line.append(char(acc));
            acc = 0;
            bits = 0;
          }
        } else if (bpp == 8) {
          line.append(char(v));
        } else if (bpp == 16) {
          le16(line, int(v));
        } else {
          // Bitmaps hold blue first, the reverse of the order in a QRgb value.
          line.append(char(qBlue(v)));
          line.append(char(qGreen(v)));
          line.append(char(qRed(v)));
          if (bpp == 32) line.append(char(0));
        }
      }
      // A part-filled last byte is moved up so its pixels begin at the top bit: the five 1-bit
      // pixels 0 1 0 1 0 become 01010000.
      if (bits) line.append(char(acc << (8 - bits)));
      while (line.size() % 4) line.append(char(0));
      out += line;
    }
    return out;
  }
  // Puts together the 14-byte file header, the info header with its colour table, and the pixels.
  // The table is appended to info, so 14 + info.size() is where the pixels start. With the
  // defaults of 5 x 3 at 24 bits the pixels begin at 54 and the file is 102 bytes long.
  QByteArray file() const {
    QByteArray info;
    if (os2) {
      le32(info, 12);
      le16(info, width);
      le16(info, height);
      le16(info, 1);
      le16(info, bpp);
    } else {
      le32(info, 40);
      le32(info, width);
      // A negative height is how this header marks rows stored from the top.
      le32(info, topDown ? -height : height);
      le16(info, 1);
      le16(info, bpp);
      le32(info, compression);
      le32(info, 0);
      le32(info, 2835);
      le32(info, 2835);
      // Tells the reader how long the colour table is: 16 for the 8-bit case, whose table is then
      // shorter than the full 256.
      le32(info, qint64(palette.size()));
      le32(info, 0);
    }
    std::vector<QRgb> table = palette;
    // A palette of 16 colours at 8 bits grows to 256 entries, the added ones black.
    if (os2 && bpp <= 8) table.resize(size_t(1) << bpp); // no count in this header: always full
    for (QRgb c : table) {
      info.append(char(qBlue(c)));
      info.append(char(qGreen(c)));
      info.append(char(qRed(c)));
      if (!os2) info.append(char(0));
    }
    const QByteArray bits = pixels();
    QByteArray out("BM");
    le32(out, 14 + info.size() + bits.size());
    le32(out, 0);
    le32(out, 14 + info.size());
    return out + info + bits;
  }
};

const std::vector<QRgb> sixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                   0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// With stretching off and the control as large as the picture, one grabbed pixel stands for one
// picture pixel. The control keeps this size and setting afterwards.
QImage grabAtOwnSize(TImage &img) {
  img.SetStretch(false);
  img.resize(img.PictureWidth(), img.PictureHeight());
  return img.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Drops the alpha byte so that results compare directly with 0xRRGGBB constants.
QRgb rgb(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Allows each channel its own difference of up to tol, since JPEG is lossy and drawn metafiles
// need not hit a colour exactly.
bool near(QRgb a, QRgb b, int tol = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

} // namespace

namespace {
// An empty expect means that the wanted colour follows from bmp itself: the palette entry for an
// index, or the stored RGB value. Only the 16-bit case brings its own.
struct DepthCase {
  const char *what;
  Bmp bmp;
  std::function<QRgb(int, int)> expect;
};

// Reuses one Bmp for related cases: push_back stores a copy, so later changes to b do not touch
// the cases already added.
std::vector<DepthCase> depthCases() {
  // Neighbours across and down get different indices, so shifted or swapped rows show up: with 16
  // colours row 0 reads 0 to 4 and row 1 reads 3 to 7. The count is captured by value because the
  // returned function outlives this call.
  auto indexed = [](int colours) { return [colours](int x, int y) { return quint32((x + 3 * y) % colours); }; };
  // 5-5-5 words; each 5 bits widen to 8 by a shift, as Windows shows them (31 is 248).
  auto word = [](int x, int y) {
    return quint32((x & 1 ? 0x7C00 : 0) | (y & 1 ? 0x0200 : 0) | ((x + y) % 3 ? 0x001F : 0x0001));
  };
  // The colours that word must turn into. Pixel (1, 1) is stored as 0x7E1F and shows as 0xF880F8:
  // red and blue 31 become 248, green 16 becomes 128.
  auto expectWord = [](int x, int y) {
    return QRgb((x & 1 ? 0xF80000 : 0) | (y & 1 ? 0x008000 : 0) | ((x + y) % 3 ? 0x0000F8 : 0x000008));
  };
  // Gives the three channels different values, so a mix-up of their order is seen: pixel (1, 1) is
  // red 47, green 93, blue 88. The factors keep red and green below 256 only for pictures about as
  // small as the default 5 x 3.
  auto colour = [](int x, int y) { return quint32(qRgb(40 * x + 7, 90 * y + 3, (x * 31 + y * 57) & 0xFF)); };

  std::vector<DepthCase> cases;
  {
    Bmp b;
    b.bpp = 1;
    b.palette = {0x102030, 0xC86432};
    b.value = indexed(2);
    cases.push_back({"1 bit", b, nullptr});
    b.width = 11; // more than one byte a line
    cases.push_back({"1 bit, 11 wide", b, nullptr});
  }
  {
    Bmp b;
    b.bpp = 4;
    b.palette = sixteen;
    b.value = indexed(16);
    cases.push_back({"4 bits", b, nullptr});
  }
  {
    Bmp b;
    b.bpp = 8;
    b.palette = sixteen;
    b.value = indexed(16);
    cases.push_back({"8 bits", b, nullptr});
    b.os2 = true;
    cases.push_back({"8 bits, OS/2 header", b, nullptr});
  }
  {
    // Each line: a run of two, then three pixels given one by one; then the end mark.
    Bmp b;
    b.bpp = 8;
    b.compression = 1;
    b.palette = sixteen;
    // Must describe the same pixels as the coded lines below. For y = 2 both give 2, 2, 8, 9, 10.
    b.value = [](int x, int y) { return quint32(x < 2 ? y : 4 + x + y); };
    for (int row = 0; row < b.height; ++row) {
      const int y = b.height - 1 - row;
      // In order: a run of two pixels of index y; an escape announcing three literal pixels; those
      // pixels; a zero that pads them to an even length; and the two zeros that end the line.
      const char line[] = {2, char(y), 0, 3, char(6 + y), char(7 + y), char(8 + y), 0, 0, 0};
      b.rle.append(line, sizeof line);
    }
    // The length is passed because the text starts with a zero byte and would otherwise count as
    // empty.
    b.rle.append("\0\1", 2);
    cases.push_back({"8 bits, run-length coded", b, nullptr});
  }
  {
    Bmp b;
    b.bpp = 16;
    b.value = word;
    cases.push_back({"16 bits", b, expectWord});
  }
  {
    Bmp b;
    b.bpp = 24;
    b.value = colour;
    cases.push_back({"24 bits", b, nullptr});
    b.topDown = true;
    cases.push_back({"24 bits, top down", b, nullptr});
    // Turned off before the short header is used: that header stores a plain height, so it has no
    // way to mark rows stored from the top.
    b.topDown = false;
    b.os2 = true;
    cases.push_back({"24 bits, OS/2 header", b, nullptr});
    b.os2 = false;
    b.bpp = 32;
    cases.push_back({"32 bits", b, nullptr});
  }

  return cases;
}
} // namespace

class BitmapDepth : public ::testing::TestWithParam<DepthCase> {};

// Size is asserted before the pixel loop, which would otherwise read outside the grabbed image. No
// tolerance is allowed: these depths must come out exactly.
TEST_P(BitmapDepth, ShowsPixelExact) {
  const DepthCase &c = GetParam();
  TempDir dir;
  const QString path = dir.path(QStringLiteral("pic.bmp"));
  writeFile(path, c.bmp.file());
  TImage img;
  ASSERT_NO_THROW(img.LoadFromFile(path));
  ASSERT_EQ(img.PictureWidth(), c.bmp.width);
  ASSERT_EQ(img.PictureHeight(), c.bmp.height);
  const QImage shown = grabAtOwnSize(img);
  for (int y = 0; y < c.bmp.height; ++y)
    for (int x = 0; x < c.bmp.width; ++x) {
      const quint32 v = c.bmp.value(x, y);
      // The case's own function goes first; without it, an empty palette means that the stored
      // value is the colour, and otherwise the value is an index. Alpha is masked off because qRgb
      // sets it.
      const QRgb want = c.expect                ? c.expect(x, y)
                        : c.bmp.palette.empty() ? (v & 0xFFFFFF)
                                                : c.bmp.palette[v] & 0xFFFFFF;
      EXPECT_EQ(rgb(shown, x, y), want) << "at " << x << "," << y;
    }
}

// GoogleTest restricts the characters in a case name, so descriptions such as "8 bits, OS/2
// header" pass through RowName first.
INSTANTIATE_TEST_SUITE_P(Image, BitmapDepth, ::testing::ValuesIn(depthCases()),
                         [](const auto &info) { return testsupport::RowName(info.param.what); });

// Loads by names relative to the temporary folder and compares the size and the middle pixel. The
// comparison is a near one because the JPEG and the metafile share the loop with the exact
// formats.
TEST(Image, OtherFormatsAndNames) {
  TempDir dir;
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(qRgba(200, 30, 30, 255));
  ASSERT_TRUE(icon.save(dir.path(QStringLiteral("a.ico")), "ico"));
  ASSERT_TRUE(icon.save(dir.path(QStringLiteral("a.cur")), "cur"));
  ASSERT_TRUE(icon.save(dir.path(QStringLiteral("a.png")), "png"));
  ASSERT_TRUE(icon.save(dir.path(QStringLiteral("a.jpg")), "jpg"));
  testsupport::writeBmp(dir.path(QStringLiteral("bmp/Kissa.BMP")), 7, 4, 0x3366CC);
  QFile::copy(dir.path(QStringLiteral("bmp/Kissa.BMP")), dir.path(QStringLiteral("kuva.dib")));
  QFile::copy(testsupport::dataPath(QStringLiteral("media/kala.wmf")), dir.path(QStringLiteral("kala.wmf")));

  struct Case {
    QString name;
    QSize size;
    QRgb middle;
  } cases[] = {
      {QStringLiteral("a.ico"), {32, 32}, 0xC81E1E},
      {QStringLiteral("a.cur"), {32, 32}, 0xC81E1E},
      {QStringLiteral("a.png"), {32, 32}, 0xC81E1E},
      {QStringLiteral("a.jpg"), {32, 32}, 0xC81E1E},
      {QStringLiteral("kuva.dib"), {7, 4}, 0x3366CC},
      {QStringLiteral("bmp\\kissa.bmp"), {7, 4}, 0x3366CC}, // as stored: backslash, other case
      {QStringLiteral("kala.wmf"), {373, 273}, 0xFF9900},
  };
  const testsupport::CurrentDir cwd(dir.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    TImage img;
    EXPECT_NO_THROW(img.LoadFromFile(c.name));
    EXPECT_EQ(QSize(img.PictureWidth(), img.PictureHeight()), c.size);
    const QImage shown = grabAtOwnSize(img);
    EXPECT_TRUE(near(rgb(shown, c.size.width() / 2, c.size.height() / 2), c.middle));
  }
}

// Whatever goes wrong, the load throws, says which file, and the old picture stays.
TEST(Image, FailedLoadKeepsThePicture) {
  TempDir dir;
  const QString good = dir.path(QStringLiteral("good.bmp"));
  testsupport::writeBmp(good, 6, 4, 0x20A040);

  Bmp big;
  // At 24 bits a row takes 120 bytes and needs no padding, so cutting the last byte of the file
  // really removes part of a pixel.
  big.width = 40;
  big.height = 30;
  big.value = [](int x, int y) { return quint32(qRgb(x, y, 0)); };
  const QByteArray whole = big.file();
  Bmp rle = big;
  rle.bpp = 8;
  rle.compression = 1;
  rle.palette = sixteen;
  // One run per line: 0x28 is 40 pixels of index 1, followed by the end-of-line mark. The last 10
  // bytes of the file are thus two whole lines and the end mark, which is what the cut3 case
  // loses.
  for (int y = 0; y < rle.height; ++y) rle.rle.append("\x28\x01\0\0", 4);
  rle.rle.append("\0\1", 2);
  const QByteArray rleWhole = rle.file();
  QByteArray huge = whole, noWidth = whole, badDepth = whole;
  // Bytes 18 to 21 hold the width, low byte first. Setting them to 00 00 01 00 gives 65536, and
  // clearing byte 18 alone turns 40 into 0. Byte 28 is the low byte of the bit depth.
  huge[18] = 0;
  huge[19] = 0;
  huge[20] = 1; // 65536 pixels wide
  noWidth[18] = 0;
  badDepth[28] = 7;
  const QByteArray png = readFile(testsupport::dataPath(QStringLiteral("media/talo-ref.png")));
  const QByteArray wmf = readFile(testsupport::dataPath(QStringLiteral("media/talo.wmf")));
  QByteArray wmfDamaged = wmf;
  wmfDamaged[42] = char(0x7F); // the first record grows past the end

  struct Case {
    const char *what;
    QString name;
    std::optional<QByteArray> bytes; // none: no such file
  } cases[] = {
      {"missing file", QStringLiteral("gone.bmp"), std::nullopt},
      {"unknown extension", QStringLiteral("a.xyz"), whole},
      {"no extension", QStringLiteral("noext"), whole},
      {"a video clip", QStringLiteral("clip.avi"), QByteArray("RIFF\0\0\0\0AVI LIST", 16)},
      {"enhanced metafile", QStringLiteral("a.emf"), QByteArray(100, '\0')},
      {"empty bitmap file", QStringLiteral("empty.bmp"), QByteArray()},
      {"not a bitmap", QStringLiteral("text.bmp"), QByteArray("hello, this is text")},
      {"bitmap cut in its header", QStringLiteral("cut1.bmp"), whole.left(30)},
      {"bitmap cut in its pixels", QStringLiteral("cut2.bmp"), whole.left(whole.size() - 1)},
      {"coded bitmap cut short", QStringLiteral("cut3.bmp"), rleWhole.left(rleWhole.size() - 10)},
      {"bitmap of no width", QStringLiteral("zero.bmp"), noWidth},
      {"bitmap too large", QStringLiteral("huge.bmp"), huge},
      {"bitmap of 7 bits", QStringLiteral("depth.bmp"), badDepth},
      {"png cut short", QStringLiteral("cut.png"), png.left(png.size() / 2)},
      {"png named as a bitmap", QStringLiteral("png.bmp"), png},
      {"metafile cut short", QStringLiteral("cut.wmf"), wmf.left(wmf.size() - 7)},
      {"metafile damaged", QStringLiteral("bad.wmf"), wmfDamaged},
  };
  // One control goes through all the cases, so the first picture has to survive each failure in
  // turn.
  TImage img;
  img.LoadFromFile(good);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.path(c.name);
    if (c.bytes) writeFile(path, *c.bytes);
    try {
      img.LoadFromFile(path);
      // Reached only when the load returned normally. It records the failure without throwing, so
      // the checks after the catch still run.
      ADD_FAILURE() << "loaded";
    } catch (const Exception &e) {
      // The message has to hold the full path that was passed in. Only Exception is caught here;
      // any other type would end the test as a failure.
      EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
    }
    EXPECT_EQ(img.PictureWidth(), 6);
    EXPECT_EQ(img.PictureHeight(), 4);
    EXPECT_EQ(rgb(grabAtOwnSize(img), 3, 2), 0x20A040u);
  }
  // A directory is not a picture either.
  QDir().mkpath(dir.path(QStringLiteral("dir.bmp")));
  EXPECT_THROW(img.LoadFromFile(dir.path(QStringLiteral("dir.bmp"))), Exception);
  // A control that never loaded has no picture.
  TImage none;
  EXPECT_FALSE(none.HasPicture());
  EXPECT_EQ(none.PictureWidth(), 0);
  EXPECT_THROW(none.LoadFromFile(dir.path(QStringLiteral("gone.bmp"))), Exception);
  EXPECT_FALSE(none.HasPicture());
}

// A settled file shown before comes from what was painted, at any size and in any
// control; written again, it is read again.
TEST(Image, PicturesShownBeforeMatchTheirFile) {
  TempDir dir;
  const QString path = dir.path(QStringLiteral("kaksi.bmp"));
  // Writes both versions to one path with the same dimensions and format, so it is the
  // modification time, 60 or 30 minutes back, that sets them apart besides the pixels.
  const auto write = [&](QRgb left, QRgb right, int minutesAgo) {
    QImage two(40, 20, QImage::Format_RGB32);
    two.fill(left);
    for (int y = 0; y < 20; ++y)
      for (int x = 20; x < 40; ++x) two.setPixel(x, y, right);
    ASSERT_TRUE(two.save(path, "BMP"));
    QFile f(path);
    // Opened for reading as well, because WriteOnly alone would empty the bitmap just saved. The
    // time can be set only on an open file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime));
  };
  struct Case {
    QSize size;
    bool stretch;
    // Kept well away from the seam, where smooth scaling blends the two colours: at 120 wide the
    // halves meet at 60 and the points lie at 10 and 110. Unstretched, the picture ends at 40,
    // hence 35.
    QPoint left, right; // a point in each half
  } cases[] = {
      {{120, 60}, true, {10, 30}, {110, 30}},
      {{60, 30}, true, {5, 15}, {55, 15}},
      {{80, 40}, false, {5, 5}, {35, 5}},
      {{120, 60}, true, {10, 30}, {110, 30}},
  };
  // Both halves change colour in the second round, so a picture left over from the first would be
  // noticed. The last case of each round repeats the first size.
  for (auto [left, right, minutes] :
       {std::tuple{qRgb(255, 0, 0), qRgb(0, 0, 255), 60}, std::tuple{qRgb(0, 255, 0), qRgb(255, 255, 0), 30}}) {
    write(left, right, minutes);
    for (const Case &c : cases) {
      TImage img; // a control of its own each time
      img.LoadFromFile(path);
      EXPECT_EQ(img.PictureWidth(), 40);
      img.SetStretch(c.stretch);
      img.resize(c.size);
      const QImage shown = img.grab().toImage();
      EXPECT_EQ(rgb(shown, c.left.x(), c.left.y()), left & 0xFFFFFF) << c.size.width() << " " << minutes;
      EXPECT_EQ(rgb(shown, c.right.x(), c.right.y()), right & 0xFFFFFF) << c.size.width() << " " << minutes;
    }
  }
}

TEST(Image, StretchAndPlace) {
  TempDir dir;
  // Left half red, right half blue, 40 x 20.
  QImage two(40, 20, QImage::Format_RGB32);
  two.fill(Qt::red);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) two.setPixel(x, y, qRgb(0, 0, 255));
  ASSERT_TRUE(two.save(dir.path(QStringLiteral("two.bmp")), "BMP"));

  QWidget panel;
  panel.resize(300, 200);
  TImage img(&panel);
  img.setObjectName(QStringLiteral("Image"));
  img.LoadFromFile(dir.path(QStringLiteral("two.bmp")));
  img.SetLeft(10);
  img.SetTop(20);
  img.SetWidth(120);
  img.SetHeight(60);
  EXPECT_EQ(img.geometry(), QRect(10, 20, 120, 60));
  EXPECT_EQ(img.parentWidget(), &panel);
  EXPECT_FALSE(img.Stretch());

  // Off: drawn at its own size from the top left; the rest is left to the panel.
  QImage shown = img.grab().toImage();
  EXPECT_EQ(rgb(shown, 5, 10), 0xFF0000u);
  EXPECT_EQ(rgb(shown, 35, 10), 0x0000FFu);
  // The point (80, 40) lies outside the 40 x 20 picture, so its blue must not reach there.
  EXPECT_NE(rgb(shown, 80, 40), 0x0000FFu);

  // On: scaled to the control, and again after each change of size.
  img.SetStretch(true);
  shown = img.grab().toImage();
  EXPECT_EQ(rgb(shown, 5, 50), 0xFF0000u);
  EXPECT_EQ(rgb(shown, 115, 50), 0x0000FFu);
  EXPECT_EQ(rgb(shown, 55, 5), 0xFF0000u);
  EXPECT_EQ(rgb(shown, 65, 5), 0x0000FFu);
  // Halving the width moves the seam from 60 to 30, so the points on either side of it become 25
  // and 35.
  img.SetWidth(60);
  shown = img.grab().toImage();
  EXPECT_EQ(shown.width(), 60);
  EXPECT_EQ(rgb(shown, 25, 30), 0xFF0000u);
  EXPECT_EQ(rgb(shown, 35, 30), 0x0000FFu);

  // The same picture reloaded while stretched shows the new one.
  two.fill(Qt::green);
  ASSERT_TRUE(two.save(dir.path(QStringLiteral("two.bmp")), "BMP"));
  // The same file name with new content: the point (25, 30) was red before and must now be green.
  img.LoadFromFile(dir.path(QStringLiteral("two.bmp")));
  EXPECT_EQ(rgb(img.grab().toImage(), 25, 30), 0x00FF00u);

  // Within the panel, at its place; hidden, it leaves the panel alone.
  panel.setStyleSheet(QString());
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Window, QColor(0x123456));
  panel.setPalette(pal);
  panel.setAutoFillBackground(true);
  QImage whole = panel.grab().toImage();
  // The control stands at (10, 20), so this is its own point (30, 30), while (5, 5) lies outside
  // it.
  EXPECT_EQ(rgb(whole, 40, 50), 0x00FF00u);
  EXPECT_EQ(rgb(whole, 5, 5), 0x123456u);
  img.setVisible(false);
  whole = panel.grab().toImage();
  EXPECT_EQ(rgb(whole, 40, 50), 0x123456u);

  // Negative sizes become empty.
  img.SetHeight(-5);
  EXPECT_EQ(img.height(), 0);
}

// Behind a picture that fills its control the panel is not painted first; wherever the
// picture leaves a part uncovered or transparent, the panel shows as before.
TEST(Image, PanelPaintedOnlyWhereThePictureLeavesIt) {
  // The checks rest on WA_OpaquePaintEvent, which tells Qt that a widget paints all of its area,
  // so that nothing needs to be painted behind it. Set wrongly, it would leave stale pixels where
  // the picture does not reach.
  TempDir dir;
  QImage solid(40, 20, QImage::Format_RGB32);
  solid.fill(qRgb(0, 200, 0));
  ASSERT_TRUE(solid.save(dir.path(QStringLiteral("solid.bmp")), "BMP"));
  QImage holed(40, 20, QImage::Format_ARGB32);
  holed.fill(qRgba(0, 200, 0, 255));
  // The left 10 of 40 columns are transparent. Stretched to 120 they cover 0 to 29, so the panel
  // shows at (5, 30).
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) holed.setPixel(x, y, qRgba(0, 0, 0, 0));
  ASSERT_TRUE(holed.save(dir.path(QStringLiteral("holed.png")), "PNG"));

  struct Case {
    const char *file;
    bool stretch;
    QSize widget;
    // Depends on picture, stretch and size together: unstretched, the 40 x 20 solid picture covers
    // a control of 30 x 15 but not one of 120 x 60.
    bool opaque;
    QPoint panelShows; // a point of the control where the panel is seen, or (-1, -1)
  } cases[] = {
      {"solid.bmp", true, {120, 60}, true, {-1, -1}},
      {"solid.bmp", false, {30, 15}, true, {-1, -1}}, // larger than its control
      {"solid.bmp", false, {120, 60}, false, {80, 40}},
      {"holed.png", true, {120, 60}, false, {5, 30}},
      {"talo.wmf", true, {120, 60}, false, {-1, -1}},
  };
  QFile::copy(testsupport::dataPath(QStringLiteral("media/talo.wmf")), dir.path(QStringLiteral("talo.wmf")));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    QWidget panel;
    panel.resize(300, 200);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor(0x123456));
    panel.setPalette(pal);
    panel.setAutoFillBackground(true);
    TImage img(&panel);
    // With no picture loaded, the control must leave its whole area to the panel.
    EXPECT_FALSE(img.testAttribute(Qt::WA_OpaquePaintEvent));
    img.LoadFromFile(dir.path(QString::fromLatin1(c.file)));
    img.SetStretch(c.stretch);
    img.setGeometry(QRect(QPoint(10, 20), c.widget));
    const QImage whole = panel.grab().toImage();
    EXPECT_EQ(img.testAttribute(Qt::WA_OpaquePaintEvent), c.opaque);
    if (c.panelShows.x() >= 0) {
      EXPECT_EQ(rgb(whole, 10 + c.panelShows.x(), 20 + c.panelShows.y()), 0x123456u);
    }
    if (QString::fromLatin1(c.file).endsWith(QLatin1String("bmp"))) {
      EXPECT_EQ(rgb(whole, 12, 22), 0x00C800u);
    }
  }
}

TEST(Image, MetafileDrawnAtEverySize) {
  TImage img;
  img.LoadFromFile(testsupport::dataPath(QStringLiteral("media/talo.wmf")));
  EXPECT_EQ(img.PictureWidth(), 273);
  EXPECT_EQ(img.PictureHeight(), 373);
  img.SetStretch(true);
  // Its own size, one smaller and one larger. The point (136, 306) of the picture moves with the
  // size: at 100 x 137 it is (49, 112).
  for (const QSize size : {QSize(273, 373), QSize(100, 137), QSize(600, 820)}) {
    SCOPED_TRACE(size.width());
    img.resize(size);
    const QImage shown = img.grab().toImage();
    ASSERT_EQ(shown.size(), size);
    // The door: 40 % across, 82 % down.
    EXPECT_TRUE(near(rgb(shown, size.width() * 136 / 273, size.height() * 306 / 373), 0xFFCC66));
  }
  // At its own size in a smaller control: the top left part.
  img.SetStretch(false);
  // Unstretched, picture and control coordinates are the same, so a point of the picture can be
  // read directly as long as it lies within 150 x 150.
  img.resize(150, 150);
  EXPECT_TRUE(near(rgb(img.grab().toImage(), 136, 126), 0x663300)); // the roof
}

// A picture made ready on another thread from the moment it is shown paints the pixels
// that the same picture scaled at paint time gives, shrunk or enlarged.
// A stretched bitmap shows exactly the pixels of one smooth paint of the whole picture,
// however its scaling is shared out.
TEST(Image, StretchedPictureIsOneSmoothPaint) {
  TempDir dir;
  struct Case {
    QSize picture, shown;
    bool alpha;
  } cases[] = {
      {{1024, 768}, {938, 704}, false}, {{1024, 768}, {1280, 1024}, false}, {{640, 480}, {1919, 1081}, false},
      {{300, 200}, {700, 513}, true},   {{64, 48}, {100, 75}, false},       {{1024, 768}, {600, 390}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " -> " << c.shown.width()
                                    << "x" << c.shown.height());
    QImage source(c.picture, c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Colours change from pixel to pixel in both directions, so that scaling from a slightly wrong
    // place alters the result.
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x)
        source.setPixel(x, y, qRgba((x * 7) & 0xFF, (y * 5) & 0xFF, (x * y) & 0xFF, c.alpha ? (x + y) & 0xFF : 255));
    // The picture with alpha is saved as PNG so that its transparency survives the file.
    const QString path = dir.path(c.alpha ? QStringLiteral("s.png") : QStringLiteral("s.bmp"));
    ASSERT_TRUE(source.save(path));
    TImage img;
    img.LoadFromFile(path);
    img.SetStretch(true);
    img.resize(c.shown);
    QImage expected(c.shown, c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    expected.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is read.
      QPainter p(&expected);
      // Copies the scaled pixels, alpha included, instead of blending them with what is there.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRect(QPoint(0, 0), c.shown), source.convertToFormat(expected.format()));
    }
    QImage shown(c.shown, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // Empty render flags leave out the window background, so the transparent parts keep their
    // alpha and can be compared.
    img.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_TRUE(shown == expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

// Compares a control that is shown before painting with one that is only grabbed, at sizes above
// and below the source's 64 x 48.
TEST(Image, ShownPicturesMadeAheadMatchThosePaintedAtOnce) {
  TempDir dir;
  QImage source(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) source.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 0xFF));
  int n = 0;
  // Each call saves the same pixels under a new name, p0, p1 and so on, and dates the file ten
  // minutes back.
  const auto settled = [&] {
    const QString path = dir.path(QStringLiteral("p%1.bmp").arg(n++));
    EXPECT_TRUE(source.save(path, "BMP"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    return path;
  };
  for (QSize size : {QSize(200, 150), QSize(70, 50), QSize(20, 15)}) {
    for (bool seenBefore : {false, true}) {
      // Two files with equal pixels, so the two controls do not load the same one.
      const QString ahead = settled(), atOnce = settled();
      if (seenBefore) {
        // Known: the other thread reads and decodes it as well.
        TImage first;
        first.LoadFromFile(ahead);
        first.LoadFromFile(atOnce);
      }
      QWidget panel;
      panel.resize(size);
      TImage shown(&panel), plain;
      shown.LoadFromFile(ahead);
      shown.SetStretch(true);
      shown.resize(size);
      // Hidden until the panel is visible and the picture, stretch and size are set; the show()
      // below then finds everything in place. The other control is not shown at all, so its
      // picture is scaled when grab() paints it.
      shown.hide();
      panel.show();
      shown.show();
      plain.LoadFromFile(atOnce);
      plain.SetStretch(true);
      plain.resize(size);
      const QImage a = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(a.size(), size);
      // Exact equality: making the picture ahead may not change a single pixel.
      EXPECT_TRUE(a == b) << size.width() << " " << seenBefore;
    }
  }
}
