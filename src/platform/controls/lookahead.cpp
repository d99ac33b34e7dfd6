#include "lookahead.h"

#include <QThreadPool>
#include <memory>

namespace lookahead {

namespace {
// One thread that stays, apart from the pictures' so that neither waits on the other: its
// fonts are loaded once and the memory it frees serves the next look.
QThreadPool &pool() {
  static QThreadPool *p = [] {
    auto *made = new QThreadPool;
    made->setObjectName(QStringLiteral("looks"));
    made->setMaxThreadCount(1);
    made->setExpiryTimeout(-1);
    return made;
  }();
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
