#include "application.h"
#include "exceptions.h"

#include <QBackingStore>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <utility>
#include <syslog.h>
#include <unistd.h>

namespace {
TApplication::ErrorSink g_sink;
bool g_showing = false;

int g_signalPipe[2] = {-1, -1};
bool g_closingBySignal = false;
bool g_reportedWhileClosing = false;

void OnSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
  errno = saved;
}

void Report(const QString &message) {
  const QByteArray text = message.toLocal8Bit();
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.constData());
  std::fflush(stderr);
  syslog(LOG_USER | LOG_ERR, "%s", text.constData());
}
} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) { InstallFinnishTranslations(); }

QStringList TApplication::InstallFinnishTranslations(const QString &dir) {
  const QString folder = dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : dir;
  QStringList loaded;
  for (const char *catalogue : {"qtbase_fi", "qtmultimedia_fi"}) {
    const QString name = QString::fromLatin1(catalogue);
    auto *t = new QTranslator(qApp);
    if (t->load(name, folder)) {
      QCoreApplication::installTranslator(t);
      loaded << name;
    } else {
      delete t;
      std::fprintf(stderr, "%s: %s.qm puuttuu kansiosta %s; Qt:n omat tekstit jäävät englanniksi\n",
                   qPrintable(QCoreApplication::applicationName()), catalogue, qPrintable(folder));
    }
  }
  return loaded;
}

namespace {
// On X11 a window's frame goes to the server through shared memory that the server reads
// later; before the next frame may be painted there, Qt waits for the server with a round
// trip. Done a little after each frame, while nothing else waits, that round trip is no
// longer part of the next key's frame.
struct SharedImageSync {
  QTimer *timer = nullptr; // the application's, so that it goes before the application
  QList<QPointer<QWidget>> windows;

  void syncDue() {
    const auto due = std::exchange(windows, {});
    for (const QPointer<QWidget> &w : due) {
      if (!w || !w->isVisible()) continue;
      QWindow *handle = w->windowHandle();
      QBackingStore *store = w->backingStore();
      // A window with an alpha channel would be cleared by an empty paint; one whose frame
      // image is not made yet (not yet exposed) has nothing to wait for.
      if (!handle || !store || handle->format().hasAlpha() || w->testAttribute(Qt::WA_TranslucentBackground) ||
          store->size().isEmpty() || store->size() != handle->size())
        continue;
      store->beginPaint(QRegion(QRect(QPoint(0, 0), handle->size())));
      store->endPaint();
    }
  }

  void after(QWidget *window) {
    if (!timer) {
      timer = new QTimer(qApp);
      timer->setSingleShot(true);
      timer->setInterval(8);
      Bind(timer, &QTimer::timeout, timer, [this] { syncDue(); });
    }
    if (!windows.contains(window)) windows.append(window);
    if (!timer->isActive()) timer->start();
  }
};
SharedImageSync g_sharedImageSync;
} // namespace

bool TApplication::notify(QObject *receiver, QEvent *event) {
  QPointer<QWidget> framed;
  if (event->type() == QEvent::UpdateRequest && receiver->isWidgetType() &&
      static_cast<QWidget *>(receiver)->isWindow())
    framed = static_cast<QWidget *>(receiver);
  bool done = true;
  try {
    done = QApplication::notify(receiver, event);
  } catch (...) {
    HandleException();
  }
  if (framed && platformName() == QLatin1String("xcb")) g_sharedImageSync.after(framed);
  return done;
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const Exception &e) {
    ShowException(e.Message());
  } catch (const std::exception &e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Tapahtui virhe, josta ohjelma ei saanut tarkempaa tietoa. Yritä uudelleen; jos "
                                 "virhe toistuu, käynnistä ohjelma uudelleen.\n(Unknown error)"));
  }
}

void TApplication::ShowException(const QString &message) {
  if (g_closingBySignal) {
    g_reportedWhileClosing = true;
    Report(message);
    return;
  }
  if (g_sink) {
    g_sink(message);
    return;
  }
  // A message box runs its own loop; an error raised inside it is shown after it. Once
  // the application is gone there is nothing to show a box on.
  if (g_showing || !QCoreApplication::instance()) {
    qWarning("%s", qPrintable(message));
    return;
  }
  g_showing = true;
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
  g_showing = false;
}

void TApplication::setErrorSink(ErrorSink sink) { g_sink = std::move(sink); }

void TApplication::CloseOnTerminationSignals(QWidget *window) {
  if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
  QPointer<QWidget> target(window);
  Bind(notifier, &QSocketNotifier::activated, window, [target] {
    char buf[16];
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
    if (g_closingBySignal) return;
    g_closingBySignal = true;
    // The close may have been asked inside a dialog's loop; that loop ends too, and any
    // dialog opened after this returns at once.
    if (target) target->close();
    QCoreApplication::exit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool TApplication::ClosingBySignal() { return g_closingBySignal; }

int TApplication::ExitCode(int loopCode) { return loopCode == 0 && g_reportedWhileClosing ? 1 : loopCode; }
