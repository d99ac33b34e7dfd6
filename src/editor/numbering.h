#pragma once
// How the editor numbers a new entry: the next number after the highest one of its
// letter. An entry that is already stored keeps its number.
#include "database.h"

#include <QString>
#include <functional>
#include <optional>

namespace numbering {

// Reads the highest number of a letter; its only parameter is the letter.
inline const QString MaxStatement = QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = :Kirjain)");

// Makes the query read the highest number (read-only, parameter unset) and declares the
// field that holds it.
TField *PrepareMaxQuery(TQuery &query);

// The highest number of the letter's entries as a whole number (halves to even), 0 when
// it has none. Letters compare as the table compares them, without regard to case. The
// query stays open with the letter until the next call.
int MaxNro(TQuery &query, TField &maxField, const QString &letter);

// The number a row gets when one of its columns is left: only a new row, still without
// a number and with a letter, gets the letter's highest number plus one. maxNro is asked
// only then.
std::optional<int> NumberForNewRow(TDataSetState state, const QString &nroText, const QString &letter,
                                   const std::function<int(const QString &letter)> &maxNro);

} // namespace numbering
