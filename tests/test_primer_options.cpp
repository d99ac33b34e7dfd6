// The options page and the settings file: profiles, switches, word size, CD, colours.
#include "test_primer_fixture.h"

#include "chclr.h"
#include "colors.h"
#include "dbcontrols.h"
#include "edit.h"
#include "inifile.h"
#include "keypreview.h"
#include "maskedit.h"
#include "notebook.h"
#include "profiles.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTimer>
#include <unistd.h>

using namespace primertest;
using testsupport::takeErrors;
using testsupport::waitFor;

namespace {

// The whole file is compared byte for byte, so the order of the keys counts as well as their
// values. Letters outside ASCII are single bytes, \xE4 for ä and \xF6 for ö. "Esto=10 " ends in a
// blank because the field pads its text to three characters and is stored as it reads.
const QByteArray FirstCloseBytes = "[Options]\r\n"
                                   "V\xE4lily\xF6nti arpoo=0\r\n"
                                   "CD-soitin=0\r\n"
                                   "[Options 1]\r\n"
                                   "Taso=1\r\n"
                                   "Taso 2=9\r\n"
                                   "Font=140\r\n"
                                   "Esto=10 \r\n"
                                   "Arvottavat=\r\n"
                                   "Isot kirjaimet=1\r\n"
                                   "Tietokanta=1\r\n"
                                   "Kuva=1\r\n"
                                   "\xC4\xE4ni=1\r\n"
                                   "Sana=1\r\n"
                                   "Iso kirjain=1\r\n"
                                   "Pieni kirjain=1\r\n"
                                   "Kuva 2=1\r\n"
                                   "\xC4\xE4ni 2=1\r\n"
                                   "Sana 2=1\r\n"
                                   "Iso kirjain 2=1\r\n"
                                   "Pieni kirjain 2=1\r\n"
                                   "Kysymys=1\r\n"
                                   "Hyv\xE4=1\r\n";

// The switches stored per profile, in the order of their keys in the settings file.
// CheckBoxValilyontiArpoo and CheckBoxCD are left out: they belong to the [Options] section and
// start off, while these start on.
QList<QCheckBox *> profileSwitches(TFormTavuri *f) {
  return {f->CheckBoxIsotkirjaimet, f->CheckBoxTietokanta,    f->CheckBoxKuva,    f->CheckBoxAani,  f->CheckBoxSana,
          f->CheckBoxIsoKirjain,    f->CheckBoxPieniKirjain,  f->CheckBoxKuva2,   f->CheckBoxAani2, f->CheckBoxSana2,
          f->CheckBoxIsokirjain2,   f->CheckBoxPieniKirjain2, f->CheckBoxKysymys, f->CheckBoxHyva};
}

} // namespace

// SetUp makes the content but no form, because the form reads tavri.ini as it starts: a test
// writes its settings first and calls makeForm() after.
class PrimerOptions : public Primer {
protected:
  void SetUp() override {
    Primer::SetUp();
    makeContent();
  }
  // Opens the file afresh on each call, so it sees what is on the disk and not what a form holds.
  // The "<missing>" default tells a key that is absent from one that is stored empty. Blanks
  // around a value are lost here; tests that care about them look at the raw bytes.
  QString ini(const QString &section, const QString &key) const {
    return TIniFile(path("tavri.ini")).ReadString(section, key, "<missing>");
  }
};

TEST_F(PrimerOptions, FirstStartWithoutSettingsAndWhatClosingWrites) {
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "1");
  EXPECT_EQ(form->ComboBoxTaso2->currentText(), "9");
  EXPECT_EQ(form->MaskEditFont->Text(), "140");
  // The mask is three characters wide, so a two-digit value reads with a blank behind it.
  EXPECT_EQ(form->MaskEditEsto->Text(), "10 ");
  EXPECT_EQ(form->EditArvottavat->Text(), "");
  for (QCheckBox *b : profileSwitches(form.get())) EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
  EXPECT_FALSE(form->CheckBoxValilyontiArpoo->isChecked());
  EXPECT_FALSE(form->CheckBoxCD->isChecked());
  EXPECT_TRUE(form->Quiz.Answered);
  EXPECT_EQ(form->Quiz.Attempts, 0);
  EXPECT_FALSE(QFileInfo::exists(path("tavri.ini"))); // nothing before close

  closeAndDestroy();
  EXPECT_TRUE(takeErrors().isEmpty());
  // No [colors] section is expected, as no colour was chosen.
  EXPECT_EQ(readFile(path("tavri.ini")), FirstCloseBytes);
}

