/*
 * Turns keys and answers into stored results and keeps the current child's answer history in step
 * with them. Open or SetChild loads the history, Asked starts the clock, and QuizAnswer or
 * FreeDraw records the time since then. ChooseRow weighs its choice by that same history.
 */
#include "playrecord.h"

#include "drill.h"

namespace playrecord {

QString KeyText(unsigned char key) {
  switch (key) {
  case drill::Esc:
    return QStringLiteral("Esc");
  case 13:
    return QStringLiteral("Enter");
  case 8:
    return QStringLiteral("Askelpalautin");
  case 9:
    return QStringLiteral("Sarkain");
  default:
    break;
  }
  if (key < drill::Blank) return QStringLiteral("#%1").arg(key);
  return drill::CharText(key);
}

std::optional<results::Child> StartingChild(const std::vector<results::Child> &children) {
  if (children.empty()) return results::Child{results::Anonymous, QString(), QString()};
  if (children.size() == 1) return children.front();
  return std::nullopt;
}

void TPlayRecorder::Open(const QString &path) {
  m_store.Open(path);
  SetChild(results::Anonymous);
}

void TPlayRecorder::SetChild(qint64 child) {
  m_child = child;
  // Cleared first, so that no answers of the previous child weigh the new child's draw.
  m_history.Clear();
  for (const results::LetterAnswers &a : m_store.RecentAnswers(child, weighting::Window))
    m_history.Set(a.Letter, a.Right);
}

void TPlayRecorder::Asked() { m_asked.start(); }

// Gives 0 when no question has started the clock yet.
qint64 TPlayRecorder::elapsed() const { return m_asked.isValid() ? m_asked.elapsed() : 0; }

void TPlayRecorder::QuizAnswer(const QString &letter, unsigned char key, bool right) {
  if (letter.isEmpty()) return;
  // The clock is not restarted here, so a second try at the same entry is timed from the same
  // Asked.
  m_history.Add(letter, right);
  m_store.Record(results::NewResult(m_child, results::Mode::Quiz, letter, KeyText(key), right, elapsed()));
}

void TPlayRecorder::FreeDraw(const QString &letter, unsigned char key) {
  if (letter.isEmpty()) return;
  m_store.Record(results::NewResult(m_child, results::Mode::Free, letter, KeyText(key), std::nullopt, elapsed()));
  // Restarted after the result is made, so the next key is timed from this draw.
  m_asked.start();
}

int TPlayRecorder::ChooseRow(const std::vector<QString> &rowLetters, const std::function<int(int)> &random) const {
  return weighting::ChooseRow(rowLetters, m_history, random);
}

} // namespace playrecord
