#include "image.h"
#include "exceptions.h"
#include "filenames.h"
#include "dib.h"
#include "metafile.h"
#include "lookahead.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <future>
#include <memory>
#include <optional>

namespace {

// Threads that scale bands of a large picture beside the thread that asked for it.
QThreadPool &bandPool() {
  static QThreadPool *pool = lookahead::StayingPool("picture bands", 3);
  return *pool;
}

// Enlarging or mildly shrinking: one bilinear pass of the painter; for a freshly loaded
// picture it is the faster way from load to screen (a third less time for 1024 x 768 to
// full HD). Shrinking to less than half: Qt's smooth scaling, which averages the pixels
// that a bilinear sample would skip.
QImage scaled(const QImage &image, QSize to) {
  if (to.width() * 2 < image.width() || to.height() * 2 < image.height())
    return image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out(to, image.format());
  if (out.isNull()) return out;
  if (image.hasAlphaChannel()) out.fill(Qt::transparent);
  // Each band is painted through the same transformation as the whole, so its pixels are
  // those of one paint; a picture of full-screen size takes a third of the time in four.
  const auto paintBand = [&](int top, int bottom) {
    QImage band(out.scanLine(top), to.width(), bottom - top, out.bytesPerLine(), out.format());
    QPainter p(&band);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(0, -top);
    p.drawImage(QRect(QPoint(0, 0), to), image);
  };
  const int bands = std::clamp(to.height() / 128, 1, bandPool().maxThreadCount() + 1);
  QSemaphore done;
  for (int k = 1; k < bands; ++k) {
    const int top = to.height() * k / bands, bottom = to.height() * (k + 1) / bands;
    bandPool().start([&, top, bottom] {
      paintBand(top, bottom);
      done.release();
    });
  }
  try {
    paintBand(0, to.height() / bands);
  } catch (...) {
    done.acquire(bands - 1); // the others still paint into out
    throw;
  }
  done.acquire(bands - 1);
  return out;
}

} // namespace

namespace {

// Bitmaps shown before, as they were painted: a key that draws one again neither reads,
// decodes nor scales it. A file is known by its path, time and length as it is now.
struct Painted {
  QCache<QString, QImage> images{16 * 1024}; // at a size, a cost in KB
  struct Known {
    QSize size;
    bool alpha = false;
  };
  QHash<QString, Known> sizes; // decoded before, at this size
};

Painted &painted() {
  static Painted p;
  return p;
}

QString fileKey(const QFileInfo &info) {
  return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch()) +
         QLatin1Char('|') + QString::number(info.size());
}

} // namespace

struct TImage::Impl {
  QImage image; // a bitmap, kept as RGB32 or premultiplied ARGB so that it blits
  std::optional<metafile::TMetafile> meta;
  QSize size{0, 0};
  bool alpha = false; // the bitmap has transparent parts
  // A bitmap decoded before is read again only when no painted form of it fits.
  QString file, key;
  QByteArray format;

  // What paint draws: the picture at the widget's size (stretched) or at its own.
  // Made once per size, so that a paint is a plain copy.
  QImage cache;
  QSize cacheFor;
  bool cacheStretch = false;
  qreal cacheRatio = 0;
  // The same, being made on another thread since the picture was shown: the key's other
  // work and painting the rest of the window go on meanwhile.
  std::future<QImage> ahead;
  QString aheadAt;
  ~Impl() {
    if (ahead.valid()) ahead.wait();
  }

  QString paintedAt(QSize target, qreal ratio) const {
    return key + QStringLiteral("|%1x%2@%3").arg(target.width()).arg(target.height()).arg(ratio);
  }
  void prepare(QSize widget, bool stretch, qreal ratio);

