#pragma once
// The Jet dialect of the programs' statements, turned into SQLite's. Jet reads a
// double-quoted token as a text value and [name] as a name; SQLite reads "x" as a name.
#include <QString>
#include <QStringList>
#include <functional>

namespace jetsql {

struct Translation {
  QString sql;        // SQLite text
  QStringList params; // names of the :Name parameters, in order of appearance (bound as ?)
};

// Looks up the stored spelling of a name that differs from it only in letter case
// beyond ASCII (SQLite folds only A-Z); returns an empty text when unknown.
using NameLookup = std::function<QString(const QString &)>;

// Translates one statement:
//   "text"   -> 'text'   ("" inside is one ", ' inside is doubled)
//   'text'   -> 'text'   (unchanged; '' inside stays)
//   [name]   -> "name"
//   :Name    -> ?        (positional parameter)
// A literal or name left open at the end raises EDatabaseError.
//
// caseBlind: Jet compared text without regard to case whatever a table declares, so
// every text value and parameter is followed by COLLATE NOCASE, and a name before IN
// too (IN takes its collation from its left side). The collation sits in the
// comparison rather than in a function around the column, so an index still serves it.
Translation Translate(const QString &jet, const NameLookup &names = {}, bool caseBlind = false);

// A text value written as the programs write it into a Jet statement: between double
// quotes, a double quote inside doubled. The translator turns it back into the value.
QString QuoteText(const QString &value);

// A text value as an SQLite literal.
QString SqlLiteral(const QString &value);
// A name as an SQLite quoted name.
QString SqlName(const QString &name);

} // namespace jetsql
