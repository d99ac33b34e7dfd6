#pragma once
// The Jet dialect of the programs' statements, turned into SQLite's or PostgreSQL's. Jet
// reads a double-quoted token as a text value and [name] as a name; both engines read "x"
// as a name.
#include <QString>
#include <QStringList>
#include <functional>

namespace jetsql {

enum class Target { SQLite, PostgreSQL };

struct Translation {
  QString sql;        // the engine's text
  QStringList params; // names of the :Name parameters, in order of appearance (bound as ? or $n)
  // PostgreSQL only: a ';' with more text after it (the text is cut there), and the
  // bare words outside brackets (lower case), for a caller that adds an ORDER BY.
  bool moreStatements = false;
  QStringList topWords;
};

// Looks up the stored spelling of a name that differs from it only in letter case
// beyond ASCII (SQLite folds only A-Z); returns an empty text when unknown. On
// PostgreSQL every bare name is looked up.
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
//
// For PostgreSQL (the school's server):
//   :Name    -> $1, $2…  (one number for each place, in order)
//   Name     -> "Name"   every table or column name the lookup knows, in its stored
//                        spelling (the server folds bare names to lower case)
//   x LIKE p -> x ILIKE p COLLATE <patternCollation>: the text columns' own collation
//                        is case-blind but cannot match patterns, so the pattern names
//                        one that can and ILIKE ignores the case.
// No other COLLATE is written: the server's text columns are declared in the case-blind
// Finnish collation, and a value compared to a column takes the column's (a COLLATE on
// the value would break a comparison with a number column). Comments are dropped, a
// literal never touches the word before it (E'…', U&'…' would read backslashes), and a
// '$' outside a literal is refused, so that nothing typed reads as a parameter or a
// dollar-quoted text. A ';' ends the statement: the rest must be blank.
struct Options {
  Target target = Target::SQLite;
  QString patternCollation; // PostgreSQL: the collation a LIKE pattern is matched under
};
Translation Translate(const QString &jet, const NameLookup &names = {}, bool caseBlind = false,
                      const Options &options = {});

// A text value written as the programs write it into a Jet statement: between double
// quotes, a double quote inside doubled. The translator turns it back into the value.
QString QuoteText(const QString &value);

// A text value as an SQLite literal.
QString SqlLiteral(const QString &value);
// A name as an SQLite quoted name.
QString SqlName(const QString &name);

} // namespace jetsql
