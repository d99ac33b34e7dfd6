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

Translation Translate(const QString &jet, const NameLookup &names, bool caseBlind) {
  Translation t;
  QString &out = t.sql;
  out.reserve(jet.size() + 8);
  auto canonical = [&](const QString &name) {
    if (!names || !hasNonAscii(name)) return name;
    const QString found = names(name);
    return found.isEmpty() ? name : found;
  };

  qsizetype i = 0;
  const qsizetype n = jet.size();
  while (i < n) {
    const QChar c = jet[i];
    if (c == QLatin1Char('"')) {
      out += SqlLiteral(readQuoted(jet, i, QLatin1Char('"'), true, "a text value in double quotes"));
      if (caseBlind) out += kNoCase;
    } else if (c == QLatin1Char('\'')) {
      out += SqlLiteral(readQuoted(jet, i, QLatin1Char('\''), true, "a text value in single quotes"));
      if (caseBlind) out += kNoCase;
    } else if (c == QLatin1Char('[')) {
      out += SqlName(canonical(readQuoted(jet, i, QLatin1Char(']'), false, "a name in brackets")));
      if (caseBlind && inFollows(jet, i)) out += kNoCase;
    } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(jet[i + 1])) {
      qsizetype j = i + 1;
      while (j < n && isNameChar(jet[j])) ++j;
      t.params << jet.mid(i + 1, j - i - 1);
      out += QLatin1Char('?');
      if (caseBlind) out += kNoCase;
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
      // Same letters as the word, so it stays a bare name.
      const QString word = jet.mid(i, j - i);
      out += canonical(word);
      if (caseBlind && !isKeyword(word) && inFollows(jet, j)) out += kNoCase;
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return t;
}

} // namespace jetsql
