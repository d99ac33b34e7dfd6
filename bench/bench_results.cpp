// A quiz answer from the window's key handler to the presented stage, with the answer
// kept in tulokset.db: with no results kept, on an empty results file and on one holding
// 100,000 earlier results. "stage" is the key's time on the GUI thread; "written" runs on
// until the writer thread has committed the row. A draw weighted by the child's answers is
// timed beside the plain draw.
#include "application.h"
#include "database.h"
#include "edit.h"
#include "maskedit.h"
#include "resultsstore.h"
#include "tavuri.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// With 29 letters, 2000 entries give A to Ä 69 words each and Ö 68, so a draw has many candidates
// for any letter.
constexpr int Entries = 2000;
const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");

void exec(sqlite3 *db, const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// A folder with content, a results file with `earlier` results of one child, and a
// window started on it in the quiz without cues.
struct Content {
  // Declared before the form, so the folder is removed after the window is gone.
  QTemporaryDir dir;
  QString oldCwd = QDir::currentPath();
  std::unique_ptr<TFormTavuri> form;
  // Stays 0 when no results are kept; otherwise the row id of the one child added.
  qint64 child = 0;

  explicit Content(int earlier) {
    QDir d(dir.path());
    d.mkdir("bmp");
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(QColor(0x40, 0x90, 0xC0));
    img.save(dir.filePath("bmp/kuva.bmp"), "BMP");
    img.save(dir.filePath("tyhjabmp.bmp"), "BMP");

    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath("tavri.db").toUtf8().constData(), &db);
    // The BEGIN at the end puts all the inserts into one transaction, which spares a commit per
    // row.
    exec(db, "CREATE TABLE Tavri(Kirjain TEXT COLLATE NOCASE, Nro REAL, \"Ääni\" TEXT COLLATE NOCASE, "
             "Kuva TEXT COLLATE NOCASE, Sana TEXT COLLATE NOCASE); BEGIN");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Tavri VALUES(?,?,'','kuva',?)", -1, &st, nullptr);
    for (int i = 0; i < Entries; ++i) {
      const QByteArray letter = QString(Letters[i % Letters.size()]).toUtf8();
      const QByteArray word = QStringLiteral("sana%1").arg(i).toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which die with the QByteArray at the end of
      // this round.
      sqlite3_bind_text(st, 1, letter.constData(), -1, SQLITE_TRANSIENT);
      // The number rises after each full run of the alphabet and wraps from 9 to 1: entry 300 has
      // the letter K (300 % 29 = 10) and the number 1 + 10 % 9 = 2.
      sqlite3_bind_double(st, 2, 1 + (i / Letters.size()) % 9);
      sqlite3_bind_text(st, 3, word.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
    sqlite3_close(db);

    if (earlier < 0) {
      // No results kept at all: a file that is no database.
      QFile f(dir.filePath("tulokset.db"));
      // 4096 bytes of 'x' lack the SQLite header, so the file cannot be read as a database.
      // Setting earlier to 0 then skips the filling below.
      if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(4096, 'x'));
      earlier = 0;
    } else {
      // The store comes first because the insert below needs the table Tulokset, which no
      // statement here creates. Its scope ends before the file is opened directly.
      results::TResultsStore store;
      store.Open(dir.filePath("tulokset.db"));
      child = *store.AddChild(QStringLiteral("Aino"), QString());
    }
    if (earlier > 0) {
      sqlite3_open(dir.filePath("tulokset.db").toUtf8().constData(), &db);
      exec(db, "BEGIN");
      sqlite3_prepare_v2(db,
                         "INSERT INTO Tulokset (Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein, Kesto_ms) "
                         "VALUES (?, ?, '2026-12-01T10:00:00.000+02:00', 'kysely', ?, 'x', ?, 1500)",
                         -1, &st, nullptr);
      for (int i = 0; i < earlier; ++i) {
        const QByteArray id = QStringLiteral("earlier-%1").arg(i).toUtf8();
        const QByteArray letter = QString(Letters[i % Letters.size()]).toUtf8();
        sqlite3_bind_text(st, 1, id.constData(), -1, SQLITE_TRANSIENT);
        // Every fourth row goes to another child id, so of 100,000 rows 75,000 belong to the child
        // in the quiz and the rest must be told apart.
        sqlite3_bind_int64(st, 2, i % 4 == 0 ? child + 1 : child);
        sqlite3_bind_text(st, 3, letter.constData(), -1, SQLITE_TRANSIENT);
        // Every third answer is wrong. As 3 and 29 share no factor, each letter gets both right
        // and wrong answers.
        sqlite3_bind_int(st, 4, i % 3 != 0);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      exec(db, "COMMIT");
      sqlite3_close(db);
    }

    // The current folder belongs to the whole process, so two of these must not be alive at once.
    QDir::setCurrent(dir.path());
    form = std::make_unique<TFormTavuri>();
    const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir.path() +
                       QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    // Set before FormCreate runs. The string is captured by value because the hook outlives this
    // constructor.
    form->ConnectionStringFor = [cs](const QString &) { return cs; };
    TApplication::Guard([&] { form->FormCreate(form.get()); });
    form->SetChecked(form->CheckBoxValilyontiArpoo, true);
    for (QCheckBox *c : {form->CheckBoxKysymys, form->CheckBoxHyva, form->CheckBoxAani, form->CheckBoxAani2})
      c->setChecked(false);
    form->EditArvottavat->SetText(QString());
    form->Records.SetChild(child);
    form->resize(1280, 1024);
    form->show();
    QCoreApplication::processEvents();
  }
  ~Content() {
    // The window goes while its folder still exists and is current; then the old folder is
    // restored, before dir deletes this one.
    form.reset();
    QDir::setCurrent(oldCwd);
  }
};

// Takes a copy, so sorting leaves the caller's samples in order. An even count averages the middle
// two: {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Calls the handler directly, so Qt's delivery of a key event is not part of the times.
void press(TFormTavuri *form, unsigned char key) {
  TApplication::Guard([&] { form->FormKeyPress(form, key); });
}

void BM_QuizAnswer(benchmark::State &state) {
  Content content(static_cast<int>(state.range(0)));
  TFormTavuri *form = content.form.get();
  press(form, ' '); // the first question
  std::vector<double> stage, written;
  for (auto _ : state) {
    // Read before the clock starts. Å, Ä and Ö each fit one Latin-1 byte, so Ä is pressed as 0xE4;
    // an empty field falls back to 'x'.
    const QString letter = form->QueryTavuriKirjain->AsString().toLower();
    const auto t0 = Clock::now();
    press(form, static_cast<unsigned char>(letter.isEmpty() ? 'x' : letter.at(0).toLatin1()));
    // Handles just the window's pending repaint at once; other posted events wait for the untimed
    // processEvents below.
    QCoreApplication::sendPostedEvents(form, QEvent::UpdateRequest);
    stage.push_back(msSince(t0));
    // Flushed only after the stage sample is taken, so the wait for the writer does not count
    // there. Both samples start from t0, so written includes stage.
    form->Records.Store().Flush();
    written.push_back(msSince(t0));
    state.PauseTiming();
    press(form, ' '); // the next question, untimed
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["stage_median_ms"] = median(stage);
  // max_element on an empty vector returns end(), which must not be dereferenced.
  state.counters["stage_max_ms"] = stage.empty() ? 0 : *std::max_element(stage.begin(), stage.end());
  state.counters["written_median_ms"] = median(written);
  // With -1 a problem with the results file is expected; in the other runs it makes the benchmark
  // fail.
  if (state.range(0) >= 0 && !form->Records.Problem().isEmpty())
    state.SkipWithError(form->Records.Problem().toStdString().c_str());
}
// -1: no results kept; 0: an empty results file; 100000 earlier results.
BENCHMARK(BM_QuizAnswer)->Arg(-1)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(200);

// Both runs use the same 100,000 results, so they differ only in the check box.
void BM_QuizDraw(benchmark::State &state) {
  Content content(100000);
  TFormTavuri *form = content.form.get();
  form->SetChecked(form->CheckBoxVaikeat, state.range(0) != 0);
  std::vector<double> ms;
  for (auto _ : state) {
    form->Quiz.Answered = true; // the key draws
    const auto t0 = Clock::now();
    press(form, ' ');
    QCoreApplication::sendPostedEvents(form, QEvent::UpdateRequest);
    ms.push_back(msSince(t0));
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_QuizDraw)->ArgName("vaikeat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
