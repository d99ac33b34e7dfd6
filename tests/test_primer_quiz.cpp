// The quiz's rules without a window: the state table, the cues, a draw that fails.
#include "quiz.h"

#include <gtest/gtest.h>

using namespace quiz;

namespace {

// One key through the whole move, as the window carries it out.
Move play(Quiz &q, unsigned char key, const QString &letter) {
  const Move m = q.Judge(key, letter);
  if (m.Draw) q.Drawn();
  q.Presented(m);
  return m;
}

} // namespace

struct QuizCase {
  const char *name;
  bool answered;
  int attempts;
  unsigned char key;
  QString letter; // of the entry on screen
  bool draws;
  Stage stage;
  bool answeredAfter;
  int attemptsAfter;
};

TEST(QuizRules, StateTable) {
  const QuizCase cases[] = {
      {"waiting, any key draws", true, 0, 'x', "K", true, First, false, 0},
      {"waiting, the letter also draws", true, 0, 'k', "K", true, First, false, 0},
      {"waiting, Esc draws", true, 1, 27, "K", true, First, false, 0},
      {"asking 0 wrong, the letter", false, 0, 'k', "K", false, After, true, 1},
      {"asking 1 wrong, the capital", false, 1, 'K', "K", false, After, true, 2},
      {"asking 0 wrong, another key", false, 0, 'x', "K", false, First, false, 1},
      {"asking 1 wrong, another key", false, 1, 'x', "K", false, First, false, 2},
      {"asking 2 wrong, the letter", false, 2, 'k', "K", false, After, true, 3},
      {"asking 2 wrong, another key draws", false, 2, 'x', "K", true, First, false, 0},
      {"asking 0 wrong, Esc draws", false, 0, 27, "K", true, First, false, 0},
      {"asking 1 wrong, Esc draws", false, 1, 27, "K", true, First, false, 0},
      {"asking, small a-umlaut is the capital's letter", false, 0, 0xE4, QStringLiteral("Ä"), false, After, true, 1},
      {"asking, a umlaut is no a", false, 0, 'a', QStringLiteral("Ä"), false, First, false, 1},
      {"asking, a letter of two characters is never right", false, 0, 'k', "KA", false, First, false, 1},
      {"asking 2 wrong, two characters draw", false, 2, 'k', "KA", true, First, false, 0},
      {"asking, an empty entry is never right", false, 0, ' ', "", false, First, false, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Quiz q;
    q.Answered = c.answered;
    q.Attempts = c.attempts;
    const Move m = play(q, c.key, c.letter);
    EXPECT_EQ(m.Draw, c.draws);
    EXPECT_EQ(m.Cue, c.stage);
    EXPECT_EQ(q.Answered, c.answeredAfter);
    EXPECT_EQ(q.Attempts, c.attemptsAfter);
  }
}

TEST(QuizRules, ARightAnswerCountsAtOnceAndTheRestAsTheWindowGoes) {
  Quiz q;
  q.Answered = false;
  const Move right = q.Judge('k', "K");
  EXPECT_TRUE(q.Answered); // before the praise is played
  q.Presented(right);
  EXPECT_TRUE(q.Answered);
  EXPECT_EQ(q.Attempts, 1);

  const Move draw = q.Judge('x', "K");
  ASSERT_TRUE(draw.Draw);
  EXPECT_EQ(q.Attempts, 2); // counted; reset only once the draw is made
  EXPECT_TRUE(q.Answered);
  q.Drawn();
  EXPECT_EQ(q.Attempts, 0);
  EXPECT_TRUE(q.Answered); // still, until the question is presented
  q.Presented(draw);
  EXPECT_FALSE(q.Answered);
}

TEST(QuizRules, ADrawThatFailsLeavesTheNextKeyDrawing) {
  Quiz q;
  q.Restart();
  // The draw raised an error: the window stops before reporting it.
  ASSERT_TRUE(q.Judge('x', "K").Draw);
  EXPECT_TRUE(q.Answered);
  EXPECT_EQ(q.Attempts, 1);
  // A closed query shows no letter; the next key draws all the same.
  EXPECT_TRUE(play(q, 'x', "").Draw);
  EXPECT_FALSE(q.Answered);
  EXPECT_EQ(q.Attempts, 0);
}

TEST(QuizRules, RestartWaitsForADraw) {
  Quiz q;
  EXPECT_FALSE(q.Answered); // as the window is created
  EXPECT_EQ(q.Attempts, 0);
  q.Attempts = 2;
  q.Restart();
  EXPECT_TRUE(q.Answered);
  EXPECT_EQ(q.Attempts, 0);
  EXPECT_TRUE(q.Judge('k', "K").Draw);
}
