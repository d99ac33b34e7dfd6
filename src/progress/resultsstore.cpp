/*
 * Keeps play results and the children's list in an SQLite file without making play wait on the
 * disk. Record() queues a result under m_mutex, and writerLoop() writes the queue one result at a
 * time on its own thread through m_writer, while reads and changes to the children use m_db.
 * Open() has to succeed before anything is queued, and close() lets the queue drain before it
 * closes the connections. The first failure stays in m_problem and stops further recording. With a
 * school's server set, a written result also gets a row in Lahettamatta, which TOutbox reads and
 * clears over a third connection.
 */
#include "resultsstore.h"

#include "exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sqlite3.h>

namespace results {

QString ModeName(Mode mode) { return mode == Mode::Quiz ? QStringLiteral("kysely") : QStringLiteral("vapaa"); }

QString LocalTimeNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

Result NewResult(qint64 child, Mode mode, const QString &letter, const QString &answer, std::optional<bool> right,
                 qint64 durationMs) {
  Result r;
  r.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  r.Child = child;
  r.Time = LocalTimeNow();
  r.Mode = mode;
  r.Letter = letter;
  r.Answer = answer;
  // Free play has no right or wrong, so whatever the caller passed is dropped and the column
  // becomes null.
  r.Right = mode == Mode::Quiz ? right : std::nullopt;
  r.DurationMs = durationMs;
  return r;
}

namespace {

// Lapsi has no foreign key: results may outlive their child, and Anonymous (0) has no row in
// Lapset. Autoincrement keeps a removed child's id from being given to a new one, who would
// inherit the kept results. Tulokset has a text key, so its implicit rowid still grows with each
// insert and serves as the order of recording.
const char *const Schema = R"(
create table if not exists Lapset (
  Id integer primary key autoincrement,
  Nimi text not null,
  Kuva text not null default '');
create table if not exists Tulokset (
  Id text primary key,
  Lapsi integer not null,
  Aika text not null,
  Tila text not null check (Tila in ('kysely', 'vapaa')),
  Kirjain text not null,
  Vastaus text not null,
  Oikein integer check (Oikein in (0, 1)),
  Kesto_ms integer not null);
create index if not exists TuloksetLapsi on Tulokset (Lapsi, Kirjain);
create table if not exists Lahettamatta (Id text primary key);
)";

// Prepared statement that finalizes itself; binds by position from 1.
class Stmt {
public:
  // A failed prepare leaves m_s null. Binding then does nothing and step() returns SQLITE_ERROR,
  // so callers can chain the binds and check only the step.
  Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
  ~Stmt() { sqlite3_finalize(m_s); }
  explicit operator bool() const { return m_s != nullptr; }
  Stmt &bind(int i, const QString &text) {
    const QByteArray u = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is gone when this method returns but
    // the statement runs later.
    sqlite3_bind_text(m_s, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt &bind(int i, qint64 v) {
    sqlite3_bind_int64(m_s, i, v);
    return *this;
  }
  Stmt &bindNull(int i) {
    sqlite3_bind_null(m_s, i);
    return *this;
  }
  int step() { return m_s ? sqlite3_step(m_s) : SQLITE_ERROR; }
  QString text(int col) const {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_s, col)),
                             sqlite3_column_bytes(m_s, col));
  }
  qint64 int64(int col) const { return sqlite3_column_int64(m_s, col); }
  // int64() reads a null as 0, so without this test a free answer would look like a wrong one.
  bool isNull(int col) const { return sqlite3_column_type(m_s, col) == SQLITE_NULL; }
  sqlite3_stmt *get() const { return m_s; }

private:
  sqlite3_stmt *m_s = nullptr;
};

QString message(sqlite3 *db) { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("muisti loppui"); }

// Even a failed open usually gives a handle that holds the error, so callers check
// sqlite3_errcode() and must close it; null means there was no memory for one. SQLITE_OPEN_NOMUTEX
// leaves out SQLite's own locking, so two threads must not use a connection at once. The timeout
// lets a statement wait up to 5 seconds for another connection's lock before it fails.
sqlite3 *openConnection(const QString &path, int flags) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (db) sqlite3_busy_timeout(db, 5000);
  return db;
}

// Needs eight columns from first on, in the order Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein,
// Kesto_ms; the selects that feed it must keep that order.
Result resultAt(const Stmt &s, int first) {
  Result r;
  r.Id = s.text(first);
  r.Child = s.int64(first + 1);
  r.Time = s.text(first + 2);
  r.Mode = s.text(first + 3) == QLatin1String("vapaa") ? Mode::Free : Mode::Quiz;
  r.Letter = s.text(first + 4);
  r.Answer = s.text(first + 5);
  if (!s.isNull(first + 6)) r.Right = s.int64(first + 6) != 0;
  r.DurationMs = s.int64(first + 7);
  return r;
}

// The result and, in a school, its place among those to send: one transaction, so that
// no result is kept without being sent or sent without being kept.
bool writeResult(sqlite3 *db, const Result &r, bool toSend) {
  // Immediate takes the write lock at the start, so any wait for another connection happens before
  // a row is written, and a failure here leaves nothing to roll back.
  if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  Stmt s(db, "insert into Tulokset (Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein, Kesto_ms) "
             "values (?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, r.Id).bind(2, r.Child).bind(3, r.Time).bind(4, ModeName(r.Mode)).bind(5, r.Letter).bind(6, r.Answer);
  if (r.Right)
    s.bind(7, qint64(*r.Right ? 1 : 0));
  else
    s.bindNull(7);
  s.bind(8, r.DurationMs);
  bool ok = s.step() == SQLITE_DONE;
  if (ok && toSend) {
    Stmt q(db, "insert into Lahettamatta (Id) values (?)");
    q.bind(1, r.Id);
    ok = q.step() == SQLITE_DONE;
  }
  if (!ok) {
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    return false;
  }
  return sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool execOn(sqlite3 *db, const char *sql) { return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

} // namespace

TResultsStore::TResultsStore() = default;

TResultsStore::~TResultsStore() { close(); }

QString TResultsStore::DefaultFileName() { return QDir::current().absoluteFilePath(QStringLiteral("tulokset.db")); }

void TResultsStore::close() {
  if (m_thread.joinable()) {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    // The writer leaves its loop only when the queue is empty, so join() returns after the
    // remaining results have been tried.
    m_wake.notify_all();
    m_thread.join();
  }
  // Reset so that a later Open() can start a new writer that does not stop at once.
  m_stop = false;
  // close_v2 puts off the real closing while statements are alive. Open() needs that, because it
  // can fail with a Stmt still in scope. Null handles are ignored.
  sqlite3_close_v2(m_writer);
  sqlite3_close_v2(m_db);
  m_writer = m_db = nullptr;
}

// Keeps the first reason, as later ones tend to follow from it. It takes m_mutex, which is not
// recursive, so writerLoop() sets m_problem directly while it holds the lock.
void TResultsStore::setProblem(const QString &text) {
  std::lock_guard lock(m_mutex);
  if (m_problem.isEmpty()) m_problem = QStringLiteral("Tuloksia ei tallenneta: ") + text;
}

QString TResultsStore::Problem() const {
  std::lock_guard lock(m_mutex);
  return m_problem;
}

// After a failed write m_db stays open, so both are tested: changes to the children are then
// refused, while ResultsOf() and the other reads still work.
bool TResultsStore::IsOpen() const { return m_db && Problem().isEmpty(); }

bool TResultsStore::exec(const char *sql) const {
  return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The order matters: the file is checked for damage before anything is written to it, then for
// write access, and the tables are made only after that. Each failure goes through fail(), which
// sets the problem first; close() leaves that text in place for Problem().
bool TResultsStore::Open(const QString &path) {
  close();
  m_path = path;
  {
    std::lock_guard lock(m_mutex);
    // Cleared after close(), because the old writer may still set a problem while it drains its
    // queue.
    m_problem.clear();
    m_queue.clear();
  }
  const QString name = QFileInfo(path).fileName();
  const auto fail = [&](const QString &why) {
    setProblem(why);
    close();
    return false;
  };
  m_db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!m_db || sqlite3_errcode(m_db) != SQLITE_OK)
    return fail(QStringLiteral("tiedostoa %1 ei voi avata (%2).").arg(name, message(m_db)));
  // A damaged file is left as it is for whoever wants to rescue it.
  bool sound;
  int code;
  {
    Stmt check(m_db, "pragma quick_check");
    sound = check && check.step() == SQLITE_ROW && check.text(0) == QLatin1String("ok");
    // Read while the statement is alive, since finalizing it may change the connection's error
    // code.
    code = sqlite3_errcode(m_db);
  }
  if (!sound) {
    // ROW, DONE or OK here means that the check ran but did not answer "ok", which is damage just
    // as NOTADB and CORRUPT are. Other codes, such as a lock or a read error, say nothing about
    // the content and get the other message.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ROW || code == SQLITE_DONE ||
        code == SQLITE_OK)
      return fail(QStringLiteral("%1 on vioittunut.").arg(name));
    return fail(QStringLiteral("tiedostoa %1 ei voi lukea (%2).").arg(name, message(m_db)));
  }
  // SQLite quietly opens a write-protected file for reading only, even when asked for both, so the
  // open above does not reveal it.
  if (sqlite3_db_readonly(m_db, "main") == 1) return fail(QStringLiteral("%1 on kirjoitussuojattu.").arg(name));
  // WAL lets the progress view read while a result is written; it needs the folder writable.
  {
    Stmt wal(m_db, "pragma journal_mode = wal");
    if (wal.step() != SQLITE_ROW || wal.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
      return fail(QStringLiteral("kansioon ei voi kirjoittaa tiedoston %1 lokia (%2).").arg(name, message(m_db)));
  }
  if (!exec(Schema)) return fail(QStringLiteral("tiedostoon %1 ei voi kirjoittaa (%2).").arg(name, message(m_db)));
  {
    // "If not exists" passes over a table of the same name with other columns. Preparing these
    // selects fails when a column is missing; they are never stepped.
    Stmt shape(m_db, "select Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein, Kesto_ms from Tulokset limit 0");
    Stmt kids(m_db, "select Id, Nimi, Kuva from Lapset limit 0");
    Stmt outbox(m_db, "select Id from Lahettamatta limit 0");
    if (!shape || !kids || !outbox) return fail(QStringLiteral("%1 ei ole tulostiedosto (%2).").arg(name, message(m_db)));
  }
  m_writer = openConnection(path, SQLITE_OPEN_READWRITE);
  if (!m_writer || sqlite3_errcode(m_writer) != SQLITE_OK)
    return fail(QStringLiteral("tiedostoa %1 ei voi avata (%2).").arg(name, message(m_writer)));
  // Started last: the writer uses m_writer, and Record() drops results until the thread exists.
  m_thread = std::thread([this] { writerLoop(); });
  return true;
}

void TResultsStore::writerLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    // A stop request only ends the wait; results still queued are written first.
    m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) break; // stopping with nothing left
    const Result r = m_queue.front();
    m_queue.pop_front();
    // Set under the same lock as the pop, so Flush() cannot see an empty queue while this result
    // is still being written.
    m_busy = true;
    lock.unlock();
    // m_school is read when the result is written, not when it was recorded, so a result queued
    // before SetSchool() may still be put among those to send.
    const bool ok = writeResult(m_writer, r, m_school.load());
    const QString why = ok ? QString() : message(m_writer);
    // Runs without the lock but with m_busy still true, so a callback that called Flush() would
    // wait for itself forever. The member is read unlocked, so set it before Open().
    if (ok && OnWritten) OnWritten();
    lock.lock();
    m_busy = false;
    if (!ok && m_problem.isEmpty()) {
      // Later answers would fail the same way; they are dropped, not piled up.
      m_problem = QStringLiteral("Tuloksia ei tallenneta: tulosta ei voi kirjoittaa (%1).").arg(why);
      m_queue.clear();
    }
    if (m_queue.empty()) m_idle.notify_all();
  }
  m_idle.notify_all();
}

