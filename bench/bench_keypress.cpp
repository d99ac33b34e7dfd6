// One key press of the free drill, from the window's key handler to the painted first
// stage, on a content table of 10,000 entries with 1024 x 768 pictures. The frame is what
// the event loop paints after the key: the regions the key made dirty.
#include "application.h"
#include "benchmain.h"
#include "contenttable.h"
#include "cp1252.h"
#include "database.h"
#include "image.h"
#include "maskedit.h"
#include "mediaplayer.h"
#include "program.h"
#include "tavuri.h"
#include "wavfile.h"

#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// Measures the drill window's answer to a key by calling its key handler directly and then
// painting what became dirty. Content builds the pictures, sounds and table in a temporary folder
// and starts the window on them, once for the whole run, and the benchmark reaches it through
// g_content. Times are gathered per key beside the library's own clock, so that the median and the
// slow tail can be reported as counters.
constexpr int Entries = 10000;
constexpr int Pictures = 24;
constexpr int Sounds = 8;
const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");

void writeWav(const QString &path, int ms) {
  // At 600 ms this is 13,230 frames, or 26,460 bytes. The product rate * ms is an int, so ms must
  // stay below about 97,000.
  const int rate = 22050, frames = rate * ms / 1000;
  QByteArray data(frames * 2, '\0');
  for (int i = 0; i < frames; ++i) {
    const qint16 s = qint16(std::sin(2 * M_PI * 440 * i / rate) * 8000);
    // Samples are stored low byte first, as WAV wants: -2 becomes FE FF.
    data[2 * i] = char(s & 0xFF);
    data[2 * i + 1] = char((s >> 8) & 0xFF);
  }
  wavfile::Sound sound;
  sound.sampleRate = rate;
  sound.data = data;
  const QByteArray out = wavfile::Encode(sound);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(out);
}

// A folder with the content, and a window started on it.
struct Content {
  QTemporaryDir dir;
  QString oldCwd = QDir::currentPath();
  std::unique_ptr<TFormTavuri> form;

  Content() {
    QDir d(dir.path());
    d.mkdir("wav");
    d.mkdir("bmp");
    for (int i = 0; i < Pictures; ++i) {
      QImage img(1024, 768, QImage::Format_RGB888);
      // Hues are 15 degrees apart, from 0 to 345, so each picture has its own colour and the hue
      // stays under 360.
      img.fill(QColor::fromHsv(i * 360 / Pictures, 160, 220));
      QPainter p(&img);
      p.setPen(Qt::black);
      // The ellipse narrows but keeps its centre at x = 512: picture 0 starts at 112 and is 800
      // wide, picture 23 starts at 296 and is 432 wide.
      p.drawEllipse(QRect(112 + i * 8, 84, 800 - i * 16, 600));
      p.end();
      img.save(dir.filePath(QStringLiteral("bmp/kuva%1.bmp").arg(i)), "BMP");
    }
    for (int i = 0; i < Sounds; ++i) writeWav(dir.filePath(QStringLiteral("wav/aani%1.wav").arg(i)), 600);
    QImage blank(32, 32, QImage::Format_RGB888);
    blank.fill(Qt::white);
    blank.save(dir.filePath("tyhjabmp.bmp"), "BMP");

    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath("tavri.db").toUtf8().constData(), &db);
    sqlite3_exec(db, (contenttable::CreateStatement() + QStringLiteral("; BEGIN")).toUtf8().constData(), nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr);
    for (int i = 0; i < Entries; ++i) {
      // Converted as a string because Å, Ä and Ö take two bytes each in UTF-8.
      const QByteArray letter = QString(Letters[i % Letters.size()]).toUtf8();
      const QByteArray sound = QStringLiteral("aani%1").arg(i % Sounds).toUtf8();
      // 7 shares no factor with 24, so neighbouring rows jump through the pictures: 0, 7, 14, 21,
      // 4. The rows of one letter are 29 apart, which moves them 11 pictures on, so each letter
      // also meets all 24.
      const QByteArray picture = QStringLiteral("kuva%1").arg((i * 7) % Pictures).toUtf8();
      const QByteArray word = QStringLiteral("sana%1").arg(i).toUtf8();
      sqlite3_bind_text(st, 1, letter.constData(), -1, SQLITE_TRANSIENT);
      // The level rises after each round of 29 letters and starts over after 20: rows 0 to 28 have
      // level 1, row 580 has level 1 again.
      sqlite3_bind_double(st, 2, 1 + (i / Letters.size()) % 20);
      sqlite3_bind_text(st, 3, sound.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, picture.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 5, word.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    QDir::setCurrent(dir.path());
    form = std::make_unique<TFormTavuri>();
    const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir.path() +
                       QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    // Set before FormCreate is called, so that the window already has its connection string there.
    form->ConnectionStringFor = [cs](const QString &) { return cs; };
    TApplication::Guard([&] { form->FormCreate(form.get()); });
    // 20 is the highest level the rows carry.
    form->ComboBoxTaso2->setEditText("20");
    form->MaskEditEsto->SetText("0  "); // every key draws
    form->resize(1280, 1024);
    form->show();
    QCoreApplication::processEvents();
  }
  ~Content() {
    // The window is destroyed while its folder still exists and is current.
    form.reset();
    QDir::setCurrent(oldCwd);
  }
};

// Not an owner: it points into the shared_ptr that the prepared function at the end returns.
Content *g_content = nullptr;

// Takes a copy, so sorting leaves the caller's order alone. For 200 values it is the mean of those
// at 99 and 100.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest index: for 200 values 0.99 * 199 + 0.5 is 197.51, so index 197, the
  // third slowest.
  return v[std::min(v.size() - 1, size_t(0.99 * (v.size() - 1) + 0.5))];
}

