/*
 * Tests the parts of the child mode: fitting a word to its panel, the sum that keeps a child out
 * of the grown-ups' menu, the letter strip, the reward stars, the gate and the corner hold. The
 * calculations are tested with plain functions passed in for text width and random numbers, so
 * results do not depend on fonts or chance. The widgets are shown in a real window and driven with
 * simulated keys and clicks, and tests of timed behaviour run the event loop while they wait.
 */
#include "childmode.h"
#include "childwidgets.h"
#include "testsupport.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace childmode;

// letters sets how fast the made-up text widens, and expected is the size in pixels that should
// come back.
struct FitCase {
  const char *name;
  int chosen, width, letters, expected;
};

class WordFit : public ::testing::TestWithParam<FitCase> {};

// A text whose width grows by 0.6 of the size for each letter, as a proportional font's.
TEST_P(WordFit, LargestSizeAtMostTheChosenOne) {
  const FitCase &c = GetParam();
  // Whole-number arithmetic, cut down after the division. For 12 letters, size 177 gives 12744 /
  // 10 = 1274, which fits 1280, while 178 gives 1281 and does not, hence the expected 177.
  const auto widthAt = [&](int px) { return px * c.letters * 6 / 10; };
  EXPECT_EQ(FittingPixelSize(c.chosen, c.width, widthAt), c.expected);
}