// The box ends unchecked in each case, so the count of errors is what tells how the stored text
// was read: one error means it read as on and the drive was tried. Text that is no number, and
// empty text, fall back to the default, off; "$0" is a hexadecimal zero; " 1 " is read without its
// blanks.
TEST_F(PrimerOptions, TheCDSwitchAsStored) {
  // Default off, read as the profile switches are.
  const struct {
    const char *stored;
    bool on;
  } cases[] = {{"kyllä", false}, {"", false},   {"2", true},  {"-1", true},
               {"0x1", true},    {"$0", false}, {"0", false}, {" 1 ", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    // The stored text goes in as its UTF-8 bytes. For "kyllä" the encoding does not matter, since
    // it is no number either way.
    writeFile(path("tavri.ini"), QByteArray("[Options]\r\nCD-soitin=") + c.stored + "\r\n");
    makeForm();
    // A CD switch that reads as on tries the drive, which is missing here, and goes off.
    EXPECT_EQ(takeErrors().size(), c.on ? 1 : 0);
    EXPECT_FALSE(form->CheckBoxCD->isChecked());
  }
}

// Ties the table of keys to the form: each key names its control by object name, so renaming a
// control or moving it off the options page breaks loading and saving without a compiler error.
// This test catches it.
TEST_F(PrimerOptions, EveryProfileKeyHasItsControl) {
  makeForm(false);
  for (const profiles::Key &k : profiles::Keys) {
    SCOPED_TRACE(k.Control);
    QWidget *w = form->PanelOptiot->findChild<QWidget *>(k.Control);
    ASSERT_NE(w, nullptr);
    // The kind decides how the value is carried: a switch needs a check box, and text needs one of
    // the three controls that hold text.
    if (k.Type == profiles::Kind::Switch)
      EXPECT_NE(qobject_cast<QCheckBox *>(w), nullptr);
    else
      EXPECT_TRUE(qobject_cast<QComboBox *>(w) || dynamic_cast<TEdit *>(w) || dynamic_cast<TMaskEdit *>(w));
  }
}

TEST_F(PrimerOptions, TextKeysPresentAndEmptyGiveEmptyText) {
  // Four cases at once: an empty value that must not turn into the default 1, a value other than
  // the default 9, a lower-case letter beside the single byte for Ä, and a value shorter than the
  // mask.
  writeFile(path("tavri.ini"), "[Options 1]\r\nTaso=\r\nTaso 2=12\r\nArvottavat=k\xC4\r\nEsto=5\r\n");
  makeForm();
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "");
  EXPECT_EQ(form->ComboBoxTaso2->currentText(), "12");
  // The capital K is the work of the edit field; the profile itself reads the text as stored,
  // "kÄ".
  EXPECT_EQ(form->EditArvottavat->Text(), QStringLiteral("KÄ"));
  EXPECT_EQ(form->MaskEditEsto->Text(), "5  ");
}

