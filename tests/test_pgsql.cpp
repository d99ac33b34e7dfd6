// The libpq layer against a private cluster (tests/with-pg-cluster.sh); skipped without one.
#include "pgsql.h"

#include <QVariant>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Gives an empty string when the variable is unset, which SetUp takes as the sign to skip.
QString conninfo(const char *name) { return qEnvironmentVariable(name); }

// Each test gets its own teacher connection and an empty "Tavri" table. A skip in SetUp also keeps
// the test body from running, so teacher is never used while null.
class PgTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (conninfo("PG_TEACHER_CONNINFO").isEmpty()) GTEST_SKIP() << "no cluster (run through with-pg-cluster.sh)";
    teacher = std::make_unique<pgsql::Connection>(conninfo("PG_TEACHER_CONNINFO"));
    teacher->ExecScript(QStringLiteral("DELETE FROM \"Tavri\""));
  }
  // Counts over the teacher's own connection, so rows inserted in its still open transaction are
  // included.
  qint64 rows() { return teacher->Exec(QStringLiteral("SELECT count(*) FROM \"Tavri\"")).Int(0, 0); }
  std::unique_ptr<pgsql::Connection> teacher;
};

} // namespace

TEST_F(PgTest, BoundValuesComeBackAsTheyWentAndNeverChangeTheStatement) {
  // The last number is -(2^53 + 1), which a double cannot hold: a detour through floating point
  // would end in 992 instead of 993. The two empty cases differ, since a QVariant holding a null
  // QString is not itself null; only the bare QVariant must come back as NULL.
  const struct {
    QVariant value;
    const char *type;
  } cases[] = {
      {QStringLiteral("x'); DROP TABLE \"Tavri\"; --"), "text"},
      {QStringLiteral("$1 \\' \" ; --"), "text"},
      {QString(), "text"},
      {QVariant(), "text"},
      {QStringLiteral("Ääni ÅÄÖ åäö 🐱"), "text"},
      {0.1, "float8"},
      {-2.5e-300, "float8"},
      {1.0 / 3.0, "float8"},
      {std::numeric_limits<double>::max(), "float8"},
      {qint64(-9007199254740993LL), "int8"},
  };
  for (const auto &c : cases) {
    const pgsql::Result r = teacher->Exec(QStringLiteral("SELECT $1::%1").arg(QLatin1String(c.type)), {c.value});
    ASSERT_EQ(r.Rows(), 1);
    const QVariant back = r.Value(0, 0);
    EXPECT_EQ(back.isNull(), c.value.isNull()) << c.value.toString().toStdString();
    // Doubles are compared exactly, so too few digits in either direction would fail on values
    // such as 1/3.
    if (c.value.typeId() == QMetaType::Double) {
      EXPECT_EQ(back.toDouble(), c.value.toDouble()) << c.value.toString().toStdString();
    } else if (!c.value.isNull()) {
      EXPECT_EQ(back.toString(), c.value.toString());
    }
  }
  EXPECT_EQ(rows(), 0); // the table the text names is still there

  // Text crosses as UTF-8 even when the connection string asks for another encoding.
  pgsql::Connection latin(conninfo("PG_TEACHER_CONNINFO") + QStringLiteral(" client_encoding=LATIN1"));
  const pgsql::Result r = latin.Exec(QStringLiteral("SELECT length($1::text), chr(228)"), {QStringLiteral("Ääni 🐱")});
  // Six characters: Ä, ä, n, i, the space and the cat. Read as LATIN1, the same 11 bytes would
  // count as 11.
  EXPECT_EQ(r.Int(0, 0), 6);
  EXPECT_EQ(r.Text(0, 1), QStringLiteral("ä"));
}

