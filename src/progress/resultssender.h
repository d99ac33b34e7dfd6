#pragma once
// Sends the results that wait in the results file to the school's server, on a thread of
// its own, so that neither play nor a server that is away ever waits on it. Each result
// goes with the id its machine made: the server stores one id once, so a batch sent again
// after a crash between the server's commit and the marking here changes nothing there.
// A result waits no more only after the server has committed it.
#include "resultsstore.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pgsql {
class Connection;
}

namespace results {

class TResultsSender {
public:
  struct Options {
    int Batch = 200;
    std::chrono::milliseconds FirstRetry{1000}; // doubled each failed try …
    std::chrono::milliseconds LastRetry{30000}; // … up to this; idle, the server is asked this often
    int ConnectTimeoutSeconds = 5;
  };
  struct Status {
    bool Reachable = false; // the last try reached the server
    bool Tried = false;     // a try has been made since the start
    qint64 Waiting = 0;     // results not sent yet
    qint64 Sent = 0;        // sent since the start
    QString Problem;        // the last failure, in Finnish; empty after a success
  };

  TResultsSender(const QString &resultsPath, const QString &conninfo);
  TResultsSender(const QString &resultsPath, const QString &conninfo, const Options &options);
  ~TResultsSender(); // Stop()
  TResultsSender(const TResultsSender &) = delete;
  TResultsSender &operator=(const TResultsSender &) = delete;

  void Start();
  // A result was written: send it soon (right away unless the server is away).
  void Wake();
  // Try the server now, even while waiting out a retry; while connected, ask whether it
  // is still there. OnReachable tells the answer either way.
  void RetryNow();
  // Returns once the thread has ended; a statement under way is cancelled.
  void Stop();
  Status State() const;

  // On the sender's thread, once a connection is made: for reading the server's
  // children into the results file's copy.
  std::function<void(pgsql::Connection &)> OnConnected;
  // On the sender's thread, when the server comes or goes, and after RetryNow.
  std::function<void(bool reachable)> OnReachable;
  // On the sender's thread, after each batch the server has committed; may be set while
  // the sender runs.
  void SetOnSent(std::function<void(const std::vector<Result> &sent)> f);

  // The statement that sends n results: the server skips an id it has, without the
  // conflict target that would need the right to read the results.
  static QString InsertStatement(int n);

private:
  void loop();
  void setReachable(bool reachable, const QString &problem, bool always = false);

  QString m_path, m_conninfo;
  Options m_options;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false, m_pending = false, m_retryNow = false;
  Status m_status;
  std::function<void(const std::vector<Result> &)> m_onSent;
  void *m_cancel = nullptr; // PGcancel of the statement under way
};

} // namespace results
