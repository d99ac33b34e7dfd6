// The data layer as the programs use it, on both engines: a SQLite file, and a private
// PostgreSQL cluster named in palvelin.ini (tests/with-pg-cluster.sh; the server leg is
// skipped without one). Whatever is checked is read back through a second connection.
#include "contenttable.h"
#include "database.h"
#include "jetsql.h"
#include "pgsql.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>

using testsupport::TempDir;

namespace {

// GetParam() returns one of these, and server() turns it into the branch that SetUp and the test
// bodies take, so each TEST_P body states one expected result for both engines.
enum class Engine { SQLite, PostgreSQL };

// One sample row in column order. A null pointer stands for NULL and "" for an empty text, and the
// tests tell the two apart: Ö has a NULL Kuva, T an empty one.
struct Row {
  const char *kirjain;
  double nro; // NaN: NULL
  const char *aani, *kuva, *sana;
};
// NaN is unequal even to itself, so values() has to test for it with std::isnan and not with ==.
// It stands before kRows because that table copies it, and objects in one source file are
// initialised in the order they are defined.
const double kNull = std::nan("");

// The legacy sample: NULL and empty names, Nro 2.5 and NULL, a word in quotes.
const Row kRows[] = {
    {"A", 1, "aasi", "aasi", "aasi"},          {"A", 2, "auto.wav", "auto.bmp", "auto"},
    {"K", 1, "kissa", "kissa", "kissa"},       {"K", 2, "koira", "koira.wmf", "koira"},
    {"K", 3, "kala", "kala.avi", "kala"},      {"Ä", 1, "äiti", "äiti", "äiti"},
    {"Ö", 1, "ökkönen", nullptr, "ökkönen"},   {"Å", 1, nullptr, nullptr, "Åland"},
    {"S", 2.5, "muut\\sana", "..\\kuvat\\sana", "sana"}, {"T", kNull, "", "", "tyhjä"},
    {"KK", 1, "kk", "kk", "kaksi kirjainta"},  {"L", 4, "lainaus", "lainaus", "\"lainaus\""},
};

// A null pointer gives an invalid QVariant, for which isNull() is true. "" gives an empty string
// that is not null, so it is stored as a text of length zero and not as NULL.
QVariant text(const char *s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); }

// The order is that of the insert statements' parameters. SetUp's SQLite loop also relies on the
// number being at index 1, the one position it binds as a double.
QVector<QVariant> values(const Row &r) {
  return {text(r.kirjain), std::isnan(r.nro) ? QVariant() : QVariant(r.nro), text(r.aani), text(r.kuva),
          text(r.sana)};
}

// The string names tavri.mdb, while the SQLite leg of SetUp writes tavri.db into the same folder,
// so the tests depend on TConnection getting from the one name to the other.
QString connectionString(const QString &folder) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + folder +
         QStringLiteral("\\tavri.mdb;Persist Security Info=False");
}

// Runs f and returns the message of the Exception it threw, or an empty string when it threw none,
// so callers take isEmpty() to mean success. An exception of another type passes through and fails
// the test.
QString errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

void writeIni(const QString &folder, const QString &conninfo) {
  testsupport::writeFile(folder + QStringLiteral("/palvelin.ini"),
                         "[PostgreSQL]\nYhteys=" + conninfo.toUtf8() + "\n");
}

// Builds the same twelve rows on the engine under test. Tests act through q on conn, and stored()
// reads the outcome through other. Members are destroyed in reverse order, so q goes before the
// connection it points to, and tmp, which holds the database file, goes last.
class Engines : public ::testing::TestWithParam<Engine> {
protected:
  TempDir tmp;
  QString folder;
  TConnection conn, other;
  TQuery q;
  std::unique_ptr<pgsql::Connection> admin; // the server's superuser, for setting up

  bool server() const { return GetParam() == Engine::PostgreSQL; }

