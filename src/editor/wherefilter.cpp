#include "wherefilter.h"
#include "cp1252.h"

namespace wherefilter {

bool GreaterThanBlank(const QString &text) {
  const QByteArray bytes = cp1252::encode(text);
  if (bytes.isEmpty()) return false;
  const auto first = static_cast<unsigned char>(bytes.at(0));
  return first > ' ' || (first == ' ' && bytes.size() > 1);
}

QString LetterCondition(const QString &letter) {
  if (!GreaterThanBlank(letter)) return QStringLiteral("Kirjain>=\" \"");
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
