// The content database in its SQLite file: connection, snapshot queries, editing, and what typed
// conditions may do. What both engines share is in test_dataengines.
#include "contenttable.h"
#include "database.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// The journal mode comes first, so the table is created in a file that is WAL already. The mode is
// stored in the file, so a connection opened later finds it without asking. The closing semicolon
// lets the callers append the row inserts to the same string.
QString schema() { return QStringLiteral("PRAGMA journal_mode=WAL;") + contenttable::CreateStatement() + ';'; }

// The rows of the legacy sample: NULL and empty names, Nro 2.5 and NULL, a word in quotes.
const char *kRows =
    "INSERT INTO Tavri VALUES('A',1,'aasi','aasi','aasi'),('A',2,'auto.wav','auto.bmp','auto'),"
    "('K',1,'kissa','kissa','kissa'),('K',2,'koira','koira.wmf','koira'),('K',3,'kala','kala.avi','kala'),"
    "('Ä',1,'äiti','äiti','äiti'),('Ö',1,'ökkönen',NULL,'ökkönen'),('Å',1,NULL,NULL,'Åland'),"
    "('S',2.5,'muut\\sana','..\\kuvat\\sana','sana'),('T',NULL,'','','tyhjä'),('KK',1,'kk','kk','kaksi kirjainta'),"
    "('L',4,'lainaus','lainaus','\"lainaus\"');";

// Runs the statements on a connection of its own, apart from the fixture's conn, so tests also use
// it to play another program. A missing file is created by the open. The statements run in order
// and the first that fails stops the rest. A failed ASSERT returns from this helper only; the
// calling test goes on.
void execSql(const QString &dbPath, const QString &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Reads the first column of the first row through a separate read-only connection, so a test sees
// what is really in the file and not what a snapshot holds. SQL NULL comes back as "<null>" to
// tell it from empty text. A statement that fails to compile leaves s null and gives an empty
// string, as does a result without rows. Only the first statement of the text is compiled.
QString scalar(const QString &dbPath, const QString &sql) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr);
  QString out;
  if (s && sqlite3_step(s) == SQLITE_ROW) {
    out = sqlite3_column_type(s, 0) == SQLITE_NULL
              ? QStringLiteral("<null>")
              : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// The backslash before the file name is deliberate: paths are in the Windows form, and the
// connection has to turn them into slashes and look for tavri.db beside the named tavri.mdb.
QString connectionString(const QString &folder) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + folder +
         QStringLiteral("\\tavri.mdb;Persist Security Info=False");
}

// The list query as the forms declare it.
void declareFields(TDataSet &q) {
  // Opening compares these declarations with the columns that come back, and a missing or
  // differently typed column fails the open, as the OpenErrors cases show. The text sizes do not
  // cut what is stored: EditPostsThroughTheRowAndCancelReverts writes 31 characters to Sana,
  // declared with 20.
  q.AddField(QStringLiteral("Kirjain"), TFieldType::ftWideString, 3);
  q.AddField(QStringLiteral("Nro"), TFieldType::ftFloat);
  q.AddField(QStringLiteral("Ääni"), TFieldType::ftWideString, 20);
  q.AddField(QStringLiteral("Kuva"), TFieldType::ftWideString, 20);
  q.AddField(QStringLiteral("Sana"), TFieldType::ftWideString, 20);
}

// Gives each test a fresh folder, file, connection and query. Members are destroyed in reverse
// order, so the order here matters: q goes before the conn it points to, and both go before tmp,
// whose folder holds the file they have open.
struct Content : ::testing::Test {
  TempDir tmp;
  QString folder;
  QString db;
  TConnection conn;
  TQuery q;

  // The file is written and its connection closed before the query opens anything, so the tests
  // start with the twelve rows of kRows. The folder name has a blank in it on purpose, which puts
  // that case under every test of this fixture.
  void SetUp() override {
    folder = tmp.path(QStringLiteral("ohjelma kansio"));
    QDir().mkpath(folder);
    db = folder + QStringLiteral("/tavri.db");
    execSql(db, schema() + QString::fromUtf8(kRows));
    conn.ConnectionString = connectionString(folder);
    q.setObjectName(QStringLiteral("QueryMuokkaa"));
    q.Connection = &conn;
    declareFields(q);
  }

  // Closes first because Open on an open data set does nothing and would keep the old rows. The
  // condition is joined to the select as it stands, without quoting, which is how the typed
  // conditions below can try to append further statements.
  void openOn(const QString &where) {
    q.Close();
    q.SQL().clear();
    q.SQL() << QStringLiteral("select * from Tavri where ") + where;
    q.Open();
  }

  // Collects one field over the whole snapshot, counting rows by RecordCount, and leaves the data
  // set on its first row. It moves through the rows, and a move posts a pending edit, so call it
  // while browsing.
  QStringList column(const QString &field) {
    QStringList out;
    q.First();
    for (int i = 0; i < q.RecordCount(); ++i) {
      out << q.FieldByName(field)->AsString();
      q.Next();
    }
    q.First();
    return out;
  }

  // Turns a thrown Exception into its message, and no exception into an empty string. A test that
  // looks for text in the result therefore also fails when nothing was thrown. Exceptions of other
  // kinds pass through to the test framework.
  QString errorOf(const std::function<void()> &f) {
    try {
      f();
    } catch (const Exception &e) {
      return e.Message();
    }
    return QString();
  }
};

// ---------------------------------------------------------------------------------------

TEST(ConnectionString, NamesTheDatabaseBesideTheMdb) {
  // The root folder gives two slashes, as "/" and the separator are simply joined. The last case
  // has its keyword in small letters and no semicolon at the end; its backslashes become slashes
  // and only the extension changes, so TAVRI.MDB becomes TAVRI.db with the name's capitals kept.
  struct {
    QString cs, source, db;
  } cases[] = {
      {connectionString(QStringLiteral("/opt/ta vuri")), QStringLiteral("/opt/ta vuri/tavri.mdb"),
       QStringLiteral("/opt/ta vuri/tavri.db")},
      {connectionString(QStringLiteral("/")), QStringLiteral("//tavri.mdb"), QStringLiteral("//tavri.db")},
      {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;data source=C:\\Tavuri\\TAVRI.MDB"),
       QStringLiteral("C:/Tavuri/TAVRI.MDB"), QStringLiteral("C:/Tavuri/TAVRI.db")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cs.toStdString());
    EXPECT_EQ(TConnection::DataSourceOf(c.cs), c.source);
    EXPECT_EQ(TConnection::DatabaseFileFor(c.source), c.db);
  }
}

