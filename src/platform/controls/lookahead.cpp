#include "lookahead.h"

#include <QThreadPool>
#include <memory>

namespace lookahead {

QThreadPool *StayingPool(const char *name, int threads) {
  auto *p = new QThreadPool;
  p->setObjectName(QString::fromLatin1(name));
  p->setMaxThreadCount(threads);
  p->setExpiryTimeout(-1);
  return p;
}

namespace {
// One thread, apart from the pictures' so that neither waits on the other.
QThreadPool &pool() {
  static QThreadPool *p = StayingPool("looks", 1);
  return *p;
}
} // namespace

std::shared_future<QImage> Start(std::function<QImage()> draw) {
  auto made = std::make_shared<std::promise<QImage>>();
  std::shared_future<QImage> result = made->get_future().share();
  pool().start([made, draw = std::move(draw)] {
    QImage image;
    try {
      image = draw();
    } catch (...) {
      image = QImage();
    }
    made->set_value(std::move(image));
  });
  return result;
}

QFont Detached(const QFont &font) {
  // Setters that change a value copy the shared part (without its font engines); the
  // second one puts the value back.
  QFont f = font;
  const bool kerning = f.kerning();
  f.setKerning(!kerning);
  f.setKerning(kerning);
  return f;
}

} // namespace lookahead
