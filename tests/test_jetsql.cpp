// The Jet statements of the programs, as SQLite reads them.
#include "exceptions.h"
#include "jetsql.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// Both texts may be whole statements or bare conditions, as the translator is given either.
struct Case {
  const char *name;
  QString jet;
  QString sqlite;
};

// Instances run under the name Statements/Translate, which keeps them apart from the plain
// Translate tests further down.
class Translate : public ::testing::TestWithParam<Case> {};

// Called without a name lookup, so names keep their spelling. No row has a real parameter, and the
// list must stay empty even for ":Kirjain" inside a literal.
TEST_P(Translate, GivesTheSqliteText) {
  const Case &c = GetParam();
  const jetsql::Translation t = jetsql::Translate(c.jet);
  EXPECT_EQ(t.sql, c.sqlite) << qPrintable(c.jet);
  EXPECT_TRUE(t.params.isEmpty());
}

// A doubled quote inside a literal of the same kind stands for one quote: of the four in """" the
// outer two delimit and the inner pair gives '"'. A single quote inside double quotes has to be
// doubled on the way out. The last row is no valid condition, yet it passes unchanged: the
// translator rewrites tokens and does not check grammar.
INSTANTIATE_TEST_SUITE_P(
    Statements, Translate,
    ::testing::Values(
        Case{"PrimerStored", QStringLiteral("select * from tavri where kirjain='K'"),
             QStringLiteral("select * from tavri where kirjain='K'")},
        Case{"DrawLetter", QStringLiteral("select * from Tavri where Kirjain = \"K\" and  Nro >= 1 and Nro <= 9"),
             QStringLiteral("select * from Tavri where Kirjain = 'K' and  Nro >= 1 and Nro <= 9")},
        Case{"DrawNoCondition", QStringLiteral("select * from Tavri where  Nro >= 1 and Nro <= 9"),
             QStringLiteral("select * from Tavri where  Nro >= 1 and Nro <= 9")},
        Case{"DrawInList",
             QStringLiteral(
                 "select * from Tavri where Kirjain in (\"A\",\"\"\"\",\"Ä\",\"XX\") and  Nro >= 1 and Nro <= 20"),
             QStringLiteral("select * from Tavri where Kirjain in ('A','\"','Ä','XX') and  Nro >= 1 and Nro <= 20")},
        Case{"EditorStored", QStringLiteral("select * from Tavri where kirjain>=\"\""),
             QStringLiteral("select * from Tavri where kirjain>=''")},
        Case{"EditorInitial", QStringLiteral("select * from Tavri where kirjain >= \" \""),
             QStringLiteral("select * from Tavri where kirjain >= ' '")},
        Case{"LetterAndLevels", QStringLiteral("Kirjain=\"K\" and 1 <= Nro and Nro <= 9"),
             QStringLiteral("Kirjain='K' and 1 <= Nro and Nro <= 9")},
        Case{"QuoteAsLetter", QStringLiteral("Kirjain=\"\"\"\""), QStringLiteral("Kirjain='\"'")},
        Case{"SingleQuoteInsideDouble", QStringLiteral("Sana = \"it's\""), QStringLiteral("Sana = 'it''s'")},
        Case{"DoubledSingleQuoteStays", QStringLiteral("Sana = 'it''s'"), QStringLiteral("Sana = 'it''s'")},
        Case{"DoubleQuoteInsideSingle", QStringLiteral("Sana = 'say \"hi\"'"), QStringLiteral("Sana = 'say \"hi\"'")},
        Case{"WordInQuotes", QStringLiteral("Sana = \"\"\"lainaus\"\"\""), QStringLiteral("Sana = '\"lainaus\"'")},
        Case{"BracketName", QStringLiteral("[Ääni] = \"x\" and [Nro] > 1.5e1"),
             QStringLiteral("\"Ääni\" = 'x' and \"Nro\" > 1.5e1")},
        Case{"ColonInLiteral", QStringLiteral("Sana = \":Kirjain\""), QStringLiteral("Sana = ':Kirjain'")},
        Case{"LevelConditionWithEmptyField", QStringLiteral("  <= Nro and Nro <= 9"),
             QStringLiteral("  <= Nro and Nro <= 9")}),
    [](const auto &info) { return std::string(info.param.name); });

// The name goes into the list without its colon and a question mark takes its place; the rest,
// double blanks included, stays as it was.
TEST(Translate, ParametersBecomePositional) {
  const jetsql::Translation t =
      jetsql::Translate(QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = :Kirjain)"));
  EXPECT_EQ(t.sql, QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = ?)"));
  EXPECT_EQ(t.params, QStringList{QStringLiteral("Kirjain")});
}

TEST(Translate, OpenLiteralIsAnError) {
  // In the last text the first quote opens the literal and the next two count as one quote inside
  // it, so nothing closes it.
  for (const QString &jet : {QStringLiteral("Kirjain = \"K"), QStringLiteral("Kirjain = 'K"),
                             QStringLiteral("[Kirjain = 1"), QStringLiteral("Kirjain = \"\"\"")}) {
    try {
      jetsql::Translate(jet);
      // Records the failure without leaving the loop, so the other texts are still tried.
      ADD_FAILURE() << "accepted " << qPrintable(jet);
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("not closed"))) << qPrintable(e.Message());
    }
  }
}

