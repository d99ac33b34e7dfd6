#include "application.h"
#include "exceptions.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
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

bool TApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException();
    return true;
  }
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
