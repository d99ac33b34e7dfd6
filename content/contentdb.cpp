/*
 * Builds the SQLite file of word entries, copies such a file, and computes a key for what a build
 * would contain. Results come back as text: empty for success, otherwise the step that failed with
 * SQLite's message. Building runs in a fixed order: open, collation, table, rows, indexes, commit,
 * close. Writer and key share the same SQL statements, so a changed table definition changes the
 * key too.
 */
#include "contentdb.h"
#include "contenttable.h"
#include "database.h"

#include <QCryptographicHash>
#include <sqlite3.h>

namespace {

// The journal mode goes first and outside the transaction, as SQLite cannot switch to WAL inside
// one.
const QByteArray kSchema = ("PRAGMA journal_mode=WAL;" + contenttable::CreateStatement() + ";").toUtf8();

// Closes on every early return. A failed open usually still yields a handle, which carries the
// message and needs closing.
struct Db {
  sqlite3 *db = nullptr;
  ~Db() { sqlite3_close(db); }
  QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

// Declare it after its Db: destroyed first, it lets the close succeed, which SQLite refuses while
// a statement is live.
struct Statement {
  sqlite3_stmt *st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, since b is gone on
// return.
bool Bind(sqlite3_stmt *st, int i, const QString &text) {
  const QByteArray b = text.toUtf8();
  return sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

} // namespace

QString WriteContentDatabase(const QString &path, const QList<WordEntry> &entries) {
  Db d;
  if (sqlite3_open_v2(path.toUtf8().constData(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return QStringLiteral("cannot create %1: %2").arg(path, d.error());
  // The index is built in the programs' own text order, not SQLite's.
  TConnection::RegisterCollation(d.db);
  if (sqlite3_exec(d.db, kSchema.constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return QStringLiteral("cannot create the table in %1: %2").arg(path, d.error());
  Statement ins;
  if (sqlite3_prepare_v2(d.db, contenttable::InsertStatement().toUtf8().constData(), -1, &ins.st, nullptr) != SQLITE_OK)
    return QStringLiteral("cannot prepare the insert: %1").arg(d.error());
  for (const WordEntry &e : entries) {
    // A stepped statement must be reset before it takes new values; on the first round this does
    // nothing.
    sqlite3_reset(ins.st);
    if (!Bind(ins.st, 1, e.letter) || sqlite3_bind_double(ins.st, 2, e.level) != SQLITE_OK ||
        !Bind(ins.st, 3, e.soundName) || !Bind(ins.st, 4, e.pictureName) || !Bind(ins.st, 5, e.word) ||
        sqlite3_step(ins.st) != SQLITE_DONE)
      return QStringLiteral("cannot insert %1 %2: %3").arg(e.letter).arg(e.level).arg(d.error());
  }
  // Indexing after the inserts builds each index once over the full table. Until the commit, an
  // early return rolls back the rows.
  if (sqlite3_exec(d.db, contenttable::IndexStatement().toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(d.db, contenttable::EqualityOnlyStatement().toUtf8().constData(), nullptr, nullptr, nullptr) !=
          SQLITE_OK)
    return QStringLiteral("cannot index %1: %2").arg(path, d.error());
  if (sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return QStringLiteral("cannot commit %1: %2").arg(path, d.error());
  // Closing the last connection folds the journal into the file and removes it.
  sqlite3_finalize(ins.st);
  // Cleared, like d.db below, so that the destructors do not release them a second time.
  ins.st = nullptr;
  if (sqlite3_close(d.db) != SQLITE_OK) return QStringLiteral("cannot close %1: %2").arg(path, d.error());
  d.db = nullptr;
  return {};
}

QString CopyDatabase(const QString &from, const QString &to) {
  Db d;
  // Without SQLITE_OPEN_CREATE a missing source is an error, not a new empty database.
  if (sqlite3_open_v2(from.toUtf8().constData(), &d.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return QStringLiteral("cannot open %1: %2").arg(from, d.error());
  Statement st;
  if (sqlite3_prepare_v2(d.db, "VACUUM INTO ?", -1, &st.st, nullptr) != SQLITE_OK || !Bind(st.st, 1, to) ||
      sqlite3_step(st.st) != SQLITE_DONE)
    return QStringLiteral("cannot copy %1: %2").arg(from, d.error());
  return {};
}

// Entry order counts, as the rows are written in that order.
QByteArray DatabaseKey(const QList<WordEntry> &entries) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(kSchema);
  h.addData(contenttable::IndexStatement().toUtf8());
  h.addData(contenttable::EqualityOnlyStatement().toUtf8());
  for (const WordEntry &e : entries)
    for (const QString &v : {e.letter, QString::number(e.level), e.soundName, e.pictureName, e.word}) {
      // The tab marks where a value ends: "ab", "c" and "a", "bc" would otherwise hash alike.
      h.addData(v.toUtf8());
      h.addData(QByteArrayView("\t", 1));
    }
  return h.result().toHex();
}
