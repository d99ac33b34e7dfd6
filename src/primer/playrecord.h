#pragma once
// What the primer keeps of play: who is playing, each quiz answer and each drawn entry
// of the free drill, and the child's latest answers that weigh the quiz's draw.
#include "resultsstore.h"
#include "weighting.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace playrecord {

// The key as a result names it: the character, or a name for the keys that have none.
QString KeyText(unsigned char key);

// Who plays at start: with no child listed the results are anonymous, with one it is
// that child; with more the child chooses (none here).
std::optional<results::Child> StartingChild(const std::vector<results::Child> &children);

class TPlayRecorder {
public:
  // Opens the store; play goes on whether or not it opens.
  void Open(const QString &path = results::TResultsStore::DefaultFileName());
  results::TResultsStore &Store() { return m_store; }
  // Empty while results are kept, else why not.
  QString Problem() const { return m_store.Problem(); }

  // The child whose results are kept from now on, and whose answers weigh the draw.
  void SetChild(qint64 child);
  qint64 Child() const { return m_child; }

  // A question (or an entry of the free drill) is on screen: its time starts now.
  void Asked();
  // A key judged against the entry asked. An empty letter (no entry) is not kept.
  void QuizAnswer(const QString &letter, unsigned char key, bool right);
  // An entry drawn in the free drill by a key.
  void FreeDraw(const QString &letter, unsigned char key);

  const weighting::History &History() const { return m_history; }
  // One of the rows of a draw by their letters, weighted by this child's answers.
  int ChooseRow(const std::vector<QString> &rowLetters, const std::function<int(int)> &random) const;

private:
  qint64 elapsed() const;
  results::TResultsStore m_store;
  qint64 m_child = results::Anonymous;
  weighting::History m_history;
  QElapsedTimer m_asked;
};

} // namespace playrecord