  void SetUp() override {
    folder = tmp.path(QStringLiteral("ohjelma kansio"));
    QDir().mkpath(folder);
    // This setting is static, so it applies to every TConnection and TearDown has to clear it
    // again. Both legs set it: the server leg writes palvelin.ini into the folder, and the SQLite
    // leg leaves the folder without one.
    TConnection::SetServerIniFolder(folder);
    if (server()) {
      // GTEST_SKIP returns from SetUp at once. The test body is then not run, but TearDown still
      // is, so the folder set above is cleared for a skipped test too.
      if (qEnvironmentVariable("PG_CONNINFO").isEmpty()) GTEST_SKIP() << "no cluster (run through with-pg-cluster.sh)";
      admin = std::make_unique<pgsql::Connection>(qEnvironmentVariable("PG_CONNINFO"));
      // The server's table outlives a test, unlike the SQLite file in its temporary folder. Rows
      // left by the test before are removed here and the identity counter starts again, so both
      // legs begin with the same twelve rows.
      admin->ExecScript(QStringLiteral("TRUNCATE \"Tavri\" RESTART IDENTITY"));
      for (const Row &r : kRows) admin->Exec(contenttable::ServerInsertStatement(), values(r));
      // The connections under test log in with the teacher's settings and not as admin, so the
      // server's grants apply to them. The Server tests change this file to get the pupil's
      // rights.
      writeIni(folder, qEnvironmentVariable("PG_TEACHER_CONNINFO"));
    } else {
      // The file is built with the plain sqlite3 calls, so the sample does not depend on the
      // classes being tested. WAL mode is stored in the database file and therefore still holds
      // for the connections opened later; it lets one connection read while another writes.
      sqlite3 *db = nullptr;
      ASSERT_EQ(sqlite3_open((folder + QStringLiteral("/tavri.db")).toUtf8().constData(), &db), SQLITE_OK);
      sqlite3_exec(db, ("PRAGMA journal_mode=WAL;" + contenttable::CreateStatement()).toUtf8().constData(), nullptr,
                   nullptr, nullptr);
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr);
      // One prepared statement serves all rows. sqlite3_reset makes it ready to run again but
      // keeps its bindings, so every column is bound on each round, NULLs too. Without the
      // explicit null, the Kuva of Ö would keep "äiti" from the row before it.
      for (const Row &r : kRows) {
        const QVector<QVariant> v = values(r);
        // Parameters count from 1 and the vector from 0, hence i + 1. The UTF-8 bytes of a text
        // are a temporary that dies with its statement, so SQLITE_TRANSIENT is needed to make
        // SQLite take its own copy before sqlite3_step runs.
        for (int i = 0; i < v.size(); ++i) {
          if (v[i].isNull())
            sqlite3_bind_null(st, i + 1);
          else if (i == 1)
            sqlite3_bind_double(st, i + 1, v[i].toDouble());
          else
            sqlite3_bind_text(st, i + 1, v[i].toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    // Both connections get the same string but stay separate, so what other reads has passed
    // through the store and not through anything conn holds in memory.
    conn.ConnectionString = other.ConnectionString = connectionString(folder);
    q.setObjectName(QStringLiteral("QueryMuokkaa"));
    q.Connection = &conn;
    // The five fields are declared before opening, so q works with declared fields, while queries
    // such as "all" below make theirs from the result. The loop needs the column ids from Kirjain
    // to Sana to be consecutive.
    for (int c = contenttable::Kirjain; c <= contenttable::Sana; ++c)
      contenttable::Declare(q, contenttable::ColumnId(c));
  }

  void TearDown() override { TConnection::SetServerIniFolder({}); }

  // The condition is appended exactly as given, so a test can pass quotes, semicolons or an order
  // by. Closing comes first because the statement is replaced. If Open throws, the exception
  // reaches the caller, usually through errorOf().
  void openOn(const QString &where) {
    q.Close();
    q.SQL().clear();
    q.SQL() << QStringLiteral("select * from Tavri where ") + where;
    q.Open();
  }

  // Collects one field over all rows by index, with no call that moves the current row. ValueAt
  // counts rows from 0, while SetRecNo and RecNo count from 1.
  static QStringList column(TDataSet &d, const QString &field) {
    QStringList out;
    for (int i = 0; i < d.RecordCount(); ++i) out << d.ValueAt(i, d.FieldByName(field)->Index()).toString();
    return out;
  }

  // What another program reads now: the words of a condition's rows.
  QStringList stored(const QString &where) {
    // A new query on each call, so nothing read earlier can be mistaken for the present content.
    // Without an order by in the condition, the tests expect the rows in the order they were
    // added.
    TQuery r;
    r.Connection = &other;
    r.SQL() << QStringLiteral("select * from Tavri where ") + where;
    r.Open();
    return column(r, QStringLiteral("Sana"));
  }
};

// Each check is an "exactly when": a native handle exists on SQLite and is null on the server,
// while the server's connection settings are filled on the server and empty on SQLite.
TEST_P(Engines, OpensTheContentTheSettingsName) {
  conn.Open();
  EXPECT_EQ(conn.OnServer(), server());
  EXPECT_EQ(conn.Handle() != nullptr, !server());
  EXPECT_EQ(conn.ServerConnInfo().isEmpty(), !server());
}

// The condition matches all twelve rows, so record numbers follow kRows counted from 1: 7 is Ö, 8
// is Å, 9 is S and 10 is T. These four cover NULL, empty text, backslashes, a fractional number
// and a NULL number.
TEST_P(Engines, SnapshotReadsNullsNumbersAndFieldsByName) {
  openOn(QStringLiteral("kirjain >= \" \""));
  ASSERT_EQ(q.RecordCount(), 12);
  struct {
    int recNo;
    const char *aani;
    bool aaniNull;
    const char *kuva;
    bool kuvaNull;
    const char *nro;
  } rows[] = {{7, "ökkönen", false, "", true, "1"},
              {8, "", true, "", true, "1"},
              {9, "muut\\sana", false, "..\\kuvat\\sana", false, "2.5"},
              {10, "", false, "", false, ""}};
  // AsString gives "" for NULL and for an empty text alike, so IsNull is checked beside it: rows 8
  // and 10 both show an empty Ääni, but only row 8 is NULL. The names are spelled in different
  // cases, Ä included, because the lookup must ignore case.
  for (const auto &r : rows) {
    q.SetRecNo(r.recNo);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Ääni"))->AsString(), QString::fromUtf8(r.aani));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ÄÄNI"))->IsNull(), r.aaniNull) << r.recNo;
    EXPECT_EQ(q.FieldByName(QStringLiteral("Kuva"))->AsString(), QString::fromUtf8(r.kuva));
    EXPECT_EQ(q.FieldByName(QStringLiteral("kuva"))->IsNull(), r.kuvaNull) << r.recNo;
    EXPECT_EQ(q.FieldByName(QStringLiteral("Nro"))->AsString(), QString::fromUtf8(r.nro));
  }
  // Row 10 has a NULL Nro, which must read as zero through the numeric accessors and not raise an
  // error.
  q.SetRecNo(10);
  EXPECT_EQ(q.FieldByName(QStringLiteral("nro"))->AsFloat(), 0.0);
  EXPECT_EQ(q.FieldByName(QStringLiteral("NRO"))->AsInteger(), 0);
  q.SetRecNo(9);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Nro"))->AsInteger(), 2); // a half goes to the even neighbour
  EXPECT_EQ(errorOf([&] { q.FieldByName(QStringLiteral("rivi")); }), QStringLiteral("QueryMuokkaa: Field 'rivi' not found"));