TEST_F(Content, OpensThroughAFolderWithBlanks) {
  openOn(QStringLiteral("kirjain >= \" \""));
  EXPECT_EQ(q.RecordCount(), 12);
  EXPECT_EQ(conn.DatabasePath(), QDir(folder).absoluteFilePath(QStringLiteral("tavri.db")));
  // Opening read nothing into the file: it is still WAL and holds the same rows.
  EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
}

// One file that must fail to open. The expected text is searched for inside the message, so the
// message may say more around it.
struct OpenErrorCase {
  const char *name;
  const char *prepare; // "missing", "text", "empty" or SQL for a fresh database
  const char *expected;
};

// Takes no Content fixture, since each case prepares its own file and a ready database would be in
// the way.
class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, GiveAClearMessage) {
  const OpenErrorCase &c = GetParam();
  TempDir tmp;
  const QString dbPath = tmp.path(QStringLiteral("tavri.db"));
  const QString how = QString::fromUtf8(c.prepare);
  if (how == QLatin1String("text")) {
    QFile f(dbPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tämä ei ole tietokanta.\r\n");
  } else if (how == QLatin1String("empty")) {
    QFile f(dbPath);
    // Opening for writing and letting f go leaves a file of zero bytes. SQLite itself takes such a
    // file for a new empty database, so the expected message has to come from a check made by the
    // connection.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  } else if (how != QLatin1String("missing")) {
    execSql(dbPath, how);
  }
  TConnection conn;
  conn.ConnectionString = connectionString(tmp.path());
  TQuery q;
  q.setObjectName(QStringLiteral("QueryTavuri"));
  q.Connection = &conn;
  declareFields(q);
  q.SQL() << QStringLiteral("select * from tavri where kirjain='K'");
  QString msg;
  try {
    q.Open();
  } catch (const EDatabaseError &e) {
    msg = e.Message();
  }
  // If Open throws nothing, msg stays empty and this fails too, so the catch above needs no
  // counterpart for success.
  EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expected))) << qPrintable(msg);
  EXPECT_FALSE(q.Active());
  if (how == QLatin1String("missing")) {
    // SQLite's plain open creates a file that is missing. A wrong path would then leave an empty
    // database behind and hide the real mistake, so the connection must open without creating.
    EXPECT_FALSE(QFile::exists(dbPath)) << "opening created a database";
  }
}

// NumberAsText and TextAsNumber have no rows, so the mismatch must be found from the declared
// column types alone. TextStoredInNumberColumn is the other way round: the column is REAL as
// expected, but SQLite keeps 'kaksi' there as text because it is no number, so only the stored
// value shows the fault.
INSTANTIATE_TEST_SUITE_P(
    Content, OpenErrors,
    ::testing::Values(
        OpenErrorCase{"MissingFile", "missing", "Could not find the content database"},
        OpenErrorCase{"TextFile", "text", "is not a content database: file is not a database"},
        OpenErrorCase{"EmptyFile", "empty", "is empty: it is no database"},
        OpenErrorCase{"NoTable", "CREATE TABLE Muu(x TEXT);", "no such table: tavri"},
        OpenErrorCase{"ColumnMissing", "CREATE TABLE Tavri(Kirjain TEXT, Nro REAL, \"Ääni\" TEXT, Kuva TEXT);",
                      "QueryTavuri: Field 'Sana' not found"},
        OpenErrorCase{"NumberAsText",
                      "CREATE TABLE Tavri(Kirjain TEXT, Nro TEXT, \"Ääni\" TEXT, Kuva TEXT, Sana TEXT);",
                      "QueryTavuri: Type mismatch for field 'Nro', expecting: Float actual: WideString"},
        OpenErrorCase{"TextAsNumber",
                      "CREATE TABLE Tavri(Kirjain REAL, Nro REAL, \"Ääni\" TEXT, Kuva TEXT, Sana TEXT);",
                      "QueryTavuri: Type mismatch for field 'Kirjain', expecting: WideString actual: Float"},
        OpenErrorCase{"TextStoredInNumberColumn",
                      "CREATE TABLE Tavri(Kirjain TEXT, Nro REAL, \"Ääni\" TEXT, Kuva TEXT, Sana TEXT);"
                      "INSERT INTO Tavri VALUES('K','kaksi','a','b','c');",
                      "Type mismatch for field 'Nro', expecting: Float actual: WideString"}),
    [](const auto &info) { return std::string(info.param.name); });

// MoveBy returns how far it really went, with its sign. From row 3 of 3 a move of 5 gives 0 and
// sets Eof; a move of -10 then gives -2, stops at row 1 and sets Bof.
TEST_F(Content, MovesThroughTheSnapshot) {
  openOn(QStringLiteral("Kirjain = \"K\" and  Nro >= 1 and Nro <= 9"));
  ASSERT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RecNo(), 1);
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.MoveBy(2), 2);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("kala"));
  q.Open(); // open already: stays on its row
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_EQ(q.MoveBy(5), 0);
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.MoveBy(-10), -2);
  EXPECT_TRUE(q.Bof());
  q.Last();
  EXPECT_EQ(q.RecNo(), 3);
  openOn(QStringLiteral("Kirjain = \"X\""));
  EXPECT_EQ(q.RecordCount(), 0);
  // Rows are numbered from 1, so 0 stands for no current row. Reading a field of an empty but open
  // set gives empty text, whereas a closed set throws.
  EXPECT_EQ(q.RecNo(), 0);
  EXPECT_TRUE(q.Eof() && q.Bof() && q.IsEmpty());
  EXPECT_EQ(q.FieldByName(QStringLiteral("Kirjain"))->AsString(), QString());
}

TEST_F(Content, SnapshotIgnoresOtherProgramsUntilReopened) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  execSql(db, QStringLiteral(
                  "UPDATE Tavri SET Sana='KISSA' WHERE Sana='kissa'; INSERT INTO Tavri VALUES('K',4,'','','kukko');"));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("kissa"));
  // Closing is what makes the new rows visible: Open alone would return at once and stay on the
  // old snapshot.
  q.Close();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("KISSA"));
}