// The page shows one profile at a time: [Options 1] with the switch off, [Options 2] with it on. A
// click first saves the shown profile to its own section and then loads the other, so the order
// matters: loading first would overwrite what is to be saved.
TEST_F(PrimerOptions, QuizSwitchSwapsTheProfilesBothWays) {
  writeFile(path("tavri.ini"), "[Options 1]\r\nTaso=2\r\nKuva=0\r\n");
  makeForm();
  ASSERT_EQ(form->ComboBoxTaso->currentText(), "2");
  // A question left open after two tries, so that the reset to answered and zero tries by the
  // switch can be seen.
  form->Quiz.Answered = false;
  form->Quiz.Attempts = 2;

  form->CheckBoxValilyontiArpoo->click(); // as the user ticks it
  EXPECT_TRUE(takeErrors().isEmpty());
  // The free-drill profile went to its section, keys that were missing included...
  EXPECT_EQ(ini("Options 1", "Taso"), "2");
  EXPECT_EQ(ini("Options 1", "Kuva"), "0");
  EXPECT_EQ(ini("Options 1", QStringLiteral("Hyvä")), "1");
  // ...and the quiz profile, missing, loads the defaults rather than a copy.
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "1");
  EXPECT_TRUE(form->CheckBoxKuva->isChecked());
  EXPECT_TRUE(form->Quiz.Answered);
  EXPECT_EQ(form->Quiz.Attempts, 0);
  EXPECT_EQ(ini("Options", QStringLiteral("Välilyönti arpoo")), "<missing>"); // only at close

  // Changes only the quiz profile. Clearing the switch must then put 5 in [Options 2] and bring
  // back the 2 and the cleared picture switch of [Options 1].
  form->ComboBoxTaso->setEditText("5");
  form->CheckBoxValilyontiArpoo->click();
  EXPECT_EQ(ini("Options 2", "Taso"), "5");
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "2");
  EXPECT_FALSE(form->CheckBoxKuva->isChecked());

  // Ticking and clearing again changes neither profile.
  const QByteArray before = readFile(path("tavri.ini"));
  form->CheckBoxValilyontiArpoo->click();
  form->CheckBoxValilyontiArpoo->click();
  // Both sections are complete by now, so saving them again must give the same bytes, blanks and
  // key order included.
  EXPECT_EQ(readFile(path("tavri.ini")), before);
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "2");
}

// The free profile is loaded first and the stored quiz switch applied after it, which runs the
// same swap as a click. That is why [Options 1], with only Taso in the file, has its other keys
// filled in before anything is closed.
TEST_F(PrimerOptions, StartUpWithTheQuizOnWritesTheFreeProfileBack) {
  writeFile(path("tavri.ini"), "[Options]\r\nV\xE4lily\xF6nti arpoo=1\r\n[Options 1]\r\nTaso=3\r\n"
                               "[Options 2]\r\nTaso=7\r\n");
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_TRUE(form->CheckBoxValilyontiArpoo->isChecked());
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "7");
  EXPECT_EQ(ini("Options 1", "Taso"), "3");
  EXPECT_EQ(ini("Options 1", "Esto"), "10"); // "10 " as the field reads, trimmed on reading
  EXPECT_TRUE(readFile(path("tavri.ini")).contains("Esto=10 \r\n"));
  EXPECT_TRUE(form->Quiz.Answered);

  // With the quiz on, closing saves the page to [Options 2]. The 3 in [Options 1] would become 7
  // if it were saved to the wrong section.
  closeAndDestroy();
  EXPECT_EQ(ini("Options", QStringLiteral("Välilyönti arpoo")), "1");
  EXPECT_EQ(ini("Options 2", "Taso"), "7");
  EXPECT_EQ(ini("Options 1", "Taso"), "3");
}

TEST_F(PrimerOptions, FontSizeSetsTheWordAndThePanelFollows) {
  writeFile(path("tavri.ini"), "[Options 1]\r\nFont=14\r\n");
  makeForm();
  EXPECT_EQ(form->MaskEditFont->Text(), "14 ");
  // Points turn into pixels by 96/72: 14 * 96 / 72 = 18.67, rounded to 19.
  EXPECT_EQ(form->DBEditSana->font().pixelSize(), 19); // 14 points at 96 pixels an inch
  EXPECT_EQ(form->PanelSana->height(), form->DBEditSana->height());
  // The panel is 225 high by design, so a height under 60 shows that it really shrank with the
  // word.
  EXPECT_LT(form->PanelSana->height(), 60);
  // The word panel stays at the bottom edge of the window and PanelMuut takes the height that is
  // left over.
  EXPECT_EQ(form->PanelSana->y() + form->PanelSana->height(), form->height());
  EXPECT_EQ(form->PanelMuut->height(), form->height() - form->PanelSana->height());

  // The dollar sign marks hexadecimal: $20 is 32 points, and 32 * 96 / 72 = 42.67 gives 43 pixels.
  form->MaskEditFont->SetText("$20"); // read as the number it starts with
  EXPECT_EQ(form->DBEditSana->font().pixelSize(), 43);
  form->MaskEditFont->SetText("abc"); // no number: the default height
  EXPECT_EQ(form->PanelSana->height(), form->DBEditSana->height());
  form->MaskEditFont->SetText("140");
  // 140 * 96 / 72 = 186.67, rounded to 187. A valid size works again after the text that was no
  // number.
  EXPECT_EQ(form->DBEditSana->font().pixelSize(), 187);

  // This close stores the 140 set last, so the file is written anew for a start and close with no
  // edit between. The stored 14 comes back as "14 ", the padded text of the field.
  closeAndDestroy();
  writeFile(path("tavri.ini"), "[Options 1]\r\nFont=14\r\n");
  makeForm();
  closeAndDestroy();
  EXPECT_TRUE(readFile(path("tavri.ini")).contains("Font=14 \r\n"));
}

