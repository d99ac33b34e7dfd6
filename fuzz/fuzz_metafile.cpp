// Metafiles as any bytes: the reader, and the player on what it accepts.
#include "exceptions.h"
#include "metafile.h"

#include <QGuiApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's warnings about damaged pictures would drown the fuzzer's own output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  static int n = 1;
  static char *args[] = {(*argv)[0], nullptr};
  static QGuiApplication app(n, args);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    const auto mf = metafile::TMetafile::FromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    mf.Render(mf.Size().boundedTo(QSize(96, 96)));
  } catch (const Exception &) {}
  return 0;
}
