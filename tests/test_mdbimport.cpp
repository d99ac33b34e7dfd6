// Legacy content: a Jet tavri.mdb beside the programs becomes tavri.db on first open.
#include "contenttable.h"
#include "database.h"
#include "mdbimport.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using testsupport::TempDir;

namespace {

// Reads the file anew at each call, so a test may damage the bytes it gets. A failed open is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
QByteArray fixture() {
  QFile f(testsupport::dataPath(QStringLiteral("legacy/tavri.mdb")));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// A file that cannot be opened gives an empty array, which never equals the 32 bytes of a real
// hash.
QByteArray sha(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The path ends in a backslash and the Jet file's name, as on Windows, while the tests' own paths
// use slashes. Opening through it therefore also needs the path to be translated.
QString connectionString(const QString &folder) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + folder +
         QStringLiteral("\\tavri.mdb;Persist Security Info=False");
}

// Everything in the folder but the Jet file and the database with its WAL companions.
QStringList strayFiles(const QString &folder) {
  // Hidden files are listed too, so that a leftover whose name starts with a dot is noticed.
  QStringList out;
  for (const QString &n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (!n.startsWith(QLatin1String("tavri.db")) && n != QLatin1String("tavri.mdb")) out << n;
  return out;
}

// One CSV field as mdbtools exports it: quoted text, a bare number, or nothing (NULL or empty).
struct CsvField {
  // Without quotes and without text a field may be NULL or an empty string, so a check on it has
  // to allow both.
  bool quoted = false;
  QString text;
};

// Lines are split before fields, so a quoted text must not contain a line break. The first line is
// skipped as headings.
QVector<QVector<CsvField>> readCsv(const QString &path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QVector<QVector<CsvField>> rows;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (qsizetype l = 1; l < lines.size(); ++l) {
    const QString &line = lines[l];
    QVector<CsvField> row;
    CsvField cur;
    // The index runs one past the end, so that the last field is closed by the same branch as one
    // before a comma: a,,b gives three fields, the middle one empty. The end is tested first,
    // which keeps line[i] in range.
    for (qsizetype i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == QLatin1Char(',')) {
        row << cur;
        cur = {};
      } else if (line[i] == QLatin1Char('"')) {
        cur.quoted = true;
        // Reads up to the closing quote, so commas in between are text and a doubled quote stands
        // for one. The break leaves the index on the closing quote, and the outer loop steps past
        // it.
        for (++i; i < line.size(); ++i) {
          if (line[i] == QLatin1Char('"')) {
            if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
              cur.text += QLatin1Char('"');
              ++i;
            } else {
              break;
            }
          } else {
            cur.text += line[i];
          }
        }
      } else if (line[i] != QLatin1Char('\r')) {
        cur.text += line[i];
      }
    }
    rows << row;
  }
  return rows;
}

// Rows of the imported table as stored: typeof and value of each column.
struct Stored {
  // Both lists run in column order. A NULL and a value of an unexpected type both give an empty
  // QVariant, and only the type name tells them apart.
  QStringList types;
  QVector<QVariant> values;
};

QVector<Stored> storedRows(const QString &dbPath) {
  QVector<Stored> out;
  sqlite3 *db = nullptr;
  // Opened read-only, so that looking at the result can neither create nor change the database. If
  // the statement cannot be prepared, s stays null and the list comes back empty.
  sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *s = nullptr;
  // The rowid order lets row r be compared with row r of the CSV file.
  sqlite3_prepare_v2(db, "SELECT Kirjain, Nro, \"Ääni\", Kuva, Sana FROM Tavri ORDER BY rowid", -1, &s, nullptr);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    Stored r;
    for (int i = 0; i < 5; ++i) {
      // The type is asked for before the value, because SQLite may convert a value as it is read
      // and its type is undefined after that.
      const int t = sqlite3_column_type(s, i);
      r.types << QString::fromLatin1(t == SQLITE_NULL    ? "null"
                                     : t == SQLITE_FLOAT ? "real"
                                     : t == SQLITE_TEXT  ? "text"
                                                         : "other");
      if (t == SQLITE_FLOAT)
        r.values << sqlite3_column_double(s, i);
      else if (t == SQLITE_TEXT)
        r.values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)));
      else
        r.values << QVariant();
    }
    out << r;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Gives the first column of the first row as text whatever its type, so a count reads "12". No row
// gives an empty string. The text is copied before the statement that owns it is finalized.
QString scalar(const QString &dbPath, const char *sql) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  QString v;
  if (s && sqlite3_step(s) == SQLITE_ROW)
    v = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

// Each test works in a temporary folder of its own, whose name has a space and an ä so that the
// paths are tried with both.
struct Import : ::testing::Test {
  TempDir tmp;
  QString folder, mdb, db;
  void SetUp() override {
    // Runs before each test and so many times in one process; registering again must do no harm.
    contenttable::RegisterImporter();
    folder = tmp.path(QStringLiteral("vanha sisältö"));
    QDir().mkpath(folder);
    mdb = folder + QStringLiteral("/tavri.mdb");
    db = folder + QStringLiteral("/tavri.db");
  }
  // Opens the content the way both programs do.
  QString open() {
    // Both objects are local, so the query and then its connection are gone before a test looks at
    // the files. An empty result means that the open succeeded; otherwise it is the error's
    // message.
    TConnection conn;
    conn.ConnectionString = connectionString(folder);
    TQuery q;
    q.Connection = &conn;
    q.SQL() << QStringLiteral("select * from Tavri where kirjain>=\"\"");
    try {
      q.Open();
    } catch (const Exception &e) {
      return e.Message();
    }
    return QString();
  }
};

TEST_F(Import, FixtureArrivesRowByRowWithNullsApart) {
  testsupport::writeFile(mdb, fixture());
  const QByteArray before = sha(mdb);
  ASSERT_EQ(open(), QString());

  EXPECT_EQ(sha(mdb), before) << "the Jet file was written";
  // The mask keeps Qt's user, group and other bits and drops its separate owner bits. The new
  // database has to be open to the same users as the Jet file.
  EXPECT_EQ(QFileInfo(db).permissions() & 0x0FFF, QFileInfo(mdb).permissions() & 0x0FFF);
  EXPECT_EQ(strayFiles(folder), QStringList());
  EXPECT_EQ(scalar(db, "SELECT sql FROM sqlite_master WHERE name='Tavri'"), contenttable::CreateStatement());
  EXPECT_EQ(scalar(db, "PRAGMA journal_mode"), QStringLiteral("wal"));

  const auto csv = readCsv(testsupport::dataPath(QStringLiteral("legacy/tavri-rows.csv")));
  const auto rows = storedRows(db);
  ASSERT_EQ(rows.size(), csv.size());
  for (qsizetype r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(csv[r].size(), 5);
    for (int c = 0; c < 5; ++c) {
      const CsvField &want = csv[r][c];
      const QString where = QStringLiteral("row %1 column %2").arg(r + 1).arg(c + 1);
      // Column 1 is Nro, the only number. The doubles are compared byte by byte, so a value that
      // is merely close, or differs only in the sign of zero, fails.
      if (c == 1) {
        if (want.text.isEmpty()) {
          EXPECT_EQ(rows[r].types[c], QStringLiteral("null")) << qPrintable(where);
        } else {
          const double expected = std::strtod(want.text.toLatin1().constData(), nullptr);
          const double got = rows[r].values[c].toDouble();
          EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << qPrintable(where);
        }
      } else if (want.quoted) {
        EXPECT_EQ(rows[r].types[c], QStringLiteral("text")) << qPrintable(where);
        EXPECT_EQ(rows[r].values[c].toString(), want.text) << qPrintable(where);
      } else {
        EXPECT_TRUE(want.text.isEmpty());
        EXPECT_TRUE(rows[r].types[c] == QLatin1String("null") || rows[r].values[c].toString().isEmpty())
            << qPrintable(where);
      }
    }
  }
  // The export shows these alike; the file does not: T has empty names, Ö and Å have none.
  auto types = [&](int row) { return rows[row - 1].types.mid(2, 2).join(QLatin1Char(',')); };
  // The index counts from 0 but types() from 1, so rows[9] and types(10) are the same row. The two
  // types are those of Ääni and Kuva: row 7 has a text in the first and NULL in the second.
  EXPECT_EQ(rows[9].values[4].toString(), QStringLiteral("tyhjä"));
  EXPECT_EQ(types(10), QStringLiteral("text,text"));
  EXPECT_EQ(types(7), QStringLiteral("text,null"));
  EXPECT_EQ(types(8), QStringLiteral("null,null"));

  // A second open uses the database as it is now.
  ASSERT_EQ(open(), QString());
  // Importing the rows a second time would make this 24.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM Tavri"), QStringLiteral("12"));
}

TEST_F(Import, TextLongerThanItsDeclaredLengthIsKept) {
  QByteArray bytes = fixture();
  // Column Sana (the fifth entry of the Jet 4 table definition on page 24) declared 5 characters.
  const int sanaEntry = 24 * 4096 + 63 + 4 * 25;
  // Makes sure that the offset hits a text column before the bytes after it are changed.
  ASSERT_EQ(bytes[sanaEntry], char(10)); // text
  // The length is in bytes, low byte first, and a Jet 4 character takes two, so 10 means 5
  // characters. The word read below has 15 and must arrive whole.
  bytes[sanaEntry + 23] = 10;
  bytes[sanaEntry + 24] = 0;
  testsupport::writeFile(mdb, bytes);
  ASSERT_EQ(open(), QString());
  EXPECT_EQ(scalar(db, "SELECT Sana FROM Tavri WHERE Kirjain='KK'"), QStringLiteral("kaksi kirjainta"));
}

// One way to spoil the file: make gets the fixture's bytes and returns those to write, and
// expected is a part of the message that must follow.
struct BadFile {
  const char *name;
  std::function<QByteArray(QByteArray)> make;
  const char *expected;
};

class Unusable : public Import, public ::testing::WithParamInterface<BadFile> {};

QByteArray replaceUtf16(QByteArray b, const QString &from, const QString &to, int fromOffset = 0) {
  // A QString holds UTF-16, the form in which Jet 4 stores its names, so its raw bytes can be
  // searched for directly.
  const QByteArray f(reinterpret_cast<const char *>(from.utf16()), from.size() * 2);
  const QByteArray t(reinterpret_cast<const char *>(to.utf16()), to.size() * 2);
  // Only the first match from the offset on is changed. Both names must have the same length, or
  // the overwrite would run into the bytes after the name or leave a part of it.
  const qsizetype i = b.indexOf(f, fromOffset);
  EXPECT_GE(i, 0);
  b.replace(i, t.size(), t);
  return b;
}

TEST_P(Unusable, IsRefusedNamingTheFileAndLeavesNothing) {
  const BadFile &c = GetParam();
  const QByteArray bytes = c.make(fixture());
  testsupport::writeFile(mdb, bytes);
  const QString msg = open();
  // The message has to give the full path in quotes as well as the reason, and the file must stay
  // exactly as it was written.
  EXPECT_TRUE(msg.contains(QStringLiteral("'") + mdb + QStringLiteral("'"))) << qPrintable(msg);
  EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expected))) << qPrintable(msg);
  EXPECT_FALSE(QFile::exists(db));
  EXPECT_EQ(strayFiles(folder), QStringList());
  QFile f(mdb);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes) << "the Jet file was written";
}

// The cases go from files that are no Jet database, through cut and zeroed pages, to whole files
// without the table or column needed. Page 26 starts at 106496, so 110000 bytes end 3504 bytes
// into it, while the next case stops right before it.
INSTANTIATE_TEST_SUITE_P(
    Import, Unusable,
    ::testing::Values(
        BadFile{"TextFile", [](QByteArray) { return QByteArray("Kirjain;Nro;Sana\r\nK;1;kissa\r\n"); },
                "no Jet signature"},
        BadFile{"EmptyFile", [](QByteArray) { return QByteArray(); }, "the file is empty"},
        BadFile{"TruncatedMidPage", [](QByteArray b) { return b.left(110000); }, "damaged or incomplete"},
        BadFile{"TruncatedAtPage", [](QByteArray b) { return b.left(26 * 4096); }, "damaged file"},
        BadFile{"TruncatedToHeader", [](QByteArray b) { return b.left(4096); }, "damaged or incomplete"},
        BadFile{"RowsZeroed",
                [](QByteArray b) {
                  // Clears the end of page 26, from 3000 up to 4096, and keeps its beginning, so
                  // the page still looks like one that holds rows.
                  b.replace(26 * 4096 + 3000, 1096, QByteArray(1096, '\0'));
                  return b;
                },
                "damaged file"},
        BadFile{"DataPageZeroed",
                [](QByteArray b) {
                  // With the page's beginning gone too, nothing in it can be read as a row. The
                  // loss shows only against the number of rows the file says it has.
                  b.replace(26 * 4096, 4096, QByteArray(4096, '\0'));
                  return b;
                },
                "should hold 12 rows but 0 could be read"},
        BadFile{"AccessLaterFormat",
                [](QByteArray b) {
                  // The format's name starts at byte 4 and both names have 15 characters, so
                  // nothing after it moves.
                  b.replace(4, 15, "Standard ACE DB");
                  return b;
                },
                "Access 2007 or later"},
        BadFile{"UnknownJetVersion",
                [](QByteArray b) {
                  // This byte tells the version: 0 is Jet 3, as the signature test below uses it,
                  // and the fixture's own value is Jet 4.
                  b[0x14] = 7;
                  return b;
                },
                "neither Jet 3 nor Jet 4"},
        BadFile{"NoTable",
                [](QByteArray b) { return replaceUtf16(b, QStringLiteral("Tavri"), QStringLiteral("Tavrx")); },
                "it has no table Tavri"},
        BadFile{"NoColumn",
                [](QByteArray b) { return replaceUtf16(b, QStringLiteral("Sana"), QStringLiteral("Sanx"), 24 * 4096); },
                "table Tavri has no column Sana"},
        BadFile{"NumberColumnOfText",
                [](QByteArray b) {
                  // Nro is the second entry, one step of 25 bytes after the first, and an entry
                  // begins with its type.
                  b[24 * 4096 + 63 + 25] = 10; // Nro's type: text
                  return b;
                },
                "column Nro of table Tavri holds text, not numbers"}),
    [](const auto &info) { return std::string(info.param.name); });

// A disk that fills up during the import leaves no content database, whole or part, and
// nothing beside it; the next start with room imports it.
TEST_F(Import, FullDiskLeavesNoDatabaseAndSaysSo) {
  testsupport::writeFile(mdb, fixture());
  QString msg;
  {
    // The limit holds only within this block, so the open at the end of the test has room again
    // and must import as if nothing had happened.
    testsupport::FileSizeLimit full(6 * 1024);
    msg = open();
  }
  EXPECT_TRUE(msg.contains(db)) << qPrintable(msg);
  EXPECT_FALSE(QFile::exists(db));
  EXPECT_EQ(strayFiles(folder), QStringList());
  EXPECT_EQ(open(), QString());
  EXPECT_TRUE(QFile::exists(db));
}

TEST_F(Import, NoJetFileAndNoDatabaseIsAClearError) {
  const QString msg = open();
  // The message names the database and not the Jet file, since neither exists.
  EXPECT_TRUE(msg.contains(db)) << qPrintable(msg);
  EXPECT_FALSE(QFile::exists(db));
}

TEST_F(Import, ProgramsStartingTogetherImportOnce) {
  testsupport::writeFile(mdb, fixture());
  constexpr int kPrograms = 4;
  // Each thread sets up its query first and then waits here for the others, so that the four opens
  // fall as close together as possible.
  std::latch start(kPrograms);
  std::atomic<int> failures{0};
  // Each thread writes only to its own element, so these need no lock; the failure count is shared
  // and therefore atomic. All are read only after the threads have been joined.
  QStringList messages[kPrograms];
  int counts[kPrograms] = {};
  std::vector<std::thread> programs;
  for (int i = 0; i < kPrograms; ++i) {
    programs.emplace_back([&, i] {
      TConnection conn;
      conn.ConnectionString = connectionString(folder);
      TQuery q;
      q.Connection = &conn;
      q.SQL() << QStringLiteral("select * from tavri where kirjain='K'");
      start.arrive_and_wait();
      try {
        q.Open();
        counts[i] = q.RecordCount();
      } catch (const Exception &e) {
        // An exception that left the thread would end the whole test program, so it is kept as a
        // message.
        messages[i] << e.Message();
        ++failures;
      }
    });
  }
  for (auto &t : programs) t.join();
  EXPECT_EQ(failures.load(), 0) << qPrintable(messages[0].join(QLatin1Char(' ')));
  // Each program must see all three rows of K, so one that comes second may not read a database
  // that is only half filled.
  for (int c : counts) EXPECT_EQ(c, 3);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM Tavri"), QStringLiteral("12"));
  EXPECT_EQ(strayFiles(folder), QStringList());
}

TEST_F(Import, LateImportKeepsTheDatabaseThatWonTheRace) {
  testsupport::writeFile(mdb, fixture());
  // These bytes are no database at all, so any attempt to replace them or write into them would
  // show. The import is called directly, as if the file had appeared after the look for it.
  testsupport::writeFile(db, QByteArray("the other program's database"));
  contenttable::ImportJet(mdb, db);
  QFile f(db);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("the other program's database"));
  EXPECT_EQ(strayFiles(folder), QStringList());
}