TEST_F(PgTest, ContentTextComparesWithoutCaseInFinnishOrder) {
  const QString insert = QStringLiteral("INSERT INTO \"Tavri\" (\"Kirjain\", \"Sana\") VALUES ($1, $2)");
  for (const char *word : {"öljy", "Äiti", "auto", "Åke", "zeppeliini", "Ankka", "äes"})
    teacher->Exec(insert, {QString::fromUtf8(word).left(1).toUpper(), QString::fromUtf8(word)});
  const pgsql::Result same =
      teacher->Exec(QStringLiteral("SELECT count(*) FROM \"Tavri\" WHERE \"Kirjain\" = $1"), {QStringLiteral("ä")});
  // The stored letters are upper case, so the lower-case ä must match the Ä of both Äiti and äes.
  EXPECT_EQ(same.Int(0, 0), 2);
  const pgsql::Result ordered = teacher->Exec(QStringLiteral("SELECT \"Sana\" FROM \"Tavri\" ORDER BY \"Sana\", rivi"));
  QStringList words;
  for (int r = 0; r < ordered.Rows(); ++r) words << ordered.Text(r, 0);
  // Å, ä and ö sort after z as separate letters, and case does not decide: Ankka precedes auto
  // because n comes before u, and äes precedes Äiti because e comes before i.
  EXPECT_EQ(words.join(QLatin1Char(' ')), QStringLiteral("Ankka auto zeppeliini Åke äes Äiti öljy"));
  // The pattern match names its own collation instead of relying on the column's. Äiti and äes
  // match; Åke and Ankka must not, as their first letters are not variants of ä.
  const pgsql::Result pattern = teacher->Exec(
      QStringLiteral("SELECT count(*) FROM \"Tavri\" WHERE (\"Sana\" COLLATE tavuri_fi_kuvio) ILIKE $1"), {QStringLiteral("Ä%")});
  EXPECT_EQ(pattern.Int(0, 0), 2);
}

TEST_F(PgTest, FailuresSayWhatFailedInFinnishAndGiveTheServersText) {
  try {
    teacher->Exec(QStringLiteral("SELEC 1"), {}, QStringLiteral("Haku epäonnistui"));
    FAIL() << "no error";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Haku epäonnistui: "))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("SELEC"))) << e.Message().toStdString();
  }
  pgsql::Connection pupil(conninfo("PG_PUPIL_CONNINFO"));
  EXPECT_EQ(pupil.Exec(QStringLiteral("SELECT count(*) FROM \"Tavri\"")).Int(0, 0), 0);
  // "Tavri" is empty here, yet UPDATE and DELETE still fail, because the server checks privileges
  // before it looks for rows. Any exception other than EPrivilegeError escapes the catch and fails
  // the test.
  for (const char *denied : {"UPDATE \"Tavri\" SET \"Nro\" = 1", "DELETE FROM \"Tavri\"",
                             "INSERT INTO \"Tavri\" (\"Sana\") VALUES ('x')", "SELECT * FROM \"Tulokset\"",
                             "INSERT INTO \"Lapset\" (\"Nimi\") VALUES ('x')"}) {
    try {
      pupil.Exec(QString::fromUtf8(denied), {}, QStringLiteral("Muutos epäonnistui"));
      ADD_FAILURE() << "allowed: " << denied;
    } catch (const pgsql::EPrivilegeError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("ei ole siihen oikeutta"))) << e.Message().toStdString();
    }
  }
  QString refused = conninfo("PG_PUPIL_CONNINFO");
  // Relies on the connection string containing exactly user=oppilas; otherwise nothing is
  // replaced, the connection succeeds and FAIL reports it.
  refused.replace(QStringLiteral("user=oppilas"), QStringLiteral("user=tuntematon"));
  try {
    pgsql::Connection nobody(refused);
    FAIL() << "an unknown account connected";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Palvelimeen ei saatu yhteyttä: "))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("tuntematon"))) << e.Message().toStdString();
  }
}

TEST_F(PgTest, ATransactionLeftUncommittedChangesNothing) {
  const QString insert = QStringLiteral("INSERT INTO \"Tavri\" (\"Sana\") VALUES ($1)");
  {
    // Leaving the block destroys t without a Commit, which must roll the insert back.
    pgsql::Transaction t(*teacher);
    teacher->Exec(insert, {QStringLiteral("kesken")});
    EXPECT_EQ(rows(), 1);
  }
  EXPECT_EQ(rows(), 0);
  try {
    pgsql::Transaction t(*teacher);
    teacher->Exec(insert, {QStringLiteral("ensin")});
    // The text is no number, so Exec throws before Commit is reached. Unwinding destroys t, and
    // the valid first insert must vanish with the bad one.
    teacher->Exec(QStringLiteral("INSERT INTO \"Tavri\" (\"Nro\") VALUES ($1)"), {QStringLiteral("ei luku")});
    t.Commit();
    FAIL() << "a bad number was stored";
  } catch (const EDatabaseError &) {
  }
  // This query also shows that the connection is usable again: PostgreSQL rejects further
  // statements in a failed transaction until it is rolled back.
  EXPECT_EQ(rows(), 0);
  {
    pgsql::Transaction t(*teacher);
    teacher->Exec(insert, {QStringLiteral("valmis")});
    t.Commit();
  }
  EXPECT_EQ(rows(), 1);
}
