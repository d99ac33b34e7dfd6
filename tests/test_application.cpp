#include "application.h"
#include "exceptions.h"
#include "testsupport.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString plain(QString caption) { return caption.remove(QLatin1Char('&')); }

QStringList captions(const QWidget &w) {
  QStringList out;
  for (const auto *b : w.findChildren<QAbstractButton *>()) out << plain(b->text());
  for (const auto *l : w.findChildren<QLabel *>()) out << plain(l->text());
  return out;
}

// The application object has put Qt's own texts into Finnish, whatever the locale
// (the tests run in C.UTF-8).
TEST(Translations, QtsOwnTextsAreFinnish) {
  QMessageBox question(QMessageBox::Question, QStringLiteral("Tavuri"), QStringLiteral("Hylätäänkö se?"),
                       QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(plain(question.button(QMessageBox::Yes)->text()), QStringLiteral("Kyllä"));
  EXPECT_EQ(plain(question.button(QMessageBox::No)->text()), QStringLiteral("Ei"));
  QMessageBox error(QMessageBox::Critical, QStringLiteral("Tavuri"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(plain(error.button(QMessageBox::Cancel)->text()), QStringLiteral("Peru"));

  QColorDialog colours;
  EXPECT_EQ(colours.windowTitle(), QStringLiteral("Valitse väri"));
  EXPECT_TRUE(captions(colours).contains(QStringLiteral("Perusvärit"))) << captions(colours).join(u'|').toStdString();

  QFileDialog save;
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_TRUE(captions(save).contains(QStringLiteral("Tiedostonimi:"))) << captions(save).join(u'|').toStdString();
  EXPECT_TRUE(captions(save).contains(QStringLiteral("Tallenna")));
  // The overwrite question is built when it is asked.
  EXPECT_TRUE(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                  .contains(u"Korvataanko"));
}

TEST(Translations, AMissingCatalogueIsNoError) {
  testsupport::TempDir empty;
  EXPECT_TRUE(TApplication::InstallFinnishTranslations(empty.path()).isEmpty());
  EXPECT_FALSE(TApplication::InstallFinnishTranslations().isEmpty());
}

// A window whose close fails, as with a settings file that cannot be written.
class FailingClose : public QWidget {
public:
  bool closed = false;

protected:
  void closeEvent(QCloseEvent *e) override {
    TApplication::Guard([] { throw EIniFileException(QStringLiteral("tavri.ini: kirjoitus ei onnistu")); });
    closed = true;
    e->accept();
  }
};

// Standard error into a file for the length of a test.
class StderrCapture {
public:
  StderrCapture() {
    std::fflush(stderr);
    m_saved = ::dup(2);
    m_file = std::tmpfile();
    ::dup2(::fileno(m_file), 2);
  }
  QString take() {
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    std::rewind(m_file);
    QByteArray bytes;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, m_file)) bytes.append(buf, qsizetype(n));
    std::fclose(m_file);
    return QString::fromLocal8Bit(bytes);
  }

private:
  int m_saved = -1;
  FILE *m_file = nullptr;
};

// A signal leaves loops ended for good in this process: this test comes last.
TEST(TerminationSignal, ClosesWithoutWaitingOnAnyDialog) {
  TApplication::setErrorSink(nullptr); // message boxes as in the programs
  FailingClose window;
  window.show();
  TApplication::CloseOnTerminationSignals(&window);
  // Should a box stay open, it is closed from here and the test fails.
  bool boxLeftOpen = false;
  QTimer rescue;
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
        boxLeftOpen = true;
        box->done(QMessageBox::Cancel);
      }
  });
  rescue.start(3000);

  StderrCapture err;
  // The signal comes while a question nobody answers is open.
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  QMessageBox::question(nullptr, QStringLiteral("Tavuri"), QStringLiteral("Hylätäänkö se?"));
  // A message after the signal (the colours saved as the window goes) opens no box either.
  TApplication::ShowException(QStringLiteral("Värejä ei talletettu"));
  const QString said = err.take();

  EXPECT_FALSE(boxLeftOpen);
  EXPECT_TRUE(window.closed);
  EXPECT_TRUE(TApplication::ClosingBySignal());
  EXPECT_TRUE(said.contains(QStringLiteral("tavri.ini: kirjoitus ei onnistu"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Värejä ei talletettu"))) << said.toStdString();
  EXPECT_EQ(TApplication::ExitCode(0), 1); // the close failed: not a clean end
  EXPECT_EQ(TApplication::ExitCode(3), 3);
  TApplication::setErrorSink(&testsupport::recordError);
}

} // namespace