TEST_F(Content, RefreshRereadsAndKeepsTheRow) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  // Row 2 is koira. Once kissa is deleted, koira is row 1 and kala row 2, so a refresh that kept
  // only the row number would land on kala. The current row has to be found again by which row it
  // is.
  q.SetRecNo(2);
  execSql(db, QStringLiteral(
                  "DELETE FROM Tavri WHERE Sana='kissa'; UPDATE Tavri SET Kuva='koira.bmp' WHERE Sana='koira';"));
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("koira"));
  EXPECT_EQ(q.FieldByName(QStringLiteral("Kuva"))->AsString(), QStringLiteral("koira.bmp"));
}

TEST_F(Content, EditPostsThroughTheRowAndCancelReverts) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.SetRecNo(2);
  TField *sana = q.FieldByName(QStringLiteral("Sana"));
  // The field object may be fetched while browsing, but setting it needs Edit first. The message
  // is prefixed with the query's object name, which the fixture sets.
  EXPECT_EQ(errorOf([&] { sana->SetAsString(QStringLiteral("x")); }),
            QStringLiteral("QueryMuokkaa: Dataset not in edit or insert mode"));
  q.Edit();
  EXPECT_EQ(q.State(), TDataSetState::dsEdit);
  sana->SetAsString(QStringLiteral("koiranpentu, joka on pitkä sana")); // longer than its 20 characters
  q.FieldByName(QStringLiteral("Kirjain"))->SetAsString(QStringLiteral("KOI"));
  // A decimal comma is accepted as typed: "7,5" is stored as 7.5, which the select below reads
  // back.
  q.FieldByName(QStringLiteral("Nro"))->SetAsString(QStringLiteral("7,5"));
  q.Post();
  EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
  // The rows were inserted into a new table, so row ids follow the insert order: aasi 1, auto 2,
  // kissa 3, koira 4. Looking the row up by its id still works after its letter, number and word
  // have all changed. The count of 12 then shows that the post changed a row and added none.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT Sana||'|'||Kirjain||'|'||Nro FROM Tavri WHERE rowid=4")),
            QStringLiteral("koiranpentu, joka on pitkä sana|KOI|7.5"));
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Tavri")), QStringLiteral("12"));

  // The posted letter KOI no longer matches the query's condition, yet the row stays in the
  // snapshot and can be edited again, because the condition is applied only when rows are read.
  q.Edit();
  q.FieldByName(QStringLiteral("Ääni"))->Clear();
  EXPECT_TRUE(q.Modified());
  q.Cancel();
  EXPECT_EQ(q.FieldByName(QStringLiteral("Ääni"))->AsString(), QStringLiteral("koira"));
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT \"Ääni\" FROM Tavri WHERE rowid=4")), QStringLiteral("koira"));

  // A move posts a pending change; an untouched edit is simply left.
  q.Edit();
  q.FieldByName(QStringLiteral("Kuva"))->SetAsString(QStringLiteral("koira.bmp"));
  q.Next();
  EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT Kuva FROM Tavri WHERE rowid=4")), QStringLiteral("koira.bmp"));
  EXPECT_EQ(errorOf([&] { q.FieldByName(QStringLiteral("Nro"))->SetAsString(QStringLiteral("x")); }),
            QStringLiteral("QueryMuokkaa: Dataset not in edit or insert mode"));
  // Edit mode is checked before the text is converted: the same kind of bad number gave the mode
  // message while browsing. In edit mode the conversion fails at the assignment itself, not at the
  // post, so Cancel has nothing of it to undo in the file.
  q.Edit();
  EXPECT_EQ(errorOf([&] { q.FieldByName(QStringLiteral("Nro"))->SetAsString(QStringLiteral("kaksi")); }),
            QStringLiteral("'kaksi' is not a valid floating point value"));
  q.Cancel();
}

TEST_F(Content, ClosedDataSetRefusesClearly) {
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.Close();
  const QString closed = QStringLiteral("QueryMuokkaa: Cannot perform this operation on a closed dataset");
  // Reading, counting, moving and editing fail with the same message, so a caller that forgot to
  // open the set gets no silent empty answer.
  EXPECT_EQ(errorOf([&] { q.Edit(); }), closed);
  EXPECT_EQ(errorOf([&] { q.FieldByName(QStringLiteral("Sana"))->AsString(); }), closed);
  EXPECT_EQ(errorOf([&] { q.RecordCount(); }), closed);
  EXPECT_EQ(errorOf([&] { q.Next(); }), closed);
}

// A condition typed into the editor's Where field may read, and nothing else.
class TypedCondition : public Content, public ::testing::WithParamInterface<std::pair<const char *, const char *>> {};

TEST_P(TypedCondition, IsRefusedAndChangesNothing) {
  // Must be set before the open, as the statement is checked there. The condition then goes
  // through openOn exactly as an ordinary one does.
  q.ReadOnlyStatement = true;
  const QString where = QString::fromUtf8(GetParam().first);
  const QString msg = errorOf([&] { openOn(where); });
  EXPECT_TRUE(msg.contains(QString::fromUtf8(GetParam().second))) << qPrintable(where) << " -> " << qPrintable(msg);
  EXPECT_FALSE(q.Active());
  // Count and words in one value: 12 followed directly by the words, joined by commas. A row
  // deleted, added or changed in Sana would alter the text, so one comparison covers the deletes,
  // the update and the dropped table.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*)||group_concat(Sana) FROM Tavri")),
            QStringLiteral("12aasi,auto,kissa,koira,kala,äiti,ökkönen,Åland,sana,tyhjä,kaksi kirjainta,\"lainaus\""));
  EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
  EXPECT_FALSE(QFile::exists(tmp.path(QStringLiteral("x.db"))));
  // A read-only condition still opens afterwards.
  openOn(QStringLiteral("1=1;"));
  // A single semicolon at the end is allowed; what gets refused is another statement after it.
  EXPECT_EQ(q.RecordCount(), 12);
}

