// The weighting of the quiz's draw by a child's recent answers.
#include "weighting.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace weighting;

TEST(Weighting, ALettersWeightFollowsItsLatestAnswers) {
  struct Case {
    std::vector<bool> answers; // oldest first
    int box, weight;
  };
  const Case cases[] = {
      {{}, 0, UntriedWeight},
      {{false}, 0, 8},
      {{false, false, false}, 0, 8},
      {{true, true, true, false}, 0, 8}, // a miss after a good run starts over
      {{true}, 1, 4},
      {{false, true}, 1, 4},
      {{false, true, true}, 2, 2},
      {{true, true, true}, 3, 1},
      {{false, true, true, true, true}, 3, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Box(c.answers), c.box) << ::testing::PrintToString(c.answers);
    EXPECT_EQ(Weight(c.answers), c.weight) << ::testing::PrintToString(c.answers);
  }
}

TEST(Weighting, HistoryKeepsTheLatestAnswersOfEachLetter) {
  History h;
  for (int i = 0; i < Window; ++i) h.Add(QStringLiteral("A"), false);
  h.Add(QStringLiteral("A"), true);
  EXPECT_EQ(h.Of(QStringLiteral("A")).size(), size_t(Window));
  EXPECT_TRUE(h.Of(QStringLiteral("A")).back());
  EXPECT_TRUE(h.Of(QStringLiteral("B")).empty());
  h.Set(QStringLiteral("B"), std::vector<bool>(Window + 3, true));
  EXPECT_EQ(h.Of(QStringLiteral("B")).size(), size_t(Window));
}

TEST(Weighting, MissedLettersComeBackMoreOftenAndEveryLetterStillComes) {
  History h;
  for (int i = 0; i < 3; ++i) h.Add(QStringLiteral("B"), false);
  for (int i = 0; i < 3; ++i) h.Add(QStringLiteral("A"), true);
  h.Add(QStringLiteral("K"), false);
  h.Add(QStringLiteral("K"), true);
  // Rows as a draw finds them: some letters have more entries than others.
  const std::vector<QString> rows{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("K"),
                                  QStringLiteral("Ö"), QStringLiteral("A"), QStringLiteral("K")};
  std::mt19937_64 engine(20261221);
  const auto random = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(engine)); };
  std::map<QString, int> letters;
  std::vector<int> perRow(rows.size(), 0);
  for (int i = 0; i < 10000; ++i) {
    const int r = ChooseRow(rows, h, random);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, int(rows.size()));
    ++perRow[r];
    ++letters[rows[r]];
  }
  EXPECT_GE(letters[QStringLiteral("B")], 3 * letters[QStringLiteral("A")]);
  for (int n : perRow) EXPECT_GT(n, 0);
  // A letter's entries share its draws: three of A together weigh as one letter.
  EXPECT_LT(letters[QStringLiteral("A")], letters[QStringLiteral("Ö")]);
}

TEST(Weighting, NoRowsNoChoice) {
  EXPECT_EQ(ChooseRow({}, History(), [](int) { return 0; }), -1);
  // A random source that strays out of range still gives a row.
  EXPECT_EQ(ChooseRow({QStringLiteral("A")}, History(), [](int n) { return n + 5; }), 0);
}
