// One pupil machine of the school load run (bench/school-load.sh): the primer's window
// offscreen in the working directory, a letter key every few milliseconds for a while,
// each draw's result kept and sent by the primer's own sender. At the end it waits for
// the sender to empty the queue and prints its figures on one line:
//   draws=N failed=N results=N sent=N waiting=N server=0|1 (the content read from it)
// and the send delays (a result's time to the server's commit), one per line, to the
// file given.
//   schoolmachine SECONDS INTERVAL_MS DELAYS_FILE
#include "application.h"
#include "database.h"
#include "maskedit.h"
#include "resultssender.h"
#include "serverlink.h"
#include "tavuri.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: schoolmachine SECONDS INTERVAL_MS DELAYS_FILE\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  const int seconds = QString::fromLocal8Bit(argv[1]).toInt(), interval = QString::fromLocal8Bit(argv[2]).toInt();
  int errors = 0;
  TApplication::setErrorSink([&](const QString &m) {
    ++errors;
    std::fprintf(stderr, "error: %s\n", qPrintable(m));
  });
  auto *form = new TFormTavuri;
  FormTavuri = form;
  if (!TApplication::Guard([&] { form->FormCreate(form); })) return 1;
  if (!form->ServerLink) {
    std::fprintf(stderr, "no palvelin.ini beside the program\n");
    return 1;
  }
  form->MaskEditEsto->SetText("0  "); // every key draws
  form->resize(800, 600);
  form->show();

  std::mutex mutex;
  std::vector<qint64> delays;
  form->ServerLink->Sender().SetOnSent([&](const std::vector<results::Result> &sent) {
    const QDateTime now = QDateTime::currentDateTime();
    std::lock_guard lock(mutex);
    for (const results::Result &r : sent) delays.push_back(QDateTime::fromString(r.Time, Qt::ISODateWithMs).msecsTo(now));
  });

  const QByteArray letters = "ABDEHIJKLMNOPRSTUVY";
  std::mt19937 random(std::random_device{}());
  int draws = 0, failed = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer keys;
  Bind(&keys, &QTimer::timeout, form, [&] {
    if (clock.elapsed() >= seconds * 1000LL) {
      keys.stop();
      app.quit();
      return;
    }
    unsigned char key = static_cast<unsigned char>(letters[int(random() % letters.size())] + ('a' - 'A'));
    const int before = errors;
    form->FormKeyPress(form, key);
    ++draws;
    if (errors != before) ++failed;
  });
  keys.start(interval);
  app.exec();

  auto &store = form->Records.Store();
  store.Flush();
  // The queue empties once the server has every result; a minute at most.
  results::TResultsSender &sender = form->ServerLink->Sender();
  sender.RetryNow();
  for (int i = 0; i < 600; ++i) {
    results::TOutbox box;
    if (box.Open(store.Path()) && box.WaitingCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const results::TResultsSender::Status s = sender.State();
  const qint64 kept = qint64(store.ResultsOf(std::nullopt).size());
  std::printf("draws=%d failed=%d results=%lld sent=%lld waiting=%lld server=%d\n", draws, failed, kept, s.Sent,
              s.Waiting, form->Connection->OnServer() ? 1 : 0);
  {
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (out.open(QIODevice::WriteOnly)) {
      std::lock_guard lock(mutex);
      for (qint64 d : delays) out.write(QByteArray::number(d) + '\n');
    }
  }
  delete form;
  return 0;
}
