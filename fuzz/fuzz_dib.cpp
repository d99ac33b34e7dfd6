// Bitmaps as any bytes: the checker, and the decoders behind a bitmap it passes.
#include "dib.h"

#include <QtGlobal>
#include <cstdlib>

// Qt's warnings about damaged pictures would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  if (dib::CheckFile(bytes).isEmpty()) {
    dib::DecodePlain24(bytes);
    if (size > 14) dib::Decode(data + 14, qsizetype(size - 14));
  }
  if (dib::Check(data, qsizetype(size)).isEmpty()) {
    const QImage image = dib::Decode(data, qsizetype(size));
    if (qint64(image.width()) * image.height() > dib::MaxPixels) std::abort();
  }
  return 0;
}
