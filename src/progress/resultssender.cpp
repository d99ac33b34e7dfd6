/*
 * Copies results from the local outbox to a PostgreSQL table on a thread of its own. The loop
 * inserts a batch in a transaction, marks it sent and goes on until nothing waits, then sleeps
 * until it is woken or a time runs out. The public methods reach it through flags under m_mutex
 * and a notify on m_wake. Callbacks run on the worker thread with the lock released. OnConnected
 * and OnReachable are read without the lock, so they must be set before Start.
 */
#include "resultssender.h"

#include "exceptions.h"
#include "pgsql.h"

#include <QStringList>
#include <libpq-fe.h>
#include <memory>

namespace results {

TResultsSender::TResultsSender(const QString &resultsPath, const QString &conninfo)
    : TResultsSender(resultsPath, conninfo, Options{}) {}

TResultsSender::TResultsSender(const QString &resultsPath, const QString &conninfo, const Options &options)
    : m_path(resultsPath), m_conninfo(conninfo), m_options(options) {}

TResultsSender::~TResultsSender() { Stop(); }

// Numbers the placeholders row by row: for two rows, $1 to $8 and $9 to $16. PostgreSQL takes at
// most 65535 parameters in a statement, so n can be 8191 at most; zero would leave VALUES empty,
// and the loop does not ask for it.
QString TResultsSender::InsertStatement(int n) {
  QStringList rows;
  for (int r = 0; r < n; ++r) {
    QStringList v;
    for (int c = 1; c <= 8; ++c) v << QStringLiteral("$%1").arg(r * 8 + c);
    rows << QLatin1Char('(') + v.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  return QStringLiteral("INSERT INTO \"Tulokset\" (\"Id\", \"Lapsi\", \"Aika\", \"Tila\", \"Kirjain\", \"Vastaus\", "
                        "\"Oikein\", \"Kesto_ms\") VALUES %1 ON CONFLICT DO NOTHING")
      .arg(rows.join(QStringLiteral(", ")));
}

void TResultsSender::Start() {
  // A thread whose loop has returned by itself is still joinable, so Stop must come before a new
  // Start.
  if (m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_stop = false;
  }
  m_thread = std::thread([this] { loop(); });
}

void TResultsSender::Wake() {
  {
    std::lock_guard lock(m_mutex);
    m_pending = true;
  }
  m_wake.notify_all();
}

void TResultsSender::RetryNow() {
  {
    std::lock_guard lock(m_mutex);
    m_retryNow = m_pending = true;
  }
  m_wake.notify_all();
}

// Must not be called from a callback: those run on the worker thread, which would then join
// itself.
void TResultsSender::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    // A statement that waits on a server gone quiet is not waited out.
    if (m_cancel) {
      char why[256];
      PQcancel(static_cast<PGcancel *>(m_cancel), why, sizeof why);
    }
  }
  m_wake.notify_all();
  m_thread.join();
}

void TResultsSender::SetOnSent(std::function<void(const std::vector<Result> &)> f) {
  std::lock_guard lock(m_mutex);
  m_onSent = std::move(f);
}

TResultsSender::Status TResultsSender::State() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}

void TResultsSender::setReachable(bool reachable, const QString &problem, bool always) {
  bool changed;
  {
    std::lock_guard lock(m_mutex);
    // The first try is reported whatever its outcome; later ones only on a change or when the
    // caller insists.
    changed = always || !m_status.Tried || m_status.Reachable != reachable;
    m_status.Tried = true;
    m_status.Reachable = reachable;
    m_status.Problem = problem;
  }
  if (changed && OnReachable) OnReachable(reachable);
}