// The first eight cases end the select and begin something else. The next three stay inside one
// select, so the one-statement rule cannot catch them and they must be refused for what they use;
// the recursive one would otherwise go on producing numbers without end. The last two are only
// badly written. The index in front keeps the test names unique even where the conditions look
// alike.
INSTANTIATE_TEST_SUITE_P(
    Content, TypedCondition,
    ::testing::Values(
        std::make_pair("1=1; delete from Tavri", "Only one statement"),
        std::make_pair("1=1;delete from Tavri;", "Only one statement"),
        std::make_pair("1=1; update Tavri set Sana = 'x'", "Only one statement"),
        std::make_pair("1=1; drop table Tavri", "Only one statement"),
        std::make_pair("1=1; attach database 'x.db' as x", "Only one statement"),
        std::make_pair("1=1; pragma journal_mode=delete", "Only one statement"),
        std::make_pair("1=1; vacuum", "Only one statement"), std::make_pair("1=1; select 1", "Only one statement"),
        std::make_pair("Kirjain in (with recursive c(x) as (select 1 union all select x+1 from c) select x from c)",
                       "not authorized"),
        std::make_pair("Sana = (select name from pragma_table_info('Tavri'))", "not authorized"),
        std::make_pair("Sana = load_extension('x')", "not authorized"), std::make_pair("Sana = \"kissa", "not closed"),
        std::make_pair("Kirjain = ", "incomplete input")),
    [](const auto &info) { return std::to_string(info.index) + "_" + testsupport::RowName(info.param.first); });

// ReadOnlyStatement is left unset here and the delete is still refused, so Open keeps writing
// statements out whatever that flag says.
TEST_F(Content, StatementThatWritesIsNoQuery) {
  q.SQL() << QStringLiteral("delete from Tavri");
  EXPECT_TRUE(errorOf([&] { q.Open(); }).contains(QStringLiteral("not authorized")));
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Tavri")), QStringLiteral("12"));
}

// A comment at the end must not cost the row its id, or the editor could show the rows but not
// change them. The union gives two rows of A and one of L; its rows cannot be traced to a table
// row, so Edit is refused rather than guessing which row to write.
TEST_F(Content, CommentsAndUnionsStillRead) {
  q.ReadOnlyStatement = true;
  openOn(QStringLiteral("Kirjain = \"K\" -- kolme riviä"));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.CanModify());
  openOn(QStringLiteral("Kirjain = \"A\" union all select * from Tavri where Kirjain = \"L\""));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_FALSE(q.CanModify()); // no row id: such rows are only read
  EXPECT_TRUE(errorOf([&] { q.Edit(); }).contains(QStringLiteral("read-only")));
}

TEST_F(Content, DataSourceTellsRowFieldAndStateChanges) {
  TDataSource ds;
  // Attached before the open, so that the notice sent by the open is counted as well. A null field
  // in changes means the whole row may differ; a field pointer means only that field changed.
  ds.SetDataSet(&q);
  ds.AutoEdit = false;
  QList<TField *> changes;
  int states = 0;
  ds.OnDataChange = [&](TField *f) { changes << f; };
  QObject::connect(&ds, &TDataSource::StateChange, [&] { ++states; });

  openOn(QStringLiteral("Kirjain = \"K\""));
  EXPECT_EQ(changes, QList<TField *>{nullptr}); // once on open
  changes.clear();
  q.MoveBy(2);
  q.MoveBy(1); // at the end already: no change
  EXPECT_EQ(changes, QList<TField *>{nullptr});
  changes.clear();

  // With AutoEdit off the call reports false and leaves the data set browsing, so a control must
  // not let the user type after it.
  EXPECT_FALSE(ds.TryAutoEdit());
  EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
  ds.AutoEdit = true;
  states = 0;
  EXPECT_TRUE(ds.TryAutoEdit());
  EXPECT_EQ(states, 1);
  TField *kuva = q.FieldByName(QStringLiteral("Kuva"));
  kuva->SetAsString(QStringLiteral("kala.bmp"));
  EXPECT_EQ(changes, (QList<TField *>{nullptr, kuva})); // the edit's start, then the field
  changes.clear();
  q.Post();
  EXPECT_EQ(changes, QList<TField *>{nullptr});
  changes.clear();
  q.Refresh();
  EXPECT_EQ(changes, QList<TField *>{nullptr});
  changes.clear();
  states = 0;
  // Closing is told as a change of state alone. A listener that only watches OnDataChange would go
  // on showing the last row.
  q.Close();
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_EQ(states, 1);
}

// Rows of one letter out of the table's order by level, and the Finnish letters in both cases.
const char *kLetterRows = "INSERT INTO Tavri VALUES('K',3,'','','k3'),('ä',2,'','','a2'),('k',1,'','','k1'),"
                          "('Å',1,'','','o1'),('K',2,'','','k2'),('Ä',1,'','','A1'),('å',5,'','','o5');";

// Joins the steps of SQLite's plan into one text, each ended by a semicolon; the fourth column
// holds the step's description. It takes an open handle because the plan depends on what that
// connection has loaded, such as its collations and the table statistics. A statement that does
// not compile gives empty text.
QString queryPlan(sqlite3 *db, const QString &select) {
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + select).toUtf8().constData(), -1, &s, nullptr);
  QString plan;
  while (s && sqlite3_step(s) == SQLITE_ROW) plan += QString::fromUtf8(sqlite3_column_text(s, 3)) + ';';
  sqlite3_finalize(s);
  return plan;
}

