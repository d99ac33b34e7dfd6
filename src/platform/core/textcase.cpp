/*
 * Changes letters one character at a time, keeping the new form only if Windows-1252 has it. The
 * Finnish functions use the same mapping behind a check for the letters allowed.
 */
#include "textcase.h"
#include "cp1252.h"

namespace textcase {

namespace {

template <class ToOther>
QString convert(const QString &text, ToOther other) {
  QString out = text;
  for (QChar &ch : out) {
    const QChar to = other(ch);
    if (to != ch && cp1252::fromUnicode(to)) ch = to;
  }
  return out;
}

bool isFinnishLetter(unsigned char code) {
  // Clearing the bit turns å, 0xE5, into 0xC5, so one comparison covers both forms.
  const unsigned char c = code & ~0x20; // small and capital differ in this bit
  return (c >= 'A' && c <= 'Z') || c == 0xC5 || c == 0xC4 || c == 0xD6;
}

unsigned char finnish(unsigned char code, QString (*rule)(const QString &)) {
  if (!isFinnishLetter(code)) return code;
  // Both forms of these letters exist in Windows-1252, so the result holds a value.
  return *cp1252::fromUnicode(rule(QString(cp1252::toUnicode(code))).at(0));
}

} // namespace

QString Upper(const QString &text) {
  return convert(text, [](QChar c) { return c.toUpper(); });
}

QString Lower(const QString &text) {
  return convert(text, [](QChar c) { return c.toLower(); });
}

unsigned char FinnishUpper(unsigned char code) { return finnish(code, Upper); }
unsigned char FinnishLower(unsigned char code) { return finnish(code, Lower); }

} // namespace textcase
