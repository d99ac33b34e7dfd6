#include "application.h"
#include "exceptions.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <exception>

namespace {
TApplication::ErrorSink g_sink;
bool g_showing = false;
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
    ShowException(QStringLiteral("Unknown error"));
  }
}

void TApplication::ShowException(const QString &message) {
  if (g_sink) {
    g_sink(message);
    return;
  }
  // A message box runs its own loop; an error raised inside it is shown after it.
  if (g_showing) {
    qWarning("%s", qPrintable(message));
    return;
  }
  g_showing = true;
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
  g_showing = false;
}

void TApplication::setErrorSink(ErrorSink sink) { g_sink = std::move(sink); }
