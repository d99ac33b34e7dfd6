// The primer in child mode: the window is the child's, every input is answered kindly,
// and the settings file learns of the mode only once it is used.
#include "test_primer_fixture.h"

#include "ali.h"
#include "childwidgets.h"
#include "cp1252.h"
#include "dbcontrols.h"
#include "inifile.h"
#include "keypreview.h"
#include "notebook.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace primertest;
using testsupport::takeErrors;

namespace {

// One entry per letter, each at level 1, so a key draws the same word whatever random number the
// fixture hands out. The sound and picture names match files that makeMedia writes; the Ä entry is
// stored as "aiti" there and as "äiti" only in its word.
QVector<Row> childRows() {
  return {{"K", 1, "kissa", "kissa", "kissa"},
          {QStringLiteral("Ä"), 1, "aiti", "aiti", QStringLiteral("äiti")},
          {"A", 1, "auto", "auto", "auto"}};
}

} // namespace

class ChildMode : public Primer {
protected:
  // makeForm runs the window's start-up code, so the content, the media and the settings text must
  // already be on disk when it is called. A test passes its own text to start in another state;
  // the default has the mode switched on.
  void start(const QByteArray &ini = "[Options]\r\nLapsitila=1\r\n") {
    makeContent(childRows());
    writeFile(path("tavri.ini"), ini);
    makeForm();
    form->show();
    ASSERT_TRUE(testsupport::waitFor([&] { return form->isVisible(); }));
  }
};