void TResultsSender::loop() {
  TOutbox outbox;
  if (!outbox.Open(m_path)) {
    std::lock_guard lock(m_mutex);
    m_status.Problem = QStringLiteral("Tulostiedostoa %1 ei voi avata lähetystä varten.").arg(m_path);
    return;
  }
  std::unique_ptr<pgsql::Connection> conn;
  const auto drop = [&] {
    std::lock_guard lock(m_mutex);
    if (m_cancel) PQfreeCancel(static_cast<PGcancel *>(m_cancel));
    m_cancel = nullptr;
    conn.reset();
  };
  auto retry = m_options.FirstRetry;
  // Waits out a retry; false when stopping.
  const auto waitRetry = [&] {
    std::unique_lock lock(m_mutex);
    // Wake does not cut this wait short, only RetryNow and Stop do. The wait doubles up to the
    // limit: from 1 s with a limit of 5 s it goes 1, 2, 4, 5.
    m_wake.wait_for(lock, retry, [&] { return m_stop || m_retryNow; });
    m_retryNow = false;
    retry = std::min(retry * 2, m_options.LastRetry);
    return !m_stop;
  };
  const auto countWaiting = [&] {
    const qint64 n = outbox.WaitingCount();
    std::lock_guard lock(m_mutex);
    m_status.Waiting = n;
  };
  countWaiting();
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) break;
      // Cleared before the outbox is read, so a Wake that comes after the reading is still seen by
      // the idle wait.
      m_pending = false;
    }
    try {
      if (!conn) {
        auto made = std::make_unique<pgsql::Connection>(m_conninfo, m_options.ConnectTimeoutSeconds);
        {
          std::lock_guard lock(m_mutex);
          conn = std::move(made);
          m_cancel = PQgetCancel(conn->Handle());
          // A Stop during the connecting found no handle to cancel; going back to the top ends the
          // loop before any statement is sent.
          if (m_stop) continue;
        }
        if (OnConnected) OnConnected(*conn);
        setReachable(true, {});
        retry = m_options.FirstRetry;
      }
      const std::vector<Result> batch = outbox.Waiting(m_options.Batch);
      if (batch.empty()) {
        countWaiting();
        bool ask, asked;
        {
          std::unique_lock lock(m_mutex);
          // Idle, the server is asked now and then whether it is still there, so that
          // the primer learns it went before a result or a draw finds out.
          const bool woken = m_wake.wait_for(lock, m_options.LastRetry, [&] { return m_stop || m_pending || m_retryNow; });
          asked = m_retryNow;
          // Asks after a wait that ran out or on RetryNow; a plain Wake goes straight back to the
          // outbox.
          ask = (!woken || asked) && !m_stop;
          m_retryNow = false;
        }
        if (ask) {
          conn->Exec(QStringLiteral("SELECT 1"), {}, QStringLiteral("Palvelin ei vastaa"));
          // Whoever asked hears the answer, even when it is the same as before.
          if (asked) setReachable(true, {}, true);
        }
        continue;
      }
      // Eight values per result, in the column order of InsertStatement; a result without a
      // verdict sends NULL.
      QVector<QVariant> values;
      values.reserve(int(batch.size()) * 8);
      for (const Result &r : batch)
        values << r.Id << r.Child << r.Time << ModeName(r.Mode) << r.Letter << r.Answer
               << (r.Right ? QVariant(*r.Right ? 1 : 0) : QVariant()) << r.DurationMs;
      {
        pgsql::Transaction t(*conn);
        conn->Exec(InsertStatement(int(batch.size())), values, QStringLiteral("Tulosten lähettäminen epäonnistui"));
        t.Commit();
      }
      // Only now: a crash before this sends the batch again, which the server ignores.
      std::vector<QString> ids;
      ids.reserve(batch.size());
      for (const Result &r : batch) ids.push_back(r.Id);
      outbox.Sent(ids);
      {
        std::lock_guard lock(m_mutex);
        m_status.Sent += qint64(batch.size());
        m_status.Problem.clear();
      }
      countWaiting();
      std::function<void(const std::vector<Result> &)> onSent;
      {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so the callback may itself use State or
        // SetOnSent.
        onSent = m_onSent;
      }
      if (onSent) onSent(batch);
    } catch (const Exception &e) {
      // Whatever failed, a fresh connection is made for the next try: one that lost its
      // server cannot be told apart cheaply from one that merely refused a statement.
      const bool lost = !conn || PQstatus(conn->Handle()) != CONNECTION_OK;
      drop();
      if (lost)
        setReachable(false, e.Message());
      else {
        std::lock_guard lock(m_mutex);
        m_status.Problem = e.Message();
      }
      countWaiting();
      if (!waitRetry()) break;
    }
  }
  drop();
}

} // namespace results
