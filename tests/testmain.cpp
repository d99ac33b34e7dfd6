// The entry of every test program: the application object its library needs, offscreen.
#include "testsupport.h"

#include <gtest/gtest.h>
#if defined(TESTMAIN_WIDGETS)
#include "application.h"
#elif defined(TESTMAIN_GUI)
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(TESTMAIN_WIDGETS)
  TApplication app(argc, argv);
  // Tests read the messages instead of clicking away message boxes.
  TApplication::setErrorSink(&testsupport::recordError);
#elif defined(TESTMAIN_GUI)
  QGuiApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
