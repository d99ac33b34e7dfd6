// The drill's rules without a window: statements, blocking time, numbers, letters.
#include "drill.h"
#include "exceptions.h"

#include <gtest/gtest.h>
#include <climits>
#include <set>

using namespace drill;

namespace {
const QString AllLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");

QString statementFor(unsigned char key, const QString &eligible, const QString &lo = "1", const QString &hi = "9") {
  auto cond = LetterCondition(key, eligible);
  if (!cond) return QStringLiteral("<none>");
  return DrawStatement(*cond, lo, hi);
}
} // namespace

struct StatementCase {
  const char *name;
  unsigned char key;
  QString eligible, lo, hi;
  QString statement;
};

// The texts are compared in full, spaces included. A key is turned into its capital before it is
// sought in the list, so k against "abck" looks for K and finds nothing. é has no Finnish capital
// and stays é, so a list holding É does not match it. Levels are parsed and written anew, which
// turns " 007 " into 7, but they are not swapped when low exceeds high.
TEST(DrillStatement, TextsAsTheDrawBuildsThem) {
  const StatementCase cases[] = {
      {"k with the form's options", 'k', AllLetters, "1", "9",
       R"(select * from Tavri where Kirjain = "K" and  Nro >= 1 and Nro <= 9)"},
      {"capital K", 'K', AllLetters, "1", "9", R"(select * from Tavri where Kirjain = "K" and  Nro >= 1 and Nro <= 9)"},
      {"small a-umlaut draws the capital", 0xE4, AllLetters, "1", "9",
       QStringLiteral("select * from Tavri where Kirjain = \"Ä\" and  Nro >= 1 and Nro <= 9")},
      {"no eligible list", 'k', "", "1", "9", R"(select * from Tavri where Kirjain = "K" and  Nro >= 1 and Nro <= 9)"},
      {"a single blank is no list", 'k', " ", "1", "9",
       R"(select * from Tavri where Kirjain = "K" and  Nro >= 1 and Nro <= 9)"},
      {"a digit", '1', "", "1", "9", R"(select * from Tavri where Kirjain = "1" and  Nro >= 1 and Nro <= 9)"},
      {"blank draws from the list", ' ', "ABC", "1", "9",
       R"(select * from Tavri where Kirjain in ("A","B","C","XX") and  Nro >= 1 and Nro <= 9)"},
      {"a double quote in the list is doubled", ' ', "A\"B", "1", "9",
       R"(select * from Tavri where Kirjain in ("A","""","B","XX") and  Nro >= 1 and Nro <= 9)"},
      {"blank without a list: two blanks after where", ' ', "", "1", "9",
       R"(select * from Tavri where  Nro >= 1 and Nro <= 9)"},
      {"levels the wrong way round stay so", 'k', "", "9", "1",
       R"(select * from Tavri where Kirjain = "K" and  Nro >= 9 and Nro <= 1)"},
      {"levels trimmed and written in decimal", 'k', "", " 007 ", "\t20 ",
       R"(select * from Tavri where Kirjain = "K" and  Nro >= 7 and Nro <= 20)"},
      {"a negative level", 'k', "", "-3", "+4",
       R"(select * from Tavri where Kirjain = "K" and  Nro >= -3 and Nro <= 4)"},
      {"a key with no Finnish capital stays", 0xE9, "", "1", "9",
       QStringLiteral("select * from Tavri where Kirjain = \"é\" and  Nro >= 1 and Nro <= 9")},
      {"the double-quote key draws nothing", '"', AllLetters, "1", "9", "<none>"},
      {"a letter missing from the list draws nothing", 'q', "ABC", "1", "9", "<none>"},
      {"the list compares byte for byte", 'k', "abck", "1", "9", "<none>"},
      {"e-acute is not its capital", 0xE9, QStringLiteral("É"), "1", "9", "<none>"},
  };
  for (const auto &c : cases) EXPECT_EQ(statementFor(c.key, c.eligible, c.lo, c.hi), c.statement) << c.name;
}

// Each character becomes a quoted literal followed by a comma, and XX ends the list, so the clause
// is well formed even for an empty one. A double quote is doubled inside its own quotes, which
// makes four in a row.
TEST(DrillStatement, InListClauseClosesWithXX) {
  EXPECT_EQ(InListClause("ABC"), R"(in ("A","B","C","XX"))");
  EXPECT_EQ(InListClause(""), R"(in ("XX"))");
  EXPECT_EQ(InListClause("\"\""), R"(in ("""","""","XX"))");
}

// The whole text must be a number that fits an integer; trailing words, a fraction, a lone sign or
// too many digits raise the error instead of reaching the statement. The bad column tells which of
// the two levels the message must quote.
TEST(DrillStatement, LevelThatIsNoNumberRaisesAConversionError) {
  const struct {
    QString lo, hi, bad;
  } cases[] = {{"abc", "9", "abc"},
               {"1", "", ""},
               {"1", "9 or 1=1", "9 or 1=1"},
               {"1.5", "9", "1.5"},
               {"1", "99999999999", "99999999999"},
               {"+", "9", "+"}};
  for (const auto &c : cases) {
    try {
      // The condition is left empty because only the levels matter here.
      DrawStatement(QString(), c.lo, c.hi);
      ADD_FAILURE() << "no error for " << c.lo.toStdString() << "/" << c.hi.toStdString();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(c.bad));
    }
  }
}

// Times are fractions of a day and the blocking text counts tenths of a second: "10 " blocks for
// one second, so 0.9 s is blocked and 1.1 s is not. The exact bound is not tested, except for 0,
// where no elapsed time is short enough to block.
TEST(DrillBlocking, AroundTheBound) {
  const double second = 1.0 / 86400;
  const double t = 0.5; // noon
  EXPECT_TRUE(KeyBlocked("10 ", t + 0.9 * second, t));
  EXPECT_FALSE(KeyBlocked("10 ", t + 1.1 * second, t));
  EXPECT_TRUE(KeyBlocked(" 5 ", t + 0.4 * second, t));
  EXPECT_FALSE(KeyBlocked(" 5 ", t + 0.6 * second, t));
  EXPECT_FALSE(KeyBlocked("0  ", t, t));
  // The first key after start-up: the last draw is at zero.
  EXPECT_FALSE(KeyBlocked("10 ", t, 0));
  // A last draw at zero is treated as a real time, so a key half a second after midnight is
  // blocked even if nothing was drawn.
  EXPECT_TRUE(KeyBlocked("10 ", 0.5 * second, 0));
  EXPECT_THROW(KeyBlocked("   ", t, 0), EConvertError);
  EXPECT_THROW(KeyBlocked("1x ", t, 0), EConvertError);
}

// The clock restarts at zero each midnight, so the plain difference is negative here. From 0.5 s
// before to 0.3 s after is 0.8 s, or 8 tenths; 0.7 s after makes 1.2 s, which is past the bound.
TEST(DrillBlocking, AcrossMidnight) {
  const double second = 1.0 / 86400;
  const double beforeMidnight = 1.0 - 0.5 * second;
  EXPECT_NEAR(ElapsedTenths(0.3 * second, beforeMidnight), 8.0, 1e-6);
  EXPECT_TRUE(KeyBlocked("10 ", 0.3 * second, beforeMidnight));
  EXPECT_FALSE(KeyBlocked("10 ", 0.7 * second, beforeMidnight));
}

// Unlike the levels, this reading raises no error: it takes the digits it can and stops at the
// first other character, giving 0 if there are none. $, x and 0x start a hexadecimal number, so
// "$1F" is 16 + 15 = 31 and "x1g" is 1. A value too large ends at INT_MAX.
TEST(DrillNumbers, ReadNumberPrefix) {
  const struct {
    QString text;
    int value;
  } cases[] = {{"140", 140},
               {"14 ", 14},
               {"  14", 14},
               {"$1F", 31},
               {"0x10", 16},
               {"X10", 16},
               {"x1g", 1},
               {"-5", -5},
               {"+7", 7},
               {"abc", 0},
               {"", 0},
               {"   ", 0},
               {"1a2", 1},
               {"0", 0},
               {"0y", 0},
               {"$", 0},
               {"99999999999", INT_MAX}};
  for (const auto &c : cases) EXPECT_EQ(ReadNumberPrefix(c.text), c.value) << c.text.toStdString();
}

TEST(DrillRandom, CoversEveryRowAndNothingElse) {
  UniformDraw draw;
  // A single row leaves only index 0, and this first draw must also have seeded the generator.
  EXPECT_EQ(draw(1), 0);
  EXPECT_TRUE(draw.Seeded());
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int r = draw(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    seen.insert(r);
  }
  // All values lie in 0 to 6, so seven different ones mean that every row was drawn. With 2000
  // even draws the chance of missing one is negligible.
  EXPECT_EQ(seen.size(), 7u);
}

// A form that does not exist is a single blank and not an empty string. Only letters of the code
// page have a small form, so Ж keeps its capital but gets a blank beside it.
TEST(DrillLetters, FormsOfTheEntrysLetter) {
  const struct {
    QString letter, capital, small;
  } cases[] = {{"K", "K", "k"},
               {"k", "K", "k"},
               {QStringLiteral("Ä"), QStringLiteral("Ä"), QStringLiteral("ä")},
               {QStringLiteral("å"), QStringLiteral("Å"), QStringLiteral("å")},
               {"KA", "K", "k"}, // the first character stands for the letter
               {"1", "1", " "},
               {"&", "&", " "},
               {"", " ", " "},
               {QStringLiteral("Ж"), QStringLiteral("Ж"), " "}}; // outside the code page
  for (const auto &c : cases) {
    SCOPED_TRACE(c.letter.toStdString());
    const LetterForms f = FormsOfLetter(c.letter);
    EXPECT_EQ(f.Capital, c.capital);
    EXPECT_EQ(f.Small, c.small);
  }
}
