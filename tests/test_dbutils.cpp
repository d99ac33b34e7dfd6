/*
 * Checks that the connection string is built around the program's folder and that OpenDataSets
 * opens the queries it is given. The string tests compare text alone. The last test writes a real
 * SQLite file, points a TConnection at it and reads the row back through a TQuery.
 */
#include "database.h"
#include "dbutils.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(JetConnectionString, NamesTheFileBesideTheProgram) {
  EXPECT_EQ(JetConnectionString("tavri.mdb"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QCoreApplication::applicationDirPath() +
                "\\tavri.mdb;Persist Security Info=False");
}

TEST(JetConnectionString, ProgramFolderIsTakenUnchanged) {
  EXPECT_EQ(ProgramFolder("/opt/tavuri/tavri"), QString("/opt/tavuri"));
  EXPECT_EQ(ProgramFolder("/home/opettaja/oma kansio/tavri"), QString("/home/opettaja/oma kansio"));
  // At the root the separator stays, so the data source holds two in a row.
  EXPECT_EQ(ProgramFolder("/tavri"), QString("/"));
}

// There is nothing to compare: the test passes when the call returns.
TEST(OpenDataSets, EmptyListDoesNothing) { OpenDataSets({}); }

#include "contenttable.h"
#include "testsupport.h"
#include <QDir>
#include <sqlite3.h>

TEST(OpenDataSets, OpensTheFileThroughItsConnectionString) {
  // A program folder with blanks goes into the connection string unchanged and opens.
  testsupport::TempDir tmp;
  const QString folder = tmp.path("oma kansio");
  QDir().mkpath(folder);
  sqlite3 *db = nullptr;
  // The row goes into tavri.db while the connection string below names tavri.mdb, so it is found
  // only if the connection leads from that name to this file.
  ASSERT_EQ(sqlite3_open(QString(folder + "/tavri.db").toUtf8().constData(), &db), SQLITE_OK);
  const QByteArray sql =
      (contenttable::CreateStatement() + QStringLiteral(";INSERT INTO Tavri VALUES('K', 1, 'kissa', 'kissa', 'kissa');"))
          .toUtf8();
  sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
  sqlite3_close(db);

  TConnection conn;
  conn.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ProgramFolder(folder + "/tavri") +
                          "\\tavri.mdb;Persist Security Info=False";
  TQuery q;
  q.Connection = &conn;
  q.SQL() << "select * from tavri where kirjain='K'";
  q.AddField("Kirjain", TFieldType::ftWideString, 3);
  OpenDataSets({&q, &q}); // opening an open data set does nothing
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 1);
  // The field was added as "Kirjain"; the lookup has to ignore case.
  EXPECT_EQ(q.FieldByName("kirjain")->AsString(), QString("K"));
}