// 140 is also the default, so loading it does not change the text of the field. Had the handler
// run, the panel would have taken the height of the word field, as in the test before.
TEST_F(PrimerOptions, TheShownFontIsNotSetAgain) {
  writeFile(path("tavri.ini"), "[Options 1]\r\nFont=140\r\n");
  makeForm();
  // The design height of the word panel stays: the font-size handler did not run.
  EXPECT_EQ(form->PanelSana->height(), 225);
}

TEST_F(PrimerOptions, CapitalsSwitchTheWordsCase) {
  writeFile(path("tavri.ini"), "[Options 1]\r\nIsot kirjaimet=0\r\n");
  makeForm();
  EXPECT_EQ(form->DBEditSana->text(), "kissa");
  form->CheckBoxIsotkirjaimet->click();
  EXPECT_EQ(form->DBEditSana->text(), "KISSA");
  EXPECT_TRUE(playing()); // the refresh presents the entry again
}

// Damaged settings must neither stop the start nor report an error there. Whatever can still be
// found is used, and a bad value is reported only when it is needed.
TEST_F(PrimerOptions, BadSettingsFilesLoadWhatTheyCan) {
  QByteArray binary(70000, '\0');
  // Random bytes, different in each run: the outcome must not depend on what the junk is.
  for (char &c : binary) c = char(QRandomGenerator::global()->bounded(256));
  // Begins with a line break, so that the section header stands on a line of its own whatever the
  // junk before it ends with.
  const QByteArray tail = "\r\n[Options 1]\r\nTaso=4\r\n";
  // In the broken file the first header has no closing bracket, so the empty Taso below it does
  // not count and the later 4 does. Its last line leaves Taso 2 empty, which loads as empty text
  // and fails only when a key needs it as a number. The UTF-16 bytes are given a length of 10
  // because they contain zeros. The last case holds no section at all, so the default 1 shows.
  const struct {
    const char *name;
    QByteArray bytes;
    QString taso;
    QStringList keyErrors;
  } cases[] = {
      {"binary", binary + tail, "4", {}},
      {"broken lines, cut off in a value",
       "[Options 1\r\nTaso=\r\n=\r\n===\r\n[]\r\n\r\n[Options 1]\r\nTaso=4\r\nTaso 2=",
       "4",
       {"'' is not a valid integer value"}},
      {"a line of brackets", QByteArray(100000, '[') + tail, "4", {}},
      {"UTF-16", QByteArray("\xFF\xFE[\0O\0p\0t\0", 10) + tail, "4", {}},
      {"beyond the size that is read", QByteArray(TIniFile::MaxFileSize + 10, 'x'), "1", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path("tavri.ini"), c.bytes);
    makeForm();
    // Checked before a key is pressed, to keep errors of loading apart from errors of use.
    EXPECT_EQ(takeErrors(), QStringList());
    EXPECT_EQ(form->ComboBoxTaso->currentText(), c.taso);
    form->show();
    key('k');
    EXPECT_EQ(takeErrors(), c.keyErrors);
  }
}

