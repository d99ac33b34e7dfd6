// The letter drill in the window: keys, draws, stages, the blocking time and the quiz.
#include "test_primer_fixture.h"

#include "ali.h"
#include "dbcontrols.h"
#include "edit.h"
#include "image.h"
#include "maskedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

using namespace primertest;
using testsupport::takeErrors;
using testsupport::waitFor;

namespace {
const double Second = 1.0 / 86400;
}

class PrimerLetters : public Primer {
protected:
  void SetUp() override {
    Primer::SetUp();
    makeContent();
    makeForm();
    ASSERT_TRUE(takeErrors().isEmpty());
  }
  bool shown(QWidget *w) const { return w->isVisibleTo(form.get()); }
  // First stage shows the word, the after stage hides it: which one was presented.
  void tellStagesApart() {
    form->CheckBoxSana->setChecked(true);
    form->CheckBoxSana2->setChecked(false);
  }
};

TEST_F(PrimerLetters, AKeyDrawsARandomEntryOfItsLetter) {
  nextRandom = 1;
  key('k');
  EXPECT_EQ(statement(), R"(select * from Tavri where Kirjain = "K" and  Nro >= 1 and Nro <= 9)");
  EXPECT_EQ(word(), "kala");
  EXPECT_EQ(form->ButtonIsona->text(), "K");
  EXPECT_EQ(form->ButtonPienena->text(), "k");
  EXPECT_TRUE(playing());
  EXPECT_FALSE(form->SuppressDataChange);
  EXPECT_EQ(form->LastDrawTime, now);

  nextRandom = 0;
  now += 2 * Second; // past the blocking time
  key(0xE4);         // ä
  EXPECT_EQ(statement(), QStringLiteral("select * from Tavri where Kirjain = \"Ä\" and  Nro >= 1 and Nro <= 9"));
  EXPECT_EQ(word(), QStringLiteral("äiti"));
  EXPECT_EQ(form->ButtonIsona->text(), QStringLiteral("Ä"));
  EXPECT_EQ(form->ButtonPienena->text(), QStringLiteral("ä"));
}

// As the random number runs over the count, each entry of the letter and levels is drawn
// once: a uniform number draws every entry alike, whatever the table's order or size.
TEST_F(Primer, EveryEntryOfTheLetterOnceOverTheCount) {
  struct Case {
    unsigned char key;
    const char *low, *high;
    QStringList words;
  } cases[] = {
      {'k', "1", "9", {"k1", "k2", "k3", "k5"}},
      {'K', "2", "3", {"k2", "k3"}},
      {0xE4, "1", "20", {QStringLiteral("ä1"), QStringLiteral("ä2")}},
  };
  QVector<Row> rows;
  for (const char *w : {"k3", "a1", "k1", "ä2", "k5", "x1", "k2", "ä1"}) {
    const QString word = QString::fromUtf8(w);
    rows.push_back({word.left(1).toUpper(), word.mid(1).toDouble(), "", "", word});
  }
  rows.push_back({"K", 12, "", "", "k12"});
  makeContent(rows);
  makeForm();
  for (const Case &c : cases) {
    form->ComboBoxTaso->setEditText(c.low);
    form->ComboBoxTaso2->setEditText(c.high);
    QStringList drawn;
    for (int r = 0; r < c.words.size(); ++r) {
      nextRandom = r;
      now += 2 * Second;
      key(c.key);
      ASSERT_EQ(form->QueryTavuri->RecordCount(), c.words.size());
      drawn << word();
    }
    drawn.sort();
    EXPECT_EQ(drawn, c.words) << c.key;
  }
  EXPECT_TRUE(takeErrors().isEmpty());
}

TEST_F(PrimerLetters, ADigitHasNoSmallForm) {
  form->EditArvottavat->SetText("1K");
  key('1');
  EXPECT_EQ(word(), "yksi");
  EXPECT_EQ(form->ButtonIsona->text(), "1");
  EXPECT_EQ(form->ButtonPienena->text(), " ");
}

