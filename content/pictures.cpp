/*
 * Paints still pictures and animation frames with QPainter. For an emoji, one glyph is rendered on
 * a transparent canvas, cropped to its visible pixels and scaled onto a coloured backdrop; other
 * pictures are built from plain shapes by a function picked by name. DrawPicture and ClipFrames
 * both begin with EmojiSprite, and a null sprite ends them with an empty result and the reason in
 * why. A QGuiApplication must exist before any of the text drawing, as Qt's fonts depend on it.
 */
#include "pictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

namespace {

// EmojiSprite also compares this with the family the layout really used, so a substitute font is
// turned down.
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");
const QString kTextFamily = QStringLiteral("DejaVu Sans");
// The font holds its emoji as bitmaps of about 136 pixels. Drawn larger than the picture
// needs and then scaled down, they come out sharper than when scaled straight to size.
constexpr int kEmojiSize = 400;

// left and top start past the far edge and right and bottom at -1, so the first visible pixel sets
// all four. Rows are read as QRgb, so the image must have 32 bits a pixel with alpha, as the
// canvas of EmojiSprite has.
QRect OpaqueBounds(const QImage &img) {
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // An alpha of 8 or less out of 255 counts as empty, so that a faint fringe does not widen
      // the crop.
      if (qAlpha(row[x]) > 8) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // right is still -1 when no pixel passed, and the null rectangle tells the caller so. A QRect
  // made of two points includes both, so one lone pixel gives 1 x 1.
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The sprite scaled to fit a box, keeping its shape.
QImage Fit(const QImage &sprite, int w, int h) {
  // One side may come out shorter than the box: 400 x 200 fitted to 320 x 320 gives 320 x 160.
  // DrawPicture therefore centres by the fitted size, not by the box.
  return sprite.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Covers the whole rectangle first, which a new QImage needs because its pixels start out unset.
// The painter is left with no pen and the disc's brush.
void Backdrop(QPainter &p, const QRect &r, const QColor &base) {
  p.fillRect(r, base);
  // A lighter disc behind the subject keeps busy emoji readable on any colour.
  p.setPen(Qt::NoPen);
  p.setBrush(base.lighter(112));
  // Nine tenths of the shorter side: 432 for a 640 x 480 picture, 216 for a 320 x 240 frame.
  const int d = std::min(r.width(), r.height()) * 9 / 10;
  p.drawEllipse(QRect(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

// The text is sized in pixels from the band, so it does not vary with the screen's resolution: a
// band 80 high gives letters of 56.
void DrawCaption(QPainter &p, const QString &word, const QRect &band) {
  QFont f(kTextFamily);
  f.setBold(true);
  f.setPixelSize(band.height() * 7 / 10);
  p.setFont(f);
  p.setPen(QColor(0x33, 0x33, 0x44));
  p.drawText(band, Qt::AlignCenter, word);
}

// The word on a light band along the bottom.
void Caption(QPainter &p, const QString &word) {
  // Spans y 388 to 468, which leaves 12 rows free below. DrawPicture uses the same 388 to place a
  // face above the band, so the two must change together.
  const QRect band(60, 388, kPictureWidth - 120, 80);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawRoundedRect(band, 24, 24);
  DrawCaption(p, word, band);
}

void DrawIglu(QPainter &p) {
  QLinearGradient sky(0, 0, 0, 380);
  sky.setColorAt(0, QColor(0x9c, 0xd3, 0xf5));
  sky.setColorAt(1, QColor(0xe4, 0xf4, 0xff));
  p.fillRect(0, 0, kPictureWidth, kPictureHeight, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf4, 0xfa, 0xff));
  // Wider than the picture and reaching below it, so only the top of the ellipse shows, as a low
  // hill of snow.
  p.drawEllipse(QRect(-120, 300, kPictureWidth + 240, 260));

  const int cx = 320, base = 340, r = 190;
  QPainterPath dome;
  dome.moveTo(cx - r, base);
  // Qt's angles start at three o'clock and run anticlockwise, so 180 with a sweep of -180 goes
  // from the left foot over the top to the right foot. The box is that of the full circle, whose
  // centre lies on the base line.
  dome.arcTo(QRectF(cx - r, base - r, 2 * r, 2 * r), 180, -180);
  dome.closeSubpath();
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0x7f, 0xa7, 0xc9), 5));
  p.drawPath(dome);

  // Rows of snow blocks, each row's joints between the joints of the row below.
  p.save();
  // The joints are drawn as straight lines across the full square, and the clip trims them to the
  // dome.
  p.setClipPath(dome);
  p.setPen(QPen(QColor(0xa9, 0xc6, 0xdf), 4));
  const int rows = 5, rowH = r / rows;
  for (int i = 1; i < rows; ++i) p.drawLine(cx - r, base - i * rowH, cx + r, base - i * rowH);
  for (int i = 0; i < rows; ++i) {
    const int y0 = base - (i + 1) * rowH, y1 = base - i * rowH;
    // Odd rows shift by 30, half of a block's 60: row 0 has joints at x 130, 190 and so on, row 1
    // at 160, 220.
    for (int x = cx - r + (i % 2 ? 30 : 0); x < cx + r; x += 60) p.drawLine(x, y0, x, y1);
  }
  // Drops the clip. Left in place it would hide the caption, which lies wholly below the dome.
  p.restore();

  QPainterPath door;
  door.moveTo(cx - 48, base);
  // The box is 200 high and 96 wide but only its upper half is traced, which makes a door taller
  // than a half circle: 100 high.
  door.arcTo(QRectF(cx - 48, base - 100, 96, 200), 180, -180);
  door.closeSubpath();
  p.setPen(QPen(QColor(0x7f, 0xa7, 0xc9), 5));
  p.setBrush(QColor(0x2b, 0x4a, 0x6b));
  p.drawPath(door);
}

void DrawXylophone(QPainter &p) {
  p.fillRect(0, 0, kPictureWidth, kPictureHeight, QColor(0xff, 0xf1, 0xd6));
  const QColor bars[] = {QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0x8c, 0x00), QColor(0xfd, 0xd8, 0x35),
                         QColor(0x43, 0xa0, 0x47), QColor(0x1e, 0x88, 0xe5), QColor(0x39, 0x49, 0xab),
                         QColor(0x8e, 0x24, 0xaa), QColor(0xd8, 0x1b, 0x60)};
  // Eight bars of 50 and seven gaps of 12 take 484, so left is (640 - 484) / 2 = 78 and the row
  // stands centred.
  const int n = 8, barW = 50, gap = 12, left = (kPictureWidth - (n * barW + (n - 1) * gap)) / 2;
  const int mid = 210;
  // Two rails that carry the bars, closer together at the short end.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8d, 0x5a, 0x3b));
  // The rails go down before the bars, which then cover them, and stick out by 20 at the left and
  // 22 at the right.
  p.drawPolygon(QPolygon({QPoint(left - 20, mid - 110), QPoint(left + n * (barW + gap) + 10, mid - 60),
                          QPoint(left + n * (barW + gap) + 10, mid - 44), QPoint(left - 20, mid - 94)}));
  p.drawPolygon(QPolygon({QPoint(left - 20, mid + 94), QPoint(left + n * (barW + gap) + 10, mid + 44),
                          QPoint(left + n * (barW + gap) + 10, mid + 60), QPoint(left - 20, mid + 110)}));
  for (int i = 0; i < n; ++i) {
    // Heights fall from 280 to 140, each bar centred on mid, so both ends taper evenly.
    const int h = 280 - i * 20, x = left + i * (barW + gap);
    p.setPen(QPen(bars[i].darker(130), 3));
    p.setBrush(bars[i]);
    p.drawRoundedRect(QRect(x, mid - h / 2, barW, h), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xee, 0xee, 0xee));
    // Moves the dots inward with the slanting rails, from 102 off the middle line at the first bar
    // to 53 at the last. Changing the rails' slope means changing this step too.
    const int rail = 102 - i * 7;
    p.drawEllipse(QPoint(x + barW / 2, mid - rail), 6, 6);
    p.drawEllipse(QPoint(x + barW / 2, mid + rail), 6, 6);
  }
  // Two mallets resting across the bars.
  for (int k = 0; k < 2; ++k) {
    const QPoint head(430 + k * 70, 60 + k * 20), end(250 + k * 110, 360);
    p.setPen(QPen(QColor(0x6d, 0x4c, 0x41), 10, Qt::SolidLine, Qt::RoundCap));
    // The handle comes first so that the head covers its tip.
    p.drawLine(end, head);
    p.setPen(QPen(QColor(0x4e, 0x34, 0x2e), 3));
    p.setBrush(QColor(0xff, 0xe0, 0xb2));
    p.drawEllipse(head, 26, 26);
  }
}