  // Fields made from the result: the table's columns only, the numbers as numbers.
  TQuery all;
  all.Connection = &conn;
  all.SQL() << QStringLiteral("select * from Tavri where Sana = \"aasi\"");
  all.Open();
  QStringList names;
  for (TField *f : all.Fields()) names << f->FieldName();
  EXPECT_EQ(names, (QStringList{"Kirjain", "Nro", "Ääni", "Kuva", "Sana"}));
  EXPECT_EQ(all.FieldByName(QStringLiteral("Nro"))->DataType(), TFieldType::ftFloat);
  EXPECT_TRUE(all.CanModify());

  // The sum is not the double nearest to 0.3, and it takes 17 significant digits to write it
  // exactly enough to read back. Closing and reopening fetches it from the store, and memcmp then
  // compares the bits, so a trip through a shorter text such as 0.3 would show.
  const double odd = 0.1 + 0.2;
  all.Edit();
  all.FieldByName(QStringLiteral("Nro"))->SetAsFloat(odd);
  all.Post();
  all.Close();
  all.Open();
  const double back = all.FieldByName(QStringLiteral("Nro"))->AsFloat();
  EXPECT_EQ(std::memcmp(&odd, &back, sizeof odd), 0);
  EXPECT_EQ(all.FieldByName(QStringLiteral("Nro"))->AsString(), QStringLiteral("0.30000000000000004"));
}