TEST_F(ChildMode, FillsTheScreenWithTheChildsControlsOnly) {
  start();
  EXPECT_TRUE(form->ChildMode());
  EXPECT_TRUE(form->CheckBoxLapsitila->isChecked());
  EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
  EXPECT_FALSE(form->TabbedNotebookOhjaimet->isVisible()) << "the grown-ups' pages are hidden";
  EXPECT_FALSE(form->ButtonOptiot->isVisible());
  EXPECT_TRUE(form->LetterStrip->isVisible());
  EXPECT_EQ(form->LetterStrip->Letters(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ"));
  // Everything scales with the screen: the letters and the picture share the top, the
  // word and the strip run the full width.
  for (QSize screen : {QSize(1024, 768), QSize(1920, 1080), QSize(3840, 2160)}) {
    // A fixed size stands in for a real screen, so each layout can be measured on any machine.
    form->setFixedSize(screen);
    SCOPED_TRACE(screen.width());
    EXPECT_EQ(form->PanelSana->width(), screen.width());
    // QRect::bottom() is top + height - 1, so a strip that ends at the edge of a 768 pixel high
    // window reports 767.
    EXPECT_EQ(form->LetterStrip->geometry().bottom(), screen.height() - 1);
    EXPECT_GT(form->ButtonIsona->height(), screen.height() / 4);
    EXPECT_GT(form->PanelImage->width() * form->PanelImage->height(), screen.width() * screen.height() / 5);
    EXPECT_GT(QFontInfo(form->ButtonIsona->font()).pixelSize(), screen.height() / 6);
    // QFontInfo describes the font in use and not the one asked for, so this fails if Andika is
    // not available and another font replaces it.
    EXPECT_EQ(QFontInfo(form->ButtonIsona->font()).family(), QStringLiteral("Andika"));
  }
}

TEST_F(ChildMode, AKeyWithoutAnEntryKeepsTheEntryAndPlaysNothing) {
  start();
  key('a');
  ASSERT_EQ(word(), "auto");
  // The clock counts in days: 1/864 of a day is 100 seconds.
  now += 1.0 / 864; // past the blocking time
  // The test tones last only 150 ms and play in real time, so this one may already have ended; the
  // check is made only while it is still heard.
  if (playing()) {
    // The sound of the entry on screen plays on.
    key('q');
    EXPECT_TRUE(playing());
  }
  // With the player stopped, a sound heard below can only have been started by the key under test.
  form->MediaPlayerWav->Stop();
  // None of these has a row in childRows: a digit, a comma, a letter and 0xF6, which is ö in code
  // page 1252.
  for (unsigned char k : {'1', ',', 'q', '\xF6'}) {
    key(k);
    EXPECT_EQ(word(), "auto") << int(k);
    EXPECT_FALSE(playing()) << int(k);
    EXPECT_FALSE(form->DBEditSana->text().isEmpty());
    EXPECT_FALSE(form->ButtonIsona->text().trimmed().isEmpty());
    // The query still stands on the single row drawn for A, so the failed key did not replace it
    // with an empty result.
    EXPECT_EQ(form->QueryTavuri->RecNo(), 1) << int(k);
  }
  // The next key with entries draws as always.
  key('k');
  EXPECT_EQ(word(), "kissa");
  EXPECT_TRUE(takeErrors().isEmpty());
}

TEST_F(ChildMode, ATapOnTheStripPlaysAsItsKey) {
  start();
  QPushButton *ae = form->LetterStrip->Button(QChar(u'Ä'));
  ASSERT_NE(ae, nullptr);
  QTest::mouseClick(ae, Qt::LeftButton);
  EXPECT_EQ(word(), QStringLiteral("äiti"));
  EXPECT_TRUE(playing());
  EXPECT_EQ(form->ButtonIsona->text(), QStringLiteral("Ä"));
}

TEST_F(ChildMode, TappingThePictureTheWordOrALetterSaysTheWordAgain) {
  start();
  key('a');
  for (QWidget *target : {static_cast<QWidget *>(form->PanelImage), static_cast<QWidget *>(form->DBEditSana),
                          static_cast<QWidget *>(form->ButtonIsona)}) {
    // Each round starts silent and with the clock moved on, so the blocking time cannot swallow
    // the tap and the sound must come from it.
    form->MediaPlayerWav->Stop();
    ASSERT_FALSE(playing());
    now += 1.0 / 864;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    EXPECT_TRUE(playing()) << target->objectName().toStdString();
    EXPECT_EQ(form->MediaPlayerWav->FileName, QStringLiteral("wav\\auto.wav"));
    EXPECT_EQ(word(), "auto");
  }
  // Within the blocking time a tap while the word plays does nothing new.
  const double before = form->LastDrawTime;
  QTest::mouseClick(form->PanelImage, Qt::LeftButton, {}, form->PanelImage->rect().center());
  EXPECT_EQ(form->LastDrawTime, before);
}

TEST_F(ChildMode, ARightQuizAnswerIsPraisedWithStars) {
  // The settings text is given as code page 1252 bytes, hence 0xE4 for ä and 0xF6 for ö in the
  // key's name.
  start("[Options]\r\nLapsitila=1\r\nV\xe4lily\xf6nti arpoo=1\r\n");
  ASSERT_TRUE(form->CheckBoxValilyontiArpoo->isChecked());
  // With the question and praise cues off, each stage is presented at once and the test need not
  // wait for a cue to end.
  form->CheckBoxKysymys->setChecked(false);
  form->CheckBoxHyva->setChecked(false);
  // A key while a sound plays is no answer: each answer waits for the sound to end.
  const auto answer = [&](unsigned char k) {
    form->MediaPlayerWav->Stop();
    key(k);
  };
  // The quiz starts with nothing asked, so this first key draws the entry to be guessed. One wrong
  // answer does not draw a new one, so the letter read next is still the right answer after the x.
  answer(' ');
  const QString letter = form->QueryTavuriKirjain->AsString();
  answer('x');
  EXPECT_FALSE(form->Reward->Playing()) << "a wrong answer shows nothing alarming";
  ASSERT_FALSE(letter.isEmpty());
  // key() takes a code page byte, so the stored letter is converted first. The check for an empty
  // letter has to come before at(0), which needs at least one character.
  answer(LowCaseFi(*cp1252::fromUnicode(letter.at(0))));
  EXPECT_TRUE(form->Reward->Playing());
}

TEST_F(ChildMode, OnlyTheGrownUpsMenuOrASignalCloses) {
  start();
  // The window manager's close button and Alt+F4 come as a close of the window.
  form->windowHandle()->close();
  EXPECT_TRUE(form->isVisible());
  form->close();
  EXPECT_TRUE(form->isVisible());
  QTest::keyClick(form.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_TRUE(form->isVisible());
  // Ctrl+Alt+Q opens the gate; its menu closes the primer through the close path.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form->windowHandle(), Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(form->GrownUpGate->IsOpen());
  EXPECT_FALSE(form->KeyPreview->KeyPreview()) << "the answer is not drawn as letters";
  // The answer is worked out from the sum the gate shows, so the test holds for whichever sum
  // comes up.
  QTest::keyClicks(form->GrownUpGate->Answer(), QString::number(form->GrownUpGate->CurrentSum().Value()));
  QTest::keyClick(form->GrownUpGate->Answer(), Qt::Key_Return);
  ASSERT_TRUE(form->GrownUpGate->MenuShown());
  QTest::mouseClick(form->GrownUpGate->findChild<QPushButton *>(QStringLiteral("GateQuit")), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  // Quitting is not leaving: the mode stays stored as on, unlike after GateLeave in the next test.
  EXPECT_TRUE(readFile(path("tavri.ini")).contains("Lapsitila=1"));
}

TEST_F(ChildMode, LeavingFromTheMenuGivesTheGrownUpsWindowBack) {
  start();
  form->OpenGrownUpGate();
  form->GrownUpGate->Submit(); // an empty answer is wrong
  EXPECT_FALSE(form->GrownUpGate->IsOpen());
  EXPECT_TRUE(form->ChildMode());
  EXPECT_TRUE(form->KeyPreview->KeyPreview());
  // The wrong answer closed the gate, so it is opened again and its current sum is read afresh.
  form->OpenGrownUpGate();
  QTest::keyClicks(form->GrownUpGate->Answer(), QString::number(form->GrownUpGate->CurrentSum().Value()));
  form->GrownUpGate->Submit();
  QTest::mouseClick(form->GrownUpGate->findChild<QPushButton *>(QStringLiteral("GateLeave")), Qt::LeftButton);
  EXPECT_FALSE(form->ChildMode());
  EXPECT_FALSE(form->CheckBoxLapsitila->isChecked());
  EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
  EXPECT_FALSE(form->LetterStrip->isVisible());
  EXPECT_TRUE(form->ButtonOptiot->isVisible());
  // Child mode scales this button with the screen; leaving must restore its exact place and size
  // in the ordinary window.
  EXPECT_EQ(form->ButtonIsona->geometry(), QRect(8, 8, 161, 177));
  form->windowHandle()->close();
  EXPECT_FALSE(form->isVisible()) << "outside child mode the window closes as before";
  EXPECT_TRUE(readFile(path("tavri.ini")).contains("Lapsitila=0"));
}

// One run of the program: the settings text it starts from, whether the mode is switched on during
// it, and the text that must be in the file afterwards.
struct IniCase {
  const char *name;
  QByteArray before;
  bool tick;
  const char *expectKey; // nullptr: the key never appears
};

class ChildModeKey : public ChildMode, public ::testing::WithParamInterface<IniCase> {};

TEST_P(ChildModeKey, WrittenOnlyOnceTheModeWasUsed) {
  const IniCase &c = GetParam();
  start(c.before);
  if (c.tick) form->SetChecked(form->CheckBoxLapsitila, true);
  // An ordinary close is refused in child mode, which the SwitchedOn case is in by now, so the
  // program is ended through CloseProgram. The file is read only after the window is destroyed, so
  // that whatever is written on the way out counts.
  form->CloseProgram();
  form.reset();
  const QByteArray after = readFile(path("tavri.ini"));
  if (c.expectKey)
    EXPECT_TRUE(after.contains(c.expectKey)) << after.toStdString();
  else
    EXPECT_FALSE(after.contains("Lapsitila")) << after.toStdString();
}

// The first and last cases both leave the box alone and differ only in the starting file: a
// missing key stays missing, while a stored 0 is kept. The expected texts include the line end, so
// a longer value such as 10 would not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChildModeKey,
    ::testing::Values(IniCase{"NeverUsed", "", false, nullptr}, IniCase{"SwitchedOn", "", true, "Lapsitila=1\r\n"},
                      IniCase{"StoredOffStaysStored", "[Options]\r\nLapsitila=0\r\n", false, "Lapsitila=0\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });
