// The window keeps each answer for the child playing, and weighs the quiz's draw by
// their answers when the hard letters are on.
#include "test_primer_fixture.h"

#include "dbcontrols.h"
#include "edit.h"
#include "inifile.h"

#include <QCheckBox>
#include <QPushButton>

using namespace primertest;
using testsupport::takeErrors;

class PrimerProgress : public Primer {
protected:
  void SetUp() override {
    Primer::SetUp();
    makeContent();
    makeForm();
    ASSERT_TRUE(takeErrors().isEmpty());
  }
  void quizWithoutCues() {
    form->SetChecked(form->CheckBoxValilyontiArpoo, true);
    form->CheckBoxKysymys->setChecked(false);
    form->CheckBoxHyva->setChecked(false);
    form->CheckBoxAani->setChecked(false);
    form->CheckBoxAani2->setChecked(false);
    form->MediaPlayerWav->Close();
  }
  std::vector<results::Result> kept() {
    form->Records.Store().Flush();
    return form->Records.Store().ResultsOf(std::nullopt);
  }
};

TEST_F(PrimerProgress, EachQuizAnswerIsKeptWithWhetherItWasRight) {
  ASSERT_TRUE(form->Records.Problem().isEmpty()) << form->Records.Problem().toStdString();
  EXPECT_TRUE(QFile::exists(path("tulokset.db")));
  const qint64 eero = *form->Records.Store().AddChild(QStringLiteral("Eero"), QString());
  form->Records.SetChild(eero);
  quizWithoutCues();
  form->EditArvottavat->SetText("K");
  key(' '); // draws: no answer yet
  key('x'); // wrong
  key('k'); // right
  key(' '); // waiting: draws the next
  key(27);  // gives up
  const auto rows = kept();
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    const char *answer;
    bool right;
  } expected[] = {{"x", false}, {"k", true}, {"Esc", false}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Child, eero);
    EXPECT_EQ(rows[i].Mode, results::Mode::Quiz);
    EXPECT_EQ(rows[i].Letter, QStringLiteral("K"));
    EXPECT_EQ(rows[i].Answer, QString::fromUtf8(expected[i].answer));
    EXPECT_EQ(rows[i].Right, std::optional<bool>(expected[i].right));
    EXPECT_GE(rows[i].DurationMs, 0);
  }
}

TEST_F(PrimerProgress, EachDrawOfTheFreeDrillIsKept) {
  form->EditArvottavat->SetText(QString());
  const auto later = [&](unsigned char k) {
    now += 10.0 / 86400; // past the blocking time of a sound
    key(k);
  };
  later('k');
  later(' ');  // shows the answer stage: no draw
  later('q');  // no Q in the content: no draw
  later(0xE4); // ä
  const auto rows = kept();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Letter, QStringLiteral("K"));
  EXPECT_EQ(rows[0].Answer, QStringLiteral("k"));
  EXPECT_EQ(rows[1].Letter, QStringLiteral("Ä"));
  EXPECT_EQ(rows[1].Mode, results::Mode::Free);
  EXPECT_EQ(rows[1].Right, std::nullopt);
  EXPECT_EQ(rows[1].Child, results::Anonymous);
}

TEST_F(PrimerProgress, HardLettersWeighTheDrawButKeepItsStatement) {
  quizWithoutCues();
  form->EditArvottavat->SetText("KA");
  key(' ');
  const QString plain = form->QueryTavuri->ExecutedSql();
  // K missed three times, A right three times; the levels find the rows K, K and A.
  for (int i = 0; i < 3; ++i) form->Records.QuizAnswer(QStringLiteral("K"), 'x', false);
  for (int i = 0; i < 3; ++i) form->Records.QuizAnswer(QStringLiteral("A"), 'a', true);
  form->SetChecked(form->CheckBoxVaikeat, true);
  std::map<QString, int> drawn;
  for (int i = 0; i < 90; ++i) {
    nextRandom = i;
    form->Quiz.Answered = true; // each key draws
    key(' ');
    EXPECT_EQ(form->QueryTavuri->ExecutedSql(), plain);
    ++drawn[form->QueryTavuriKirjain->AsString()];
  }
  // K weighs 8 and A 1: of the draws 0 to 8, eight are K.
  EXPECT_EQ(drawn[QStringLiteral("K")], 80);
  EXPECT_EQ(drawn[QStringLiteral("A")], 10);

  // Off, the draw is even over the rows again: two of three are K.
  form->SetChecked(form->CheckBoxVaikeat, false);
  drawn.clear();
  for (int i = 0; i < 30; ++i) {
    nextRandom = i;
    form->Quiz.Answered = true;
    key(' ');
    ++drawn[form->QueryTavuriKirjain->AsString()];
  }
  EXPECT_EQ(drawn[QStringLiteral("K")], 20);
  EXPECT_EQ(drawn[QStringLiteral("A")], 10);
}

TEST_F(PrimerProgress, TheHardLettersSwitchBelongsToTheQuizProfile) {
  // Never used: the settings file gets no key for it.
  EXPECT_FALSE(form->CheckBoxVaikeat->isEnabled());
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  EXPECT_TRUE(form->CheckBoxVaikeat->isEnabled());
  EXPECT_FALSE(form->CheckBoxVaikeat->isChecked());
  closeAndDestroy();
  EXPECT_FALSE(TIniFile(path("tavri.ini")).ValueExists(QStringLiteral("Options 2"), QStringLiteral("Vaikeat")));

  makeForm();
  EXPECT_TRUE(form->CheckBoxVaikeat->isEnabled());
  form->SetChecked(form->CheckBoxVaikeat, true);
  // Leaving the quiz keeps the switch in the quiz's profile only.
  form->SetChecked(form->CheckBoxValilyontiArpoo, false);
  EXPECT_FALSE(form->CheckBoxVaikeat->isEnabled());
  closeAndDestroy();
  const TIniFile ini(path("tavri.ini"));
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Options 2"), QStringLiteral("Vaikeat"), false));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("Options 1"), QStringLiteral("Vaikeat")));

  makeForm();
  form->SetChecked(form->CheckBoxValilyontiArpoo, true);
  EXPECT_TRUE(form->CheckBoxVaikeat->isChecked());
  form->SetChecked(form->CheckBoxVaikeat, false);
  closeAndDestroy();
  EXPECT_FALSE(TIniFile(path("tavri.ini")).ReadBool(QStringLiteral("Options 2"), QStringLiteral("Vaikeat"), true));
}

TEST_F(PrimerProgress, ADamagedResultsFileNeverStopsPlay) {
  closeAndDestroy();
  testsupport::writeFile(path("tulokset.db"), QByteArray(4096, 'x'));
  makeForm();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_TRUE(form->Records.Problem().contains(QStringLiteral("vioittunut")));
  quizWithoutCues();
  key(' ');
  key('k');
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(testsupport::readFile(path("tulokset.db")), QByteArray(4096, 'x'));
}
