// The results store, the progress figures and the CSV export.
#include "csvexport.h"
#include "exceptions.h"
#include "progressstats.h"
#include "resultsstore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace results;
using testsupport::TempDir;

namespace {

// A second connection, as a teacher's sqlite3 or the editor would have.
struct Reader {
  sqlite3 *db = nullptr;
  // Opened read only, so a check neither creates a missing file nor changes the one the store
  // wrote.
  explicit Reader(const QString &path) {
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  // SQLite refuses to close a connection that still has unfinalized statements, so rows() must
  // finalize its own before this runs.
  ~Reader() { sqlite3_close(db); }
  // Gives each row as one string, its columns joined by '|', so that a whole result can be
  // compared with a list. A null becomes the word NULL, which keeps it apart from an empty text. A
  // statement that does not prepare gives the single row "error", so the comparison fails with
  // something to read.
  QStringList rows(const char *sql) const {
    QStringList out;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return {QStringLiteral("error")};
    while (sqlite3_step(s) == SQLITE_ROW) {
      QStringList cols;
      for (int i = 0; i < sqlite3_column_count(s); ++i)
        cols << (sqlite3_column_type(s, i) == SQLITE_NULL
                     ? QStringLiteral("NULL")
                     : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i))));
      out << cols.join(QLatin1Char('|'));
    }
    // Outside an explicit transaction this also ends the read, so the next call sees what has been
    // committed since.
    sqlite3_finalize(s);
    return out;
  }
};

// Makes a quiz result whose rightness follows from the two texts: "a" for "A" is right, "p" for
// "B" is wrong. Only the answer is put in upper case, so the letter must be given in upper case
// already.
Result quizAnswer(qint64 child, const QString &letter, const QString &answer) {
  return NewResult(child, Mode::Quiz, letter, answer, answer.toUpper() == letter, 1200);
}

} // namespace

TEST(ResultsStore, CreatesTheTablesAndKeepsOneRowPerAnswer) {
  TempDir tmp;
  const QString path = tmp.path(QStringLiteral("tulokset.db"));
  TResultsStore store;
  ASSERT_TRUE(store.Open(path)) << store.Problem().toStdString();
  EXPECT_TRUE(store.Problem().isEmpty());
  const auto id = store.AddChild(QStringLiteral("Aino"), QStringLiteral("kissa"));
  ASSERT_TRUE(id);
  store.Record(quizAnswer(*id, QStringLiteral("A"), QStringLiteral("a")));
  store.Record(quizAnswer(*id, QStringLiteral("B"), QStringLiteral("p")));
  // The true given here must not be kept: a free draw is neither right nor wrong, so the column is
  // expected to be NULL and the value read back to be empty.
  store.Record(NewResult(*id, Mode::Free, QStringLiteral("Ö"), QStringLiteral("ö"), true, 0));
  // The reader below has a connection of its own and sees only what is committed, so the answers
  // must be in the file before it looks.
  store.Flush();

  Reader r(path);
  // WAL mode is stored in the database file itself, which is why a second connection can see that
  // the store chose it.
  EXPECT_EQ(r.rows("pragma journal_mode"), QStringList{QStringLiteral("wal")});
  EXPECT_EQ(r.rows("select Id, Nimi, Kuva from Lapset"), QStringList{QStringLiteral("%1|Aino|kissa").arg(*id)});
  EXPECT_EQ(
      r.rows("select Lapsi, Tila, Kirjain, Vastaus, Oikein, Kesto_ms from Tulokset order by rowid"),
      (QStringList{QStringLiteral("%1|kysely|A|a|1|1200").arg(*id), QStringLiteral("%1|kysely|B|p|0|1200").arg(*id),
                   QStringLiteral("%1|vapaa|Ö|ö|NULL|0").arg(*id)}));
  // Local time with its offset, and ids no two rows share.
  const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)"));
  // The pattern takes Z as well as a numeric offset, so it also holds on a machine whose clock
  // runs in UTC.
  for (const QString &t : r.rows("select Aika from Tulokset")) EXPECT_TRUE(iso.match(t).hasMatch()) << t.toStdString();
  EXPECT_EQ(r.rows("select count(distinct Id) from Tulokset"), QStringList{QStringLiteral("3")});

  // What was written reads back as it was recorded, in order.
  const auto back = store.ResultsOf(*id);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].Letter, QStringLiteral("B"));
  // A wrong answer is a present false, not an empty value; the free draw on the next line is the
  // empty one.
  EXPECT_EQ(back[1].Right, std::optional<bool>(false));
  EXPECT_EQ(back[2].Right, std::nullopt);

  // Opening again keeps everything.
  TResultsStore again;
  // The first store is still open here, so this also checks that two stores can have the same file
  // open at once.
  ASSERT_TRUE(again.Open(path));
  // With no child given the results of everybody are expected, which here are the same three rows
  // as Aino's.
  EXPECT_EQ(again.ResultsOf(std::nullopt), back);
  EXPECT_EQ(again.Children(), (std::vector<Child>{{*id, QStringLiteral("Aino"), QStringLiteral("kissa")}}));
}