// A draw reads through the letter index the same rows as a scan of the table does, a
// letter's rows in the same order (a list of letters comes letter by letter); the index is made once, at the first writable open, in the programs' own
// text order whoever builds it.
TEST_F(Content, LetterIndexAnswersAsTheScanDid) {
  execSql(db, QString::fromUtf8(kLetterRows));
  // Letters are asked in both cases, Finnish ones included. SQLite's built-in NOCASE folds only
  // the ASCII letters, so finding 'ä' by 'Ä' depends on the collation that the connection
  // registers.
  const QStringList wheres{
      QStringLiteral("Kirjain = 'K' and  Nro >= 1 and Nro <= 9"),
      QStringLiteral("Kirjain = 'k' and  Nro >= 2 and Nro <= 3"),
      QStringLiteral("Kirjain = 'Ä' and  Nro >= 0 and Nro <= 20"),
      QStringLiteral("Kirjain = 'å' and  Nro >= 1 and Nro <= 9"),
      QStringLiteral("Kirjain in ('ä','K') and  Nro >= 1 and Nro <= 9"),
      QStringLiteral("Kirjain = 'X' and  Nro >= 1 and Nro <= 9"),
      // The editor's whole list: a range of letters scans the table, in its order.
      QStringLiteral("Kirjain >= ' '"),
  };
  // Runs the conditions in turn and then closes the connection too, so that the next use opens it
  // anew and a preparer set in between gets its chance to run. Lists of letters are sorted before
  // comparing, because an index delivers them letter by letter and a scan in table order.
  const auto answers = [&] {
    QList<QStringList> out;
    for (const QString &w : wheres) {
      openOn(w);
      QStringList words = column(QStringLiteral("Sana"));
      if (w.contains(QLatin1String(" in "))) words.sort();
      out << words;
    }
    q.Close();
    conn.Close();
    return out;
  };
  // Taken before any preparer is set, so these are the plain scan's answers. For K they are kissa,
  // koira, kala, k3, k1, k2: insert order, not order by Nro. The index must keep this. One on the
  // letter alone does, since SQLite orders equal keys by row id; with Nro added to the key, k1
  // would come before koira.
  const QList<QStringList> scanned = answers();
  ASSERT_EQ(scanned[0], (QStringList{"kissa", "koira", "kala", "k3", "k1", "k2"}));
  ASSERT_EQ(scanned[2], (QStringList{"äiti", "a2", "A1"}));
  const QString indexCount = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'");
  EXPECT_EQ(scalar(db, indexCount), QStringLiteral("0"));

  // The preparer is static, shared by every connection, so it has to be cleared again before the
  // test ends or it would build indexes in the tests that follow.
  TConnection::SetPreparer(&contenttable::PrepareIndex);
  EXPECT_EQ(answers(), scanned);
  EXPECT_EQ(scalar(db, indexCount), QStringLiteral("1"));
  conn.Open();
  EXPECT_EQ(queryPlan(conn.Handle(), QStringLiteral("select * from Tavri where Kirjain = 'K' and Nro >= 1")),
            QStringLiteral("SEARCH Tavri USING INDEX TavriKirjain (Kirjain=?);"));
  // A range read through the index would come back in letter order and change the editor's list.
  // The statistics kept in sqlite_stat1 make the planner choose the scan here while it still uses
  // the index for one letter.
  EXPECT_EQ(queryPlan(conn.Handle(), QStringLiteral("select * from Tavri where Kirjain >= ' '")),
            QStringLiteral("SCAN Tavri;"));
  char *err = nullptr;
  // The statement itself fails if the index is there, so PrepareIndex cannot simply run it again
  // at every open and report the result.
  EXPECT_EQ(sqlite3_exec(conn.Handle(), contenttable::IndexStatement().toUtf8().constData(), nullptr, nullptr, &err),
            SQLITE_ERROR); // the same index made once only
  sqlite3_free(err);
  conn.Close();
  TConnection::SetPreparer({});

  // An index made without the mark (by an earlier build) gets it at the next writable open.
  execSql(db, QStringLiteral("DROP TABLE sqlite_stat1"));
  TConnection::SetPreparer(&contenttable::PrepareIndex);
  conn.Open();
  EXPECT_EQ(queryPlan(conn.Handle(), QStringLiteral("select * from Tavri where Kirjain >= ' '")),
            QStringLiteral("SCAN Tavri;"));
  conn.Close();
  TConnection::SetPreparer({});

  // Built on a handle of its own, as the content tool builds it.
  execSql(db, QStringLiteral("DROP INDEX TavriKirjain"));
  // Dropping the index leaves the statistics table in place, so it is dropped separately to start
  // with neither.
  execSql(db, QStringLiteral("DROP TABLE sqlite_stat1"));
  sqlite3 *raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &raw), SQLITE_OK);
  // Must come before the index is made. Entries are stored in the order of the collation on the
  // building handle; built with another order, the index would miss rows when the programs search
  // it with theirs.
  TConnection::RegisterCollation(raw);
  EXPECT_EQ(sqlite3_exec(raw, contenttable::IndexStatement().toUtf8().constData(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(raw, contenttable::EqualityOnlyStatement().toUtf8().constData(), nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
  // No preparer is set now, so these answers rest on the index built by hand just above.
  EXPECT_EQ(answers(), scanned);
  conn.Open();
  EXPECT_EQ(scalar(db, indexCount), QStringLiteral("1"));
  sqlite3_stmt *check = nullptr;
  // Run on the connection's own handle because the check compares index entries with the
  // collation, which a bare handle lacks.
  sqlite3_prepare_v2(conn.Handle(), "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
}

// Only the content table gets the index.
TEST(LetterIndex, LeavesOtherDatabasesAlone) {
  TempDir tmp;
  const QString db = tmp.path(QStringLiteral("tavri.db"));
  // The table has a Kirjain column but another name, so the preparer must go by the table and not
  // by the column. It also has to leave the file alone without making the open fail.
  execSql(db, QStringLiteral("CREATE TABLE Muu(Kirjain TEXT)"));
  TConnection::SetPreparer(&contenttable::PrepareIndex);
  TConnection conn;
  conn.ConnectionString = connectionString(tmp.path(QString()));
  conn.Open();
  conn.Close();
  TConnection::SetPreparer({});
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'")), QStringLiteral("0"));
}

} // namespace

// ---------------------------------------------------------------------------------------
// A table made by hand without COLLATE NOCASE still compares text as Jet did.

struct PlainColumns : Content {
  // Replaces the fixture's file before conn has opened it. The helper's connection was the last
  // one on the old file, and closing it cleared the WAL away, so removing the main file is enough.
  // The new table names no collation, which in SQLite means a byte by byte comparison.
  void SetUp() override {
    Content::SetUp();
    QFile::remove(db);
    execSql(db, QStringLiteral("CREATE TABLE Tavri(Kirjain TEXT, Nro REAL, \"Ääni\" TEXT, Kuva TEXT, Sana TEXT);"
                               "INSERT INTO Tavri VALUES('K',1,'a','a','kissa'),('K',2,'b','b','koira'),"
                               "('Ä',1,'c','c','äiti');"));
  }
};

TEST_F(PlainColumns, EveryTextComparisonIgnoresCase) {
  // Compared by bytes, "k" would not equal 'K', and 'K' would sort before "j", so the range from j
  // to l would find 0 rows instead of 2. The query therefore has to adapt the statement, on either
  // side of the operator, in lists and with bracketed names. ExecutedSql in the failure text shows
  // what was really run.
  const struct {
    const char *where;
    int rows;
  } cases[] = {
      {"Kirjain = \"k\"", 2},
      {"Kirjain <> \"k\"", 1},
      {"Kirjain = 'k'", 2},
      {"\"k\" = Kirjain", 2},
      {"Kirjain in (\"k\", \"x\")", 2},
      {"Kirjain not in (\"k\")", 1},
      {"[Kirjain] IN (\"k\")", 2},
      {"Kirjain like \"k%\"", 2},
      {"Kirjain = \"ä\"", 1},
      {"Kirjain > \"j\" and Kirjain < \"l\"", 2},
      {"Kirjain >= \" \"", 3},
      {"Sana = \"KISSA\" and Kirjain = \"K\"", 1},
      // A collation the statement names itself is kept.
      {"Kirjain COLLATE BINARY = \"k\"", 0},
  };
  for (const auto &c : cases) {
    openOn(QString::fromUtf8(c.where));
    EXPECT_EQ(q.RecordCount(), c.rows) << c.where << " ran as " << qPrintable(q.ExecutedSql());
  }
}

TEST_F(PlainColumns, MaximumOfALetterTypedInSmallForm) {
  // No fields are declared here, so maxnro comes from the result itself. A parameter must ignore
  // case as a literal does: compared by bytes, no row would match k and the maximum would be NULL
  // rather than 2.
  TQuery max;
  max.Connection = &conn;
  max.SQL() << QStringLiteral("SELECT MAX(Nro) as maxnro FROM tavri  WHERE (Kirjain = :Kirjain)");
  max.SetParamValue(0, QStringLiteral("k"));
  max.Open();
  EXPECT_EQ(max.FieldByName(QStringLiteral("maxnro"))->AsInteger(), 2);
}

// ---------------------------------------------------------------------------------------
// The file replaced or deleted under an open connection.

TEST_F(Content, WriteToAFileReplacedMeanwhileFailsAndKeepsTheEdit) {
  // After a rename or delete, an open connection on Linux still holds the old file. A write would
  // succeed there and be lost with it, so the post has to notice that the path no longer leads to
  // the file that was opened.
  const QString backup = tmp.path(QStringLiteral("varmuuskopio.db"));
  const struct {
    const char *name;
    bool deleting; // Delete instead of a post
    std::function<void(const QString &db, const QString &backup)> replace;
  } cases[] = {
      {"backup moved over it", false,
       [](const QString &d, const QString &b) { ASSERT_EQ(::rename(b.toUtf8(), d.toUtf8()), 0); }},
      {"deleted", false, [](const QString &d, const QString &) { ASSERT_TRUE(QFile::remove(d)); }},
      {"moved away, a copy in its place", true,
       [](const QString &d, const QString &b) {
         ASSERT_TRUE(QFile::rename(d, d + QStringLiteral(".vanha")));
         ASSERT_TRUE(QFile::copy(b, d));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of the previous case go first, because QFile::copy and QFile::rename refuse to
    // overwrite an existing target.
    QFile::remove(backup);
    QFile::remove(db + QStringLiteral(".vanha"));
    // Moves what the WAL holds into the main file, so that copying this one file gives a complete
    // backup.
    execSql(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(QFile::copy(db, backup));
    // The previous case put another file at the path; closing makes the next open use that one.
    conn.Close();
    openOn(QStringLiteral("Kirjain = \"K\""));
    if (!c.deleting) {
      q.Edit();
      q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("uusi"));
    }
    c.replace(db, backup);
    const QString msg = errorOf([&] { c.deleting ? q.Delete() : q.Post(); });
    // "korvattu" says that another file is in place and "poistettu" that none is. The deleting
    // case has a copy in place, so it expects the first, like any case where the path still
    // exists.
    EXPECT_TRUE(
        msg.contains(c.deleting || QFile::exists(db) ? QStringLiteral("korvattu") : QStringLiteral("poistettu")))
        << qPrintable(msg);
    if (!c.deleting) {
      // A failed post keeps edit mode and the typed text, so the user loses nothing and can try
      // again or cancel.
      EXPECT_EQ(q.State(), TDataSetState::dsEdit);
      EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("uusi"));
      q.Cancel();
    }
    EXPECT_EQ(q.RecordCount(), 3);
    conn.Close();
    q.Close();
    // A replacement must hold its own three words untouched. Where the file was deleted it is
    // built anew, as the next case starts by copying it.
    if (QFile::exists(db))
      EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*)||group_concat(Sana) FROM Tavri WHERE Kirjain='K'")),
                QStringLiteral("3kissa,koira,kala"));
    else
      execSql(db, schema() + QString::fromUtf8(kRows));
  }
}

// ---------------------------------------------------------------------------------------
// Another program holding the write lock.

TEST_F(Content, PostWhileAnotherProgramWritesShowsTheWaitAndKeepsTheEdit) {
  QStringList waits;
  // Set before openOn, which opens the connection. 200 milliseconds keep the test short while
  // still letting the wait begin and end.
  conn.BusyTimeout = 200;
  conn.OnWait = [&](bool on) { waits << (on ? QStringLiteral("odottaa") : QStringLiteral("valmis")); };
  openOn(QStringLiteral("Kirjain = \"K\""));
  q.Edit();
  q.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("uusi"));

  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
  // Takes the write lock at once, not at the first write. In WAL mode others can still read
  // meanwhile, so only the post is held up.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const QString msg = errorOf([&] { q.Post(); });
  EXPECT_TRUE(msg.startsWith(QStringLiteral("Toinen ohjelma kirjoittaa parhaillaan tietokantaan"))) << qPrintable(msg);
  EXPECT_TRUE(msg.contains(QStringLiteral("database is locked"))) << qPrintable(msg);
  // The wait is told once when it starts and once when it ends, even though it ends in failure;
  // otherwise a wait sign on the screen would stay up.
  EXPECT_EQ(waits, (QStringList{QStringLiteral("odottaa"), QStringLiteral("valmis")}));
  EXPECT_EQ(q.State(), TDataSetState::dsEdit);
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("uusi"));

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  waits.clear();
  // The same pending edit goes through without being typed again, and with no lock in the way
  // OnWait stays silent.
  q.Post();
  EXPECT_TRUE(waits.isEmpty());
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Tavri WHERE Sana='uusi'")), QStringLiteral("1"));
}