void DrawAirship(QPainter &p) {
  QLinearGradient sky(0, 0, 0, 380);
  sky.setColorAt(0, QColor(0x6f, 0xb8, 0xf0));
  sky.setColorAt(1, QColor(0xd6, 0xee, 0xff));
  p.fillRect(0, 0, kPictureWidth, kPictureHeight, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  for (const QRect &c :
       {QRect(40, 270, 150, 60), QRect(100, 250, 120, 60), QRect(450, 60, 140, 50), QRect(500, 40, 100, 50)})
    p.drawEllipse(c);

  const QRectF body(110, 100, 420, 170);
  // Tail fins behind the body.
  p.setBrush(QColor(0xc6, 0x28, 0x28));
  p.setPen(QPen(QColor(0x8e, 0x1b, 0x1b), 3));
  // The inner corners of both fins lie inside the hull's ellipse, so the hull painted afterwards
  // hides the joins.
  p.drawPolygon(QPolygonF({QPointF(170, 150), QPointF(80, 70), QPointF(120, 160)}));
  p.drawPolygon(QPolygonF({QPointF(170, 220), QPointF(80, 300), QPointF(120, 210)}));
  QLinearGradient shine(0, body.top(), 0, body.bottom());
  shine.setColorAt(0, QColor(0xf5, 0xf5, 0xf5));
  shine.setColorAt(0.45, QColor(0xbd, 0xc3, 0xc7));
  shine.setColorAt(1, QColor(0x7f, 0x8c, 0x8d));
  p.setBrush(shine);
  p.setPen(QPen(QColor(0x60, 0x6c, 0x70), 4));
  p.drawEllipse(body);
  p.setPen(QPen(QColor(0x95, 0xa5, 0xa6), 2));
  for (int i = 1; i < 5; ++i) {
    const double x = body.left() + i * body.width() / 5;
    // Half the hull's height at x, from the equation of the ellipse. For i = 1, x is 194, which is
    // 126 of 210 from the centre, so half is 85 * sqrt(1 - 0.36) = 68. The seam then stops 3 short
    // at each end to stay within the outline.
    const double half = body.height() / 2 * std::sqrt(1 - std::pow((x - body.center().x()) / (body.width() / 2), 2));
    p.drawLine(QPointF(x, body.center().y() - half + 3), QPointF(x, body.center().y() + half - 3));
  }
  // The gondola, with windows, hangs under the middle.
  p.setPen(QPen(QColor(0x60, 0x6c, 0x70), 3));
  // The struts start just inside the hull and end at 290, where the gondola, whose top is at 285,
  // is painted over them.
  p.drawLine(QPointF(280, 262), QPointF(290, 290));
  p.drawLine(QPointF(380, 262), QPointF(370, 290));
  p.setBrush(QColor(0xff, 0xb3, 0x00));
  p.drawRoundedRect(QRectF(270, 285, 120, 40), 12, 12);
  p.setBrush(QColor(0xe3, 0xf2, 0xfd));
  for (int i = 0; i < 4; ++i) p.drawEllipse(QRectF(282 + i * 26, 295, 16, 16));
}

// The zoo: its gate under a sign, and animals looking over the fence.
void DrawZoo(QPainter &p) {
  QLinearGradient sky(0, 0, 0, 300);
  sky.setColorAt(0, QColor(0x8f, 0xcd, 0xf4));
  sky.setColorAt(1, QColor(0xdf, 0xf3, 0xff));
  p.fillRect(0, 0, kPictureWidth, kPictureHeight, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x7c, 0xc5, 0x5a));
  p.drawRect(0, 300, kPictureWidth, kPictureHeight - 300);

  // Animals first, so that the fence stands in front of them.
  struct Animal {
    // Zero-terminated, which lets QString::fromUcs4 find the end without a length.
    const char32_t *cps;
    int size, x, y;
  } animals[] = {{U"\U0001F992", 200, 10, 50},
                 {U"\U0001F981", 120, 120, 132},
                 {U"\U0001F993", 115, 405, 128},
                 {U"\U0001F418", 150, 490, 118}};
  for (const Animal &a : animals) {
    // An animal the font lacks is simply left out and its reason dropped, since gate, sign and
    // fence still make a zoo.
    const QImage sprite = EmojiSprite(QString::fromUcs4(a.cps), kEmojiSize, nullptr);
    if (sprite.isNull()) continue;
    const QImage fitted = Fit(sprite, a.size, a.size);
    p.drawImage(QPoint(a.x, a.y), fitted);
  }
  // The fence.
  const QColor wood(0xa1, 0x6b, 0x3f);
  p.setBrush(wood);
  p.setPen(QPen(wood.darker(140), 3));
  p.drawRect(0, 268, kPictureWidth, 16);
  p.drawRect(0, 330, kPictureWidth, 16);
  for (int x = 8; x < kPictureWidth; x += 44) {
    // Pickets stand at 8, 52, 96 and so on; this skips those at 272, 316 and 360. Those at 228 and
    // 404 stay, next to the posts.
    if (x > 238 && x < 402) continue; // the gate's opening
    p.drawRoundedRect(QRect(x, 240, 26, 140), 6, 6);
  }
  // The gate: two posts and an arch with the sign.
  const QColor post(0x8d, 0x4f, 0x2a);
  p.setBrush(post);
  p.setPen(QPen(post.darker(150), 4));
  p.drawRect(236, 120, 30, 262);
  p.drawRect(374, 120, 30, 262);
  p.setBrush(QColor(0xff, 0xd5, 0x4f));
  // Drawn after the posts so that it covers their upper part.
  p.drawRoundedRect(QRect(206, 70, 228, 86), 20, 20);
  QFont f(kTextFamily);
  f.setBold(true);
  f.setPixelSize(64);
  p.setFont(f);
  p.setPen(QColor(0x6d, 0x2e, 0x12));
  p.drawText(QRect(206, 70, 228, 86), Qt::AlignCenter, QStringLiteral("ZOO"));
}

