// The primer's window: start-up, the first entry, bad content, the notebook and the word panel.
#include "test_primer_fixture.h"

#include "dbcontrols.h"
#include "edit.h"
#include "image.h"
#include "inifile.h"
#include "keypreview.h"
#include "maskedit.h"
#include "notebook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

using namespace primertest;
using testsupport::takeErrors;

class PrimerWindow : public Primer {};

TEST_F(PrimerWindow, StartUpPresentsTheFirstKAtTheDesignSize) {
  makeContent();
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(form->windowTitle(), "Tavuri");
  EXPECT_EQ(word(), "kissa");
  EXPECT_EQ(form->ButtonIsona->text(), "K");
  EXPECT_EQ(form->ButtonPienena->text(), "k");
  EXPECT_TRUE(form->DBEditSana->isVisibleTo(form.get()));
  EXPECT_TRUE(playing());
  // 400 x 300 fitted into the picture panel of the 650 x 600 window: 308 x 375.
  EXPECT_EQ(form->PanelImage->size(), QSize(308, 375));
  // At the full width of 308 a 4:3 picture is 231 high, and half of the 144 left over, 72, goes
  // above it.
  EXPECT_EQ(form->ImageTavuri->geometry(), QRect(0, 72, 308, 231));
  EXPECT_TRUE(form->ImageTavuri->isVisibleTo(form.get()));
  // Start-up ends on the first page, previewing keys, the notebook in view.
  EXPECT_EQ(form->TabbedNotebookOhjaimet->PageIndex(), 0);
  EXPECT_TRUE(form->KeyPreview->KeyPreview());
  EXPECT_TRUE(form->TabbedNotebookOhjaimet->isVisibleTo(form.get()));

  // Maximising refits the picture shown: it fills its grown panel by its aspect ratio.
  form->showMaximized();
  // The window system may resize the window some time after the call, so wait until the panel has
  // grown past its design width before measuring.
  ASSERT_TRUE(testsupport::waitFor([&] { return form->PanelImage->width() > 308; }));
  const QSize panel = form->PanelImage->size();
  const QRect fitted = form->ImageTavuri->geometry();
  // A fitted picture touches the panel in at least one direction. Which one depends on the screen,
  // so either will do, and the ratio below allows for rounding to whole pixels.
  EXPECT_TRUE(fitted.width() == panel.width() || fitted.height() == panel.height())
      << panel.width() << "x" << panel.height();
  EXPECT_TRUE(QRect(QPoint(), panel).contains(fitted));
  EXPECT_NEAR(double(fitted.width()) / fitted.height(), 4.0 / 3, 0.01);
}

TEST_F(PrimerWindow, TheFirstSoundCanWaitForTheFirstFrame) {
  makeContent();
  // With false the test calls FormCreate itself, which lets it defer the sound before start-up
  // gets as far as playing one.
  makeForm(false);
  form->DeferSound(true);
  form->FormCreate(form.get());
  EXPECT_EQ(form->ButtonIsona->text(), "K");
  EXPECT_EQ(form->ImageTavuri->geometry(), QRect(0, 72, 308, 231));
  EXPECT_FALSE(playing());
  // Ending the deferral is what starts the sound that start-up held back, and it is the word of
  // the entry on screen.
  form->DeferSound(false);
  EXPECT_TRUE(playing());
  EXPECT_EQ(form->MediaPlayerWav->FileName, "wav\\kissa.wav");
  // Ending it again plays nothing more.
  form->MediaPlayerWav->Close();
  form->DeferSound(false);
  EXPECT_FALSE(playing());
}

TEST_F(PrimerWindow, StartUpOnATableWithoutK) {
  // The only row is for A, so the start-up query for K succeeds but finds no records. That is an
  // empty result and not an error: the buttons show a space and the word field is empty.
  makeDb(path("tavri.db"), {{"A", 1, "auto", "auto", "auto"}});
  makeMedia();
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(form->QueryTavuri->RecordCount(), 0);
  EXPECT_EQ(form->ButtonIsona->text(), " ");
  EXPECT_EQ(form->ButtonPienena->text(), " ");
  EXPECT_EQ(form->DBEditSana->text(), "");
  // The blank picture, at its own size.
  EXPECT_EQ(form->ImageTavuri->PictureWidth(), 32);
  EXPECT_FALSE(form->ImageTavuri->Stretch());
  EXPECT_FALSE(playing());
}

TEST_F(PrimerWindow, TheSavedFirstStageWaitsForTheFirstDraw) {
  makeContent();
  // The settings must be on disk before the form is made, because start-up reads them. All four
  // parts of the first stage are saved as hidden.
  writeFile(path("tavri.ini"), "[Options 1]\r\nKuva=0\r\nSana=0\r\nIso kirjain=0\r\nPieni kirjain=0\r\n");
  makeForm();
  // The check box shows the saved choice at once, but the entry presented at start-up is still
  // shown whole. The key below makes the first draw, and from then on the choice decides what is
  // visible.
  EXPECT_FALSE(form->CheckBoxSana->isChecked());
  EXPECT_TRUE(form->DBEditSana->isVisibleTo(form.get()));
  EXPECT_TRUE(form->ButtonIsona->isVisibleTo(form.get()));
  EXPECT_TRUE(form->ImageTavuri->isVisibleTo(form.get()));
  key('k');
  EXPECT_FALSE(form->DBEditSana->isVisibleTo(form.get()));
  EXPECT_FALSE(form->ButtonIsona->isVisibleTo(form.get()));
  EXPECT_FALSE(form->ButtonPienena->isVisibleTo(form.get()));
  EXPECT_FALSE(form->ImageTavuri->isVisibleTo(form.get()));
}

struct BadContent {
  const char *name;
  // Puts the bad database, or nothing at all, into the test's folder before the form is made.
  std::function<void(const QString &dir)> make;
  // A piece of the one message expected. It can be cut to fit either spelling: "avri" is found in
  // both Tavri and tavri.
  QString messagePart;
};

TEST_F(PrimerWindow, BadContentIsReportedAndTheWindowStillOpens) {
  const BadContent cases[] = {
      {"no database", [](const QString &) {}, "tavri"},
      {"a file that is no database", [](const QString &d) { writeFile(d + "/tavri.db", QByteArray(4096, 'x')); },
       "tavri"},
      {"no table", [](const QString &d) { makeDb(d + "/tavri.db", {}, "CREATE TABLE Muu(Kirjain TEXT)"); }, "avri"},
      {"a column missing",
       [](const QString &d) {
         makeDb(d + "/tavri.db", {}, "CREATE TABLE Tavri(Kirjain TEXT, Nro REAL, \"Ääni\" TEXT, Kuva TEXT)");
       },
       "Sana"},
      {"a column of the wrong type",
       [](const QString &d) {
         makeDb(d + "/tavri.db", {},
                "CREATE TABLE Tavri(Kirjain TEXT, Nro TEXT, \"Ääni\" TEXT, Kuva TEXT, Sana TEXT);"
                "INSERT INTO Tavri VALUES('K','yksi','','','kissa')");
       },
       "Nro"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the database of the case before must go first; the case
    // without a database depends on it.
    QFile::remove(path("tavri.db"));
    // The saved level 3 differs from the design's 1, so the combo box tells whether the options
    // were read, and the file tells whether closing wrote over them.
    writeFile(path("tavri.ini"), "[Options 1]\r\nTaso=3\r\n");
    c.make(tmp.path());
    makeForm();
    const QStringList errors = takeErrors();
    // Exactly one: the steps after the failure must not add complaints of their own about the same
    // content.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(c.messagePart)) << errors[0].toStdString();
    // The rest of start-up is skipped: the design state, options not read.
    EXPECT_EQ(form->ComboBoxTaso->currentText(), "1");
    // Page 1 is the options page, which the design leaves open; a start-up that succeeds ends on
    // page 0.
    EXPECT_EQ(form->TabbedNotebookOhjaimet->PageIndex(), 1);
    EXPECT_TRUE(form->KeyPreview->KeyPreview());
    form->show();
    EXPECT_TRUE(form->isVisible());
    // Closing keeps the saved options rather than writing the design values over them.
    form->close();
    EXPECT_TRUE(takeErrors().isEmpty());
    // Compared byte for byte, so that neither a changed level nor an added key goes unnoticed.
    EXPECT_EQ(readFile(path("tavri.ini")), "[Options 1]\r\nTaso=3\r\n");
  }
}

TEST_F(PrimerWindow, OptionsButtonAndOKFollowTheNotebook) {
  makeContent();
  makeForm();
  form->show();
  auto *nb = form->TabbedNotebookOhjaimet;

  form->ButtonOptiotClick(form->ButtonOptiot);
  EXPECT_EQ(nb->PageIndex(), 1);
  EXPECT_TRUE(nb->isVisible());
  // With key preview on the form sees keys before the focused control does. It is off here, so
  // that typing in the option fields is not taken as play, and OK turns it on again.
  EXPECT_FALSE(form->KeyPreview->KeyPreview());

  form->ButtonOptiotOKClick(form->ButtonOptiotOK);
  EXPECT_EQ(nb->PageIndex(), 0);
  EXPECT_TRUE(nb->isVisible());
  EXPECT_TRUE(form->KeyPreview->KeyPreview());

  // With "Tietokanta" off the notebook goes out of view, and the options button opens it.
  form->ButtonOptiotClick(form->ButtonOptiot);
  // Unticking the box does not hide the notebook by itself here: it has to stay in view until OK
  // is pressed. Keys must then reach play although the notebook is hidden.
  form->CheckBoxTietokanta->setChecked(false);
  form->ButtonOptiotOK->click();
  EXPECT_FALSE(nb->isVisible());
  EXPECT_TRUE(form->KeyPreview->KeyPreview());
  EXPECT_TRUE(form->ButtonOptiot->isVisible());
  form->ButtonOptiot->click();
  EXPECT_TRUE(nb->isVisible());
  EXPECT_EQ(nb->PageIndex(), 1);
}

TEST_F(PrimerWindow, EnterOnTheOptionsPagePressesOK) {
  makeContent();
  makeForm();
  form->show();
  form->ButtonOptiotClick(form->ButtonOptiot);
  // An edit field, a check box and a combo box each have their own way with Enter, so one of each
  // is tried.
  for (QWidget *w : std::initializer_list<QWidget *>{form->EditArvottavat, form->CheckBoxKuva, form->ComboBoxTaso}) {
    SCOPED_TRACE(w->objectName().toStdString());
    // OK goes back to page 0, so the options page has to be opened again for the next control.
    form->TabbedNotebookOhjaimet->SetPageIndex(1);
    // A control made of several widgets can pass its focus to an inner one. The event is sent
    // straight to a widget, past the focus handling, so the test has to find the one that would
    // really get the key.
    QWidget *target = w->focusProxy() ? w->focusProxy() : w;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(target, &enter);
    EXPECT_EQ(form->TabbedNotebookOhjaimet->PageIndex(), 0);
  }
  EXPECT_TRUE(takeErrors().isEmpty());
}

TEST_F(PrimerWindow, TabsSwitchKeyPreview) {
  makeContent();
  makeForm();
  form->show();
  // Here the page changes without the options button or OK, so the preview must follow the
  // notebook's own change of page and not just those two handlers.
  auto *nb = form->TabbedNotebookOhjaimet;
  nb->setCurrentIndex(1); // as a click on the tab "Optiot" does
  EXPECT_FALSE(form->KeyPreview->KeyPreview());
  nb->setCurrentIndex(0);
  EXPECT_TRUE(form->KeyPreview->KeyPreview());
}

TEST_F(PrimerWindow, TheWordFieldIsAsWideAsItsPanel) {
  makeContent();
  makeForm();
  EXPECT_EQ(form->DBEditSana->width(), form->PanelSana->width());
  form->show();
  for (QSize s : {QSize(900, 700), QSize(500, 450), QSize(1280, 1000)}) {
    form->resize(s);
    // The result of the wait is not checked, and the widths below are compared with the form's own
    // and not with s. The rule must hold at whatever size the window really gets.
    testsupport::waitFor([&] { return form->width() == s.width(); }, 1000);
    EXPECT_EQ(form->PanelSana->width(), form->width());
    EXPECT_EQ(form->DBEditSana->width(), form->PanelSana->width());
  }
}

TEST_F(PrimerWindow, TheWordAlwaysFitsAndTheSizeOptionStays) {
  // Start-up shows the first K, so the long word is on screen for the whole test.
  makeContent({{"K", 1, "kissa", "kissa", "sateenvarjo"}, {"K", 2, "kala", "kala", "kala"}});
  makeForm();
  form->show();
  const QString option = form->MaskEditFont->Text();
  // The option's points at 96 pixels per inch.
  const int chosen = (option.trimmed().toInt() * 96 + 36) / 72;
  // With a small font the word could fit at the narrower widths too, and there would be no
  // shrinking to test.
  ASSERT_GT(chosen, 100);
  struct Width {
    int window;
    // Whether the font has to end up smaller than the size chosen in the options.
    bool shrinks;
  };
  // The widest size comes again at the end: a font that was shrunk must grow back to the chosen
  // size, and not stay at the smallest it has been.
  for (const Width &w : {Width{2400, false}, Width{1024, true}, Width{650, true}, Width{2400, false}}) {
    form->resize(w.window, 700);
    testsupport::waitFor([&] { return form->width() == w.window; }, 1000);
    const QFontMetrics m(form->DBEditSana->font());
    SCOPED_TRACE(w.window);
    EXPECT_LE(m.horizontalAdvance(form->DBEditSana->text()), form->DBEditSana->width());
    EXPECT_EQ(QFontInfo(form->DBEditSana->font()).pixelSize() < chosen, w.shrinks);
    EXPECT_EQ(form->MaskEditFont->Text(), option);
  }
}

TEST_F(PrimerWindow, ControlsAreNamedForTheColourComponent) {
  // The names must be there from construction on, so FormCreate is not run and no content is
  // needed.
  makeForm(false);
  for (const char *name : {"FormTavuri", "PanelImage", "PanelNappulat", "DBEditSana", "PanelSana", "PanelMuut",
                           "DBGridTavuri", "ColorChangeVari", "QueryTavuri", "Connection", "MaskEditEsto"}) {
    // findChild searches below the form and never returns the form itself, so that one name is
    // checked on the form directly.
    QObject *o = QString(name) == "FormTavuri" ? form.get() : form->findChild<QObject *>(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ(o->objectName(), name);
  }
  // The window is made without a close button, a system menu or buttons to minimise and maximise.
  // A change of its flags must not bring them back.
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
}
