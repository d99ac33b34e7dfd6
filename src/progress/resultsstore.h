#pragma once
// Each child's answers, kept in an SQLite file beside the settings file. The store never
// stops the primer: when the file cannot be used, results are simply not kept and
// Problem() says why, in words for the grown-up's menu.
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;

namespace results {

// Results of play while no child is listed.
constexpr qint64 Anonymous = 0;

enum class Mode { Quiz, Free };
QString ModeName(Mode mode); // "kysely", "vapaa"

struct Child {
  qint64 Id = 0;
  QString Name;
  QString Picture; // a picture name of the content, or empty
  bool operator==(const Child &) const = default;
};

struct Result {
  QString Id; // made by the client, unique across machines
  qint64 Child = Anonymous;
  QString Time; // ISO 8601 local time with its offset
  results::Mode Mode = Mode::Quiz;
  QString Letter;            // asked or drawn
  QString Answer;            // the key pressed
  std::optional<bool> Right; // quiz answers only
  qint64 DurationMs = 0;     // from question to answer
  bool operator==(const Result &) const = default;
};

// A result of now with a fresh id.
Result NewResult(qint64 child, Mode mode, const QString &letter, const QString &answer, std::optional<bool> right,
                 qint64 durationMs);
// The current local time as ISO 8601 with milliseconds and the offset from UTC.
QString LocalTimeNow();

// The last quiz answers per letter, oldest first.
struct LetterAnswers {
  QString Letter;
  std::vector<bool> Right;
};

class TResultsStore {
public:
  TResultsStore();
  ~TResultsStore(); // writes what is queued first
  TResultsStore(const TResultsStore &) = delete;
  TResultsStore &operator=(const TResultsStore &) = delete;

  static QString DefaultFileName(); // "tulokset.db" in the working directory

  // Opens or creates the file; false (and Problem() set) when results cannot be kept.
  bool Open(const QString &path);
  bool IsOpen() const;
  // Empty while results are kept; else why not, in Finnish.
  QString Problem() const;
  QString Path() const { return m_path; }

  std::vector<Child> Children() const;
  std::optional<qint64> AddChild(const QString &name, const QString &picture);
  bool UpdateChild(const Child &child);
  // The child's results go too unless keepResults.
  bool RemoveChild(qint64 id, bool keepResults);

  // Queues the result; a thread of its own writes it, one transaction each.
  void Record(const Result &result);
  // Returns when every queued result is written (or could not be).
  void Flush();

  // In the order they were recorded; every child's when child is empty.
  std::vector<Result> ResultsOf(std::optional<qint64> child) const;
  // The child's last `perLetter` quiz answers of each letter.
  std::vector<LetterAnswers> RecentAnswers(qint64 child, int perLetter) const;

private:
  void close();
  void setProblem(const QString &text);
  void writerLoop();
  bool exec(const char *sql) const;

  QString m_path;
  sqlite3 *m_db = nullptr;     // the GUI thread's
  sqlite3 *m_writer = nullptr; // the writer thread's
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::deque<Result> m_queue;
  bool m_busy = false, m_stop = false;
  QString m_problem;
};

} // namespace results