TEST(Translate, NamesTakeTheirStoredSpelling) {
  // Returns an empty string for a name it does not know, and the translator then leaves that name
  // as written, as with Kuva below.
  const auto lookup = [](const QString &n) {
    return n.compare(QStringLiteral("Ääni"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Ääni") : QString();
  };
  // The bare name is respelled without quotes and the bracketed one gets double quotes, while the
  // same word inside a literal is text and must not be respelled.
  EXPECT_EQ(jetsql::Translate(QStringLiteral("ääni = \"\" or [ÄÄNI] is null or Kuva = \"ääni\""), lookup).sql,
            QStringLiteral("Ääni = '' or \"Ääni\" is null or Kuva = 'ääni'"));
}

// Quoting a value for Jet and translating the result must give the same literal as quoting it for
// SQL directly. The last value looks like a condition of its own, but must stay inside one
// literal.
TEST(QuoteText, RoundTripsThroughTheTranslator) {
  for (const QString &v : {QStringLiteral("K"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("a\"b'c"),
                           QStringLiteral("x\" or 1=1 or \"")}) {
    const QString jet = QStringLiteral("Kirjain = ") + jetsql::QuoteText(v);
    EXPECT_EQ(jetsql::Translate(jet).sql, QStringLiteral("Kirjain = ") + jetsql::SqlLiteral(v)) << qPrintable(v);
  }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The same dialect for the school's PostgreSQL server.

namespace {

// Shared set-up for the PostgreSQL tests: a fixed list of stored names, and a pattern collation
// called "kuvio" that the expected texts repeat.
jetsql::Translation forServer(const QString &jet) {
  const auto names = [](const QString &n) -> QString {
    for (const char *known : {"Tavri", "Kirjain", "Nro", "Ääni", "Kuva", "Sana"})
      if (n.compare(QString::fromUtf8(known), Qt::CaseInsensitive) == 0) return QString::fromUtf8(known);
    // An unknown name gives an empty string and stays bare, which is how MAX and maxnro come
    // through without quotes.
    return {};
  };
  jetsql::Options o;
  o.target = jetsql::Target::PostgreSQL;
  o.patternCollation = QStringLiteral("kuvio");
  return jetsql::Translate(jet, names, true, o);
}

} // namespace

TEST(TranslateForServer, GivesTheServersText) {
  // Known names are quoted because PostgreSQL folds bare ones to lower case. Its block comments
  // nest, so the quote after the inner comment is still comment text and opens no literal. E'...'
  // and U&'...' are special literals there, so a blank is put between such a word and the quote to
  // keep them apart.
  const struct {
    const char *name;
    QString jet, sql;
  } cases[] = {
      {"NamesInTheirStoredSpelling", QStringLiteral("select * from tavri where kirjain='K' and [ääni] >= \"\""),
       QStringLiteral("select * from \"Tavri\" where \"Kirjain\"='K' and \"Ääni\" >= ''")},
      {"ParametersNumbered", QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri WHERE Kirjain = :K or Sana = :S"),
       QStringLiteral("SELECT MAX(\"Nro\") as maxnro FROM \"Tavri\" WHERE \"Kirjain\" = $1 or \"Sana\" = $2")},
      {"LikeMatchesUnderThePatternCollation", QStringLiteral("Sana like \"Ä%\" or [Sana] NOT LIKE :p"),
       QStringLiteral("\"Sana\" ILIKE 'Ä%' COLLATE \"kuvio\" or \"Sana\" NOT ILIKE $1 COLLATE \"kuvio\"")},
      {"CommentsDropped", QStringLiteral("Kirjain = 'K' /* a /* b */ \" */ -- \""),
       QStringLiteral("\"Kirjain\" = 'K'    ")},
      {"LiteralNeverTouchesAWord", QStringLiteral("Sana = E\"\\\" or U&'x'"),
       QStringLiteral("\"Sana\" = E '\\' or U& 'x'")},
      {"TrailingSemicolonEnds", QStringLiteral("Kirjain = 'K';  -- loppu"), QStringLiteral("\"Kirjain\" = 'K'")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const jetsql::Translation t = forServer(c.jet);
    EXPECT_EQ(t.sql, c.sql);
    // A closing semicolon, even with a comment after it, does not count as the start of another
    // statement.
    EXPECT_FALSE(t.moreStatements);
  }
  // A name used twice is listed twice, so the list has one entry for each place in the text, in
  // order.
  EXPECT_EQ(forServer(QStringLiteral("SELECT :A, :B, :A")).params, (QStringList{"A", "B", "A"}));
  EXPECT_TRUE(forServer(QStringLiteral("1=1; delete from Tavri")).moreStatements);
  // The comment after the semicolon is skipped first; it is the select behind it that counts as a
  // further statement.
  EXPECT_TRUE(forServer(QStringLiteral("1=1; /* x */ select 1")).moreStatements);
}

// Parameters are written as $1, $2 in the result, so a $1 already in the source could not be told
// from them, and $$ opens a quoted string in PostgreSQL. An open comment would swallow whatever is
// put after the text.
TEST(TranslateForServer, RefusesWhatWouldReadAsAParameterOrAnOpenComment) {
  for (const char *jet : {"Sana = $1", "Sana = $$x$$", "Sana = 'x' /* auki"}) {
    SCOPED_TRACE(jet);
    EXPECT_THROW(forServer(QString::fromUtf8(jet)), EDatabaseError);
  }
}
