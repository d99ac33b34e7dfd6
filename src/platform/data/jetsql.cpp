/*
 * Rewrites a Jet statement as SQLite or PostgreSQL text in a single pass from left to right,
 * without building a syntax tree. Each token is recognised by its first characters, taken whole
 * from the input and appended in the target's form, while parameter names are gathered in the
 * order of their places. Both targets share the loop: SQLite gets its collations after values and
 * before IN, and PostgreSQL has extra branches for comments, semicolons, LIKE and known names. The
 * reading position only moves forward, so text inside quotes or brackets is never looked at again
 * as words or parameters.
 */
#include "jetsql.h"
#include "exceptions.h"

namespace jetsql {

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

bool hasNonAscii(const QString &s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return true;
  return false;
}

// Reads a literal or name that starts at s[i] with the opening character `open` and ends
// at `close`, where a doubled closing character stands for one. Returns the content.
QString readQuoted(const QString &s, qsizetype &i, QChar close, bool doubling, const char *what) {
  // On return i stands just past the closing character. With doubling, "a""b" gives a"b; without
  // it, as for [name], the first closing character ends the token.
  QString out;
  const qsizetype start = i;
  ++i;
  while (i < s.size()) {
    const QChar c = s[i];
    if (c == close) {
      if (doubling && i + 1 < s.size() && s[i + 1] == close) {
        out += c;
        i += 2;
        continue;
      }
      ++i;
      return out;
    }
    out += c;
    ++i;
  }
  throw EDatabaseError(QStringLiteral("Syntax error in the statement: %1 opened at position %2 is not closed")
                           .arg(QLatin1String(what))
                           .arg(start + 1));
}

const QLatin1String kNoCase(" COLLATE NOCASE");

// Words that may stand before IN without being its left side.
bool isKeyword(const QString &word) {
  // In "x NOT IN (...)" the collation belongs after x. Without this list NOT, which also stands
  // before IN, would get a second one and break the syntax.
  static const QStringList words{QStringLiteral("not"),    QStringLiteral("and"),      QStringLiteral("or"),
                                 QStringLiteral("where"),  QStringLiteral("on"),       QStringLiteral("when"),
                                 QStringLiteral("then"),   QStringLiteral("else"),     QStringLiteral("select"),
                                 QStringLiteral("having"), QStringLiteral("by"),       QStringLiteral("is"),
                                 QStringLiteral("case"),   QStringLiteral("distinct"), QStringLiteral("all")};
  return words.contains(word, Qt::CaseInsensitive);
}

// Whether the text from i on reads "IN" or "NOT IN" as whole words.
bool inFollows(const QString &s, qsizetype i) {
  auto word = [&](qsizetype &k, QLatin1String w) {
    while (k < s.size() && s[k].isSpace()) ++k;
    if (QStringView(s).mid(k, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
    // A name character right after the word means a longer word, so "x INNER" does not count as
    // IN.
    if (k + w.size() < s.size() && isNameChar(s[k + w.size()])) return false;
    k += w.size();
    return true;
  };
  qsizetype k = i;
  if (word(k, QLatin1String("in"))) return true;
  k = i;
  return word(k, QLatin1String("not")) && word(k, QLatin1String("in"));
}

} // namespace

QString SqlLiteral(const QString &value) {
  QString v = value;
  v.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString SqlName(const QString &name) {
  QString v = name;
  v.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

QString QuoteText(const QString &value) {
  QString v = value;
  v.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

Translation Translate(const QString &jet, const NameLookup &names, bool caseBlind, const Options &options) {
  const bool pg = options.target == Target::PostgreSQL;
  Translation t;
  QString &out = t.sql;
  out.reserve(jet.size() + 8);
  auto canonical = [&](const QString &name) {
    // For SQLite a purely ASCII name skips the lookup, and a name the lookup does not know is kept
    // as written.
    if (!names || (!pg && !hasNonAscii(name))) return name;
    const QString found = names(name);
    return found.isEmpty() ? name : found;
  };
  // PostgreSQL: the operand after LIKE is matched under the pattern collation.
  bool patternNext = false;
  // The collation waits for the first literal, parameter, bracketed name or known name after LIKE.
  // A word the lookup does not know leaves it waiting: LIKE lower(:P) becomes ILIKE lower($1
  // COLLATE ...).
  auto operandDone = [&] {
    if (!patternNext) return;
    out += QStringLiteral(" COLLATE ") + SqlName(options.patternCollation);
    patternNext = false;
  };
  auto literalStart = [&] {
    if (!pg || out.isEmpty()) return;
    const QChar last = out.back();
    if (isNameChar(last) || last == QLatin1Char('&')) out += QLatin1Char(' ');
  };
  // Counts open parentheses, so that words of a subquery or an argument list stay out of topWords.
  int depth = 0;
  bool ended = false; // after a ';' on PostgreSQL

  qsizetype i = 0;
  const qsizetype n = jet.size();
  while (i < n) {
    const QChar c = jet[i];
    // Comments are tested before the check for text after a ';', so "select 1; -- done" still
    // counts as one statement.
    if (pg && c == QLatin1Char('-') && i + 1 < n && jet[i + 1] == QLatin1Char('-')) {
      while (i < n && jet[i] != QLatin1Char('\n')) ++i;
      // The blank keeps the words on both sides of a dropped comment apart.
      if (!ended) out += QLatin1Char(' ');
      continue;
    }
    if (pg && c == QLatin1Char('/') && i + 1 < n && jet[i + 1] == QLatin1Char('*')) {
      // The server's comments nest.
      const qsizetype start = i;
      int level = 0;
      do {
        if (i + 1 < n && jet[i] == QLatin1Char('/') && jet[i + 1] == QLatin1Char('*')) {
          ++level;
          i += 2;
        } else if (i + 1 < n && jet[i] == QLatin1Char('*') && jet[i + 1] == QLatin1Char('/')) {
          --level;
          i += 2;
        } else {
          ++i;
        }
      } while (level > 0 && i < n);
      if (level > 0)
        throw EDatabaseError(
            QStringLiteral("Syntax error in the statement: a comment opened at position %1 is not closed")
                .arg(start + 1));
      if (!ended) out += QLatin1Char(' ');
      continue;
    }
    if (ended) {
      if (!c.isSpace()) {
        t.moreStatements = true;
        break;
      }
      ++i;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const QString v = readQuoted(
          jet, i, c, true, c == QLatin1Char('"') ? "a text value in double quotes" : "a text value in single quotes");
      literalStart();
      out += SqlLiteral(v);
      if (pg)
        operandDone();
      else if (caseBlind)
        out += kNoCase;
    } else if (c == QLatin1Char('[')) {
      out += SqlName(canonical(readQuoted(jet, i, QLatin1Char(']'), false, "a name in brackets")));
      if (pg)
        operandDone();
      else if (caseBlind && inFollows(jet, i))
        out += kNoCase;
    } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(jet[i + 1])) {
      qsizetype j = i + 1;
      while (j < n && isNameChar(jet[j])) ++j;
      // The name is added before the number is formed, so the list's size is the number. A name
      // used twice is listed twice: ":A or :A" gives $1 and $2.
      t.params << jet.mid(i + 1, j - i - 1);
      if (pg) {
        out += QLatin1Char('$') + QString::number(t.params.size());
        operandDone();
      } else {
        out += QLatin1Char('?');
        if (caseBlind) out += kNoCase;
      }
      i = j;
    } else if (c.isDigit()) {
      // A number (1, 2.5, 1e5) is copied whole, so that its exponent is no name.
      qsizetype j = i;
      while (j < n && (isNameChar(jet[j]) || jet[j] == QLatin1Char('.'))) ++j;
      out += QStringView(jet).mid(i, j - i);
      i = j;
    } else if (isNameStart(c)) {
      qsizetype j = i;
      while (j < n && isNameChar(jet[j])) ++j;
      const QString word = jet.mid(i, j - i);
      i = j;
      if (pg) {
        const QString lower = word.toLower();
        if (depth == 0) t.topWords << lower;
        if (lower == QLatin1String("like")) {
          out += QStringLiteral("ILIKE");
          patternNext = true;
          continue;
        }
        const QString found = names ? names(word) : QString();
        if (!found.isEmpty()) {
          out += SqlName(found);
          operandDone();
        } else {
          out += word;
        }
        continue;
      }
      // Same letters as the word, so it stays a bare name.
      out += canonical(word);
      // The test looks ahead in the input, since the collation must be written before IN itself is
      // reached: x IN ("a") becomes x COLLATE NOCASE IN ('a' COLLATE NOCASE).
      if (caseBlind && !isKeyword(word) && inFollows(jet, j)) out += kNoCase;
    } else if (pg && c == QLatin1Char('$')) {
      throw EDatabaseError(
          QStringLiteral("Syntax error in the statement: '$' at position %1 is not allowed outside a text value")
              .arg(i + 1));
    } else if (pg && c == QLatin1Char(';')) {
      // The ';' itself is not copied. From here on, blanks and comments are skipped, and anything
      // else sets moreStatements and ends the loop.
      ended = true;
      ++i;
    } else {
      if (c == QLatin1Char('(')) ++depth;
      if (c == QLatin1Char(')')) --depth;
      out += c;
      ++i;
    }
  }
  return t;
}

} // namespace jetsql
