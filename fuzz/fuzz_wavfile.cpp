// Wave files as any bytes: the header, the decoders, and a decoded sound written back.
#include "wavfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  wavfile::Sniff(bytes.left(12));
  try {
    const wavfile::Header h = wavfile::ReadHeader(bytes);
    h.durationMs();
    h.plainPcm();
    if (!h.decodable()) return 0;
    const wavfile::Sound s = wavfile::Decode(bytes, 64 << 20);
    if (s.data.size() != h.decodedBytes()) std::abort();
    const wavfile::Header back = wavfile::ReadHeader(wavfile::Encode(s));
    if (back.frames() != s.frames()) std::abort();
  } catch (const wavfile::Error &) {}
  return 0;
}