TEST_F(PrimerLetters, KeysThatDrawNothingPresentTheRowAgain) {
  nextRandom = 1;
  key('k');
  const QString before = statement();
  form->MediaPlayerWav->Close();
  ASSERT_FALSE(playing());
  key('"');
  EXPECT_EQ(statement(), before);
  EXPECT_EQ(word(), "kala");
  EXPECT_TRUE(playing()); // its sound from the start

  form->EditArvottavat->SetText("ABC");
  form->MediaPlayerWav->Close();
  key('k');
  EXPECT_EQ(statement(), before);
  EXPECT_EQ(word(), "kala");
  EXPECT_TRUE(playing());
}

TEST_F(PrimerLetters, ALetterWithoutEntriesPresentsAnEmptyEntry) {
  for (auto setup : std::initializer_list<std::function<void()>>{[&] { key('z'); },
                                                                 [&] {
                                                                   form->ComboBoxTaso->setEditText("9");
                                                                   form->ComboBoxTaso2->setEditText("1");
                                                                   key('k');
                                                                 }}) {
    form->ComboBoxTaso->setEditText("1");
    form->ComboBoxTaso2->setEditText("9");
    key('k');
    form->MediaPlayerWav->Close();
    setup();
    EXPECT_EQ(form->QueryTavuri->RecordCount(), 0);
    EXPECT_EQ(form->ButtonIsona->text(), " ");
    EXPECT_EQ(form->ButtonPienena->text(), " ");
    EXPECT_EQ(form->DBEditSana->text(), "");
    EXPECT_EQ(form->ImageTavuri->PictureWidth(), 32); // the blank picture
    EXPECT_FALSE(playing());
  }
}

TEST_F(PrimerLetters, LevelsChooseTheEntries) {
  form->ComboBoxTaso->setEditText(" 10 ");
  form->ComboBoxTaso2->setEditText("20");
  key('a');
  EXPECT_EQ(statement(), R"(select * from Tavri where Kirjain = "A" and  Nro >= 10 and Nro <= 20)");
  EXPECT_EQ(word(), "aasi");
}

TEST_F(PrimerLetters, ALevelThatIsNoNumberStopsTheDraw) {
  form->ComboBoxTaso2->setEditText("9 or 1=1");
  key('k');
  EXPECT_EQ(takeErrors(), QStringList{"'9 or 1=1' is not a valid integer value"});
  EXPECT_FALSE(form->QueryTavuri->Active());
  // Presenting a closed query shows an empty entry rather than an error.
  form->ButtonIsonaClick(form->ButtonIsona);
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(form->ButtonIsona->text(), " ");
  // The next draw with good levels works.
  form->ComboBoxTaso2->setEditText("9");
  key('k');
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(form->ButtonIsona->text(), "K");
}

