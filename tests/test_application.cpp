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

} // namespace