TEST_F(PrimerOptions, AFileThatCannotBeWrittenIsReportedAndKeptAsItWas) {
  // A settings file too large to rewrite, and one that is a folder.
  QByteArray big = "[Options 1]\r\nTaso=6\r\n" + QByteArray(TIniFile::MaxFileSize, ';');
  writeFile(path("tavri.ini"), big);
  makeForm();
  form->show();
  form->CheckBoxValilyontiArpoo->click();
  // The switch saves before it loads. As the save fails, the swap stops there and the page keeps
  // the profile that could not be stored, so the user's values are not lost from view.
  EXPECT_EQ(takeErrors(), QStringList{"Unable to write to .\\tavri.ini"});
  EXPECT_EQ(form->ComboBoxTaso->currentText(), "6"); // the quiz profile was not loaded

  form->close();
  EXPECT_EQ(takeErrors(), QStringList{"Unable to write to .\\tavri.ini"});
  EXPECT_FALSE(form->isVisible()); // closed all the same
  EXPECT_EQ(readFile(path("tavri.ini")), big);
  form.reset();

  // A folder under the same name can be neither read as settings nor replaced by a file.
  QFile::remove(path("tavri.ini"));
  ASSERT_TRUE(QDir(tmp.path()).mkdir("tavri.ini"));
  makeForm();
  form->show();
  form->close();
  // The errors are collected only here, so the single entry also shows that the start itself
  // reported nothing.
  EXPECT_EQ(takeErrors(), QStringList{"Unable to write to .\\tavri.ini"});
  EXPECT_FALSE(form->isVisible());
}

TEST_F(PrimerOptions, ClosingOnAFullDiskKeepsEveryKeyAndSaysSo) {
  writeFile(path("tavri.ini"), FirstCloseBytes);
  makeForm();
  form->show();
  // Twenty-nine letters of one byte each, where the file had none: the new file needs 29 bytes
  // more than the old one.
  form->EditArvottavat->SetText("ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C5\u00C4\u00D6");
  {
    // Eight bytes to spare let the write get almost to its end and then fail, which is where a
    // half-written file would show. The limit ends with the block, before the files are examined.
    testsupport::FileSizeLimit full(FirstCloseBytes.size() + 8);
    form->close();
  }
  EXPECT_EQ(takeErrors(), QStringList{"Unable to write to .\\tavri.ini"});
  EXPECT_EQ(readFile(path("tavri.ini")), FirstCloseBytes);
  // The pattern and the Hidden filter would also find a temporary file left beside the settings by
  // the failed write.
  EXPECT_EQ(QDir(tmp.path()).entryList({"tavri.ini*"}, QDir::Files | QDir::Hidden), QStringList{"tavri.ini"});
  form.reset();
}

// A missing drive is the user's everyday case, so the error must not cut the start short. The
// colour is stored here to prove that the steps after the CD still run.
TEST_F(PrimerOptions, CDWithoutADrive) {
  writeFile(path("tavri.ini"), "[Options]\r\nCD-soitin=1\r\n[colors]\r\nFormTavuri=$FF\r\n");
  makeForm();
  const QStringList errors = takeErrors();
  ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
  // The wording comes from the device and may differ between machines, so only its presence is
  // checked.
  EXPECT_FALSE(errors[0].isEmpty());
  // The switch is off and its player gone; the rest of start-up ran: the colours, the
  // first page in view and the keys to the drill, not to the level box.
  EXPECT_FALSE(form->CheckBoxCD->isChecked());
  EXPECT_FALSE(form->MediaPlayerCD->isEnabled());
  EXPECT_TRUE(form->MediaPlayerCD->isHidden());
  EXPECT_EQ(form->MediaPlayerCD->DeviceType, TMPDeviceTypes::dtAutoSelect);
  // The low byte of a colour is red, so $FF is pure red.
  EXPECT_EQ(colors::GetColor(form.get()), 0xFF);
  EXPECT_EQ(form->TabbedNotebookOhjaimet->PageIndex(), 0);
  EXPECT_TRUE(form->KeyPreview->KeyPreview());

  // Clicked on again: the same error, and off again.
  form->CheckBoxCD->click();
  EXPECT_EQ(takeErrors().size(), 1);
  EXPECT_FALSE(form->CheckBoxCD->isChecked());
  EXPECT_TRUE(form->MediaPlayerCD->isHidden());

  // Stored off, so that the next start is clean.
  closeAndDestroy();
  EXPECT_TRUE(readFile(path("tavri.ini")).contains("CD-soitin=0\r\n"));
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
}

