/*
 * Converts between QString and Windows-1252 bytes one UTF-16 unit at a time, so lengths match both
 * ways. Both directions share one table for 0x80-0x9F; elsewhere byte and code point are equal.
 */
#include "cp1252.h"

namespace cp1252 {
namespace {
// 0x80-0x9F: all that differs from Latin-1. Undefined positions keep their own code.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QChar toUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return QChar(kHigh[byte - 0x80]);
  return QChar(byte);
}

std::optional<unsigned char> fromUnicode(QChar ch) {
  const char16_t u = ch.unicode();
  // Codes 0x80-0x9F must go to the table: U+0081 is found there and gives 0x81, but U+0080 is not,
  // as byte 0x80 stands for U+20AC.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

QString decode(const QByteArray &bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) out.append(toUnicode(static_cast<unsigned char>(c)));
  return out;
}

QByteArray encode(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    auto b = fromUnicode(c);
    out.append(b ? static_cast<char>(*b) : '?');
  }
  return out;
}

bool greaterThanBlank(const QString &text) {
  if (text.isEmpty()) return false;
  // A character without a code counts as '?', which sorts above a blank, just as encode would
  // write it.
  const unsigned char first = fromUnicode(text.at(0)).value_or('?');
  return first > ' ' || (first == ' ' && text.size() > 1);
}

} // namespace cp1252
