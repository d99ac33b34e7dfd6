#include "testsupport.h"
#include "application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace testsupport {

static QStringList g_errors;

QStringList takeErrors() {
  QStringList out;
  out.swap(g_errors);
  return out;
}

bool waitFor(const std::function<bool()> &pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

QString dataPath(const QString &name) { return QStringLiteral(TEST_DATA_DIR "/") + name; }

} // namespace testsupport

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  // Tests read the messages instead of clicking away message boxes.
  TApplication::setErrorSink([](const QString &msg) { testsupport::g_errors << msg; });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
