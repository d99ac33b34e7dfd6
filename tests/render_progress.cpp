// Renders the progress view of one child offscreen, as the grown-ups see it, and says
// the colour of one letter's tile: render_progress tulokset.db CHILD LETTER OUT.png
#include "progressview.h"

#include <QApplication>
#include <QDate>
#include <cstdio>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: render_progress tulokset.db CHILD LETTER OUT.png\n");
    return 2;
  }
  results::TResultsStore store;
  if (!store.Open(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s\n", qPrintable(store.Problem()));
    return 1;
  }
  TProgressPanel panel(store);
  panel.resize(1000, 700);
  panel.Choose(QByteArray(argv[2]).toLongLong());
  panel.show();
  const QImage shot = panel.View()->grab().toImage();
  shot.save(QString::fromLocal8Bit(argv[4]));
  const int index = int(progress::Alphabet().indexOf(QString::fromUtf8(argv[3])));
  if (index < 0) return 2;
  const QRect tile = panel.View()->TileRect(index);
  std::printf("%s\n", qPrintable(shot.pixelColor(tile.center().x(), tile.top() + 3).name()));
  return 0;
}
