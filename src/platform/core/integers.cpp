/*
 * Reads an int in one pass over the text: optional blanks, a sign, an optional hexadecimal mark,
 * then digits gathered in a 64-bit value that is held against a limit after each one. StrToInt is
 * the strict decimal case and turns an empty result into an exception.
 */
#include "integers.h"
#include "exceptions.h"

#include <climits>

namespace integers {

namespace {

int digitValue(char16_t c, int base) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (base == 16 && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (base == 16 && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isX(QChar c) { return c == QLatin1Char('x') || c == QLatin1Char('X'); }

} // namespace

std::optional<int> Parse(const QString &text, Syntax syntax) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  if (syntax.leadingBlanks)
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (syntax.hex) {
    if (i < n && (text[i] == QLatin1Char('$') || isX(text[i]))) {
      base = 16;
      ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && isX(text[i + 1])) {
      base = 16;
      i += 2;
    }
  }
  // A negative decimal may reach one further than a positive one, as -2147483648 is an int and
  // 2147483648 is not.
  const quint64 limit = syntax.prefix ? quint64(INT_MAX)
                        : base == 16  ? 0xFFFFFFFFull
                        : negative    ? 0x80000000ull
                                      : 0x7FFFFFFFull;
  quint64 v = 0;
  qsizetype digits = 0;
  for (; i < n; ++i) {
    const int d = digitValue(text[i].unicode(), base);
    if (d < 0) {
      if (syntax.prefix) break;
      return std::nullopt;
    }
    ++digits;
    // Cannot overflow: v is at most 0xFFFFFFFF here, and sixteen times that fits easily in 64
    // bits.
    v = v * base + d;
    if (v > limit) {
      if (!syntax.prefix) return std::nullopt;
      v = limit;
    }
  }
  if (digits == 0 && !syntax.prefix) return std::nullopt;
  const quint32 bits = static_cast<quint32>(v);
  // Negated as unsigned, where 0x80000000 wraps to itself and reads as INT_MIN.
  return static_cast<qint32>(negative ? 0u - bits : bits);
}

} // namespace integers

int StrToInt(const QString &text) {
  if (const auto v = integers::Parse(text, {})) return *v;
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
