#pragma once
// The conditions that the editor's filter fields give for its list of entries.
#include <QString>

namespace wherefilter {

// The list's statement is this head followed by the Where text.
inline const QString SelectHead = QStringLiteral("select * from Tavri where ");

// Kirjain="K"; a double quote in the letter is doubled; an empty letter lets all through.
QString LetterCondition(const QString &letter);
// "1 <= Nro and Nro <= 9" from the two level fields as they read.
QString LevelCondition(const QString &from, const QString &to);

// The Where text after a change of the field with this tag (0 letter, 1 level; any other
// keeps the current text unless the and-switch joins both).
QString WhereText(int tag, bool joinBoth, const QString &current, const QString &letter, const QString &from,
                  const QString &to);

} // namespace wherefilter