TEST_F(PrimerLetters, EligibleLettersWithQuotesKeepTheStatementsShape) {
  // A quiz draw lists the eligible letters as literals.
  form->MediaPlayerWav->Close();
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  form->CheckBoxKysymys->setChecked(false);
  form->EditArvottavat->SetText("K\"') OR 1=1 --");
  key(' ');
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(
      statement(),
      R"x(select * from Tavri where Kirjain in ("K","""","'",")"," ","O","R"," ","1","=","1"," ","-","-","XX") and  Nro >= 1 and Nro <= 9)x");
  EXPECT_EQ(form->QueryTavuri->RecordCount(), 3); // the two Ks and the 1, nothing else
  // The listed letters' rows come letter by letter: the first is the 1's.
  EXPECT_EQ(form->ButtonIsona->text(), "1");
}

TEST_F(PrimerLetters, SpaceEnterAndEscPresentTheAfterStage) {
  tellStagesApart();
  key('k');
  EXPECT_TRUE(shown(form->DBEditSana));
  const QString before = statement();
  for (unsigned char k : {' ', '\r', '\x1b', '\b'}) {
    form->DBEditSana->show();
    form->MediaPlayerWav->Close();
    key(k);
    EXPECT_FALSE(shown(form->DBEditSana)) << int(k);
    EXPECT_TRUE(playing()) << int(k);
    EXPECT_EQ(statement(), before);
  }
}

TEST_F(PrimerLetters, ClicksAndRowChangesPresentTheirStages) {
  tellStagesApart();
  key('k');
  form->DBGridTavuriDblClick(form->DBGridTavuri);
  EXPECT_FALSE(shown(form->DBEditSana));
  form->DBEditSana->show();
  form->ButtonPienena->click();
  EXPECT_FALSE(shown(form->DBEditSana));

  // Moving through the rows by hand presents each row's first stage.
  form->QueryTavuri->First();
  EXPECT_TRUE(shown(form->DBEditSana));
  EXPECT_EQ(form->DBEditSana->text(), "KISSA");
  form->DBEditSana->hide();
  form->QueryTavuri->Next();
  EXPECT_TRUE(shown(form->DBEditSana));
  EXPECT_EQ(form->DBEditSana->text(), "KALA");

  // Unless a key left the presentation suppressed.
  form->SuppressDataChange = true;
  form->DBEditSana->hide();
  form->QueryTavuri->First();
  EXPECT_FALSE(shown(form->DBEditSana));
}

TEST_F(PrimerLetters, TheBlockingTimeProtectsAPlayingSound) {
  makeMedia(4000);
  form->MaskEditEsto->SetText("10 ");
  nextRandom = 0;
  now = 0.5;
  key('k');
  ASSERT_TRUE(playing());
  ASSERT_EQ(word(), "kissa");

  nextRandom = 1;
  now = 0.5 + 0.9 * Second;
  key('k');
  EXPECT_EQ(word(), "kissa"); // ignored
  EXPECT_TRUE(form->SuppressDataChange);
  EXPECT_TRUE(playing());
  EXPECT_EQ(form->LastDrawTime, 0.5);

  now = 0.5 + 1.1 * Second;
  key('k');
  EXPECT_EQ(word(), "kala");
  EXPECT_EQ(form->LastDrawTime, now);

  // Once the sound has ended a key draws at once.
  form->MediaPlayerWav->Close();
  nextRandom = 0;
  now += 0.1 * Second;
  key('k');
  EXPECT_EQ(word(), "kissa");

  // Blocking time 0 never blocks.
  form->MaskEditEsto->SetText("0  ");
  nextRandom = 1;
  now += 0.01 * Second;
  key('k');
  EXPECT_EQ(word(), "kala");

  // Just after midnight, a draw from just before it is the recent past.
  form->MaskEditEsto->SetText("10 ");
  now = 1.0 - 0.2 * Second;
  key('k');
  nextRandom = 0;
  now = 0.5 * Second;
  key('k');
  EXPECT_EQ(word(), "kala"); // 0.7 s: still blocked
  now = 1.0 * Second;
  key('k');
  EXPECT_EQ(word(), "kissa"); // 1.2 s
}

TEST_F(PrimerLetters, ABlockingTimeThatIsNoNumberDropsTheKey) {
  makeMedia(4000);
  key('k');
  ASSERT_TRUE(playing());
  form->MaskEditEsto->SetText("   ");
  nextRandom = 1;
  key('k');
  EXPECT_EQ(takeErrors(), QStringList{"'' is not a valid integer value"});
  EXPECT_EQ(word(), "kissa");
  EXPECT_TRUE(playing());
  EXPECT_TRUE(form->SuppressDataChange);
  // Read only while a sound plays.
  form->MediaPlayerWav->Close();
  key('k');
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(word(), "kala");
}

// The quiz with its cues off: each stage is presented at once. The window carries out
// the quiz's moves: the draw, the stage, and the state that follows.
TEST_F(PrimerLetters, QuizKeysDrawAskAndPraise) {
  // The quiz profile first: loading it sets the page.
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  form->CheckBoxKysymys->setChecked(false);
  form->CheckBoxHyva->setChecked(false);
  form->CheckBoxAani->setChecked(false);
  form->CheckBoxAani2->setChecked(false);
  form->EditArvottavat->SetText("K");
  tellStagesApart();
  form->MediaPlayerWav->Close(); // the start-up entry's sound
  const struct {
    const char *name;
    unsigned char key;
    bool draws;
    int stage; // 1 first, 2 after
    bool answeredAfter;
    int attemptsAfter;
  } steps[] = {
      {"waiting, the letter also draws", 'k', true, 1, false, 0},
      {"asking 0 wrong, another key", 'x', false, 1, false, 1},
      {"asking 1 wrong, another key", 'x', false, 1, false, 2},
      {"asking 2 wrong, another key draws", 'x', true, 1, false, 0},
      {"asking 0 wrong, the letter", 'k', false, 2, true, 1},
      {"waiting, Esc draws", 27, true, 1, false, 0},
      {"asking 0 wrong, Esc draws", 27, true, 1, false, 0},
      {"asking 0 wrong, the capital", 'K', false, 2, true, 1},
      {"waiting, any key draws", 'x', true, 1, false, 0},
  };
  for (const auto &c : steps) {
    SCOPED_TRACE(c.name);
    form->QueryTavuri->SQL().clear();
    form->QueryTavuri->SQL() << "unchanged";
    form->DBEditSana->setVisible(c.stage != 1);
    key(c.key);
    EXPECT_TRUE(takeErrors().isEmpty());
    EXPECT_EQ(statement() != "unchanged", c.draws);
    if (c.draws) {
      EXPECT_EQ(statement(), R"(select * from Tavri where Kirjain in ("K","XX") and  Nro >= 1 and Nro <= 9)");
    }
    EXPECT_EQ(form->ButtonIsona->text(), "K");
    EXPECT_EQ(shown(form->DBEditSana), c.stage == 1);
    EXPECT_FALSE(form->SuppressDataChange);
    EXPECT_EQ(form->Quiz.Answered, c.answeredAfter);
    EXPECT_EQ(form->Quiz.Attempts, c.attemptsAfter);
  }
}

TEST_F(PrimerLetters, QuizDrawThatFailsLeavesTheNextKeyDrawing) {
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  form->CheckBoxKysymys->setChecked(false);
  form->EditArvottavat->SetText("K");
  form->MediaPlayerWav->Close();
  form->ComboBoxTaso2->setEditText("x");
  key('x');
  EXPECT_EQ(takeErrors(), QStringList{"'x' is not a valid integer value"});
  EXPECT_FALSE(form->QueryTavuri->Active());
  form->ComboBoxTaso2->setEditText("9");
  key('x');
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_TRUE(form->QueryTavuri->Active());
  EXPECT_EQ(form->ButtonIsona->text(), "K");
  EXPECT_EQ(form->Quiz.Attempts, 0);
  EXPECT_FALSE(form->Quiz.Answered);
}

TEST_F(PrimerLetters, QuizCuesPresentTheirStagesWhenTheyEnd) {
  testsupport::writeWav(path("Kysymys.wav"), 200);
  testsupport::writeWav(path("Hyva.wav"), 200);
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  form->CheckBoxAani->setChecked(false);
  form->CheckBoxAani2->setChecked(false);
  form->EditArvottavat->SetText("K");
  tellStagesApart();
  form->DBEditSana->hide();
  form->MediaPlayerWav->Close();

  key('x'); // draws, and asks
  EXPECT_TRUE(playing());
  EXPECT_EQ(form->CueStage, 1);
  // The first stage waits for the question to end: nothing is presented yet.
  EXPECT_TRUE(form->SuppressDataChange);
  EXPECT_EQ(form->ButtonIsona->text(), "K"); // the start-up entry's buttons still
  // Keys while the question plays are ignored and not counted.
  key('q');
  EXPECT_EQ(form->Quiz.Attempts, 0);
  ASSERT_TRUE(waitFor([&] { return !form->SuppressDataChange; }, 5000));
  EXPECT_FALSE(playing());
  EXPECT_TRUE(shown(form->DBEditSana));

  key('k'); // right: the praise, then the after stage
  EXPECT_TRUE(form->Quiz.Answered);
  EXPECT_TRUE(playing());
  EXPECT_EQ(form->CueStage, 2);
  EXPECT_TRUE(shown(form->DBEditSana));
  ASSERT_TRUE(waitFor([&] { return !form->SuppressDataChange; }, 5000));
  EXPECT_FALSE(shown(form->DBEditSana));
  EXPECT_TRUE(takeErrors().isEmpty());
}

TEST_F(PrimerLetters, QuizCueThatCannotBePlayedPresentsAtOnce) {
  // No Kysymys.wav and no Hyva.wav in the folder.
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  form->CheckBoxAani->setChecked(false);
  form->CheckBoxAani2->setChecked(false);
  form->EditArvottavat->SetText("K");
  tellStagesApart();
  form->DBEditSana->hide();
  form->MediaPlayerWav->Close();
  key('x');
  EXPECT_TRUE(shown(form->DBEditSana));
  EXPECT_EQ(form->ButtonIsona->text(), "K");
  key('k');
  EXPECT_FALSE(shown(form->DBEditSana));
  EXPECT_TRUE(form->Quiz.Answered);
}
