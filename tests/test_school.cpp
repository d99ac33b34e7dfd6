// A machine of a school: results wait in the results file while the server is away and
// are sent once; the children's list is the server's; the copy of the content. Against a private cluster
// (tests/with-pg-cluster.sh), whose server the tests stop and start.
#include "contentcopy.h"
#include "exceptions.h"
#include "pgsql.h"
#include "resultssender.h"
#include "resultsstore.h"
#include "serverchildren.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace results;
using testsupport::TempDir;

namespace {

QString env(const char *name) { return qEnvironmentVariable(name); }

void server(const char *what) {
  QProcess p;
  p.start(QStringLiteral("bash"), {QStringLiteral(TEST_SOURCE_DIR "/pg-server.sh"), QLatin1String(what)});
  ASSERT_TRUE(p.waitForFinished(90000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Brings the server back whatever a test left.
struct ServerBack {
  ~ServerBack() { server("start"); }
};

TResultsSender::Options quick() {
  TResultsSender::Options o;
  o.Batch = 4;
  o.FirstRetry = std::chrono::milliseconds(50);
  o.LastRetry = std::chrono::milliseconds(200);
  o.ConnectTimeoutSeconds = 2;
  return o;
}

class SchoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (env("PG_TEACHER_CONNINFO").isEmpty()) GTEST_SKIP() << "no cluster (run through with-pg-cluster.sh)";
    teacher = std::make_unique<pgsql::Connection>(env("PG_TEACHER_CONNINFO"));
    teacher->ExecScript(QStringLiteral("DELETE FROM \"Tulokset\"; DELETE FROM \"Lapset\""));
    path = tmp.path(QStringLiteral("tulokset.db"));
    ASSERT_TRUE(store.Open(path)) << store.Problem().toStdString();
    store.SetSchool(std::make_shared<TServerChildren>(env("PG_PUPIL_CONNINFO")));
  }
  // How many of these ids the server holds, each counted as often as it is there.
  qint64 onServer(const std::vector<QString> &ids) {
    QStringList list;
    for (const QString &id : ids) list << id;
    return teacher
        ->Exec(QStringLiteral("SELECT count(*) FROM \"Tulokset\" WHERE \"Id\" = ANY (string_to_array($1, ','))"),
               {list.join(QLatin1Char(','))})
        .Int(0, 0);
  }
  std::vector<QString> record(int n, qint64 child = Anonymous) {
    std::vector<QString> ids;
    for (int i = 0; i < n; ++i) {
      const Result r = NewResult(child, i % 2 ? Mode::Free : Mode::Quiz, QStringLiteral("Ä"), QStringLiteral("ä"),
                                 i % 3 == 0, 100 + i);
      ids.push_back(r.Id);
      store.Record(r);
    }
    store.Flush();
    return ids;
  }
  static bool until(const std::function<bool()> &pred) { return testsupport::waitFor(pred, 30000); }

  TempDir tmp;
  QString path;
  TResultsStore store;
  std::unique_ptr<pgsql::Connection> teacher;
};

} // namespace

TEST_F(SchoolTest, ResultsMadeWhileTheServerIsAwayWaitAndAreSentOnceItIsBack) {
  ServerBack back;
  teacher.reset();
  server("stop");
  const std::vector<QString> ids = record(10, 7);
  TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), quick());
  store.OnWritten = [&] { sender.Wake(); };
  sender.Start();
  ASSERT_TRUE(until([&] { return sender.State().Tried; }));
  EXPECT_FALSE(sender.State().Reachable);
  EXPECT_EQ(sender.State().Waiting, 10);
  EXPECT_TRUE(sender.State().Problem.contains(QStringLiteral("Palvelimeen ei saatu yhteyttä")))
      << sender.State().Problem.toStdString();
  // More play while it is away, and the primer never waits on the sender.
  std::vector<QString> more = record(3, 7);
  server("start");
  ASSERT_TRUE(until([&] { return sender.State().Waiting == 0; })) << sender.State().Problem.toStdString();
  EXPECT_TRUE(sender.State().Reachable);
  EXPECT_EQ(sender.State().Sent, 13);
  teacher = std::make_unique<pgsql::Connection>(env("PG_TEACHER_CONNINFO"));
  more.insert(more.end(), ids.begin(), ids.end());
  EXPECT_EQ(onServer(more), 13);
  // What the server stored is what the machine kept.
  const pgsql::Result row = teacher->Exec(
      QStringLiteral("SELECT \"Lapsi\", \"Tila\", \"Kirjain\", \"Vastaus\", \"Oikein\", \"Kesto_ms\", \"Aika\" "
                     "FROM \"Tulokset\" WHERE \"Id\" = $1"),
      {ids[1]});
  const Result local = store.ResultsOf(7)[1];
  ASSERT_EQ(row.Rows(), 1);
  EXPECT_EQ(row.Int(0, 0), 7);
  EXPECT_EQ(row.Text(0, 1), QStringLiteral("vapaa"));
  EXPECT_EQ(row.Text(0, 2), QStringLiteral("Ä"));
  EXPECT_EQ(row.Text(0, 3), QStringLiteral("ä"));
  EXPECT_TRUE(row.IsNull(0, 4));
  EXPECT_EQ(row.Int(0, 5), local.DurationMs);
  EXPECT_EQ(row.Text(0, 6), local.Time);

  // Results made after the server is back go without waiting for a retry.
  const std::vector<QString> later = record(2, 7);
  ASSERT_TRUE(until([&] { return onServer(later) == 2; }));

  // The server goes while the sender idles: the next result waits, and is sent after.
  teacher.reset();
  server("stop");
  const std::vector<QString> away = record(5, 7);
  ASSERT_TRUE(until([&] { return !sender.State().Reachable && sender.State().Waiting == 5; }));
  server("start");
  ASSERT_TRUE(until([&] { return sender.State().Waiting == 0; })) << sender.State().Problem.toStdString();
  teacher = std::make_unique<pgsql::Connection>(env("PG_TEACHER_CONNINFO"));
  EXPECT_EQ(onServer(away), 5);
  EXPECT_EQ(teacher->Exec(QStringLiteral("SELECT count(*) FROM \"Tulokset\"")).Int(0, 0), 20);
}

TEST_F(SchoolTest, ABatchSentAgainAfterACrashBeforeItWasMarkedIsStoredOnce) {
  const std::vector<QString> ids = record(9);
  {
    TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), quick());
    sender.Start();
    ASSERT_TRUE(until([&] { return sender.State().Waiting == 0 && sender.State().Sent == 9; }));
  }
  ASSERT_EQ(onServer(ids), 9);
  // The marks lost, as when the machine stops between the server's commit and the mark.
  sqlite3 *db = nullptr;
  sqlite3_open(QFile::encodeName(path).constData(), &db);
  ASSERT_EQ(sqlite3_exec(db, "insert into Lahettamatta (Id) select Id from Tulokset", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TResultsSender again(path, env("PG_PUPIL_CONNINFO"), quick());
  again.Start();
  ASSERT_TRUE(until([&] { return again.State().Sent == 9 && again.State().Waiting == 0; }))
      << again.State().Problem.toStdString();
  EXPECT_EQ(onServer(ids), 9);
  EXPECT_EQ(again.State().Problem, QString());
}

TEST_F(SchoolTest, StopEndsTheSenderWhileItWaitsForTheServer) {
  ServerBack back;
  teacher.reset();
  server("stop");
  record(2);
  TResultsSender::Options o = quick();
  o.FirstRetry = o.LastRetry = std::chrono::milliseconds(600000);
  TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), o);
  sender.Start();
  ASSERT_TRUE(until([&] { return sender.State().Tried; }));
  sender.Stop(); // returns: a ten-minute retry is not waited out
  TOutbox box;
  ASSERT_TRUE(box.Open(path));
  EXPECT_EQ(box.WaitingCount(), 2);
}

TEST_F(SchoolTest, ChildrenAreTheServersAndOnlyATeacherChangesThem) {
  // A pupil's machine is refused, and told which group may.
  EXPECT_FALSE(store.AddChild(QStringLiteral("Aino"), QString()));
  EXPECT_TRUE(store.ChildrenProblem().contains(QStringLiteral("tavuri_opettaja"))) << store.ChildrenProblem().toStdString();
  EXPECT_TRUE(store.Children().empty());

  // The teacher's machine adds; the server gives the ids.
  TempDir other;
  TResultsStore teachers;
  ASSERT_TRUE(teachers.Open(other.path(QStringLiteral("tulokset.db"))));
  teachers.SetSchool(std::make_shared<TServerChildren>(env("PG_TEACHER_CONNINFO")));
  const auto aino = teachers.AddChild(QStringLiteral("Aino"), QStringLiteral("kissa.bmp"));
  const auto eetu = teachers.AddChild(QStringLiteral("Eetu"), QString());
  ASSERT_TRUE(aino && eetu) << teachers.ChildrenProblem().toStdString();
  ASSERT_TRUE(teachers.UpdateChild({*eetu, QStringLiteral("Eetu Ö"), QStringLiteral("orava.bmp")}));
  const std::vector<Child> want{{*aino, QStringLiteral("Aino"), QStringLiteral("kissa.bmp")},
                                {*eetu, QStringLiteral("Eetu Ö"), QStringLiteral("orava.bmp")}};
  EXPECT_EQ(teachers.Children(), want);

  // The pupil's machine gets the same list and ids when its sender reaches the server,
  // and keeps them for when the server is away.
  {
    TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), quick());
    std::atomic<bool> read = false;
    sender.OnConnected = [&](pgsql::Connection &c) {
      TOutbox box;
      ASSERT_TRUE(box.Open(path));
      ASSERT_TRUE(box.ReplaceChildren(ServerChildren(c)));
      read = true;
    };
    sender.Start();
    ASSERT_TRUE(until([&] { return read.load(); }));
  }
  EXPECT_EQ(store.Children(), want);
  EXPECT_FALSE(store.UpdateChild({*aino, QStringLiteral("Ainoa"), QString()}));
  EXPECT_TRUE(store.ChildrenProblem().contains(QStringLiteral("tavuri_opettaja")));
  EXPECT_FALSE(store.RemoveChild(*aino, false));
  EXPECT_EQ(store.Children(), want);

  // Removing with the results takes them from the server too, and those waiting here.
  const std::vector<QString> ainos = record(3, *aino);
  {
    TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), quick());
    sender.Start();
    ASSERT_TRUE(until([&] { return sender.State().Sent == 3; }));
  }
  ASSERT_EQ(onServer(ainos), 3);
  ASSERT_TRUE(teachers.RemoveChild(*aino, false)) << teachers.ChildrenProblem().toStdString();
  EXPECT_EQ(onServer(ainos), 0);
  EXPECT_EQ(teachers.Children(), std::vector<Child>{want[1]});

  // Away, the server's list cannot change, and says why.
  ServerBack back;
  teacher.reset();
  server("stop");
  EXPECT_FALSE(teachers.AddChild(QStringLiteral("Olli"), QString()));
  EXPECT_TRUE(teachers.ChildrenProblem().startsWith(QStringLiteral("Palvelin ei vastaa")))
      << teachers.ChildrenProblem().toStdString();
  EXPECT_EQ(teachers.Children(), std::vector<Child>{want[1]});
}

TEST_F(SchoolTest, TheCopyOfTheContentIsReplacedWholeWhileAReaderHasTheOldOne) {
  teacher->ExecScript(QStringLiteral("DELETE FROM \"Tavri\""));
  const QString insert = QStringLiteral("INSERT INTO \"Tavri\" (\"Kirjain\", \"Nro\", \"Sana\") VALUES ($1, $2, $3)");
  teacher->Exec(insert, {QStringLiteral("Ä"), 1.0, QStringLiteral("äiti")});
  const QString copy = tmp.path(QStringLiteral("tavri-kopio.db"));
  pgsql::Connection pupil(env("PG_PUPIL_CONNINFO"));
  EXPECT_EQ(contentcopy::Write(pupil, copy, contentcopy::Place::Replace), 1);
  const auto words = [](sqlite3 *db) {
    QStringList out;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "select Kirjain || Nro || Sana from Tavri order by rowid", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out.join(QLatin1Char(' '));
  };
  // The primer reads its copy immutable: no locks, so nothing tells it the file changed.
  sqlite3 *old = nullptr;
  ASSERT_EQ(sqlite3_open_v2(("file:" + QFile::encodeName(copy) + "?immutable=1").constData(), &old,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  EXPECT_EQ(words(old), QStringLiteral("Ä1.0äiti"));
  teacher->Exec(insert, {QStringLiteral("Ö"), 2.5, QStringLiteral("öljy")});
  EXPECT_EQ(contentcopy::Write(pupil, copy, contentcopy::Place::Replace), 2);
  EXPECT_EQ(words(old), QStringLiteral("Ä1.0äiti")); // its file is the old one still
  sqlite3_close(old);
  sqlite3 *now = nullptr;
  sqlite3_open_v2(QFile::encodeName(copy).constData(), &now, SQLITE_OPEN_READONLY, nullptr);
  EXPECT_EQ(words(now), QStringLiteral("Ä1.0äiti Ö2.5öljy"));
  sqlite3_close(now);
  // An export never writes over a file, and a failed write leaves the copy as it was.
  EXPECT_THROW(contentcopy::Write(pupil, copy, contentcopy::Place::New), EDatabaseError);
  pgsql::Connection nobody(env("PG_CONNINFO"));
  nobody.ExecScript(QStringLiteral("ALTER TABLE \"Tavri\" RENAME TO \"Tavri_pois\""));
  EXPECT_THROW(contentcopy::Write(pupil, copy, contentcopy::Place::Replace), EDatabaseError);
  nobody.ExecScript(QStringLiteral("ALTER TABLE \"Tavri_pois\" RENAME TO \"Tavri\""));
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')),
            QStringLiteral("tavri-kopio.db tulokset.db tulokset.db-shm tulokset.db-wal"));
  teacher->ExecScript(QStringLiteral("DELETE FROM \"Tavri\""));
}

TEST_F(SchoolTest, AskedAgainTheSenderTellsTheAnswerEvenWhenItIsTheSame) {
  // The primer asks when a draw failed; a server that answers all along must say so, or
  // the primer would stay on its copy.
  TResultsSender sender(path, env("PG_PUPIL_CONNINFO"), quick());
  std::atomic<int> told = 0;
  sender.OnReachable = [&](bool reachable) {
    if (reachable) ++told;
  };
  sender.Start();
  ASSERT_TRUE(until([&] { return told.load() == 1; }));
  sender.RetryNow();
  ASSERT_TRUE(until([&] { return told.load() == 2; }));
  EXPECT_TRUE(sender.State().Reachable);
}
