// The Jet statements of the programs, as SQLite reads them.
#include "exceptions.h"
#include "jetsql.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  QString jet;
  QString sqlite;
};

class Translate : public ::testing::TestWithParam<Case> {};

TEST_P(Translate, GivesTheSqliteText) {
  const Case &c = GetParam();
  const jetsql::Translation t = jetsql::Translate(c.jet);
  EXPECT_EQ(t.sql, c.sqlite) << qPrintable(c.jet);
  EXPECT_TRUE(t.params.isEmpty());
}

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

TEST(Translate, ParametersBecomePositional) {
  const jetsql::Translation t =
      jetsql::Translate(QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = :Kirjain)"));
  EXPECT_EQ(t.sql, QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = ?)"));
  EXPECT_EQ(t.params, QStringList{QStringLiteral("Kirjain")});
}

TEST(Translate, OpenLiteralIsAnError) {
  for (const QString &jet : {QStringLiteral("Kirjain = \"K"), QStringLiteral("Kirjain = 'K"),
                             QStringLiteral("[Kirjain = 1"), QStringLiteral("Kirjain = \"\"\"")}) {
    try {
      jetsql::Translate(jet);
      ADD_FAILURE() << "accepted " << qPrintable(jet);
    } catch (const EDatabaseError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("not closed"))) << qPrintable(e.Message());
    }
  }
}

TEST(Translate, NamesTakeTheirStoredSpelling) {
  const auto lookup = [](const QString &n) {
    return n.compare(QStringLiteral("Ääni"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Ääni") : QString();
  };
  EXPECT_EQ(jetsql::Translate(QStringLiteral("ääni = \"\" or [ÄÄNI] is null or Kuva = \"ääni\""), lookup).sql,
            QStringLiteral("Ääni = '' or \"Ääni\" is null or Kuva = 'ääni'"));
}

TEST(QuoteText, RoundTripsThroughTheTranslator) {
  for (const QString &v : {QStringLiteral("K"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("a\"b'c"),
                           QStringLiteral("x\" or 1=1 or \"")}) {
    const QString jet = QStringLiteral("Kirjain = ") + jetsql::QuoteText(v);
    EXPECT_EQ(jetsql::Translate(jet).sql, QStringLiteral("Kirjain = ") + jetsql::SqlLiteral(v)) << qPrintable(v);
  }
}

} // namespace
