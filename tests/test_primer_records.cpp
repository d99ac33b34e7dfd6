// What the primer keeps of play, without a window.
#include "playrecord.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace playrecord;
using results::Child;

// A printable key is kept as its own character: 0xE4 is the one-byte code for ä, while the
// expected text here is UTF-8. Space stays a space. Control keys get a word, and one that has
// none, such as 1, becomes # and its number.
TEST(PlayRecord, KeysAsResultsNameThem) {
  const std::pair<unsigned char, const char *> cases[] = {{'a', "a"},    {0xE4, "ä"},          {' ', " "}, {27, "Esc"},
                                                          {13, "Enter"}, {8, "Askelpalautin"}, {1, "#1"},  {'"', "\""}};
  for (const auto &[key, text] : cases) EXPECT_EQ(KeyText(key), QString::fromUtf8(text)) << int(key);
}

// With nobody in the list the play is anonymous, and a single child is taken without a question.
// Two children give nullopt, which is not the same as Anonymous: the choice is still open.
TEST(PlayRecord, WhoPlaysAtStart) {
  EXPECT_EQ(StartingChild({}), (Child{results::Anonymous, QString(), QString()}));
  const Child aino{3, QStringLiteral("Aino"), QString()};
  EXPECT_EQ(StartingChild({aino}), aino);
  EXPECT_EQ(StartingChild({aino, {4, QStringLiteral("Eero"), QString()}}), std::nullopt);
}

TEST(PlayRecord, AnswersAreKeptForTheChildPlayingAndWeighTheirDraws) {
  testsupport::TempDir tmp;
  const QString path = tmp.path(QStringLiteral("tulokset.db"));
  qint64 eero;
  {
    // The block ends this recorder before another opens the same file. Nothing here calls Flush,
    // so the rows read below must be in the file by the time the recorder is gone.
    TPlayRecorder r;
    r.Open(path);
    ASSERT_TRUE(r.Problem().isEmpty());
    r.Store().AddChild(QStringLiteral("Aino"), QString());
    eero = *r.Store().AddChild(QStringLiteral("Eero"), QString());
    r.SetChild(eero);
    r.Asked();
    r.QuizAnswer(QStringLiteral("B"), 'p', false);
    r.QuizAnswer(QStringLiteral("B"), 'b', true);
    r.QuizAnswer(QString(), 'x', false); // nothing was on screen
    r.FreeDraw(QStringLiteral("K"), 'k');
    EXPECT_EQ(r.History().Of(QStringLiteral("B")), (std::vector<bool>{false, true}));
    r.SetChild(results::Anonymous);
    r.QuizAnswer(QStringLiteral("A"), 'a', true);
  }
  TPlayRecorder again;
  again.Open(path);
  const auto rows = again.Store().ResultsOf(eero);
  // B twice and the free K. The answer without a letter left no row, and the A was recorded after
  // the switch to Anonymous.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Answer, QStringLiteral("p"));
  EXPECT_EQ(rows[0].Right, std::optional<bool>(false));
  EXPECT_EQ(rows[1].Right, std::optional<bool>(true));
  EXPECT_EQ(rows[2].Mode, results::Mode::Free);
  EXPECT_EQ(rows[2].Right, std::nullopt);
  EXPECT_EQ(again.Store().ResultsOf(results::Anonymous).size(), 1u);

  // The next time the child plays, their misses still weigh.
  EXPECT_TRUE(again.History().Of(QStringLiteral("B")).empty());
  again.SetChild(eero);
  EXPECT_EQ(again.History().Of(QStringLiteral("B")), (std::vector<bool>{false, true}));
  int calls = 0;
  // The first draw picks the letter by weight (B: 4, C untried: 4), the second the row.
  const int row = again.ChooseRow({QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("B")}, [&](int n) {
    // C holds the numbers 0 to 3 and B 4 to 7, so 4 is the first that falls to B. The second call
    // then gets n = 2 for B's rows 1 and 2, and n - 1 takes the later one.
    ++calls;
    return calls == 1 ? 4 : n - 1;
  });
  EXPECT_EQ(row, 2);
}

TEST(PlayRecord, PlayGoesOnWhenNothingCanBeKept) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp.path(QStringLiteral("tulokset.db")), QByteArray(2048, 'x'));
  TPlayRecorder r;
  r.Open(tmp.path(QStringLiteral("tulokset.db")));
  EXPECT_FALSE(r.Problem().isEmpty());
  r.QuizAnswer(QStringLiteral("A"), 'b', false);
  // The weighting still follows the answers of this session.
  EXPECT_EQ(r.History().Of(QStringLiteral("A")), std::vector<bool>{false});
}
