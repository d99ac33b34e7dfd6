// Reads the grown-up's sum off a screenshot of the primer, as a grown-up reads it: the
// gate is drawn again here for every sum at the screen's size, and the one that looks
// the same is the answer. Run on the primer's display, so that fonts render alike.
//   gatesum SCREENSHOT.png   prints the sum's value, or nothing when none matches
#include "childwidgets.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  const QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) return 2;
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.resize(shot.size());
  TGrownUpGate gate(&window);
  window.show();
  auto *panel = gate.findChild<QWidget *>(QStringLiteral("GateQuestion"));
  auto *text = gate.findChild<QLabel *>(QStringLiteral("GateSum"));
  // The closest drawing wins; a screenshot without the gate matches none well.
  qint64 best = -1;
  int answer = 0;
  for (int a = childmode::SumLow; a <= childmode::SumHigh; ++a) {
    for (int b = childmode::SumLow; b <= childmode::SumHigh; ++b) {
      int calls = 0;
      gate.Open([&](int) { return (calls++ == 0 ? a : b) - childmode::SumLow; });
      const QRect inPanel(text->mapTo(panel, QPoint()), text->size());
      const QImage drawn = panel->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inPanel);
      const QImage seen = shot.copy(QRect(text->mapTo(&window, QPoint()), text->size()));
      if (drawn.size() != seen.size()) continue;
      qint64 diff = 0;
      for (int y = 0; y < drawn.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        const QRgb *q = reinterpret_cast<const QRgb *>(seen.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) diff += std::abs(qGray(p[x]) - qGray(q[x]));
      }
      if (best < 0 || diff < best) {
        best = diff;
        answer = a + b;
      }
    }
  }
  const qint64 pixels = qint64(text->width()) * text->height();
  if (best < 0 || best > pixels * 8) { // more than a little off everywhere: no gate
    std::fprintf(stderr, "gatesum: no sum matches (closest differs by %lld)\n", static_cast<long long>(best));
    return 1;
  }
  std::printf("%d\n", answer);
  return 0;
}
