// The editor's list on a large table: reopening it on the Where text, and one change of
// the letter field as the user makes it (condition built, list reopened, grid, fields and
// previews refreshed). Run: build-test/bench/bench_editor; the medians are printed.
// Beside a private cluster (bash tests/with-pg-cluster.sh build-test/bench/bench_editor)
// the list is reopened on the server too, over its socket.
#include "application.h"
#include "benchmain.h"
#include "contenttable.h"
#include "database.h"
#include "edit.h"
#include "maskedit.h"
#include "muokkaap.h"
#include "pgsql.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace {

// Times the editor form on a table of kEntries rows, kept in a local SQLite file or on a
// PostgreSQL server. Content fills the table first and then makes the form on it; the benchmarks
// set the form's controls and pump events until Searching() is false, so that work finished in the
// background is counted too. Content changes state of the whole process, the current folder and
// the server ini folder, and its destructor resets both.
constexpr int kEntries = 100000;

struct Content {
  QTemporaryDir dir;
  // Read before the constructor body changes the folder, so it holds the folder the destructor
  // goes back to.
  QString old = QDir::currentPath();
  std::unique_ptr<TFormMuokkaa> form;

  Content() {
    QDir::setCurrent(dir.path());
    QDir().mkpath("wav");
    QDir().mkpath("bmp");
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath("tavri.db").toUtf8().constData(), &db);
    // BEGIN goes with the table's creation, so all the inserts share one transaction instead of
    // paying for a commit per row.
    sqlite3_exec(db, (contenttable::CreateStatement() + QStringLiteral("; BEGIN;")).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr);
    const char *letters = "ABDEFGHIJKLMNOPRSTUVY";
    for (int i = 0; i < kEntries; ++i) {
      // 21 is the length of letters and must change with it. Rows 0 to 20 run from A to Y with
      // number 1, and row 21 is A again with number 2.
      const QByteArray letter(1, letters[i % 21]);
      const QByteArray word = "SANA" + QByteArray::number(i);
      sqlite3_bind_text(st, 1, letter.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 2, i / 21 + 1);
      // SQLITE_TRANSIENT makes SQLite copy the text at once. The joined name is a temporary, gone
      // before sqlite3_step reads it.
      sqlite3_bind_text(st, 3, (word + ".wav").constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, (word + ".bmp").constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, word.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // with statements left.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir.path() +
                       QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    form = std::make_unique<TFormMuokkaa>(nullptr, [cs](const QString &) { return cs; });
    form->show();
    // Handles the events that showing the form has queued, so that they don't fall into the first
    // timed call.
    QCoreApplication::processEvents();
  }
  // The same rows put on the server by its owner, the editor's palvelin.ini naming it
  // for the teacher's account.
  Content(const QString &owner, const QString &conninfo) {
    QDir::setCurrent(dir.path());
    QDir().mkpath("wav");
    QDir().mkpath("bmp");
    pgsql::Connection db(owner);
    // Empties what an earlier run left and restarts the numbering, so the table holds kEntries
    // rows however often this is run.
    db.ExecScript(QStringLiteral("TRUNCATE \"Tavri\" RESTART IDENTITY"));
    const char *letters = "ABDEFGHIJKLMNOPRSTUVY";
    constexpr int batch = 500;
    const QString insert = contenttable::ServerInsertStatement(batch);
    QVector<QVariant> values;
    for (int i = 0; i < kEntries; ++i) {
      const QString word = QStringLiteral("SANA%1").arg(i);
      values << QString(QLatin1Char(letters[i % 21])) << double(i / 21 + 1) << word + QStringLiteral(".wav")
             << word + QStringLiteral(".bmp") << word;
      // Rows are sent 500 to a statement, 2,500 values each, so 100,000 rows take 200 statements.
      // Only full batches are sent, so kEntries must stay a multiple of batch.
      if (values.size() == 5 * batch) {
        db.Exec(insert, values);
        values.clear();
      }
    }
    QFile ini(dir.filePath("palvelin.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[PostgreSQL]\nYhteys=" + conninfo.toUtf8() + "\n");
    ini.close();
    // The ini file is written and closed before its folder is named here, and the folder is named
    // before the form is made.
    TConnection::SetServerIniFolder(dir.path());
    const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir.path() +
                       QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    form = std::make_unique<TFormMuokkaa>(nullptr, [cs](const QString &) { return cs; });
    form->show();
    QCoreApplication::processEvents();
  }
  ~Content() {
    // The form goes first, while its folder is still current; dir deletes the folder only after
    // this body has run.
    form.reset();
    TConnection::SetServerIniFolder({});
    QDir::setCurrent(old);
  }
};

// Made at the first benchmark that needs it, gone before the application.
std::unique_ptr<Content> g_content;
const benchmain::Finally dropContent([] { g_content.reset(); });

// Makes the local editor on first use, and again after BM_ApplyWhereAllServer has dropped it. The
// reference is good until g_content is reset.
Content &Shared() {
  if (!g_content) g_content = std::make_unique<Content>();
  return *g_content;
}

// The slowest of a repetition's calls but one in a hundred, in milliseconds.
struct Calls {
  std::vector<double> ms;
  std::chrono::steady_clock::time_point t0;
  void begin() { t0 = std::chrono::steady_clock::now(); }
  void end() { ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()); }
  double p99() {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    // Nearest rank: of 150 calls, ceil(148.5) is 149, so index 148, the second slowest. With 50
    // calls it is the slowest itself.
    return ms[std::min(ms.size() - 1, size_t(std::ceil(0.99 * double(ms.size()))) - 1)];
  }
};

void BM_ApplyWhereAll(benchmark::State &state) {
  TFormMuokkaa &f = *Shared().form;
  // Every letter sorts after a space, so the condition takes in the whole table; the rows counter
  // shows how many came.
  f.EditHaku->SetText(QStringLiteral("kirjain >= \" \""));
  Calls calls;
  for (auto _ : state) {
    calls.begin();
    f.ApplyWhere();
    // A search that takes longer than a moment goes on beside the window: wait for it.
    while (f.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // One more round after the search has ended, so that events it left behind, such as repaints,
    // are inside the measured time.
    QCoreApplication::processEvents();
    calls.end();
  }
  state.counters["rows"] = f.QueryMuokkaa->RecordCount();
  state.counters["p99_ms"] = calls.p99();
}
BENCHMARK(BM_ApplyWhereAll)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

std::unique_ptr<Content> g_server;
const benchmain::Finally dropServer([] { g_server.reset(); });

void BM_ApplyWhereAllServer(benchmark::State &state) {
  const QString conninfo = qEnvironmentVariable("PG_TEACHER_CONNINFO");
  if (conninfo.isEmpty()) {
    state.SkipWithError("no cluster: run beside tests/with-pg-cluster.sh");
    return;
  }
  // Dropping the local editor also restores the current folder, which the server's Content then
  // saves as its own old one.
  g_content.reset(); // one editor at a time
  // The owner's connection fills the table, while the teacher's goes into the ini file. The filled
  // server is kept for the later repetitions.
  if (!g_server) g_server = std::make_unique<Content>(qEnvironmentVariable("PG_CONNINFO"), conninfo);
  TFormMuokkaa &f = *g_server->form;
  f.EditHaku->SetText(QStringLiteral("kirjain >= \" \""));
  Calls calls;
  for (auto _ : state) {
    calls.begin();
    f.ApplyWhere();
    while (f.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    calls.end();
  }
  state.counters["rows"] = f.QueryMuokkaa->RecordCount();
  state.counters["p99_ms"] = calls.p99();
}
BENCHMARK(BM_ApplyWhereAllServer)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_LetterChange(benchmark::State &state) {
  TFormMuokkaa &f = *Shared().form;
  bool flip = false;
  for (auto _ : state) {
    // Setting the text is all that starts the search here. The letters alternate M, K, M, so that
    // successive calls ask for different rows; in the table made above each of the two has 4,762.
    f.EditKirjain->SetText(flip ? QStringLiteral("K") : QStringLiteral("M"));
    while (f.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    flip = !flip;
  }
  state.counters["rows"] = f.QueryMuokkaa->RecordCount();
}
BENCHMARK(BM_LetterChange)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace
