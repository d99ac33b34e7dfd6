#include "soundname.h"
#include "cp1252.h"

#include <QRegularExpression>

namespace soundname {

QString SafeFileName(const QString &word) {
  QString name;
  for (QChar c : word.toLower()) {
    const bool forbidden = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c);
    name += forbidden || !cp1252::fromUnicode(c) ? QLatin1Char('_') : c;
  }
  // Windows drops blanks and dots at the end of a name, at the start they hide a file, and
  // a replaced quote around a word is no part of it.
  auto edge = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_'); };
  while (!name.isEmpty() && edge(name.front())) name.remove(0, 1);
  while (!name.isEmpty() && edge(name.back())) name.chop(1);
  if (name.isEmpty()) return QString();
  static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])$"));
  if (device.match(name).hasMatch()) name += QLatin1Char('_');
  return name;
}

QString Proposed(const QString &typed, const QString &rowSound, const QString &rowWord) {
  if (cp1252::greaterThanBlank(typed)) return typed;
  if (cp1252::greaterThanBlank(rowSound)) return rowSound;
  const QString safe = SafeFileName(rowWord);
  return safe.isEmpty() ? QString() : safe + QStringLiteral(".wav");
}

} // namespace soundname