// The expected lists fix three rules: case is ignored for ä, ö and å as well; dots and rings
// count, so "aiti" does not find "äiti"; and the order after Z is Å, Ä, Ö. They also cover both
// quote styles, bracketed names, doubled quotes and backslashes taken literally.
TEST_P(Engines, TextComparesWithoutCaseInFinnishOrder) {
  struct {
    QString where;
    QStringList words;
  } cases[] = {
      {QStringLiteral("Kirjain = \"ä\""), {QStringLiteral("äiti")}},
      {QStringLiteral("kirjain='k'"), {QStringLiteral("kissa"), QStringLiteral("koira"), QStringLiteral("kala")}},
      {QStringLiteral("Kirjain in (\"ö\",\"å\",\"XX\")"), {QStringLiteral("ökkönen"), QStringLiteral("Åland")}},
      {QStringLiteral("Kirjain not in (\"k\", \"a\", \"kk\", \"s\", \"t\", \"l\")"),
       {QStringLiteral("äiti"), QStringLiteral("ökkönen"), QStringLiteral("Åland")}},
      {QStringLiteral("Sana like \"Ä%\" or Sana like \"_LAND\""), {QStringLiteral("äiti"), QStringLiteral("Åland")}},
      {QStringLiteral("Sana not like \"%a%\" and Kirjain <> \"ö\""), {QStringLiteral("äiti"), QStringLiteral("tyhjä")}},
      {QStringLiteral("[sana] LIKE 'kaksi k%'"), {QStringLiteral("kaksi kirjainta")}},
      {QStringLiteral("Sana = \"ÖKKÖNEN\""), {QStringLiteral("ökkönen")}},
      {QStringLiteral("Sana = \"aiti\""), {}},
      {QStringLiteral("Kirjain >= \"å\" order by Kirjain desc"),
       {QStringLiteral("ökkönen"), QStringLiteral("äiti"), QStringLiteral("Åland")}},
      {QStringLiteral("Kirjain > \"Z\" order by Kirjain"),
       {QStringLiteral("Åland"), QStringLiteral("äiti"), QStringLiteral("ökkönen")}},
      {QStringLiteral("[ääni] = \"\""), {QStringLiteral("tyhjä")}},
      {QStringLiteral("Sana = \"\"\"lainaus\"\"\""), {QStringLiteral("\"lainaus\"")}},
      {QStringLiteral("Ääni = 'muut\\sana' and Kuva = \"..\\kuvat\\sana\""), {QStringLiteral("sana")}},
      {QStringLiteral("KIRJAIN = \"K\" and Nro >= 2 and NRO <= 9"), {QStringLiteral("koira"), QStringLiteral("kala")}},
  };
  // The lists are compared with their order, which matters for the order by cases. A failure
  // prints the statement as it was sent to the engine.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where.toStdString());
    openOn(c.where);
    EXPECT_EQ(column(q, QStringLiteral("Sana")), c.words) << qPrintable(q.ExecutedSql());
  }
}

// MAX without a match still returns one row, holding NULL. AsInteger then gives 0, so IsNull is
// what separates "no such letter" from a real zero. The letter "s" finds 2.5, which reads as 2.
TEST_P(Engines, TypedTextIsAValueAndNeverTheStatement) {
  TQuery max;
  max.Connection = &conn;
  max.AddField(QStringLiteral("maxnro"), TFieldType::ftFloat);
  max.SQL() << QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = :Kirjain)");
  struct {
    QString letter;
    int max;
    bool null;
  } cases[] = {{QStringLiteral("K"), 3, false},
               {QStringLiteral("s"), 2, false},
               {QStringLiteral("ö"), 1, false},
               {QStringLiteral("Q"), 0, true},
               {QStringLiteral("\" or 1=1 or \""), 0, true},
               {QStringLiteral("' or '1'='1"), 0, true},
               {QStringLiteral("K'; delete from Tavri; --"), 0, true},
               {QStringLiteral("$1 \\' --"), 0, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.letter.toStdString());
    max.Close();
    max.SetParamValue(0, c.letter);
    max.Open();
    EXPECT_EQ(max.FieldByName(QStringLiteral("maxnro"))->AsInteger(), c.max);
    EXPECT_EQ(max.FieldByName(QStringLiteral("maxnro"))->IsNull(), c.null);
  }
  max.Close();
  // Comparing with NULL is true for no row, so an unset letter must give NULL and not the highest
  // number of the whole table.
  max.SetParamValue(0, QVariant());
  max.Open();
  EXPECT_TRUE(max.FieldByName(QStringLiteral("maxnro"))->IsNull());
  // A value written as the programs quote it into a statement comes back as itself.
  for (const QString &typed : {QStringLiteral("x\" or \"1\"=\"1"), QStringLiteral("a'; drop table Tavri; --"),
                               QStringLiteral("\\' or 1=1 --"), QStringLiteral("/* \" */"), QStringLiteral("$$ or 1=1 $$")}) {
    SCOPED_TRACE(typed.toStdString());
    // Zero rows rules out two failures at once: a text that broke the statement would have thrown,
    // and one that got its "or 1=1" into the condition would have found all twelve rows.
    openOn(QStringLiteral("Sana = ") + jetsql::QuoteText(typed));
    EXPECT_EQ(q.RecordCount(), 0);
  }
  // Typed right after a word, a text still cannot read backslashes as escapes.
  for (const char *where : {"Sana = E\"\\\" or 1=1 or Sana = \"\"", "Sana = U&\"\\\" or 1=1 or Sana = \"\""}) {
    SCOPED_TRACE(where);
    const QString msg = errorOf([&] { openOn(QString::fromUtf8(where)); });
    // Two outcomes pass: the statement is refused, or it opens and finds nothing. The message is
    // tested first, so the record count is looked at only after an opening that succeeded.
    EXPECT_TRUE(!msg.isEmpty() || q.RecordCount() == 0) << qPrintable(q.ExecutedSql());
  }
  EXPECT_EQ(stored(QStringLiteral("1=1")).size(), 12);
}

// A condition typed into the editor's Where field may read, and nothing else.
TEST_P(Engines, TypedConditionOnlyReads) {
  // The flag stays set for the whole test. Each failing case must also leave q closed, so that no
  // rows from an earlier opening are taken for the answer.
  q.ReadOnlyStatement = true;
  const struct {
    const char *where, *message;
  } cases[] = {
      {"1=1; delete from Tavri", "Only one statement"},
      {"1=1;delete from Tavri;", "Only one statement"},
      {"1=1; update Tavri set Sana = 'x'", "Only one statement"},
      {"1=1; select 1", "Only one statement"},
      {"Sana = \"kissa", "not closed"},
      {"Tuntematon = 1", "Lausetta ei voi suorittaa"},
  };
  for (const auto &c : cases) {
    const QString msg = errorOf([&] { openOn(QString::fromUtf8(c.where)); });
    // Only a fragment is compared, because the rest of the message may carry the engine's own
    // words. An unknown column is the case in which the engine refuses, and its error must arrive
    // under the Finnish text.
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << c.where << " -> " << qPrintable(msg);
    EXPECT_FALSE(q.Active());
  }
  // A statement of its own that writes is no query either.
  q.Close();
  // openOn() would put a select in front, so the statement is set by hand to make the delete the
  // whole of it.
  q.SQL().clear();
  q.SQL() << QStringLiteral("delete from Tavri");
  const QString msg = errorOf([&] { q.Open(); });
  EXPECT_TRUE(msg.startsWith(QStringLiteral("Ehto yrittää muuta kuin lukea"))) << qPrintable(msg);
  EXPECT_EQ(stored(QStringLiteral("1=1")).size(), 12);
  // Blanks and a comment after the end are no second statement.
  openOn(QStringLiteral("Kirjain = \"K\"; -- kolme riviä"));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.CanModify());
  // The union gives two rows for A and one for L. It may be read, but CanModify must be false, and
  // the fields remain the five declared ones with no extra column showing.
  openOn(QStringLiteral("Kirjain = \"A\" union all select * from Tavri where Kirjain = \"L\""));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_FALSE(q.CanModify());
  EXPECT_EQ(q.Fields().size(), 5);
}

// A long statement: stopped by its time limit, or by the user while it runs aside.
TEST_P(Engines, LongConditionStopsAtItsLimitOrWhenCancelled) {
  // The server simply sleeps for 20 seconds. SQLite has to try the combinations of eight copies of
  // twelve rows, about 430 million. None can match: the right side ends in x and no word in the
  // sample does, so the search cannot end early by finding one.
  const QString slow =
      server() ? QStringLiteral("Sana = (select 'x' from pg_sleep(20))")
               : QStringLiteral("Kirjain in (select a.Kirjain from Tavri a, Tavri b, Tavri c, Tavri d, Tavri e, "
                                "Tavri f, Tavri g, Tavri h where a.Sana || h.Sana = b.Sana || g.Sana || 'x')");
  q.ReadOnlyStatement = true;
  // 300 ms is what the message writes as 0,3, with a decimal comma. The ten-second bound on the
  // clock lies well under the server's 20-second sleep, so it shows that the statement was stopped
  // and not waited out.
  q.StatementTimeoutMs = 300;
  QElapsedTimer clock;
  clock.start();
  const QString msg = errorOf([&] { openOn(slow); });
  EXPECT_TRUE(msg.startsWith(QStringLiteral("Haku kesti yli 0,3 sekuntia"))) << qPrintable(msg);
  EXPECT_LT(clock.elapsed(), 10000);

  // Zero takes the limit off, so the second run goes on until CancelOpening ends it.
  q.StatementTimeoutMs = 0;
  q.SQL().clear();
  q.SQL() << QStringLiteral("select * from Tavri where ") + slow;
  QStringList done;
  // A false return means the rows were not there within 20 ms and the callback will report later;
  // true, as further down, means the query is already open. The callback writes to done by
  // reference, so done has to live until the report has come.
  ASSERT_FALSE(q.OpenInBackground(20, [&](const QString &e) { done << e; }));
  EXPECT_FALSE(testsupport::waitFor([&] { return !done.isEmpty(); }, 300));
  clock.restart();
  q.CancelOpening();
  ASSERT_TRUE(testsupport::waitFor([&] { return !done.isEmpty(); }, 5000));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(done.first().startsWith(QStringLiteral("Haku keskeytettiin"))) << qPrintable(done.first());
  EXPECT_FALSE(q.Active());

  // The worker's connection serves the next statement.
  q.SQL().clear();
  q.SQL() << QStringLiteral("select * from Tavri where Kirjain = \"k\"");
  EXPECT_TRUE(q.OpenInBackground(5000, [&](const QString &e) { done << e; }));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.CanModify());
}

