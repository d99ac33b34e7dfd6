/*
 * Builds the SQL text that draws entries from Tavri and holds the small rules around a draw: key
 * blocking, number reading, letter forms and random numbers. LetterCondition turns a key and the
 * eligible letters into a condition, and DrawStatement puts the level range after it. Only
 * UniformDraw keeps state between calls, its engine and seeded flag.
 */
#include "drill.h"

#include "ali.h"
#include "cp1252.h"
#include "integers.h"
#include "jetsql.h"

#include <QTime>
#include <chrono>

namespace drill {

QString CharText(unsigned char ch) { return QString(cp1252::toUnicode(ch)); }

QString TrimBlanks(const QString &text) {
  qsizetype from = 0, to = text.size();
  while (from < to && text.at(from).unicode() <= Blank) ++from;
  while (to > from && text.at(to - 1).unicode() <= Blank) --to;
  return text.mid(from, to - from);
}

QString InListClause(const QString &letters) {
  QString out = QStringLiteral("in (");
  for (QChar c : letters) {
    out += jetsql::QuoteText(QString(c));
    out += QLatin1Char(',');
  }
  // The closing "XX" lets each letter carry its comma and keeps the list valid with no letters: AB
  // gives in ("A","B","XX").
  out += jetsql::QuoteText(QStringLiteral("XX")) + QLatin1Char(')');
  return out;
}

std::optional<QString> LetterCondition(unsigned char key, const QString &eligible) {
  const unsigned char c = UpCaseFi(key);
  if (c == DoubleQuote) return std::nullopt;
  const QString letter = CharText(c);
  QString cond;
  if (c > Blank) {
    cond = QStringLiteral("Kirjain = ") + jetsql::QuoteText(letter) + QStringLiteral(" and ");
    // With eligible letters AB, key c becomes C and draws nothing, while key a gives Kirjain = "A"
    // and.
    if (cp1252::greaterThanBlank(eligible) && !cp1252::encode(eligible).contains(static_cast<char>(c))) return std::nullopt;
  }
  // Still empty here only for a key at or below the blank, such as the space bar, which draws
  // among the eligible letters.
  if (cond.isEmpty() && cp1252::greaterThanBlank(eligible))
    cond = QStringLiteral("Kirjain ") + InListClause(eligible) + QStringLiteral(" and ");
  return cond;
}

QString DrawStatement(const QString &condition, const QString &lower, const QString &upper) {
  const int lo = StrToInt(TrimBlanks(lower));
  const int hi = StrToInt(TrimBlanks(upper));
  return QStringLiteral("select * from Tavri where ") + condition + QStringLiteral(" Nro >= ") + QString::number(lo) +
         QStringLiteral(" and Nro <= ") + QString::number(hi);
}

namespace {
constexpr double TenthsPerDay = 24.0 * 60 * 60 * 10;
}

double ElapsedTenths(double now, double last) {
  double elapsed = (now - last) * TenthsPerDay;
  // Last 0.9999 and now 0.0001 give -863827.2, which the added day of 864000 tenths turns into
  // 172.8.
  if (elapsed < 0) elapsed += TenthsPerDay;
  return elapsed;
}

bool KeyBlocked(const QString &blockText, double now, double last) {
  const int block = StrToInt(TrimBlanks(blockText));
  // The comparison is strict: with a block of 10, a key at exactly 10 tenths passes.
  return block > ElapsedTenths(now, last);
}

int ReadNumberPrefix(const QString &text) {
  return *integers::Parse(text, {.leadingBlanks = true, .hex = true, .prefix = true});
}

LetterForms FormsOfLetter(const QString &letter) {
  const QChar first = letter.isEmpty() ? QChar(QLatin1Char(' ')) : letter.at(0);
  const auto code = cp1252::fromUnicode(first);
  if (!code) return {QString(first), QStringLiteral(" ")};
  const unsigned char up = UpCaseFi(*code);
  const unsigned char low = LowCaseFi(up);
  return {CharText(up), low == up ? QStringLiteral(" ") : CharText(low)};
}

double TimeOfDayNow() { return QTime::currentTime().msecsSinceStartOfDay() / 86400000.0; }

void UniformDraw::Seed() {
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto tick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq seq{std::uint32_t(now), std::uint32_t(now >> 32), std::uint32_t(tick), std::uint32_t(tick >> 32)};
  m_engine.seed(seq);
  m_seeded = true;
}

int UniformDraw::operator()(int n) {
  // Start-up may have stopped before its seeding step; the draws still differ per run.
  if (!m_seeded) Seed();
  // The distribution needs an upper bound of at least 0, so an n of 0 or less must not reach it.
  if (n <= 1) return 0;
  return std::uniform_int_distribution<int>(0, n - 1)(m_engine);
}

} // namespace drill