// libmdb trusts the file: two damaged bytes can crash it, and a file that never ends
// hangs it. Either is a message, and nothing is written.
TEST_F(Import, CrashOrHangOfTheReaderIsAMessageAndWritesNothing) {
  // Asks for all the content table's columns, each with whether it holds text, as the import needs
  // them.
  mdbimport::TableSpec table{contenttable::Name(), {}};
  for (const contenttable::Column &c : contenttable::Columns()) table.required.push_back({c.name, c.text});
  const struct {
    const char *name;
    std::function<void(const QString &mdb)> make;
    const char *expected;
  } cases[] = {
      {"catalog's page map broken",
       [](const QString &mdb) {
         QByteArray b = fixture();
         b[2 * 4096 + 55] = '\x2a'; // where the catalog's map of pages is
         b[2 * 4096 + 56] = '\x1c';
         testsupport::writeFile(mdb, b);
       },
       "Tiedostoa tavri.mdb ei voi lukea: sen lukeminen kaatui (signaali 11"},
      {"a pipe that no one writes",
       [](const QString &mdb) { ASSERT_EQ(::mkfifo(QFile::encodeName(mdb).constData(), 0600), 0); },
       "Tiedostoa tavri.mdb ei voi lukea: sen lukeminen ei päättynyt 0.3 sekunnissa"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The pipe can be made only where no file of that name exists, so the file of the case before
    // goes first.
    QFile::remove(mdb);
    c.make(mdb);
    QString msg;
    try {
      // The limit is 300 milliseconds, the 0.3 seconds of the expected message. Opening a pipe to
      // read waits for a writer, so without a limit the second case would never return. A crash of
      // the reader must come back as an exception too, with this process still running.
      mdbimport::ImportTable(mdb, db, table, 300);
    } catch (const EDatabaseError &e) {
      msg = e.Message();
    }
    // Only the beginning is compared; the first expected text stops in the middle of its bracket,
    // right after the signal's number.
    EXPECT_TRUE(msg.startsWith(QString::fromUtf8(c.expected))) << qPrintable(msg);
    EXPECT_FALSE(QFile::exists(db));
    EXPECT_EQ(strayFiles(folder), QStringList());
  }
  // The programs at their start: the message, and still nothing written.
  QFile::remove(mdb);
  cases[0].make(mdb);
  const QByteArray before = testsupport::readFile(mdb);
  EXPECT_TRUE(open().startsWith(QString::fromUtf8(cases[0].expected)));
  EXPECT_FALSE(QFile::exists(db));
  EXPECT_EQ(testsupport::readFile(mdb), before);
}

TEST(Signature, TellsJetVersionsByContentNotName) {
  TempDir tmp;
  QByteArray jet4 = fixture();
  QByteArray jet3 = jet4;
  jet3[0x14] = 0;
  testsupport::writeFile(tmp.path(QStringLiteral("a.txt")), jet4);
  testsupport::writeFile(tmp.path(QStringLiteral("b.bin")), jet3);
  // Here the name is right and the words are there, but they stand at byte 0 instead of byte 4 and
  // nothing follows, so the file is no Jet database.
  testsupport::writeFile(tmp.path(QStringLiteral("tavri.mdb")), QByteArray("Standard Jet DB"));
  EXPECT_EQ(mdbimport::Signature(tmp.path(QStringLiteral("a.txt"))), mdbimport::JetVersion::Jet4);
  EXPECT_EQ(mdbimport::Signature(tmp.path(QStringLiteral("b.bin"))), mdbimport::JetVersion::Jet3);
  QString why;
  EXPECT_EQ(mdbimport::Signature(tmp.path(QStringLiteral("tavri.mdb")), &why), mdbimport::JetVersion::None);
  EXPECT_EQ(why, QStringLiteral("it is no Jet database (no Jet signature)"));
  // A missing file gives the same None as a wrong one; only the reason tells them apart.
  EXPECT_EQ(mdbimport::Signature(tmp.path(QStringLiteral("puuttuu.mdb")), &why), mdbimport::JetVersion::None);
  EXPECT_TRUE(why.startsWith(QStringLiteral("it cannot be read")));
}

} // namespace
