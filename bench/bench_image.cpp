// The picture panel's costs: what a key press in the primer pays to show an entry's
// picture in a full-HD panel (load, fit, paint), and its parts.
#include "ali.h"
#include "benchmain.h"
#include "image.h"
#include "metafile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace {

QString fixture(const char *name) {
  return QFileInfo(QStringLiteral(__FILE__))
      .dir()
      .filePath(QStringLiteral("../tests/data/media/") + QLatin1String(name));
}

struct Scene {
  QTemporaryDir dir;
  QString previous;
  std::unique_ptr<QWidget> panel;
  TImage *image = nullptr;

  Scene() {
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkpath(QStringLiteral("bmp"));
    // Two different 24-bit pictures, so that each show is a fresh load.
    for (int k = 0; k < 2; ++k) {
      QImage img(1024, 768, QImage::Format_RGB888);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x + 40 * k) & 255, y & 255, (x ^ y) & 255));
      img.save(QStringLiteral("bmp/kuva%1.bmp").arg(k), "BMP");
    }
    QFile::copy(fixture("kala.wmf"), QStringLiteral("bmp/kala.wmf"));
    QFile::copy(fixture("talo.wmf"), QStringLiteral("bmp/talo.wmf"));
    panel = std::make_unique<QWidget>();
    panel->setAutoFillBackground(true);
    panel->resize(1920, 1080);
    image = new TImage(panel.get());
    panel->show();
    QApplication::processEvents();
  }
  ~Scene() { QDir::setCurrent(previous); }
};

Scene *g_scene = nullptr;
const benchmain::Prepared prepared([] {
  auto s = std::make_shared<Scene>();
  g_scene = s.get();
  return s;
});

Scene &scene() { return *g_scene; }

// A key press in the primer: the picture shown and fitted by ShowPicture (which hides the
// old one and repaints the panel at once), then the panel painted as the next frame.
void show(Scene &s, const QString &name) {
  if (ShowPicture(name, s.image, nullptr) != 0) throw std::runtime_error("not shown");
}

void showAndPaint(benchmark::State &state, const QString &a, const QString &b) {
  Scene &s = scene();
  int k = 0;
  for (auto _ : state) {
    show(s, k++ % 2 ? a : b);
    s.panel->repaint();
  }
}

void BM_ShowBitmapFullHd(benchmark::State &state) {
  showAndPaint(state, QStringLiteral("kuva0"), QStringLiteral("kuva1"));
}
BENCHMARK(BM_ShowBitmapFullHd)->Unit(benchmark::kMillisecond);

void BM_ShowMetafileFullHd(benchmark::State &state) {
  showAndPaint(state, QStringLiteral("kala.wmf"), QStringLiteral("talo.wmf"));
}
BENCHMARK(BM_ShowMetafileFullHd)->Unit(benchmark::kMillisecond);

void BM_LoadBitmap(benchmark::State &state) {
  Scene &s = scene();
  TImage image;
  for (auto _ : state) image.LoadFromFile(QStringLiteral("bmp/kuva0.bmp"));
  (void)s;
}
BENCHMARK(BM_LoadBitmap)->Unit(benchmark::kMillisecond);

// The scaled copy made again, as after a change of size.
void BM_FitBitmap(benchmark::State &state) {
  Scene &s = scene();
  show(s, QStringLiteral("kuva0"));
  int k = 0;
  for (auto _ : state) {
    s.image->SetWidth(1440 - (k++ % 2));
    s.panel->repaint();
  }
}
BENCHMARK(BM_FitBitmap)->Unit(benchmark::kMillisecond);

// A repaint of the panel with the picture already scaled.
void BM_RepaintBitmap(benchmark::State &state) {
  Scene &s = scene();
  show(s, QStringLiteral("kuva1"));
  s.panel->repaint();
  for (auto _ : state) s.panel->repaint();
}
BENCHMARK(BM_RepaintBitmap)->Unit(benchmark::kMillisecond);

void BM_ParseMetafile(benchmark::State &state) {
  QFile f(fixture("kala.wmf"));
  f.open(QIODevice::ReadOnly);
  const QByteArray data = f.readAll();
  for (auto _ : state) benchmark::DoNotOptimize(metafile::TMetafile::FromData(data));
}
BENCHMARK(BM_ParseMetafile)->Unit(benchmark::kMicrosecond);

} // namespace