// ---------------------------------------------------------------------------------------
// Read-only content: a shared folder, a disc, a read-only mount.

TEST(OpenMode, FollowsWhatCanBeWritten) {
  // All eight combinations. A writable file does not help in a folder that is not, since SQLite
  // needs to create side files there. Immutable mode makes SQLite ignore the WAL, so it is chosen
  // only when no journal is present; with one, changes still waiting in it would be missed.
  const struct {
    bool folder, file, journal;
    TOpenMode mode;
  } cases[] = {
      {true, true, false, TOpenMode::omReadWrite},  {true, true, true, TOpenMode::omReadWrite},
      {true, false, false, TOpenMode::omReadOnly},  {true, false, true, TOpenMode::omReadOnly},
      {false, true, false, TOpenMode::omImmutable}, {false, false, false, TOpenMode::omImmutable},
      {false, true, true, TOpenMode::omReadOnly},   {false, false, true, TOpenMode::omReadOnly},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TConnection::OpenModeFor(c.folder, c.file, c.journal), c.mode)
        << "folder " << c.folder << " file " << c.file << " journal " << c.journal;
}

TEST_F(Content, ReadOnlyContentIsReadAndRefusesEdits) {
  // The loop deletes the side files, so their content must be in the main file first or rows would
  // be lost with them.
  execSql(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  for (TOpenMode mode : {TOpenMode::omImmutable, TOpenMode::omReadOnly}) {
    SCOPED_TRACE(int(mode));
    // A WAL file without its side files, as on a disc.
    QFile::remove(db + QStringLiteral("-wal"));
    QFile::remove(db + QStringLiteral("-shm"));
    conn.Close();
    // Overrides the mode that would be worked out from the folder, which is writable here. It is
    // set while the connection is closed, because the mode is applied at the open.
    conn.ForcedMode = mode;
    openOn(QStringLiteral("Kirjain = \"k\""));
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_TRUE(conn.ReadOnly());
    EXPECT_FALSE(q.CanModify());
    // Each way to begin a change is refused at its start, not at the post, so the user cannot type
    // something that could not be saved. The data set stays in browse state with its rows.
    for (const auto &edit : std::vector<std::function<void()>>{[&] { q.Edit(); }, [&] { q.Append(); },
                                                               [&] { q.Insert(); }, [&] { q.Delete(); }}) {
      EXPECT_TRUE(errorOf(edit).startsWith(QStringLiteral("Sisältö on vain luettavissa")));
      EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    }
    EXPECT_EQ(q.RecordCount(), 3);
  }
  conn.Close();
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Tavri")), QStringLiteral("12"));
}

// A folder that cannot be written. Root writes whatever the permissions say, so as root
// the folder is mounted read-only in a mount namespace of a child process of its own.
TEST_F(Content, OpensInAFolderThatCannotBeWritten) {
  execSql(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  QFile::remove(db + QStringLiteral("-wal"));
  QFile::remove(db + QStringLiteral("-shm"));
  // Reports a problem as text and success as an empty string instead of using EXPECT, because it
  // may run in a forked child, whose recorded test failures the parent would not see. The access
  // check comes first, so that a folder which stayed writable does not pass for a read-only one.
  auto check = [&]() -> QString {
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return QStringLiteral("folder still writable");
    try {
      openOn(QStringLiteral("Kirjain = \"K\""));
    } catch (const Exception &e) {
      return e.Message();
    }
    if (conn.Mode() != TOpenMode::omImmutable) return QStringLiteral("not immutable");
    if (q.RecordCount() != 3) return QStringLiteral("%1 rows").arg(q.RecordCount());
    if (q.CanModify()) return QStringLiteral("can modify");
    return QString();
  };
  if (::geteuid() != 0) {
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The answer is kept until the connection is closed and the permissions are back; the
    // temporary folder could not be emptied while its subfolder refuses writing.
    const QString problem = check();
    conn.Close();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(problem, QString());
    return;
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const QByteArray dir = QFile::encodeName(folder);
  // conn has not been opened at this point, and that must stay so: a SQLite connection may not be
  // carried across a fork. The child opens its own within check().
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    QByteArray out;
    // The order matters. The mounts are made private first, so that nothing spreads to the rest of
    // the system; the folder is then bound onto itself to become a mount point; only a remount can
    // make that bind read-only. The namespace ends with the child, so there is nothing to undo.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      out = "skip";
    else
      out = check().toUtf8();
    if (::write(pipeFds[1], out.constData(), size_t(out.size())) < 0) _exit(2);
    // Leaves without running destructors or exit handlers. A normal return would have the child
    // remove the parent's temporary folder and carry on with the remaining tests.
    _exit(0);
  }
  ::close(pipeFds[1]);
  QByteArray answer;
  char buf[512];
  // The read ends only when every writing end of the pipe is closed, which is why the parent
  // closed its own copy above; otherwise it would wait forever.
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) answer.append(buf, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (answer == "skip") GTEST_SKIP() << "no mount namespace for a read-only folder here";
  EXPECT_EQ(QString::fromUtf8(answer), QString());
}

// ---------------------------------------------------------------------------------------
// The engine's errors reach the user as a Finnish sentence with the engine's text after it.

TEST_F(Content, EngineErrorsSayInFinnishWhatHappened) {
  // The Finnish sentence must open the message and the engine's words follow, so a maintainer can
  // still find the cause. The blob size in the third case lies just under SQLite's default limit
  // of 1000000000 bytes, so a lower limit has to be in force on the connection for it to be
  // refused.
  q.ReadOnlyStatement = true;
  const struct {
    const char *where, *sentence, *engine;
  } cases[] = {
      {"Kirjain = ", "Lausetta ei voi suorittaa", "incomplete input"},
      {"Sana = load_extension('x')", "Ehto yrittää muuta kuin lukea", "not authorized"},
      {"Sana = randomblob(999999999)", "Haku vaatisi liikaa muistia", "too big"},
      {"Tuntematon = 1", "Lausetta ei voi suorittaa", "no such column"},
  };
  for (const auto &c : cases) {
    const QString msg = errorOf([&] { openOn(QString::fromUtf8(c.where)); });
    EXPECT_TRUE(msg.startsWith(QString::fromUtf8(c.sentence))) << qPrintable(msg);
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.engine))) << qPrintable(msg);
  }
}