void TResultsStore::Record(const Result &result) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable() || !m_problem.isEmpty()) return;
    m_queue.push_back(result);
  }
  m_wake.notify_one();
}

void TResultsStore::Flush() {
  std::unique_lock lock(m_mutex);
  if (!m_thread.joinable()) return;
  // Both parts are needed: the queue is already empty while its last result is being written. A
  // failed write clears the queue, so this wait ends then too.
  m_idle.wait(lock, [&] { return m_queue.empty() && !m_busy; });
}

std::vector<Child> TResultsStore::Children() const {
  std::vector<Child> out;
  if (!m_db) return out;
  Stmt s(m_db, "select Id, Nimi, Kuva from Lapset order by Id");
  while (s.step() == SQLITE_ROW) out.push_back({s.int64(0), s.text(1), s.text(2)});
  return out;
}

void TResultsStore::SetSchool(std::shared_ptr<TChildrenServer> server) {
  m_server = std::move(server);
  // The writer thread reads only this atomic flag; m_server itself is used by the children's
  // methods on the caller's thread.
  m_school = m_server != nullptr;
}

// On failure ChildrenProblem() has text only when the server refused; it stays empty when the file
// did.
std::optional<qint64> TResultsStore::AddChild(const QString &name, const QString &picture) {
  m_childrenProblem.clear();
  if (!IsOpen()) return std::nullopt;
  if (m_server) {
    // The server gives the id, the same on every machine; the copy here follows.
    qint64 id = 0;
    try {
      id = m_server->Add(name, picture);
    } catch (const Exception &e) {
      m_childrenProblem = e.Message();
      return std::nullopt;
    }
    // Replace, because the copy may already hold this id. The step's result is not looked at: the
    // child exists on the server, and its id is valid whatever happens to the copy.
    Stmt s(m_db, "insert or replace into Lapset (Id, Nimi, Kuva) values (?, ?, ?)");
    s.bind(1, id).bind(2, name).bind(3, picture);
    s.step();
    return id;
  }
  Stmt s(m_db, "insert into Lapset (Nimi, Kuva) values (?, ?)");
  s.bind(1, name).bind(2, picture);
  if (s.step() != SQLITE_DONE) return std::nullopt;
  return sqlite3_last_insert_rowid(m_db);
}