  const QImage &picture(QSize widget, bool stretch, qreal ratio) {
    if (!meta && !image.isNull() && (!stretch || widget == size) && ratio == 1) return image;
    if (cache.isNull() || cacheFor != widget || cacheStretch != stretch || cacheRatio != ratio) {
      cacheFor = widget;
      cacheStretch = stretch;
      cacheRatio = ratio;
      const QSize target = stretch ? widget : size;
      if (meta) {
        // Only the part inside the widget is drawn.
        const QSize visible = stretch ? widget : size.boundedTo(widget);
        cache = QImage(visible * ratio, QImage::Format_ARGB32_Premultiplied);
        if (!cache.isNull()) {
          cache.fill(Qt::transparent);
          QPainter p(&cache);
          p.scale(ratio, ratio);
          meta->Play(p, QRectF(QPointF(0, 0), QSizeF(target)));
        }
      } else {
        const QString at = paintedAt(target, ratio);
        if (const QImage *hit = key.isEmpty() ? nullptr : painted().images.object(at)) {
          cache = *hit;
        } else {
          cache = QImage();
          if (ahead.valid() && aheadAt == at) cache = ahead.get();
          if (cache.isNull()) {
            if (image.isNull()) image = decodeAgain();
            cache = target * ratio == size ? image : scaled(image, target * ratio);
          }
          if (!key.isEmpty() && !cache.isNull())
            painted().images.insert(at, new QImage(cache), qMax<qsizetype>(1, cache.sizeInBytes() / 1024));
        }
      }
      cache.setDevicePixelRatio(ratio);
    }
    return cache;
  }

  QImage decodeAgain() const;
};

TImage::TImage(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>()) {}

TImage::~TImage() = default;

namespace {

[[noreturn]] void fail(const QString &fileName, const QString &why) {
  throw Exception(QStringLiteral("Cannot load the picture \"%1\": %2").arg(fileName, why));
}

bool tooLarge(QSize s) {
  return s.width() > dib::MaxSide || s.height() > dib::MaxSide || qint64(s.width()) * s.height() > dib::MaxPixels;
}

} // namespace

namespace {

QByteArray readWhole(const QString &fileName, const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(fileName, file.errorString());
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) fail(fileName, file.errorString());
  return data;
}

QImage decodeBitmap(const QString &fileName, QByteArray &data, const QByteArray &format) {
  QImage image;
  if (format == "bmp") {
    const QString err = dib::CheckFile(data);
    if (!err.isEmpty()) fail(fileName, err);
    image = dib::DecodePlain24(data);
  }
  if (image.isNull()) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize announced = reader.size();
    if (announced.isValid() && tooLarge(announced))
      fail(fileName,
           QStringLiteral("the picture is too large (%1 x %2 pixels)").arg(announced.width()).arg(announced.height()));
    if (!reader.read(&image)) fail(fileName, QStringLiteral("the picture is damaged (%1)").arg(reader.errorString()));
  }
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    fail(fileName, QStringLiteral("the picture has no size"));
  if (tooLarge(image.size())) fail(fileName, QStringLiteral("the picture is too large"));
  const QImage::Format fast = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != fast) image.convertTo(fast);
  return image;
}

} // namespace

QImage TImage::Impl::decodeAgain() const {
  try {
    QByteArray data = readWhole(file, file);
    QImage again = decodeBitmap(file, data, format);
    // Changed under the same time and length: not the picture that was placed.
    return again.size() == size ? again : QImage();
  } catch (const Exception &) {
    return QImage();
  }
}

namespace {
// One thread that stays: the memory it frees it uses again for the next picture (a new
// thread each time would leave a heap of its own behind).
QThreadPool &aheadPool() {
  static QThreadPool *pool = lookahead::StayingPool("pictures", 1);
  return *pool;
}
} // namespace

void TImage::Impl::prepare(QSize widget, bool stretch, qreal ratio) {
  if (meta || key.isEmpty() || size.isEmpty() || !stretch || widget.isEmpty() || widget == size) return;
  const QString at = paintedAt(widget, ratio);
  if ((ahead.valid() && aheadAt == at) || painted().images.contains(at)) return;
  if (ahead.valid()) ahead.get();
  aheadAt = at;
  auto made = std::make_shared<std::promise<QImage>>();
  ahead = made->get_future();
  const auto make = [decoded = image, file = file, format = format, size = size,
                     target = widget * ratio]() -> QImage {
    QImage source = decoded;
    if (source.isNull()) {
      try {
        QByteArray data = readWhole(file, file);
        source = decodeBitmap(file, data, format);
      } catch (const Exception &) {
        return QImage();
      }
      if (source.size() != size) return QImage();
    }
    return scaled(source, target);
  };
  // Whatever happens there, the paint that waits gets an answer (an empty one: it does the
  // work itself).
  aheadPool().start([made, make] {
    QImage result;
    try {
      result = make();
    } catch (...) {
    }
    made->set_value(std::move(result));
  });
}