TEST(EngineErrors, DamagedFileIsNamedSo) {
  TempDir tmp;
  const QString dbPath = tmp.path(QStringLiteral("tavri.db"));
  // The change of journal mode at the end moves everything into the main file, where the damage
  // below can reach it.
  execSql(dbPath,
          schema() + QString::fromUtf8(kRows) + QStringLiteral("PRAGMA journal_mode=DELETE;"));
  QFile f(dbPath);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The table's root page overwritten.
  f.seek(4096);
  // Page 1, with the file header and the schema, stays whole at the default page size of 4096
  // bytes. The file therefore still opens as a database, and the damage shows when the table
  // itself is read.
  f.write(QByteArray(4096, '\x55'));
  f.close();
  TConnection conn;
  conn.ConnectionString = connectionString(tmp.path());
  TQuery q;
  q.Connection = &conn;
  q.SQL() << QStringLiteral("select * from Tavri");
  QString msg;
  try {
    q.Open();
  } catch (const EDatabaseError &e) {
    msg = e.Message();
  }
  EXPECT_TRUE(msg.startsWith(QStringLiteral("Tietokantatiedosto on vahingoittunut"))) << qPrintable(msg);
  EXPECT_TRUE(msg.contains(QStringLiteral("malformed"))) << qPrintable(msg);
}