bool TResultsStore::UpdateChild(const Child &child) {
  m_childrenProblem.clear();
  if (!IsOpen()) return false;
  if (m_server) {
    try {
      m_server->Update(child);
    } catch (const Exception &e) {
      m_childrenProblem = e.Message();
      return false;
    }
  }
  Stmt s(m_db, "update Lapset set Nimi = ?, Kuva = ? where Id = ?");
  s.bind(1, child.Name).bind(2, child.Picture).bind(3, child.Id);
  // Alone, the update must hit exactly one row, so an unknown id gives false. With a server, which
  // has already accepted the change, a copy that lacks the child is no failure.
  return s.step() == SQLITE_DONE && (m_server || sqlite3_changes(m_db) == 1);
}

bool TResultsStore::RemoveChild(qint64 id, bool keepResults) {
  m_childrenProblem.clear();
  if (!IsOpen()) return false;
  // A result still queued would otherwise be written after the deletes and remain in the file.
  Flush();
  if (m_server) {
    try {
      m_server->Remove(id, keepResults);
    } catch (const Exception &e) {
      m_childrenProblem = e.Message();
      return false;
    }
  }
  if (!exec("begin immediate")) return false;
  bool ok = true;
  if (!keepResults) {
    // Those not sent yet go too: sent later, they would bring the results back.
    Stmt w(m_db, "delete from Lahettamatta where Id in (select Id from Tulokset where Lapsi = ?)");
    w.bind(1, id);
    ok = w.step() == SQLITE_DONE;
    // Has to come second: the delete above finds the waiting ids through these rows and would
    // match none once they were gone.
    Stmt r(m_db, "delete from Tulokset where Lapsi = ?");
    r.bind(1, id);
    ok = ok && r.step() == SQLITE_DONE;
  }
  if (ok) {
    Stmt c(m_db, "delete from Lapset where Id = ?");
    c.bind(1, id);
    ok = c.step() == SQLITE_DONE;
  }
  if (!ok) {
    exec("rollback");
    return false;
  }
  return exec("commit");
}

// Reads only what is in the file; call Flush() first if results just recorded must be included.
std::vector<Result> TResultsStore::ResultsOf(std::optional<qint64> child) const {
  std::vector<Result> out;
  if (!m_db) return out;
  Stmt s(m_db, child ? "select Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein, Kesto_ms from Tulokset "
                       "where Lapsi = ? order by rowid"
                     : "select Id, Lapsi, Aika, Tila, Kirjain, Vastaus, Oikein, Kesto_ms from Tulokset order by rowid");
  if (child) s.bind(1, *child);
  while (s.step() == SQLITE_ROW) out.push_back(resultAt(s, 0));
  return out;
}

