#pragma once
// Letters a child misses come back sooner: each letter sits in a box by its latest quiz
// answers, as in a Leitner file. A miss puts it in the first box, each right answer in a
// row one box further; a letter in a later box is drawn less often, but never never.
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace weighting {

// The answers per letter that count.
constexpr int Window = 5;
// The boxes' weights; an untried letter weighs as a letter answered right once.
constexpr int BoxWeights[] = {8, 4, 2, 1};
constexpr int UntriedWeight = 4;

// The box of a letter's answers (oldest first): 0 after a miss, one more for each right
// answer since, at most the last box.
int Box(const std::vector<bool> &answers);
// The weight of a letter with these answers: untried letters come in between.
int Weight(const std::vector<bool> &answers);

// A child's latest quiz answers per letter.
class History {
public:
  void Add(const QString &letter, bool right);
  void Set(const QString &letter, std::vector<bool> answers);
  const std::vector<bool> &Of(const QString &letter) const;
  void Clear() { m_answers.clear(); }

private:
  std::map<QString, std::vector<bool>> m_answers;
};

// One of the rows a draw found, each given by its letter: a letter by weight first, then
// one of that letter's rows evenly; random(n) draws 0 to n - 1. -1 when there are none.
int ChooseRow(const std::vector<QString> &rowLetters, const History &history, const std::function<int(int)> &random);

} // namespace weighting