void TImage::LoadFromFile(const QString &fileName) {
  const QString path = filenames::ResolveFileName(fileName);
  const QFileInfo info(path);
  const QString ext = info.suffix().toLower();
  if (!info.exists()) fail(fileName, QStringLiteral("the file does not exist"));
  if (!info.isFile()) fail(fileName, QStringLiteral("it is not a file"));

  QByteArray format;
  if (ext == QLatin1String("bmp") || ext == QLatin1String("dib"))
    format = "bmp";
  else if (ext == QLatin1String("emf"))
    fail(fileName, QStringLiteral("enhanced metafiles (.emf) are not supported"));
  else if (ext != QLatin1String("wmf") && QImageReader::supportedImageFormats().contains(ext.toLatin1()))
    format = ext.toLatin1();
  else if (ext != QLatin1String("wmf"))
    fail(fileName, ext.isEmpty() ? QStringLiteral("the file name has no extension")
                                 : QStringLiteral("unknown picture file extension (.%1)").arg(ext));
  if (info.size() > MaxFileBytes) fail(fileName, QStringLiteral("the file is too large"));

  std::optional<metafile::TMetafile> meta;
  QImage image;
  QSize size;
  bool alpha = false;
  QString key;
  // A file written in the last seconds may be written again within its time's tick:
  // it is read every time until it has settled.
  const bool settled = info.lastModified().msecsTo(QDateTime::currentDateTime()) > 2000;
  if (!format.isEmpty() && settled) {
    key = fileKey(info);
    // Decoded before and unchanged: paint takes it from what was painted.
    const auto known = painted().sizes.constFind(key);
    if (known != painted().sizes.cend()) {
      size = known->size;
      alpha = known->alpha;
    }
  }
  if (size.isEmpty()) {
    QByteArray data = readWhole(fileName, path);
    if (format.isEmpty()) {
      try {
        meta = metafile::TMetafile::FromData(data);
      } catch (const Exception &e) {
        fail(fileName, e.Message());
      }
      size = meta->Size();
    } else {
      image = decodeBitmap(fileName, data, format);
      size = image.size();
      alpha = image.hasAlphaChannel();
      if (!key.isEmpty()) {
        if (painted().sizes.size() >= 4096) painted().sizes.clear();
        painted().sizes.insert(key, {size, alpha});
      }
    }
  }

  // Nothing below can fail: the old picture goes only now.
  if (d->ahead.valid()) d->ahead.get();
  d->image = std::move(image);
  d->meta = std::move(meta);
  d->size = size;
  d->alpha = alpha;
  d->file = path;
  d->format = format;
  d->key = key;
  d->cache = QImage();
  updateOpaque();
  update();
}

void TImage::updateOpaque() {
  // A picture that fills the widget without transparent parts hides whatever is behind
  // it: the parent need not paint there first.
  const bool covers =
      HasPicture() && !d->meta && !d->alpha && (m_stretch || (d->size.width() >= width() && d->size.height() >= height()));
  setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

int TImage::PictureWidth() const { return d->size.width(); }
int TImage::PictureHeight() const { return d->size.height(); }
bool TImage::HasPicture() const { return !d->size.isEmpty(); }

void TImage::SetStretch(bool on) {
  if (m_stretch == on) return;
  m_stretch = on;
  updateOpaque();
  update();
}

void TImage::SetLeft(int v) { move(v, y()); }
void TImage::SetTop(int v) { move(x(), v); }
void TImage::SetWidth(int v) { resize(std::max(0, v), height()); }
void TImage::SetHeight(int v) { resize(width(), std::max(0, v)); }

void TImage::showEvent(QShowEvent *) { d->prepare(size(), m_stretch, devicePixelRatioF()); }

void TImage::resizeEvent(QResizeEvent *) { updateOpaque(); }

void TImage::paintEvent(QPaintEvent *) {
  if (!HasPicture() || width() <= 0 || height() <= 0) return;
  const QImage &picture = d->picture(size(), m_stretch, devicePixelRatioF());
  if (picture.isNull() && testAttribute(Qt::WA_OpaquePaintEvent)) {
    // Nothing to draw after all (the file changed under the same time and length): the
    // parent's background shows again from the next frame on.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (parentWidget()) parentWidget()->update(geometry());
    return;
  }
  QPainter painter(this);
  painter.drawImage(0, 0, picture);
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_image.cpp"