// The name of each case becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores. In the last two cases the answer is 1 although the width or the
// chosen size is 0, because a font needs a positive pixel size.
INSTANTIATE_TEST_SUITE_P(Cases, WordFit,
                         ::testing::Values(FitCase{"ShortWordKeepsItsSize", 187, 1280, 5, 187},
                                           FitCase{"ExactFitKeepsItsSize", 100, 600, 10, 100},
                                           FitCase{"LongWordShrinks", 187, 1280, 12, 177},
                                           FitCase{"NarrowPanelShrinksMore", 187, 1024, 13, 131},
                                           FitCase{"NothingFitsGivesOne", 50, 0, 5, 1},
                                           FitCase{"ChosenSizeZeroStaysDrawable", 0, 500, 3, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WordFit, RealFontFitsItsPanel) {
  QFont f(QStringLiteral("Andika"));
  f.setBold(true);
  for (const QString &word : {QStringLiteral("MUURAHAINEN"), QStringLiteral("SATEENVARJO"), QStringLiteral("KISSA")}) {
    for (int width : {1024, 1280, 1920}) {
      // The measuring function changes f itself, which is left at whatever size was tried last.
      // That is why the size is set again before the checks.
      const int px = FittingPixelSize(187, width, [&](int s) {
        f.setPixelSize(s);
        return QFontMetrics(f).horizontalAdvance(word);
      });
      f.setPixelSize(px);
      SCOPED_TRACE(word.toStdString() + " at " + std::to_string(width));
      EXPECT_LE(QFontMetrics(f).horizontalAdvance(word), width);
      f.setPixelSize(px + 1);
      // One pixel more must be too wide, unless the word already has the full chosen size.
      EXPECT_TRUE(px == 187 || QFontMetrics(f).horizontalAdvance(word) > width);
    }
  }
}

TEST(GrownUpSum, FreshSumsOfTwoNumbersFromElevenToFortyNine) {
  // A fixed seed makes every run draw the same numbers.
  std::mt19937 gen(7);
  const auto random = [&](int n) { return int(gen() % unsigned(n)); };
  Sum previous;
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const Sum s = NewSum(random, previous);
    ASSERT_GE(s.a, 11);
    ASSERT_LE(s.a, 49);
    ASSERT_GE(s.b, 11);
    ASSERT_LE(s.b, 49);
    ASSERT_FALSE(s.a == previous.a && s.b == previous.b);
    seen.insert(s.a);
    previous = s;
  }
  EXPECT_EQ(seen.size(), 39u) << "every number from 11 to 49 comes up";
  // A generator that repeats itself still gives a fresh sum.
  int calls = 0;
  // The first four calls give 0 and later ones n - 1. With two draws for a sum, the second sum
  // would first repeat the first one and must be drawn again to differ.
  const auto stuck = [&](int n) { return (calls++ / 2) < 2 ? 0 : n - 1; };
  const Sum first = NewSum(stuck);
  EXPECT_FALSE(NewSum(stuck, first).a == first.a && NewSum(stuck, first).b == first.b);
}

TEST(GrownUpSum, OnlyTheSumsDigitsAnswer) {
  const Sum s{23, 38};
  EXPECT_EQ(s.Question(), QStringLiteral("23 + 38 ="));
  // 23 + 38 is 61. Spaces around it and one leading zero are accepted, but not two zeros, a space
  // inside, a sign or a decimal point.
  const std::pair<const char *, bool> cases[] = {{"61", true},   {" 61 ", true}, {"061", true},  {"60", false},
                                                 {"6 1", false}, {"", false},    {"-61", false}, {"61.0", false},
                                                 {"abc", false}, {"0061", false}};
  for (const auto &[typed, right] : cases) EXPECT_EQ(IsAnswer(s, QString::fromUtf8(typed)), right) << typed;
}

TEST(LetterStrip, LettersAndTheirKeys) {
  EXPECT_EQ(StripLetters(QString()), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ"));
  EXPECT_EQ(StripLetters(QStringLiteral("kaä")), QStringLiteral("KAÄ"));
  // Repeats, spaces, commas and digits drop out. When nothing is left, as in the next line, the
  // whole alphabet is used.
  EXPECT_EQ(StripLetters(QStringLiteral("k k,K1")), QStringLiteral("K"));
  EXPECT_EQ(StripLetters(QStringLiteral(" 1,")), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ"));
  // The key is the small letter's Latin-1 code, so a capital Ä gives 0xE4, that of ä.
  EXPECT_EQ(StripKey(QChar(u'Ä')), 0xE4);
  EXPECT_EQ(StripKey(QChar(u'K')), 'k');
}

TEST(LetterStrip, ATapGivesTheLettersKeyAndLeavesTheFocus) {
  QWidget window;
  window.resize(1280, 800);
  TLetterStrip strip(&window);
  strip.setGeometry(0, 700, 1280, 100);
  strip.SetLetters(StripLetters(QString()));
  window.show();
  std::vector<unsigned char> keys;
  strip.OnLetter = [&](unsigned char k) { keys.push_back(k); };
  // Asked for with a small letter though the strip holds capitals, so the lookup ignores case.
  QPushButton *ae = strip.Button(QChar(u'ä'));
  ASSERT_NE(ae, nullptr);
  EXPECT_EQ(ae->focusPolicy(), Qt::NoFocus);
  // 29 letters of this width would take 1624 pixels, more than the strip's 1280, so they cannot
  // all stand in one row.
  EXPECT_GE(ae->width(), 56) << "wide enough for a finger";
  EXPECT_TRUE(strip.rect().contains(ae->geometry())) << "every letter on the strip";
  QTest::mouseClick(ae, Qt::LeftButton);
  QTest::mouseClick(strip.Button(QChar(u'A')), Qt::LeftButton);
  EXPECT_EQ(keys, (std::vector<unsigned char>{0xE4, 'a'}));
}

TEST(Reward, StarsRiseForAboutASecondAndTakeNoClicks) {
  QWidget panel;
  panel.resize(640, 480);
  panel.setStyleSheet(QStringLiteral("background: white"));
  TRewardOverlay stars(&panel);
  panel.show();
  EXPECT_TRUE(stars.testAttribute(Qt::WA_TransparentForMouseEvents));
  stars.Play();
  ASSERT_TRUE(stars.Playing());
  // Lets the event loop run so that the stars are on their way when the picture is taken.
  QTest::qWait(100);
  const QImage shot = panel.grab().toImage();
  int gold = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      const QColor c = shot.pixelColor(x, y);
      // Strong red and green with little blue. The white panel has full blue and is not counted.
      // Only every second pixel each way is looked at, so 200 hits stand for about 800 pixels.
      if (c.red() > 200 && c.green() > 150 && c.blue() < 80) ++gold;
    }
  EXPECT_GT(gold, 200) << "stars are drawn";
  EXPECT_TRUE(testsupport::waitFor([&] { return !stars.isVisible(); }, 3000));
}

struct Gate : ::testing::Test {
  QWidget window;
  // Declared after window so that it is destroyed first. In the other order the window would
  // delete its child gate, which is a member and not made with new.
  TGrownUpGate gate{&window};
  int closed = 0, options = 0;
  std::mt19937 gen{3};
  std::function<int(int)> random = [this](int n) { return int(gen() % unsigned(n)); };
  void SetUp() override {
    window.resize(1280, 800);
    window.show();
    gate.OnClosed = [this] { ++closed; };
    gate.OnOptions = [this] { ++options; };
  }
  // Types into the answer field and ends with Return, which hands in the answer.
  void type(const QString &text, int key = Qt::Key_Return) {
    QTest::keyClicks(gate.Answer(), text);
    QTest::keyClick(gate.Answer(), Qt::Key(key));
  }
};

TEST_F(Gate, RightAnswerOpensTheMenuWrongOrEscReturnsToTheChild) {
  gate.Open(random);
  EXPECT_EQ(gate.geometry(), window.rect()) << "covers the child's screen";
  const Sum first = gate.CurrentSum();
  type(QString::number(first.Value() + 1));
  EXPECT_FALSE(gate.IsOpen());
  EXPECT_EQ(closed, 1);

  gate.Open(random);
  EXPECT_FALSE(gate.CurrentSum().a == first.a && gate.CurrentSum().b == first.b) << "a fresh sum each time";
  QTest::keyClick(gate.Answer(), Qt::Key_Escape);
  EXPECT_FALSE(gate.IsOpen());
  EXPECT_EQ(closed, 2);

  gate.Open(random);
  type(QString::number(gate.CurrentSum().Value()));
  EXPECT_TRUE(gate.MenuShown());
  // The gate's buttons are found by object name, so renaming one in the gate breaks these tests.
  QTest::mouseClick(gate.findChild<QPushButton *>(QStringLiteral("GateOptions")), Qt::LeftButton);
  EXPECT_EQ(options, 1);
  EXPECT_FALSE(gate.IsOpen());
}

TEST_F(Gate, TheNumberPadTypesTheAnswer) {
  gate.Open(random);
  const QString digits = QString::number(gate.CurrentSum().Value());
  for (QChar d : digits)
    QTest::mouseClick(gate.findChild<QPushButton *>(QStringLiteral("GateDigit") + d), Qt::LeftButton);
  QTest::mouseClick(gate.findChild<QPushButton *>(QStringLiteral("GateErase")), Qt::LeftButton);
  EXPECT_EQ(gate.Answer()->text(), digits.left(digits.size() - 1));
  QTest::mouseClick(gate.findChild<QPushButton *>(QStringLiteral("GateDigit") + digits.back()), Qt::LeftButton);
  QTest::mouseClick(gate.findChild<QPushButton *>(QStringLiteral("GateOK")), Qt::LeftButton);
  EXPECT_TRUE(gate.MenuShown());
}

TEST(CornerHold, TwoSecondsOnTheTopLeftCorner) {
  QWidget window;
  window.resize(1280, 800);
  window.show();
  int held = 0;
  TCornerHold hold(&window, [&] { ++held; });
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::qWait(300);
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));
  // Waits past the full hold time, so a timer that the release failed to stop would show up here.
  QTest::qWait(TCornerHold::HoldMs + 200);
  EXPECT_EQ(held, 0) << "a short tap is a child's";
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(640, 400));
  QTest::qWait(TCornerHold::HoldMs + 200);
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(640, 400));
  EXPECT_EQ(held, 0) << "the middle of the screen is the child's";
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
  // The hold must count while the button is still down, without waiting for the release.
  EXPECT_TRUE(testsupport::waitFor([&] { return held == 1; }, TCornerHold::HoldMs + 1000));
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));
}