// Paints of the picture: a key's frame that leaves it out measures less than the window shows.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject *, QEvent *e) override {
    paints += e->type() == QEvent::Paint;
    // False lets the event go on to the picture, which still paints itself.
    return false;
  }
};

void BM_KeyPressToFirstStage(benchmark::State &state) {
  TFormTavuri *form = g_content->form.get();
  std::vector<double> ms;
  int i = 0;
  PaintCounter pictures;
  form->ImageTavuri->installEventFilter(&pictures);
  for (auto _ : state) {
    // Steps of 11 through 29 letters give a, l, w, e and so on, each letter once in 29 keys and
    // never the same twice running. All of them exist in cp1252, which the dereference below
    // relies on.
    const auto ch = cp1252::fromUnicode(Letters[(i++ * 11) % Letters.size()].toLower());
    unsigned char key = *ch;
    const auto t0 = std::chrono::steady_clock::now();
    TApplication::Guard([&] { form->FormKeyPress(form, key); });
    // The frame that shows the entry: what the key made dirty, painted as the loop paints it.
    QCoreApplication::sendPostedEvents(form, QEvent::UpdateRequest);
    // Taken before PauseTiming, so the cost of pausing and the events handled between keys stay
    // out of these figures.
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    QCoreApplication::processEvents(); // what the loop does between keys
    state.ResumeTiming();
  }
  form->ImageTavuri->removeEventFilter(&pictures);
  state.counters["median_ms"] = median(ms);
  state.counters["p99_ms"] = p99(ms);
  // The filter stays on between keys as well, so paints from the untimed part are counted too.
  state.counters["picture_paints"] = pictures.paints;
  state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}
// The count is fixed so that each repetition has 200 samples for its percentiles and types the
// same keys.
BENCHMARK(BM_KeyPressToFirstStage)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);

} // namespace

// Sets g_content, which the benchmark uses without a check, and hands the owning pointer back to
// the caller.
static const benchmain::Prepared prepared([] {
  auto content = std::make_shared<Content>();
  g_content = content.get();
  return content;
});