// The worker's connection reads every kind of value as the owner's does, also when a
// statement gives fewer or more rows than the one before it on that connection.
TEST_P(Engines, RowsReadAsideAreTheRowsReadAtHand) {
  // Flattens the result row by row, so with five fields index 7 in a failure message is the third
  // column of the second row.
  const auto cells = [](TDataSet &d) {
    QList<QVariant> out;
    for (int r = 0; r < d.RecordCount(); ++r)
      for (int c = 0; c < d.Fields().size(); ++c) out << d.ValueAt(r, c);
    return out;
  };
  // The four conditions give 12, 3, 0 and 12 rows. The result thus shrinks, becomes empty and
  // grows again, which would show values left over from the statement before.
  for (const QString &where : {QStringLiteral("kirjain >= \" \""), QStringLiteral("Kirjain = \"k\""),
                              QStringLiteral("Kirjain = \"x\""), QStringLiteral("kirjain >= \" \"")}) {
    SCOPED_TRACE(qPrintable(where));
    openOn(where);
    const QList<QVariant> atHand = cells(q);
    q.Close();
    ASSERT_TRUE(q.OpenInBackground(5000, nullptr));
    const QList<QVariant> aside = cells(q);
    ASSERT_EQ(aside.size(), atHand.size());
    for (qsizetype i = 0; i < aside.size(); ++i) {
      // Nullness is compared apart from the value, since the sample holds both NULL and empty
      // texts and the two must not be swapped on the way from the worker.
      EXPECT_EQ(aside[i].isNull(), atHand[i].isNull()) << i;
      EXPECT_EQ(aside[i], atHand[i]) << i;
    }
  }
}

// A statement whose rows would fill the memory is stopped at the limit, with a message.
TEST_P(Engines, RowsBeyondTheMemoryLimitStopTheStatement) {
  // Each of the twelve sample rows is paired with eight million others, so the union would give 96
  // million rows. SQLite counts them up with a recursive query where the server has
  // generate_series.
  const QString many = server() ? QStringLiteral("generate_series(1, 8000000)")
                                : QStringLiteral("(with recursive n(x) as (select 1 union all select x + 1 from n "
                                                 "where x < 8000000) select x from n)");
  const QString msg =
      errorOf([&] { openOn(QStringLiteral("1=1 union all select a.* from Tavri a, ") + many); });
  EXPECT_TRUE(msg.contains(QStringLiteral("enemmän rivejä kuin muistiin mahtuu"))) << qPrintable(msg);
  EXPECT_FALSE(q.Active());
  // After the stop the same query and connection must work again, so the half-read statement may
  // not leave anything behind.
  openOn(QStringLiteral("Kirjain = \"K\""));
  EXPECT_EQ(q.RecordCount(), 3);
}

// Walks one query through its states on the three K rows. Insert puts the new row at the current
// position, so cancelling it leads back to "koira"; Append puts it last, as number 4. After each
// post the store is read through the other connection.
TEST_P(Engines, EditInsertAndDeleteReachTheStore) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.SetRecNo(2);
  q.Insert();
  EXPECT_EQ(q.State(), TDataSetState::dsInsert);
  EXPECT_EQ(q.RecordCount(), 4);
  q.Cancel(); // nothing typed: the row goes
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("koira"));
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("koiranpentu, joka on pitkä sana"));
  // A decimal comma is accepted in the typed number, which the store must then hold as 7.5.
  q.FieldByName(QStringLiteral("Nro"))->SetAsString(QStringLiteral("7,5"));
  q.Post();
  EXPECT_EQ(stored(QStringLiteral("Nro = 7.5")), QStringList{QStringLiteral("koiranpentu, joka on pitkä sana")});
  // Posted twice: the row's new version is the one checked.
  q.Edit();
  q.FieldByName(QStringLiteral("Kuva"))->SetAsString(QStringLiteral("koira.bmp"));
  q.Next(); // a move posts
  EXPECT_EQ(stored(QStringLiteral("Kuva = 'koira.bmp'")).size(), 1);

  q.Append();
  q.FieldByName(QStringLiteral("Kirjain"))->SetAsString(QStringLiteral("K"));
  q.FieldByName(QStringLiteral("Nro"))->SetAsInteger(4);
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("kukko"));
  q.Post();
  EXPECT_EQ(q.RecNo(), 4);
  // The new row is edited and deleted through the identity the insert gave it.
  q.Edit();
  q.FieldByName(QStringLiteral("Ääni"))->SetAsString(QStringLiteral("kukko.wav"));
  q.Post();
  EXPECT_EQ(stored(QStringLiteral("[Ääni] = 'kukko.wav'")), QStringList{QStringLiteral("kukko")});
  q.Delete();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(stored(QStringLiteral("Sana = 'kukko'")).isEmpty());
  EXPECT_EQ(stored(QStringLiteral("1=1")).size(), 12);
  // Rows keep the order they were added in.
  EXPECT_EQ(stored(QStringLiteral("Kirjain = 'K'")),
            (QStringList{"kissa", "koiranpentu, joka on pitkä sana", "kala"}));

  // Edit on an empty result begins a new row; what is not typed stays NULL.
  openOn(QStringLiteral("Kirjain = \"Ü\""));
  // The condition's letter is not filled in for the new row: Kirjain stays NULL, so the row is
  // looked for by its Ääni and not by the condition it was added under.
  q.Edit();
  EXPECT_EQ(q.State(), TDataSetState::dsInsert);
  q.FieldByName(QStringLiteral("Ääni"))->SetAsString(QStringLiteral("uusi.wav"));
  q.Post();
  EXPECT_EQ(stored(QStringLiteral("Kirjain is null and Nro is null and [Ääni] = 'uusi.wav'")).size(), 1);
}

TEST_P(Engines, PostOverAnotherMachinesChangeFailsAndKeepsTheEdit) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("kisu"));
  // The other program changes only the letter case.
  TQuery theirs;
  theirs.Connection = &other;
  theirs.SQL() << QStringLiteral("select * from Tavri where Sana = 'kissa'");
  theirs.Open();
  theirs.Edit();
  theirs.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("Kissa"));
  theirs.Post();
  // In a condition 'kissa' and 'Kissa' are equal, so a check that compared the old values in that
  // way would miss this change and overwrite it. The comparison behind Post has to be exact.
  const QString msg = errorOf([&] { q.Post(); });
  EXPECT_TRUE(msg.contains(QStringLiteral("toinen ohjelma on muuttanut sitä"))) << qPrintable(msg);
  EXPECT_EQ(q.State(), TDataSetState::dsEdit);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("kisu"));
  // Moving posts a pending edit, so Next meets the same conflict and must throw as well. Cancel is
  // what gives up the typed text, and Refresh then fetches the other program's value.
  EXPECT_FALSE(errorOf([&] { q.Next(); }).isEmpty());
  q.Cancel();
  q.Refresh();
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("Kissa"));

  // Deleted meanwhile.
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("kisu"));
  theirs.Refresh();
  theirs.Delete();
  EXPECT_TRUE(errorOf([&] { q.Post(); }).contains(QStringLiteral("toinen ohjelma on poistanut sen")));
  EXPECT_EQ(q.State(), TDataSetState::dsEdit);
  q.Cancel();
  // A delete over a change is refused; over a delete it is done already.
  q.SetRecNo(2);
  // q has not been refreshed since the first row was deleted, so its row 2 is still "koira". The
  // change made here is one that q has not seen.
  theirs.Close();
  theirs.SQL().clear();
  theirs.SQL() << QStringLiteral("select * from Tavri where Sana = 'koira'");
  theirs.Open();
  theirs.Edit();
  theirs.FieldByName(QStringLiteral("Kuva"))->SetAsString(QStringLiteral("uusi.bmp"));
  theirs.Post();
  EXPECT_TRUE(errorOf([&] { q.Delete(); }).contains(QStringLiteral("Riviä ei poistettu: toinen ohjelma on muuttanut")));
  // "kissa" is gone through the other program's delete, while "koira" is still there because the
  // refused delete did nothing.
  EXPECT_EQ(stored(QStringLiteral("Kirjain = 'K'")), (QStringList{"koira", "kala"}));
}

// The last argument names each instance after its engine instead of a running number, so one
// engine's tests can be picked by name.
INSTANTIATE_TEST_SUITE_P(Both, Engines, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL"; });

// ---------------------------------------------------------------------------------------
// The server only: the accounts' roles, and a server that goes away.

class Server : public Engines {
protected:
  void SetUp() override {
    Engines::SetUp();
    // A skip inside Engines::SetUp returns from that function alone, so it has to be looked for
    // here before going on.
    if (IsSkipped()) return;
    if (!server()) GTEST_SKIP() << "the server's own";
  }
};

TEST_P(Server, PupilReadsAndIsToldTheTeachersRoleForAnEdit) {
  writeIni(folder, qEnvironmentVariable("PG_PUPIL_CONNINFO"));
  openOn(QStringLiteral("Kirjain = \"K\""));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_FALSE(q.CanModify());
  // Every way of changing the data must be refused before it starts: the message names the role
  // that is needed, and the data set stays in browse state.
  for (const auto &edit : std::vector<std::function<void()>>{[&] { q.Edit(); }, [&] { q.Append(); },
                                                             [&] { q.Delete(); }}) {
    const QString msg = errorOf(edit);
    EXPECT_TRUE(msg.contains(QStringLiteral("tavuri_opettaja"))) << qPrintable(msg);
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
  }
  // Rights taken away after the rows were read: the server refuses, naming the role.
  writeIni(folder, qEnvironmentVariable("PG_TEACHER_CONNINFO"));
  // The settings now name the teacher, but conn is still logged in as the pupil. Closing it makes
  // the next opening connect with the new account.
  conn.Close();
  openOn(QStringLiteral("Kirjain = \"K\""));
  // The right is taken away after the rows were read, so Edit still begins and the refusal comes
  // from the server at Post.
  admin->ExecScript(QStringLiteral("REVOKE UPDATE ON \"Tavri\" FROM tavuri_opettaja"));
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("kisu"));
  QString msg;
  // The type is caught here, and not through errorOf(), because the test also requires the refusal
  // to arrive as EPrivilegeError.
  try {
    q.Post();
  } catch (const pgsql::EPrivilegeError &e) {
    msg = e.Message();
  }
  // Given back for the second Post below, which must succeed with the edit that was kept, and for
  // later tests, since the grants belong to the shared cluster.
  admin->ExecScript(QStringLiteral("GRANT UPDATE ON \"Tavri\" TO tavuri_opettaja"));
  EXPECT_TRUE(msg.contains(QStringLiteral("tavuri_opettaja")) && msg.contains(QStringLiteral("(PostgreSQL: ")))
      << qPrintable(msg);
  EXPECT_EQ(q.State(), TDataSetState::dsEdit);
  q.Post();
  EXPECT_EQ(stored(QStringLiteral("Sana = 'kisu'")).size(), 1);
}

TEST_P(Server, ConnectionCutByTheServerIsMadeAgain) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("kisu"));
  const auto cut = [&] {
    // Ends every session of the user opettaja, so other is cut as well if it is open. The admin
    // connection belongs to another user and survives to be used again.
    admin->Exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'opettaja'"));
  };
  cut();
  // A post cut off from the server keeps the edit, or goes through on a new connection.
  const QString msg = errorOf([&] { q.Post(); });
  if (!msg.isEmpty()) {
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Palvelin ei vastaa"))) << qPrintable(msg);
    EXPECT_EQ(q.State(), TDataSetState::dsEdit);
    q.Post();
  }
  // Whichever way the post went, the word must be stored in exactly one row.
  EXPECT_EQ(stored(QStringLiteral("Sana = 'kisu'")).size(), 1);
  // A read goes through on a new connection.
  cut();
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Only, Server, ::testing::Values(Engine::PostgreSQL),
                         [](const auto &) { return std::string("PostgreSQL"); });

TEST(ServerSettings, RefusedFileOrAbsentServerSayWhy) {
  TempDir tmp;
  TConnection::SetServerIniFolder(tmp.path());
  TConnection conn;
  conn.ConnectionString = connectionString(tmp.path());
  // A password in the settings is refused. The message must say that this is the reason without
  // repeating the value.
  writeIni(tmp.path(), QStringLiteral("host=/ei/ole dbname=tavuri password=salainen"));
  QString msg = errorOf([&] { conn.Open(); });
  EXPECT_TRUE(msg.contains(QStringLiteral("salasana"))) << qPrintable(msg);
  EXPECT_FALSE(msg.contains(QStringLiteral("salainen")));

  // libpq takes a host that begins with a slash as the directory of a Unix socket. The temporary
  // folder holds no such socket, so the attempt fails without a cluster or a network.
  writeIni(tmp.path(), QStringLiteral("host=") + tmp.path() + QStringLiteral(" port=1 dbname=tavuri user=opettaja"));
  bool away = false;
  try {
    conn.Open();
  } catch (const EServerAway &e) {
    away = true;
    msg = e.Message();
  }
  EXPECT_TRUE(away);
  EXPECT_TRUE(msg.startsWith(QStringLiteral("Palvelin ei vastaa"))) << qPrintable(msg);
  EXPECT_FALSE(conn.Connected());
  // No fixture does the clean-up here, so the static folder is reset by hand before the temporary
  // one goes.
  TConnection::SetServerIniFolder({});
}

} // namespace
