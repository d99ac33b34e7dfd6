#pragma once
// Each child's answers, kept in an SQLite file beside the settings file. The store never
// stops the primer: when the file cannot be used, results are simply not kept and
// Problem() says why, in words for the grown-up's menu.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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

// The children's list where a school's server keeps it. Each call throws an Exception
// with a Finnish message when the server refuses or cannot be reached.
class TChildrenServer {
public:
  virtual ~TChildrenServer() = default;
  virtual std::vector<Child> List() = 0;
  virtual qint64 Add(const QString &name, const QString &picture) = 0;
  virtual void Update(const Child &child) = 0;
  // The child's results on the server go too unless keepResults.
  virtual void Remove(qint64 id, bool keepResults) = 0;
};

// The results that wait to be sent to the school's server, on a connection of its own to
// the results file, for the thread that sends them.
class TOutbox {
public:
  TOutbox() = default;
  ~TOutbox();
  TOutbox(const TOutbox &) = delete;
  TOutbox &operator=(const TOutbox &) = delete;
  // The results file as TResultsStore::Open left it; false when it cannot be opened.
  bool Open(const QString &path);
  // The oldest waiting results, at most limit of them.
  std::vector<Result> Waiting(int limit) const;
  qint64 WaitingCount() const;
  // Results the server has committed: they wait no more.
  bool Sent(const std::vector<QString> &ids);
  // The local copy of the server's children, all of it replaced in one transaction.
  bool ReplaceChildren(const std::vector<Child> &children);

private:
  sqlite3 *m_db = nullptr;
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

  // In a school, results wait in the file until they are sent; the children's list is
  // the server's, and the file keeps a copy of it for when the server is away.
  void SetSchool(std::shared_ptr<TChildrenServer> server);
  bool School() const { return m_school.load(); }
  // Called on the writer's thread after each result is written.
  std::function<void()> OnWritten;
  // Why the last change of the children's list failed, in Finnish.
  QString ChildrenProblem() const { return m_childrenProblem; }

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
  std::atomic<bool> m_school = false;
  std::shared_ptr<TChildrenServer> m_server;
  QString m_childrenProblem;
};

} // namespace results
