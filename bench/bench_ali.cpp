// Figures for presenting a picture: ShowPicture of a 1024x768 bitmap into a full-HD panel.
#include "ali.h"
#include "benchmain.h"
#include "image.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {
struct Fixture {
  QTemporaryDir tmp;
  QWidget panel;
  TImage *image = new TImage(&panel);
  Fixture() {
    QDir::setCurrent(tmp.path());
    QDir().mkpath("bmp");
    for (int i = 0; i < 2; ++i) {
      QImage img(1024, 768, QImage::Format_RGB888);
      QPainter p(&img);
      p.fillRect(img.rect(), i ? Qt::darkCyan : Qt::darkYellow);
      p.setBrush(Qt::red);
      p.drawEllipse(200, 100, 600, 500);
      p.end();
      img.save(QStringLiteral("bmp/kuva%1.bmp").arg(i), "BMP");
    }
    QImage(8, 8, QImage::Format_RGB888).save("tyhjabmp.bmp", "BMP");
    panel.resize(1920, 1080);
  }
};
Fixture *fx;
} // namespace

static void BM_ShowPicture(benchmark::State &state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShowPicture(QStringLiteral("kuva%1").arg(i++ & 1), fx->image, nullptr));
  }
}
BENCHMARK(BM_ShowPicture)->Unit(benchmark::kMillisecond);

// The same, with the panel painted as the next frame would be.
static void BM_ShowPictureAndPaint(benchmark::State &state) {
  QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  int i = 0;
  for (auto _ : state) {
    ShowPicture(QStringLiteral("kuva%1").arg(i++ & 1), fx->image, nullptr);
    fx->panel.render(&frame);
  }
}
BENCHMARK(BM_ShowPictureAndPaint)->Unit(benchmark::kMillisecond);

// A repeated name: the cache answers without touching the file or the control.
static void BM_ShowPictureCached(benchmark::State &state) {
  ShowPicture(QStringLiteral("kuva0"), fx->image, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(ShowPicture(QStringLiteral("kuva0"), fx->image, nullptr));
}
BENCHMARK(BM_ShowPictureCached);

static const benchmain::Prepared prepared([] {
  auto f = std::make_shared<Fixture>();
  fx = f.get();
  return f;
});
