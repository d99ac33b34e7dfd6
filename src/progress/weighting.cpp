/*
 * Draws the row to ask next, by weights taken from each letter's latest answers. History keeps at
 * most Window answers a letter, Box() and Weight() turn them into a weight, and ChooseRow() draws
 * a letter and then one of its rows.
 */
#include "weighting.h"

#include <algorithm>

namespace weighting {

namespace {
constexpr int LastBox = static_cast<int>(std::size(BoxWeights)) - 1;
const std::vector<bool> NoAnswers;
} // namespace

// Counts the right answers at the end, up to LastBox; a wrong last answer gives 0.
int Box(const std::vector<bool> &answers) {
  int box = 0;
  for (auto it = answers.rbegin(); it != answers.rend() && *it && box < LastBox; ++it) ++box;
  return box;
}

int Weight(const std::vector<bool> &answers) { return answers.empty() ? UntriedWeight : BoxWeights[Box(answers)]; }

void History::Add(const QString &letter, bool right) {
  std::vector<bool> &a = m_answers[letter];
  a.push_back(right);
  if (a.size() > static_cast<size_t>(Window)) a.erase(a.begin());
}

void History::Set(const QString &letter, std::vector<bool> answers) {
  if (answers.size() > static_cast<size_t>(Window)) answers.erase(answers.begin(), answers.end() - Window);
  m_answers[letter] = std::move(answers);
}

// Looks up without adding an entry for an unknown letter.
const std::vector<bool> &History::Of(const QString &letter) const {
  const auto it = m_answers.find(letter);
  return it == m_answers.end() ? NoAnswers : it->second;
}

int ChooseRow(const std::vector<QString> &rowLetters, const History &history, const std::function<int(int)> &random) {
  if (rowLetters.empty()) return -1;
  // Letters in the order the draw found them, so that a seed gives the same draws.
  std::vector<QString> letters;
  std::vector<int> weights;
  // A letter counts once, however many rows it has.
  for (const QString &l : rowLetters)
    if (std::find(letters.begin(), letters.end(), l) == letters.end()) {
      letters.push_back(l);
      weights.push_back(Weight(history.Of(l)));
    }
  int total = 0;
  for (int w : weights) total += w;
  // Weights must add up to at least 1. With weights 4, 1, 2 and r = 5, the loop leaves 1, then 0,
  // and picks the third letter.
  int r = std::clamp(random(total), 0, total - 1);
  size_t chosen = 0;
  while (r >= weights[chosen]) r -= weights[chosen++];
  std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(rowLetters.size()); ++i)
    if (rowLetters[i] == letters[chosen]) rows.push_back(i);
  const int k = std::clamp(random(static_cast<int>(rows.size())), 0, static_cast<int>(rows.size()) - 1);
  return rows[k];
}

} // namespace weighting