TEST(ResultsStore, WritesWhileAnotherReaderHoldsTheFile) {
  TempDir tmp;
  const QString path = tmp.path(QStringLiteral("tulokset.db"));
  TResultsStore store;
  ASSERT_TRUE(store.Open(path));
  store.Record(quizAnswer(Anonymous, QStringLiteral("A"), QStringLiteral("a")));
  store.Flush();

  Reader r(path);
  // A reader in the middle of its read sees the file as it was, and does not hold up the writer.
  ASSERT_EQ(sqlite3_exec(r.db, "begin", nullptr, nullptr, nullptr), SQLITE_OK);
  // A plain "begin" takes no snapshot yet; the first select does. This count therefore also fixes
  // the reader's view at one row, and must come before the second Record.
  EXPECT_EQ(r.rows("select count(*) from Tulokset"), QStringList{QStringLiteral("1")});
  store.Record(quizAnswer(Anonymous, QStringLiteral("B"), QStringLiteral("b")));
  store.Flush();
  EXPECT_TRUE(store.Problem().isEmpty()) << store.Problem().toStdString();
  // Still one row, although the second is committed by now: the open transaction goes on reading
  // its old snapshot.
  EXPECT_EQ(r.rows("select count(*) from Tulokset"), QStringList{QStringLiteral("1")});
  // Ending the transaction lets go of the snapshot, so the next count starts a new read and finds
  // both rows.
  sqlite3_exec(r.db, "commit", nullptr, nullptr, nullptr);
  EXPECT_EQ(r.rows("select count(*) from Tulokset"), QStringList{QStringLiteral("2")});
  // SQLite normally removes the -wal file when the last connection closes, so this has to be
  // checked while the store and the reader are open.
  EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST(ResultsStore, AnEarlierFileKeepsItsRowsAndOnlyASchoolsResultsWaitToBeSent) {
  TempDir tmp;
  const QString path = tmp.path(QStringLiteral("tulokset.db"));
  // A file as the store made it before results could be sent anywhere.
  {
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // Only the tables Lapset and Tulokset, with nothing that marks a result as waiting. Aino gets
    // Id 1 from the autoincrement, and the row 'vanha' refers to her by that number.
    ASSERT_EQ(sqlite3_exec(db,
                           "create table Lapset (Id integer primary key autoincrement, Nimi text not null, "
                           "Kuva text not null default '');"
                           "create table Tulokset (Id text primary key, Lapsi integer not null, Aika text not null, "
                           "Tila text not null check (Tila in ('kysely', 'vapaa')), Kirjain text not null, "
                           "Vastaus text not null, Oikein integer check (Oikein in (0, 1)), Kesto_ms integer not null);"
                           "insert into Lapset (Nimi) values ('Aino');"
                           "insert into Tulokset values ('vanha', 1, '2026-01-02T10:00:00.000+02:00', 'kysely', 'A', "
                           "'a', 1, 900);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  TResultsStore store;
  ASSERT_TRUE(store.Open(path)) << store.Problem().toStdString();
  EXPECT_EQ(store.Children().size(), 1u);
  ASSERT_EQ(store.ResultsOf(std::nullopt).size(), 1u);
  // A family's machine sends nothing; a school's sends what it makes from then on.
  store.Record(quizAnswer(1, QStringLiteral("B"), QStringLiteral("b")));
  store.Flush();
  // A children's server without a network: its list is empty and adding throws. The store has to
  // turn that throw into a failed AddChild and keep its text for ChildrenProblem.
  struct Nobody : TChildrenServer {
    std::vector<Child> List() override { return {}; }
    qint64 Add(const QString &, const QString &) override { throw EDatabaseError(QStringLiteral("ei")); }
    void Update(const Child &) override {}
    void Remove(qint64, bool) override {}
  };
  // The order matters: 'vanha' and the answer B are in the file before the store becomes a
  // school's, so of the three results only C may wait.
  store.SetSchool(std::make_shared<Nobody>());
  const Result sent = quizAnswer(1, QStringLiteral("C"), QStringLiteral("c"));
  store.Record(sent);
  store.Flush();
  TOutbox box;
  ASSERT_TRUE(box.Open(path));
  // Asking for ten leaves room for the two earlier results to show up if they had been marked by
  // mistake.
  const std::vector<Result> waiting = box.Waiting(10);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0], sent);
  EXPECT_TRUE(box.Sent({sent.Id}));
  EXPECT_EQ(box.WaitingCount(), 0);
  EXPECT_EQ(store.ResultsOf(std::nullopt).size(), 3u); // sent, and still kept here
  // The server's refusal is the message the list shows.
  EXPECT_FALSE(store.AddChild(QStringLiteral("Eetu"), QString()));
  EXPECT_EQ(store.ChildrenProblem(), QStringLiteral("ei"));
}

TEST(ResultsStore, AFileThatCannotBeUsedKeepsNothingAndSaysWhy) {
  TempDir tmp;
  struct Case {
    const char *name;
    QByteArray bytes; // the file's content beforehand, or none
    bool underAFile;  // the folder is a plain file
    const char *says;
  };
  QByteArray damaged("SQLite format 3");
  // The zero byte completes the 16 bytes every SQLite file begins with. This case thus gets past
  // the check that stops the first one, and fails on the nonsense after it.
  damaged.append(char(0));
  damaged.append(QByteArray(4096, '\x5a'));
  const Case cases[] = {
      {"not a database", QByteArray(8192, 'x'), false, "vioittunut"},
      {"damaged pages", damaged, false, "vioittunut"},
      {"folder is a file", QByteArray(), true, "ei voi avata"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = tmp.path(QString::fromLatin1(c.name));
    QString path = folder + QStringLiteral("/tulokset.db");
    if (c.underAFile) {
      // A plain file takes the folder's name, so the folder cannot be made and no path below it
      // can be opened.
      testsupport::writeFile(folder, "plain");
    } else {
      testsupport::writeFile(path, c.bytes);
    }
    TResultsStore store;
    EXPECT_FALSE(store.Open(path));
    EXPECT_FALSE(store.IsOpen());
    // The message is a fixed beginning followed by the cause, and the cause is what differs
    // between the cases.
    EXPECT_TRUE(store.Problem().startsWith(QStringLiteral("Tuloksia ei tallenneta: ")))
        << store.Problem().toStdString();
    EXPECT_TRUE(store.Problem().contains(QString::fromUtf8(c.says))) << store.Problem().toStdString();
    // Playing on does nothing, never fails.
    store.Record(quizAnswer(Anonymous, QStringLiteral("A"), QStringLiteral("a")));
    store.Flush();
    EXPECT_FALSE(store.AddChild(QStringLiteral("Aino"), QString()));
    EXPECT_TRUE(store.Children().empty());
    // A damaged file is left for rescue.
    if (!c.underAFile) {
      // Compared after Record and Flush as well, so neither the failed opening nor the play after
      // it may have changed a byte.
      EXPECT_EQ(testsupport::readFile(path), c.bytes);
    }
  }
}

TEST(ResultsStore, AReadOnlyFolderKeepsNothingAndSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempDir tmp;
  const QString folder = tmp.path(QStringLiteral("lukittu"));
  QDir().mkpath(folder);
  // The folder can be listed and entered but not written, so no new file can be made in it.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  TResultsStore store;
  EXPECT_FALSE(store.Open(folder + QStringLiteral("/tulokset.db")));
  EXPECT_FALSE(store.Problem().isEmpty());
  // Write permission is given back before tmp goes out of scope. The checks above are EXPECTs,
  // which do not return, so this line is reached even when they fail.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ResultsStore, ChildrenAreAddedRenamedAndRemovedWithOrWithoutTheirResults) {
  TempDir tmp;
  TResultsStore store;
  ASSERT_TRUE(store.Open(tmp.path(QStringLiteral("tulokset.db"))));
  const qint64 aino = *store.AddChild(QStringLiteral("Aino"), QString());
  const qint64 eero = *store.AddChild(QStringLiteral("Eero"), QStringLiteral("koira"));
  ASSERT_TRUE(store.UpdateChild({eero, QStringLiteral("Eero K."), QString()}));
  // No child has the number 999, and an update that finds nobody must say so instead of passing as
  // done.
  EXPECT_FALSE(store.UpdateChild({999, QStringLiteral("Ei ole"), QString()}));
  for (qint64 c : {aino, eero}) store.Record(quizAnswer(c, QStringLiteral("A"), QStringLiteral("a")));
  store.Flush();

  // The second argument tells whether the results are kept: true leaves Aino's one answer in the
  // file, false on the next line takes Eero's away with him.
  ASSERT_TRUE(store.RemoveChild(aino, true));
  ASSERT_TRUE(store.RemoveChild(eero, false));
  // The list is empty now, and a plain integer primary key would start again from 1. The numbers
  // must go on above Eero's all the same.
  EXPECT_TRUE(store.Children().empty());
  EXPECT_EQ(store.ResultsOf(aino).size(), 1u);
  EXPECT_TRUE(store.ResultsOf(eero).empty());
  // A new child never takes a removed child's number, and so never its kept results.
  EXPECT_GT(*store.AddChild(QStringLiteral("Uusi"), QString()), eero);
}

TEST(ResultsStore, RecentAnswersAreTheLastOfEachLetterInOrder) {
  TempDir tmp;
  TResultsStore store;
  ASSERT_TRUE(store.Open(tmp.path(QStringLiteral("tulokset.db"))));
  // In order these are right, wrong, right, right, wrong, right. The last four, oldest first, give
  // the true, true, false, true expected below.
  const char *answers[] = {"a", "x", "a", "a", "b", "a"};
  for (const char *a : answers) store.Record(quizAnswer(1, QStringLiteral("A"), QString::fromLatin1(a)));
  store.Record(quizAnswer(1, QStringLiteral("B"), QStringLiteral("p")));
  store.Record(quizAnswer(2, QStringLiteral("B"), QStringLiteral("b")));
  // A free draw has no rightness to report, so C must not appear and two letters are left.
  store.Record(NewResult(1, Mode::Free, QStringLiteral("C"), QStringLiteral("c"), std::nullopt, 0));
  store.Flush();
  const auto recent = store.RecentAnswers(1, 4);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].Letter, QStringLiteral("A"));
  EXPECT_EQ(recent[0].Right, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(recent[1].Letter, QStringLiteral("B"));
  // One answer is fewer than the four asked for and is given as it is; the right "b" belongs to
  // child 2 and must not be mixed in.
  EXPECT_EQ(recent[1].Right, (std::vector<bool>{false}));
}

TEST(ProgressSummary, TilesDaysAndConfusions) {
  const QDate today(2026, 12, 21);
  std::vector<Result> rs;
  // Replaces the time NewResult gave with a fixed one, so that the day each answer falls on does
  // not depend on when the test runs.
  const auto add = [&](const char *time, const QString &letter, const QString &answer, Mode mode = Mode::Quiz) {
    Result r = NewResult(1, mode, letter, answer, answer.toUpper() == letter, 100);
    r.Time = QString::fromLatin1(time);
    rs.push_back(r);
  };
  // B: three misses as P and one as D; then A right three times, Ä once wrong, once right.
  for (int i = 0; i < 3; ++i) add("2026-12-21T09:00:00.000+02:00", QStringLiteral("B"), QStringLiteral("p"));
  // One second before midnight, so it must count for the 20th and not for today.
  add("2026-12-20T23:59:59.000+02:00", QStringLiteral("B"), QStringLiteral("d"));
  for (int i = 0; i < 3; ++i) add("2026-12-01T10:00:00.000+02:00", QStringLiteral("A"), QStringLiteral("a"));
  // One day before the 28 days shown: it counts for the tile and the total but for no day. The
  // next answer falls on the first day shown.
  add("2026-11-23T10:00:00.000+02:00", QStringLiteral("Ä"), QStringLiteral("a"));
  add("2026-11-24T10:00:00.000+02:00", QStringLiteral("Ä"), QStringLiteral("ä"));
  add("2026-11-01T10:00:00.000+02:00", QStringLiteral("Ö"), QStringLiteral("ö")); // before the days shown
  add("2026-12-21T10:00:00.000+02:00", QStringLiteral("K"), QStringLiteral("k"), Mode::Free);
  add("2026-12-21T10:00:01.000+02:00", QStringLiteral("K"), QStringLiteral("Esc"));

  const progress::Summary s = progress::Summarize(rs, today);
  // One tile for each letter of the Finnish alphabet, A to Z and Å, Ä, Ö, whether tried or not.
  ASSERT_EQ(s.Tiles.size(), 29u);
  // The found tile is used without a check for the end, so ask only for letters that have one.
  const auto tile = [&](const QString &l) {
    return *std::find_if(s.Tiles.begin(), s.Tiles.end(), [&](const auto &t) { return t.Letter == l; });
  };
  EXPECT_EQ(tile(QStringLiteral("B")).Kind, progress::Accuracy::MostlyWrong);
  EXPECT_EQ(tile(QStringLiteral("B")).Answers, 4);
  EXPECT_EQ(tile(QStringLiteral("A")).Kind, progress::Accuracy::MostlyRight);
  EXPECT_EQ(tile(QStringLiteral("Ä")).Kind, progress::Accuracy::Mixed);
  // Its only answer is older than the days shown, yet it colours the tile: the 28 days limit the
  // daily counts alone.
  EXPECT_EQ(tile(QStringLiteral("Ö")).Kind, progress::Accuracy::MostlyRight);
  EXPECT_EQ(tile(QStringLiteral("C")).Kind, progress::Accuracy::NotTried);
  EXPECT_EQ(tile(QStringLiteral("K")).Kind, progress::Accuracy::MostlyWrong);
  // The free drill's draws are counted apart and colour no tile.
  EXPECT_EQ(tile(QStringLiteral("K")).Answers, 1);

  // 28 days with today as the last, so the first is 27 days before 21 December. Index 0 is that
  // day and index 27 is today; 1 December is index 7.
  EXPECT_EQ(s.FirstDay, QDate(2026, 11, 24));
  ASSERT_EQ(s.QuizPerDay.size(), 28u);
  // The three misses of B and the Esc given for K, which is a quiz answer although it is no
  // letter.
  EXPECT_EQ(s.QuizPerDay[27], 4);
  EXPECT_EQ(s.QuizPerDay[26], 1);
  EXPECT_EQ(s.QuizPerDay[7], 3);
  EXPECT_EQ(s.QuizPerDay[0], 1);
  EXPECT_EQ(s.FreePerDay[27], 1);
  // The daily counts add up to 9; the other two are the answers of 23 and 1 November, before the
  // first day.
  EXPECT_EQ(s.QuizAnswers, 11);
  EXPECT_EQ(s.FreeDraws, 1);

  // Keys that are no letters are no confusion.
  EXPECT_EQ(s.Confusions, (std::vector<progress::Confusion>{{QStringLiteral("B"), QStringLiteral("P"), 3},
                                                            {QStringLiteral("B"), QStringLiteral("D"), 1},
                                                            {QStringLiteral("Ä"), QStringLiteral("A"), 1}}));
}

TEST(ProgressSummary, ColourFollowsTheRecentAnswersOnly) {
  struct Case {
    int right, total;
    progress::Accuracy kind;
  };
  using A = progress::Accuracy;
  // The fractions lie on both sides of each limit: 1/3 is still mostly wrong and 2/5 mixed, 2/3 is
  // still mixed and 3/4 mostly right. With 0 of 0 there is nothing to divide, so it needs a kind
  // of its own.
  const Case cases[] = {{0, 0, A::NotTried}, {0, 1, A::MostlyWrong}, {1, 3, A::MostlyWrong}, {2, 5, A::Mixed},
                        {1, 2, A::Mixed},    {2, 3, A::Mixed},       {3, 4, A::MostlyRight}, {1, 1, A::MostlyRight}};
  for (const Case &c : cases) EXPECT_EQ(progress::Classify(c.right, c.total), c.kind) << c.right << "/" << c.total;

  // Ten old misses do not count against ten right answers since.
  std::vector<Result> rs;
  for (int i = 0; i < 20; ++i)
    rs.push_back(quizAnswer(1, QStringLiteral("S"), i < 10 ? QStringLiteral("z") : QStringLiteral("s")));
  const auto s = progress::Summarize(rs, QDate(2026, 12, 21));
  // The string holds the 18 letters before S, so its length is the index of S. Over all twenty
  // answers 10 of 20 would be Mixed; MostlyRight shows that the old misses were left out.
  EXPECT_EQ(s.Tiles[QStringLiteral("ABCDEFGHIJKLMNOPQR").size()].Kind, A::MostlyRight);
  // The number of answers still covers all twenty, unlike the colour.
  EXPECT_EQ(s.Tiles[QStringLiteral("ABCDEFGHIJKLMNOPQR").size()].Answers, 20);
}

TEST(ResultsCsv, OpensAsFinnishSpreadsheetsExpect) {
  Result a = NewResult(1, Mode::Quiz, QStringLiteral("Ä"), QStringLiteral("a"), false, 1500);
  a.Time = QStringLiteral("2026-12-21T09:00:00.000+02:00");
  a.Id = QStringLiteral("id-1");
  // Child 7 is not in the list given to ResultsCsv, so the name becomes "lapsi 7". The missing
  // rightness becomes an empty field, and the answer "-" gets an apostrophe because a spreadsheet
  // could take it for a formula.
  Result b = NewResult(7, Mode::Free, QStringLiteral("K"), QStringLiteral("-"), std::nullopt, 0);
  b.Time = QStringLiteral("2026-12-21T09:00:01.000+02:00");
  b.Id = QStringLiteral("id-2");
  // A result without a child is written as "nimetön", and the answer ";" must be quoted or it
  // would split the row.
  Result c = NewResult(Anonymous, Mode::Quiz, QStringLiteral("A"), QStringLiteral(";"), false, 20);
  c.Time = QStringLiteral("2026-12-21T09:00:02.000+02:00");
  c.Id = QStringLiteral("id-3");
  const QByteArray csv = progress::ResultsCsv({a, b, c}, {{1, QStringLiteral("Aino \"A\" Ö")}});
  // The UTF-8 byte order mark tells spreadsheets how to read Ä and Ö. It is three bytes long,
  // which is what mid(3) skips below.
  ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(QString::fromUtf8(csv.mid(3)),
            QStringLiteral("Lapsi;Aika;Tila;Kirjain;Vastaus;Oikein;Kesto_ms;Id\r\n"
                           "\"Aino \"\"A\"\" Ö\";2026-12-21T09:00:00.000+02:00;kysely;Ä;a;0;1500;id-1\r\n"
                           "lapsi 7;2026-12-21T09:00:01.000+02:00;vapaa;K;'-;;0;id-2\r\n"
                           "nimetön;2026-12-21T09:00:02.000+02:00;kysely;A;\";\";0;20;id-3\r\n"));

  TempDir tmp;
  QString error;
  ASSERT_TRUE(progress::WriteCsv(tmp.path(QStringLiteral("t.csv")), csv, &error));
  // Compared byte for byte, so the line ends and the mark must reach the disk unchanged.
  EXPECT_EQ(testsupport::readFile(tmp.path(QStringLiteral("t.csv"))), csv);
  testsupport::writeFile(tmp.path(QStringLiteral("file")), "x");
  // "file" is a plain file, so nothing can be made below it; the call must return false and fill
  // in the message.
  EXPECT_FALSE(progress::WriteCsv(tmp.path(QStringLiteral("file/t.csv")), csv, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Tiedostoon "))) << error.toStdString();
}

TEST(ResultsCsv, FieldsThatASpreadsheetWouldReadAsFormulasOrSplit) {
  // Input and expected field. A leading =, + or @ gets an apostrophe, but "x=y" does not, since
  // only the first character matters. A semicolon or a line break puts the field in quotes, and an
  // empty field stays empty without them.
  const std::pair<const char *, const char *> cases[] = {
      {"Aino", "Aino"},   {"=SUM(A1)", "'=SUM(A1)"},          {"+", "'+"}, {"@x", "'@x"},
      {"a;b", "\"a;b\""}, {"rivi\nkaksi", "\"rivi\nkaksi\""}, {"", ""},    {"x=y", "x=y"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(progress::CsvField(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