// A CD image of two one-second tracks stands in for the drive.
TEST_F(PrimerOptions, CDPlayerButtonsWorkTheDisc) {
  // Audio sectors hold 2352 bytes and 75 of them make a second, so two tracks of one second take 2
  // * 75 * 2352 = 352800 bytes. The times in the cue sheet are minutes, seconds and frames: track
  // 2 starts at sector 75.
  QByteArray bin(2 * 75 * 2352, '\0');
  writeFile(path("levy.bin"), bin);
  writeFile(path("levy.cue"), "FILE \"levy.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
  // The device is set for the class, not for one player, so it must be in place before the form
  // opens the CD, and it is cleared again at the end of the test.
  TMediaPlayer::SetCDDevice(path("levy.cue"));
  writeFile(path("tavri.ini"), "[Options]\r\nCD-soitin=1\r\n");
  makeForm();
  form->show();
  EXPECT_TRUE(takeErrors().isEmpty());
  TMediaPlayer *cd = form->MediaPlayerCD;
  ASSERT_TRUE(cd->IsOpen());
  EXPECT_EQ(cd->Tracks(), 2);
  EXPECT_TRUE(cd->isVisible());
  // The buttons are found by their object names.
  auto button = [&](const char *name) { return cd->findChild<QAbstractButton *>(name); };
  for (const char *name : {"Play", "Stop", "Next", "Prev", "Eject"}) {
    ASSERT_NE(button(name), nullptr) << name;
    EXPECT_TRUE(button(name)->isVisible()) << name;
  }
  for (const char *name : {"Pause", "Step", "Back", "Record"}) EXPECT_FALSE(button(name)->isVisible()) << name;
  button("Next")->click();
  EXPECT_EQ(cd->Track(), 2);
  button("Prev")->click();
  EXPECT_EQ(cd->Track(), 1);
  button("Eject")->click(); // an image has no tray: the device says so
  EXPECT_EQ(takeErrors().size(), 1);

  // Clearing the switch hides the player and leaves the device open.
  form->CheckBoxCD->click();
  EXPECT_FALSE(cd->isVisible());
  EXPECT_TRUE(cd->IsOpen());
  TMediaPlayer::SetCDDevice(QString());
}

TEST_F(PrimerOptions, ColoursAreKeptAndAppliedAtTheNextStart) {
  makeForm();
  form->show();
  // A colour chosen through the popup of the picture panel.
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *dlg = qobject_cast<QColorDialog *>(w)) {
        dlg->setCurrentColor(QColor(0x10, 0x20, 0x30));
        dlg->accept();
      }
  });
  // Stands for the right click. It makes the panel the component that the menu entry will colour.
  emit form->PanelImage->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(form->PopupComponent(), form->PanelImage);
  form->PopupMenuVari->hide();
  form->PopupVari->trigger();
  // Colours are kept as blue, green, red from the high byte down: red 0x10, green 0x20 and blue
  // 0x30 make 0x302010.
  EXPECT_EQ(colors::GetColor(form->PanelImage), 0x302010);
  form->ColorChangeVari->ApplyColor(form.get(), 0x00C0FFEE & 0xFFFFFF);
  closeAndDestroy();
  EXPECT_EQ(ini("colors", "PanelImage"), "$302010");
  EXPECT_EQ(ini("colors", "FormTavuri"), "$C0FFEE");
  EXPECT_EQ(ini("Options 1", "Taso"), "1"); // closing wrote the options as well

  makeForm();
  EXPECT_EQ(colors::GetColor(form->PanelImage), 0x302010);
  EXPECT_EQ(colors::GetColor(form.get()), 0xC0FFEE);
  // Panels without a colour of their own follow the window.
  EXPECT_EQ(colors::GetColor(form->PanelMuut), 0xC0FFEE);
  EXPECT_EQ(colors::GetColor(form->PanelNappulat), 0xC0FFEE);
  // The word field has a colour of its own, so the window's colour does not reach it.
  EXPECT_EQ(colors::GetColor(form->DBEditSana), 0x80FFFF);
  // Nothing changed: nothing is written at the end.
  const QByteArray before = readFile(path("tavri.ini"));
  form.reset();
  EXPECT_EQ(readFile(path("tavri.ini")), before);
}