// ---------------------------------------------------------------------------------------
// A statement run aside: the caller's loop goes on, and it can be stopped.

namespace {
// Eight copies of the table joined: hundreds of millions of rows to look at.
const char *kEndlessJoin = "Kirjain in (select a.Kirjain from Tavri a, Tavri b, Tavri c, Tavri d, Tavri e, Tavri f,"
                           " Tavri g, Tavri h where a.Sana || h.Sana = b.Sana || g.Sana || 'x')";
} // namespace

// The join looks at 12 to the eighth power, about 430 million, combinations. None matches, because
// the right side ends in x and no word does, so the statement cannot finish early and is surely
// still running when it is cancelled.
TEST_F(Content, LongStatementRunsAsideAndStopsWhenCancelled) {
  q.ReadOnlyStatement = true;
  q.SQL() << QStringLiteral("select * from Tavri where ") + QString::fromUtf8(kEndlessJoin);
  QStringList done;
  // Waits up to 20 milliseconds for the statement. False means that it is still running and the
  // result will come later through the callback; true means that the data set is open already.
  ASSERT_FALSE(q.OpenInBackground(20, [&](const QString &e) { done << e; }));
  EXPECT_TRUE(q.Opening());
  EXPECT_FALSE(q.Active());
  // The loop runs meanwhile.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  EXPECT_FALSE(testsupport::waitFor([&] { return !done.isEmpty(); }, 200));
  // A 5 millisecond timer could fire about 40 times in the 200 milliseconds; asking for more than
  // 3 leaves room for a slow machine and still proves that the loop was not blocked.
  EXPECT_GT(ticks, 3);
  q.CancelOpening();
  // Cancelling only asks the statement to stop. Its end is told through the callback once the loop
  // runs, so the test waits for it before looking at the state.
  ASSERT_TRUE(testsupport::waitFor([&] { return !done.isEmpty(); }, 5000));
  EXPECT_TRUE(done.first().startsWith(QStringLiteral("Haku keskeytettiin"))) << qPrintable(done.first());
  EXPECT_FALSE(q.Opening());
  EXPECT_FALSE(q.Active());

  // The data set works as before, and a quick statement is open on return.
  q.SQL().clear();
  q.SQL() << QStringLiteral("select * from Tavri where Kirjain = \"k\"");
  EXPECT_TRUE(q.OpenInBackground(5000, [&](const QString &e) { done << e; }));
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.CanModify());
  // Gives a callback that was wrongly queued the chance to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(done.size(), 1); // told once, by the return value, not again
}

TEST_F(Content, StatementRunAsideIsReplacedOrDroppedWithoutBeingTold) {
  q.ReadOnlyStatement = true;
  QStringList done;
  q.SQL() << QStringLiteral("select * from Tavri where ") + QString::fromUtf8(kEndlessJoin);
  // With a wait of 0 the call does not hold the caller up for the statement. The prefixes would
  // show which run had reported, should one of the dropped ones do so.
  ASSERT_FALSE(q.OpenInBackground(0, [&](const QString &e) { done << QStringLiteral("first: ") + e; }));
  // A second run replaces the first.
  ASSERT_FALSE(q.OpenInBackground(0, [&](const QString &e) { done << QStringLiteral("second: ") + e; }));
  q.Close();
  EXPECT_FALSE(q.Opening());
  // An error found aside comes through done.
  q.SQL().clear();
  q.SQL() << QStringLiteral("select * from Tavri where Sana = randomblob(999999999)");
  // With no wait it is a matter of timing whether the error is there before the call returns. It
  // is then thrown; otherwise it comes through the callback. Both ways end in done, and exactly
  // one of them may happen.
  try {
    q.OpenInBackground(0, [&](const QString &e) { done << e; });
  } catch (const EDatabaseError &e) {
    done << e.Message(); // done already
  }
  ASSERT_TRUE(testsupport::waitFor([&] { return !done.isEmpty(); }, 5000));
  // One entry also shows that the replaced run and the closed one stayed silent, since they would
  // have written to the same list.
  EXPECT_EQ(done.size(), 1);
  EXPECT_TRUE(done.first().startsWith(QStringLiteral("Haku vaatisi liikaa muistia"))) << qPrintable(done.first());
  // A data set that goes while its statement runs stops it first.
  auto other = std::make_unique<TQuery>();
  other->Connection = &conn;
  other->SQL() << QStringLiteral("select * from Tavri where ") + QString::fromUtf8(kEndlessJoin);
  other->OpenInBackground(0, [&](const QString &e) { done << e; });
  // The statement is still running here. The destructor has to stop it before the query's members
  // go, and its callback must not be called afterwards; the loop is run once more so that a late
  // call would show in the count.
  other.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(done.size(), 1);
}
