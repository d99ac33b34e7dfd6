#include "application.h"
#include "exceptions.h"
#include "testsupport.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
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

// On X11 the programs wait for the server a little after each frame; the windows' pixels
// stay as painted, and a window that is shown but has no frame image yet (a message box
// that the window manager has not mapped yet) is left alone.
// The test runs itself again under an X server of its own.
TEST(FrameSyncX11, UnderAnXServer) {
  const QString missing = testsupport::missingForXServer(true);
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString() << " missing";
  testsupport::runUnderXServer(QStringLiteral("FrameSyncX11Child.*"), true);
}

TEST(FrameSyncX11Child, PixelsStayAndUnshownWindowsAreLeftAlone) {
  if (qEnvironmentVariableIsEmpty("TAVRI_X11_CHILD")) GTEST_SKIP() << "runs under its own X server only";
  auto colour = [](QWidget &w, QColor c) {
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, c);
    w.setPalette(pal);
    w.setAutoFillBackground(true);
  };
  QWidget window;
  window.setGeometry(0, 0, 200, 100);
  colour(window, QColor(0x20, 0x60, 0xA0));
  auto *part = new QWidget(&window);
  part->setGeometry(150, 50, 40, 40);
  colour(*part, QColor(0xC0, 0x30, 0x30));
  window.show();
  // The machine may be busy: the waits are long, and end as soon as the screen shows it.
  ASSERT_TRUE(
      testsupport::waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20000));
  // Shown but never on screen: it gets frames but no frame image.
  QWidget unshown;
  unshown.setAttribute(Qt::WA_DontShowOnScreen);
  unshown.resize(50, 50);
  unshown.show();
  QEvent frame(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(&unshown, &frame);
  // Shown, and on screen only once the window manager has mapped it; away from the window.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Tavuri"), QStringLiteral("Viesti"));
  box.move(450, 350);
  box.show();

  // The window's own pixels as the server has them.
  auto shows = [&](QPoint p, QRgb rgb) {
    return testsupport::waitFor(
        [&] { return (window.screen()->grabWindow(window.winId(), p.x(), p.y(), 1, 1).toImage().pixel(0, 0) &
                      0xFFFFFF) == rgb; },
        20000);
  };
  EXPECT_TRUE(shows({10, 10}, 0x2060A0u));
  EXPECT_TRUE(shows({160, 60}, 0xC03030u));
  // Past the sync after that frame, only the part is painted again: the rest of the window
  // keeps its pixels.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  colour(*part, QColor(0x30, 0xC0, 0x30));
  part->update();
  EXPECT_TRUE(shows({160, 60}, 0x30C030u));
  EXPECT_TRUE(shows({10, 10}, 0x2060A0u));
}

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