// A right-click that nothing inside takes offers the window's own colour: on the tabs, the
// notebook, the record grid and the options page. Left clicks there stay where they are.
TEST_F(PrimerOptions, RightClickOnTheControlsOffersTheWindowsColour) {
  makeContent();
  makeForm();
  form->show();
  // The handler is called directly and the page is then waited for, as it need not be in view when
  // the call returns.
  form->ButtonOptiotClick(form->ButtonOptiot);
  ASSERT_TRUE(waitFor([&] { return form->PanelOptiot->isVisible(); }, 2000));
  auto *tabs = form->TabbedNotebookOhjaimet->findChild<QTabBar *>();
  ASSERT_NE(tabs, nullptr);
  const std::pair<const char *, QWidget *> targets[] = {{"tabs", tabs},
                                                        {"notebook", form->TabbedNotebookOhjaimet},
                                                        {"options page", form->PanelOptiot},
                                                        {"label", form->LabelTasoText},
                                                        {"group", form->GroupBoxNakyy}};
  // The event goes to the widget itself. If the widget does not accept it, Qt passes it up through
  // the parents, which is how a click on a label can reach the window.
  auto rightClick = [&](QWidget *w) {
    const QPoint p(3, 3);
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
  };
  for (const auto &[name, w] : targets) {
    SCOPED_TRACE(name);
    rightClick(w);
    EXPECT_TRUE(form->PopupMenuVari->isVisible());
    EXPECT_EQ(form->PopupComponent(), form.get());
    form->PopupMenuVari->hide();
  }
  form->ButtonOptiotOKClick(form->ButtonOptiotOK);
  ASSERT_TRUE(waitFor([&] { return form->DBGridTavuri->isVisible(); }, 2000));
  // A scroll area gets its mouse input through the viewport, so the event is sent there and not to
  // the grid.
  rightClick(form->DBGridTavuri->viewport());
  EXPECT_TRUE(form->PopupMenuVari->isVisible());
  EXPECT_EQ(form->PopupComponent(), form.get());
  form->PopupMenuVari->hide();
  // The controls that have a colour of their own keep theirs.
  rightClick(form->PanelImage);
  EXPECT_EQ(form->PopupComponent(), form->PanelImage);
  form->PopupMenuVari->hide();

  // The chosen colour is the window's.
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *dlg = qobject_cast<QColorDialog *>(w)) {
        dlg->setCurrentColor(QColor(0x10, 0x20, 0x30));
        dlg->accept();
      }
  });
  rightClick(tabs);
  form->PopupMenuVari->hide();
  form->PopupVari->trigger();
  EXPECT_EQ(colors::GetColor(form.get()), 0x302010);

  // A left click in the picture does not count as a click on the window (which would
  // present the second stage, here with the word).
  form->CheckBoxSana->setChecked(false);
  key('k');
  ASSERT_FALSE(form->DBEditSana->isVisibleTo(form.get()));
  for (QWidget *w : std::initializer_list<QWidget *>{form->PanelImage, form->DBGridTavuri->viewport()}) {
    const QPointF p(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // A release reports no button as still held, hence NoButton for the state although the left
    // one is the cause.
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  EXPECT_FALSE(form->DBEditSana->isVisibleTo(form.get()));
}

TEST_F(PrimerOptions, TheBlockTimeNeedsItsFirstDigit) {
  makeForm();
  form->show();
  form->activateWindow();
  form->ButtonOptiotClick(form->ButtonOptiot);
  form->MaskEditEsto->setFocus();
  ASSERT_TRUE(waitFor([&] { return form->MaskEditEsto->hasFocus(); }, 2000));
  // Delete at position 0 blanks the first digit of "10 ", the one that the mask demands.
  form->MaskEditEsto->setCursorPosition(0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(form->MaskEditEsto, &del);
  ASSERT_EQ(form->MaskEditEsto->Text().left(1), " ");
  form->MaskEditFont->setFocus();
  // The condition is never true: the wait just runs the event loop for 100 ms, so that a focus
  // change put off until later is done before the checks. A second error raised in that time would
  // show as well.
  waitFor([&] { return false; }, 100);
  EXPECT_EQ(takeErrors(), QStringList{"Invalid input value.  Use escape key to abandon changes"});
  EXPECT_TRUE(form->MaskEditEsto->hasFocus());
}