// Goes from 0 at t = 0 to 1 at t = 1 but overshoots on the way: t = 0.5 gives 1 - 0.338 + 0.425 =
// 1.088.
double EaseOutBack(double t) {
  const double c1 = 1.70158, c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}

// Fast at first, then slowing: half the time covers 1 - 0.125 = 0.875 of the way.
double EaseOut(double t) { return 1 - std::pow(1 - t, 3); }

} // namespace

QColor LetterColour(const QString &letter) {
  // An unlisted letter has index -1 and is clamped to 0, the colour of A. The hue below steps by
  // 137 round the circle: A 0, B 137, C 274, D 411 - 360 = 51. As 137 and 360 share no factor, no
  // two letters of the list get the same hue.
  const int i = std::max(0, int(FinnishLetters().indexOf(letter)));
  // Neighbouring letters get clearly different hues.
  return QColor::fromHsl((i * 137) % 360, 150, 222);
}

// Lays the text out as a trial before painting it, then crops. why may be null and is written only
// on failure. The size of the result follows the glyph's own shape, so it need not be pixelSize on
// either side.
QImage EmojiSprite(const QString &text, int pixelSize, QString *why) {
  QFont font(kEmojiFamily);
  font.setPixelSize(pixelSize);
  // Keeps Qt from filling in a missing glyph from another font.
  font.setStyleStrategy(QFont::NoFontMerging);

  // The font must hold the whole sequence as one glyph; otherwise it would be drawn as
  // pieces side by side, or as boxes.
  QTextLayout layout(text, font);
  // Glyph runs exist only once the text is laid out, and a line may be created only between these
  // two calls.
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  bool fromEmojiFont = true;
  for (const QGlyphRun &run : layout.glyphRuns()) {
    // Index 0 is the font's sign for a missing glyph. Counting it as 100 keeps a lone box from
    // passing as the single glyph wanted. An empty text counts 0 and fails as well.
    for (quint32 g : run.glyphIndexes()) glyphs += g != 0 ? 1 : 100;
    fromEmojiFont = fromEmojiFont && run.rawFont().familyName() == kEmojiFamily;
  }
  if (glyphs != 1 || !fromEmojiFont) {
    if (why) *why = QStringLiteral("the font \"%1\" has no single glyph for this sequence").arg(kEmojiFamily);
    return {};
  }

  // Twice the size each way gives the centred glyph room to reach past its nominal height.
  QImage canvas(pixelSize * 2, pixelSize * 2, QImage::Format_ARGB32_Premultiplied);
  // Needed because a new QImage holds unset pixels, which OpaqueBounds would take for part of the
  // glyph.
  canvas.fill(Qt::transparent);
  {
    // The block ends the painter before the pixels are read.
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(font);
    p.drawText(canvas.rect(), Qt::AlignCenter, text);
  }
  const QRect bounds = OpaqueBounds(canvas);
  if (bounds.isEmpty()) {
    if (why) *why = QStringLiteral("the font \"%1\" draws nothing for this sequence").arg(kEmojiFamily);
    return {};
  }
  return canvas.copy(bounds);
}

QImage DrawPicture(const WordEntry &entry, QString *why) {
  // The pixels start out unset, so each drawing path begins by filling the whole picture; a new
  // one must do the same.
  QImage img(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (entry.isEmoji()) {
    const QImage sprite = EmojiSprite(entry.emojiText(), kEmojiSize, why);
    if (sprite.isNull()) return {};
    Backdrop(p, img.rect(), LetterColour(entry.letter));
    if (entry.isName()) {
      // A face does not say whose it is: the name goes under it.
      const QImage fitted = Fit(sprite, 320, 320);
      // Centres the face in the 388 rows above the caption and 4 lower: a sprite 320 high starts
      // at 34 + 4 = 38 and ends at 358, clear of the band.
      p.drawImage(QPoint((kPictureWidth - fitted.width()) / 2, (388 - fitted.height()) / 2 + 4), fitted);
      Caption(p, entry.word);
    } else {
      const QImage fitted = Fit(sprite, 360, 360);
      p.drawImage(QPoint((kPictureWidth - fitted.width()) / 2, (kPictureHeight - fitted.height()) / 2), fitted);
    }
  } else {
    // These names must match DrawnPictures(). One that the list reader accepts but that has no
    // branch here ends in the error below.
    if (entry.picture == QLatin1String("iglu"))
      DrawIglu(p);
    else if (entry.picture == QLatin1String("xylophone"))
      DrawXylophone(p);
    else if (entry.picture == QLatin1String("airship"))
      DrawAirship(p);
    else if (entry.picture == QLatin1String("zoo"))
      DrawZoo(p);
    else {
      if (why) *why = QStringLiteral("no drawing named \"%1\"").arg(entry.picture);
      return {};
    }
    // A drawn picture carries its word, so that it reads clearly on its own.
    Caption(p, entry.word);
  }
  p.end();
  return img.convertToFormat(QImage::Format_RGB888);
}

// Renders the sprite once and only moves and scales its target from frame to frame. The entry's
// picture must hold code points, because emojiText parses it without checking; ReadWordList
// rejects clips on drawn pictures.
QList<QImage> ClipFrames(const WordEntry &entry, QString *why) {
  const QImage sprite = EmojiSprite(entry.emojiText(), kEmojiSize, why);
  if (sprite.isNull()) return {};
  const QImage full = Fit(sprite, 170, 170);
  const QColor bg = LetterColour(entry.letter);
  const QPointF centre(kClipWidth / 2.0, kClipHeight / 2.0);
  QList<QImage> frames;
  // With 30 frames, t reaches 1 after i = 22.5, so frames 23 to 29 show the subject at rest.
  for (int i = 0; i < kClipFrames; ++i) {
    // The animation settles with the subject in the middle, where the last frame stays.
    const double t = std::min(1.0, double(i) / (kClipFrames * 0.75));
    double scale = 1, dx = 0, dy = 0;
    if (entry.clip == QLatin1String("zoom")) {
      // Starts at a fifth of full size and swells slightly past it: t = 0.5 gives 0.2 + 0.8 *
      // 1.088 = 1.07.
      scale = 0.2 + 0.8 * EaseOutBack(t);
    } else if (entry.clip == QLatin1String("swim")) {
      // Starts wholly outside the right edge: for a subject 170 wide dx is 330, which puts its
      // left side at 405 in a frame of 320.
      dx = (1 - EaseOut(t)) * (kClipWidth / 2.0 + full.width());
      // One and a half waves, fading with 1 - t so that the subject arrives level.
      dy = std::sin(t * 3 * M_PI) * 30 * (1 - t);
    } else if (entry.clip == QLatin1String("rise")) {
      dx = -(1 - EaseOut(t)) * (kClipWidth / 2.0 + full.width());
      // y grows downwards, so a positive dy with the negative dx brings the subject in from the
      // lower left.
      dy = (1 - EaseOut(t)) * (kClipHeight / 2.0 + full.height());
    } else { // move
      dx = (1 - EaseOut(t)) * (kClipWidth / 2.0 + full.width());
      // The absolute value turns the wave into eight hops, the minus sign lifts them, and they
      // fade from at most 6 pixels.
      dy = std::abs(std::sin(t * 8 * M_PI)) * -6 * (1 - t);
    }
    QImage frame(kClipWidth, kClipHeight, QImage::Format_RGB888);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    Backdrop(p, frame.rect(), bg);
    const QSizeF size(full.width() * scale, full.height() * scale);
    // Set back by half the scaled size, so that the subject grows about its own centre.
    const QRectF target(centre.x() + dx - size.width() / 2, centre.y() + dy - size.height() / 2, size.width(),
                        size.height());
    p.drawImage(target, full);
    // A QImage copied while being painted on must duplicate its pixels; after this the list can
    // share them.
    p.end();
    frames << frame;
  }
  return frames;
}

QImage BlankPicture() {
  QImage img(32, 32, QImage::Format_RGB888);
  img.fill(Qt::white);
  return img;
}