std::vector<LetterAnswers> TResultsStore::RecentAnswers(qint64 child, int perLetter) const {
  std::vector<LetterAnswers> out;
  if (!m_db) return out;
  // The inner select numbers each letter's answers from the newest, and the outer one keeps n up
  // to perLetter and turns them oldest first. With perLetter 2 and answers to one letter in rows
  // 3, 7 and 9, n is 3, 2 and 1, so rows 7 and 9 remain, in that order.
  Stmt s(m_db, "select Kirjain, Oikein from ("
               "  select Kirjain, Oikein, rowid as r,"
               "    row_number() over (partition by Kirjain order by rowid desc) as n"
               "  from Tulokset where Lapsi = ? and Tila = 'kysely' and Oikein is not null)"
               " where n <= ? order by Kirjain, r");
  s.bind(1, child).bind(2, qint64(perLetter));
  while (s.step() == SQLITE_ROW) {
    const QString letter = s.text(0);
    // A new group starts when the letter changes, which works only because the rows come sorted by
    // Kirjain.
    if (out.empty() || out.back().Letter != letter) out.push_back({letter, {}});
    out.back().Right.push_back(s.int64(1) != 0);
  }
  return out;
}

// ---------------------------------------------------------------------------------------

TOutbox::~TOutbox() { sqlite3_close_v2(m_db); }

bool TOutbox::Open(const QString &path) {
  sqlite3_close_v2(m_db);
  // Opened without SQLITE_OPEN_CREATE and without making tables, so TResultsStore::Open() must
  // have prepared the file.
  m_db = openConnection(path, SQLITE_OPEN_READWRITE);
  if (!m_db || sqlite3_errcode(m_db) != SQLITE_OK) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return false;
  }
  return true;
}

std::vector<Result> TOutbox::Waiting(int limit) const {
  std::vector<Result> out;
  if (!m_db) return out;
  // The join skips a waiting id whose result is no longer in Tulokset; WaitingCount() uses the
  // same join so that the two agree.
  Stmt s(m_db, "select t.Id, t.Lapsi, t.Aika, t.Tila, t.Kirjain, t.Vastaus, t.Oikein, t.Kesto_ms "
               "from Lahettamatta w join Tulokset t on t.Id = w.Id order by t.rowid limit ?");
  s.bind(1, qint64(limit));
  while (s.step() == SQLITE_ROW) out.push_back(resultAt(s, 0));
  return out;
}

qint64 TOutbox::WaitingCount() const {
  if (!m_db) return 0;
  Stmt s(m_db, "select count(*) from Lahettamatta w join Tulokset t on t.Id = w.Id");
  return s.step() == SQLITE_ROW ? s.int64(0) : 0;
}

// Takes all the ids or none. An id that no longer waits deletes nothing and still counts as done,
// so marking the same batch twice succeeds.
bool TOutbox::Sent(const std::vector<QString> &ids) {
  if (!execOn(m_db, "begin immediate")) return false;
  Stmt s(m_db, "delete from Lahettamatta where Id = ?");
  for (const QString &id : ids) {
    // A statement that has been stepped must be reset before new values can be bound; on the first
    // round this does nothing.
    sqlite3_reset(s.get());
    s.bind(1, id);
    if (s.step() != SQLITE_DONE) {
      execOn(m_db, "rollback");
      return false;
    }
  }
  return execOn(m_db, "commit");
}

// An empty list empties the copy. If an insert fails, for instance on a repeated id, the rollback
// brings the former list back. Results are not touched.
bool TOutbox::ReplaceChildren(const std::vector<Child> &children) {
  if (!execOn(m_db, "begin immediate")) return false;
  bool ok = execOn(m_db, "delete from Lapset");
  Stmt s(m_db, "insert into Lapset (Id, Nimi, Kuva) values (?, ?, ?)");
  for (const Child &c : children) {
    if (!ok) break;
    sqlite3_reset(s.get());
    s.bind(1, c.Id).bind(2, c.Name).bind(3, c.Picture);
    ok = s.step() == SQLITE_DONE;
  }
  if (!ok) {
    execOn(m_db, "rollback");
    return false;
  }
  return execOn(m_db, "commit");
}

} // namespace results
