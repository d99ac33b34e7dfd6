// Opening the content query: the editor's list over the whole table (10,000 and 100,000
// rows), the same with the grid showing it, and the primer's draw for one letter (128 rows
// is the size of the sample content).
#include "contenttable.h"
#include "database.h"
#include "dbcontrols.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>

namespace {

const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");

// A content database of n rows, made once per size.
QString contentFolder(int n) {
  static std::map<int, std::unique_ptr<QTemporaryDir>> made;
  auto &dir = made[n];
  if (dir) return dir->path();
  dir = std::make_unique<QTemporaryDir>();
  sqlite3 *db = nullptr;
  sqlite3_open(QDir(dir->path()).filePath(QStringLiteral("tavri.db")).toUtf8().constData(), &db);
  sqlite3_exec(db,
               (QStringLiteral("PRAGMA journal_mode=WAL;") + contenttable::CreateStatement() + QStringLiteral(";BEGIN"))
                   .toUtf8()
                   .constData(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt *ins = nullptr;
  sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &ins, nullptr);
  for (int i = 0; i < n; ++i) {
    const QByteArray letter = QString(kLetters[i % kLetters.size()]).toUtf8();
    const QByteArray word = QStringLiteral("sana%1äö").arg(i).toUtf8();
    sqlite3_bind_text(ins, 1, letter.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, 1 + (i / kLetters.size()) % 20);
    sqlite3_bind_text(ins, 3, word.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, (word + ".bmp").constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, word.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return dir->path();
}

struct Content {
  TConnection conn;
  TQuery query;
  TDataSource source;
  explicit Content(int n) {
    conn.ConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + contentFolder(n) +
                            QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    query.Connection = &conn;
    query.AddField(QStringLiteral("Kirjain"), TFieldType::ftWideString, 3);
    query.AddField(QStringLiteral("Nro"), TFieldType::ftFloat);
    query.AddField(QStringLiteral("Ääni"), TFieldType::ftWideString, 20);
    query.AddField(QStringLiteral("Kuva"), TFieldType::ftWideString, 20);
    query.AddField(QStringLiteral("Sana"), TFieldType::ftWideString, 20);
    source.SetDataSet(&query);
  }
  void applyWhere(const QString &where) {
    query.Close();
    query.SQL().clear();
    query.SQL() << QStringLiteral("select * from Tavri where ") + where;
    query.Open();
  }
};

void BM_OpenList(benchmark::State &state) {
  Content c(int(state.range(0)));
  c.query.ReadOnlyStatement = true;
  for (auto _ : state) {
    c.applyWhere(QStringLiteral("kirjain >= \" \""));
    benchmark::DoNotOptimize(c.query.RecordCount());
  }
  state.counters["rows"] = c.query.RecordCount();
}
BENCHMARK(BM_OpenList)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The editor's list with its grid on screen: open, then paint the visible rows.
void BM_OpenListInGrid(benchmark::State &state) {
  Content c(int(state.range(0)));
  TDBGrid grid;
  grid.SetDataSource(&c.source);
  grid.resize(320, 480);
  grid.show();
  for (auto _ : state) {
    c.applyWhere(QStringLiteral("kirjain >= \" \""));
    grid.viewport()->repaint();
  }
  state.counters["rows"] = grid.model()->rowCount();
}
BENCHMARK(BM_OpenListInGrid)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The primer's draw for a key: the letter's rows in a level range, a random row, with the
// grid and the word field following (what a key press costs the data layer).
void BM_PrimerDraw(benchmark::State &state) {
  Content c(int(state.range(0)));
  TDBGrid grid;
  grid.SetReadOnly(true);
  grid.SetOptions(dgIndicator | dgColumnResize | dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  grid.SetDataSource(&c.source);
  TDBEdit word;
  word.SetDataSource(&c.source);
  word.SetDataField(QStringLiteral("Sana"));
  word.SetReadOnly(true);
  word.SetCharCase(TEditCharCase::ecUpperCase);
  grid.resize(320, 200);
  grid.show();
  std::mt19937 random(1);
  for (auto _ : state) {
    c.applyWhere(QStringLiteral("Kirjain = \"K\" and  Nro >= 1 and Nro <= 9"));
    const int n = c.query.RecordCount();
    const int r = n ? int(random() % unsigned(n)) : 0;
    if (r) c.query.MoveBy(r);
    grid.viewport()->repaint();
    benchmark::DoNotOptimize(word.text());
  }
  state.counters["rows"] = c.query.RecordCount();
}
BENCHMARK(BM_PrimerDraw)
    ->Arg(128)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace
