/*
 * Condenses a list of results into the figures of the progress view. Summarize walks the results
 * once, counting totals and days and gathering quiz answers and wrong pairs in maps. It then goes
 * through Alphabet to make the tiles, graded by Classify, and sorts the pairs.
 */
#include "progressstats.h"

#include <algorithm>
#include <map>

namespace progress {

const QString &Alphabet() {
  static const QString a = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");
  return a;
}

Accuracy Classify(int right, int total) {
  // Also keeps a zero total out of the division. With the limits 0.4 and 0.75, 3 of 10 is mostly
  // wrong, 4 of 10 mixed and 3 of 4 mostly right.
  if (total <= 0) return Accuracy::NotTried;
  const double share = double(right) / total;
  if (share < WrongBelow) return Accuracy::MostlyWrong;
  if (share >= RightFrom) return Accuracy::MostlyRight;
  return Accuracy::Mixed;
}

QString AnswerLetter(const QString &answer) {
  if (answer.size() != 1) return QString();
  const QString up = answer.toUpper();
  return Alphabet().contains(up.at(0)) ? up : QString();
}

Summary Summarize(const std::vector<results::Result> &results, const QDate &today, int days) {
  Summary s;
  s.FirstDay = today.addDays(1 - days);
  s.QuizPerDay.assign(days, 0);
  s.FreePerDay.assign(days, 0);
  std::map<QString, std::vector<bool>> answers;
  std::map<std::pair<QString, QString>, int> confused;
  for (const results::Result &r : results) {
    const bool quiz = r.Mode == results::Mode::Quiz;
    (quiz ? s.QuizAnswers : s.FreeDraws)++;
    // The local date at the time of play, whatever the offset then.
    const QDate day = QDate::fromString(r.Time.left(10), Qt::ISODate);
    // With 28 days the first is 27 before today, so today has index 27; an unreadable, older or
    // future date counts in the totals but on no day.
    const qint64 index = day.isValid() ? s.FirstDay.daysTo(day) : -1;
    if (index >= 0 && index < days) (quiz ? s.QuizPerDay : s.FreePerDay)[index]++;
    if (!quiz || !r.Right) continue;
    const QString asked = r.Letter.toUpper();
    answers[asked].push_back(*r.Right);
    if (!*r.Right) {
      const QString given = AnswerLetter(r.Answer);
      if (!given.isEmpty() && given != asked) confused[{asked, given}]++;
    }
  }
  for (QChar c : Alphabet()) {
    LetterTile t;
    t.Letter = QString(c);
    const auto it = answers.find(t.Letter);
    if (it != answers.end()) {
      const std::vector<bool> &a = it->second;
      t.Answers = static_cast<int>(a.size());
      // The answers are in recorded order, so the tail holds the latest: of 14, the first 4 are
      // skipped.
      const auto from = a.size() > size_t(RecentAnswers) ? a.end() - RecentAnswers : a.begin();
      t.RecentTotal = static_cast<int>(a.end() - from);
      t.RecentRight = static_cast<int>(std::count(from, a.end(), true));
    }
    t.Kind = Classify(t.RecentRight, t.RecentTotal);
    s.Tiles.push_back(t);
  }
  for (const auto &[pair, n] : confused) s.Confusions.push_back({pair.first, pair.second, n});
  // Stable, so pairs with equal counts keep the map's order, by asked and then by answered letter.
  std::stable_sort(s.Confusions.begin(), s.Confusions.end(),
                   [](const Confusion &a, const Confusion &b) { return a.Count > b.Count; });
  if (s.Confusions.size() > size_t(MostConfusions)) s.Confusions.resize(MostConfusions);
  return s;
}

} // namespace progress
