#include "wherefilter.h"
#include "cp1252.h"

namespace wherefilter {

QString LetterCondition(const QString &letter) {
  if (!cp1252::greaterThanBlank(letter)) return QStringLiteral("Kirjain>=\" \"");
  QString quoted = letter;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QStringLiteral("Kirjain=\"") + quoted + QLatin1Char('"');
}

QString LevelCondition(const QString &from, const QString &to) {
  return from + QStringLiteral(" <= Nro and Nro <= ") + to;
}

QString WhereText(int tag, bool joinBoth, const QString &current, const QString &letter, const QString &from,
                  const QString &to) {
  if (joinBoth) return LetterCondition(letter) + QStringLiteral(" and ") + LevelCondition(from, to);
  if (tag == 0) return LetterCondition(letter);
  if (tag == 1) return LevelCondition(from, to);
  return current;
}

} // namespace wherefilter
