/*
 * Copies one table of a Jet 3 or Jet 4 file into a new SQLite database. ImportTable gets the rows
 * through ReadTableIsolated, which forks a child to run ReadTable on libmdb and takes the answer
 * from a pipe, so that a crash or an endless loop over a damaged file ends the child and not the
 * program. The parent then fills a temporary file beside the target, closes and syncs it, and only
 * then gives it the target's name, without replacing a file already there. Errors on the way are
 * thrown as EDatabaseError before that last step, so they leave the target's name untouched.
 */
#include "mdbimport.h"
#include "atomicfile.h"
#include "exceptions.h"
#include "jetsql.h"

// libmdb's header needs glib's types first.
#include <glib.h>
#include <mdbtools.h>

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mdbimport {

namespace {

QString quoted(const QString &path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

[[noreturn]] void fail(const QString &mdbPath, const QString &what) {
  throw EDatabaseError(QStringLiteral("Cannot import the Jet database %1: %2").arg(quoted(mdbPath), what));
}

struct MdbCloser {
  void operator()(MdbHandle *m) const { mdb_close(m); }
};
struct TableCloser {
  void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};

bool isTextType(int t) { return t == MDB_TEXT || t == MDB_MEMO; }
// Types in neither list, such as dates, travel as the text libmdb makes of them; yes/no columns
// are told apart by MDB_BOOL.
bool isNumberType(int t) {
  return t == MDB_DOUBLE || t == MDB_FLOAT || t == MDB_BYTE || t == MDB_INT || t == MDB_LONGINT;
}

// The value of a column of the row just cracked, exact: numbers from their bytes, since
// libmdb's text for them follows the locale and rounds.
QVariant fieldValue(MdbHandle *mdb, MdbColumn *col, const MdbField &f, const char *bound) {
  // This must come before the null test: for a yes/no column the flag is the value itself, so the
  // result is 0 or 1 and never NULL.
  if (col->col_type == MDB_BOOL) return QVariant(qint64(f.is_null ? 0 : 1)); // stored in the null bit
  if (f.is_null) return {};
  const unsigned char *pg = mdb->pg_buf;
  switch (col->col_type) {
  case MDB_DOUBLE:
    return QVariant(mdb_get_double(mdb->pg_buf, f.start));
  case MDB_FLOAT:
    return QVariant(double(mdb_get_single(mdb->pg_buf, f.start)));
  case MDB_BYTE:
    return QVariant(qint64(pg[f.start]));
  case MDB_INT:
    // Going through qint16 gives the number its sign: the bytes FF FF become -1, not 65535.
    return QVariant(qint64(qint16(mdb_get_int16(mdb->pg_buf, f.start))));
  case MDB_LONGINT:
    return QVariant(qint64(qint32(mdb_get_int32(mdb->pg_buf, f.start))));
  default:
    return QVariant(QString::fromUtf8(bound));
  }
}

} // namespace

// Judges the file by its first bytes, before libmdb touches it. The reason is written only when
// the result is None, and the caller may pass null for it.
JetVersion Signature(const QString &path, QString *why) {
  auto reason = [&](const QString &r) {
    if (why) *why = r;
    return JetVersion::None;
  };
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return reason(QStringLiteral("it cannot be read (%1)").arg(f.errorString()));
  const QByteArray h = f.read(0x20);
  if (h.isEmpty()) return reason(QStringLiteral("the file is empty"));
  // The lengths are given because the texts hold zero bytes, at which a plain C string would end.
  static const QByteArray magic("\x00\x01\x00\x00", 4);
  static const QByteArray jet("Standard Jet DB\0", 16);
  static const QByteArray ace("Standard ACE DB\0", 16);
  // The version byte at offset 0x14 is the 21st, so 0x15 bytes are the least that can be judged.
  if (h.size() < 0x15 || !h.startsWith(magic))
    return reason(QStringLiteral("it is no Jet database (no Jet signature)"));
  if (h.mid(4, 16) == ace) return reason(QStringLiteral("it is an Access 2007 or later database, not Jet 3 or Jet 4"));
  if (h.mid(4, 16) != jet) return reason(QStringLiteral("it is no Jet database (no Jet signature)"));
  switch (static_cast<unsigned char>(h[0x14])) {
  case 0:
    return JetVersion::Jet3;
  case 1:
    return JetVersion::Jet4;
  default:
    return reason(QStringLiteral("its Jet version (%1) is neither Jet 3 nor Jet 4")
                      .arg(int(static_cast<unsigned char>(h[0x14]))));
  }
}

// Reads the whole table in the calling process and refuses it at the first sign of damage instead
// of returning part of it. The column lists and each row share one order, that of the table's
// definition.
Table ReadTable(const QString &mdbPath, const QString &tableName,
                const std::function<void(const Table &)> &checkColumns) {
  QString why;
  const JetVersion v = Signature(mdbPath, &why);
  if (v == JetVersion::None) fail(mdbPath, why);
  const qint64 page = v == JetVersion::Jet3 ? 2048 : 4096;
  const qint64 size = QFileInfo(mdbPath).size();
  // With 4096-byte pages, 8192 bytes is the smallest size accepted; 10000 bytes leave a remainder
  // of 1808 and are refused as a cut copy.
  if (size < 2 * page || size % page != 0)
    fail(mdbPath, QStringLiteral("the file is damaged or incomplete (%1 bytes is no whole number of %2-byte pages)")
                      .arg(size)
                      .arg(page));

  const QByteArray path = QFile::encodeName(mdbPath);
  std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(path.constData(), MDB_NOFLAGS));
  if (!mdb) fail(mdbPath, QStringLiteral("libmdb cannot open it"));
  // Names and values are decoded below as UTF-8, so another character set would garble them
  // without any error.
  if (qstricmp(mdb_target_charset(mdb.get()), "UTF-8") != 0)
    fail(mdbPath, QStringLiteral("libmdb is set to convert text to %1 (MDB_ICONV); the import needs UTF-8")
                      .arg(QString::fromLatin1(mdb_target_charset(mdb.get()))));
  if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
    fail(mdbPath, QStringLiteral("its catalog of tables cannot be read (damaged file)"));

  MdbCatalogEntry *entry = nullptr;
  for (unsigned i = 0; i < mdb->num_catalog; ++i) {
    auto *e = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
    if (e->object_type == MDB_TABLE && QString::fromUtf8(e->object_name).compare(tableName, Qt::CaseInsensitive) == 0) {
      entry = e;
      break;
    }
  }
  if (!entry) fail(mdbPath, QStringLiteral("it has no table %1").arg(tableName));
  // Declared after the handle, so that the definition is freed before the file is closed, also
  // when fail throws.
  std::unique_ptr<MdbTableDef, TableCloser> table(mdb_read_table(entry));
  if (!table) fail(mdbPath, QStringLiteral("the definition of table %1 cannot be read (damaged file)").arg(tableName));
  if (!mdb_read_columns(table.get()) || table->num_cols == 0)
    fail(mdbPath, QStringLiteral("the columns of table %1 cannot be read (damaged file)").arg(tableName));

  Table out;
  const unsigned ncols = table->num_cols;
  // libmdb keeps the addresses given to it in mdb_bind_column, so both vectors get their full size
  // here and must not grow or move while rows are fetched.
  std::vector<std::vector<char>> buffers(ncols, std::vector<char>(mdb->bind_size));
  std::vector<int> lengths(ncols);
  std::vector<MdbColumn *> cols(ncols);
  for (unsigned i = 0; i < ncols; ++i) {
    cols[i] = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
    out.columns << QString::fromUtf8(cols[i]->name);
    out.textColumns << isTextType(cols[i]->col_type);
    out.numberColumns << isNumberType(cols[i]->col_type);
    out.realColumns << (cols[i]->col_type == MDB_DOUBLE || cols[i]->col_type == MDB_FLOAT);
    out.boolColumns << (cols[i]->col_type == MDB_BOOL);
    // libmdb counts bound columns from 1, hence the added one.
    mdb_bind_column(table.get(), int(i) + 1, buffers[i].data(), &lengths[i]);
  }

  // At this point the column lists are full and rows is still empty, so a table of the wrong shape
  // is refused before any row is read.
  if (checkColumns) checkColumns(out);

  mdb_rewind_table(table.get());
  std::vector<MdbField> fields(MDB_MAX_COLS);
  while (mdb_fetch_row(table.get())) {
    const int rowNo = out.rows.size() + 1;
    // Crack the row once more for its null bits: libmdb's text binding shows NULL and
    // empty text alike.
    int start = 0;
    size_t len = 0;
    // The fetch has already moved cur_row past the row it gave, so the row in hand is one back.
    if (mdb_find_row(mdb.get(), int(table->cur_row) - 1, &start, &len) != 0)
      fail(mdbPath, QStringLiteral("row %1 of table %2 cannot be located (damaged file)").arg(rowNo).arg(tableName));
    // The mask leaves an offset of at most 8191, enough for the larger page of 4096 bytes.
    const int nf = mdb_crack_row(table.get(), start & 0x1fff, len, fields.data());
    if (nf != int(ncols))
      fail(mdbPath, QStringLiteral("row %1 of table %2 cannot be read (damaged file)").arg(rowNo).arg(tableName));
    QVector<QVariant> row(ncols);
    bool allNull = true;
    for (int k = 0; k < nf; ++k) {
      const MdbField &f = fields[size_t(k)];
      if (f.colnum < 0 || f.colnum >= int(ncols))
        fail(mdbPath, QStringLiteral("row %1 of table %2 cannot be read (damaged file)").arg(rowNo).arg(tableName));
      MdbColumn *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, f.colnum));
      // A value is placed by its column and not by k, the order of the cracked fields, so that it
      // lands under its own name and comes from its own buffer.
      const qsizetype idx = std::find(cols.begin(), cols.end(), col) - cols.begin();
      row[idx] = fieldValue(mdb.get(), col, f, buffers[size_t(idx)].data());
      // Yes/no columns do not count as values here, because they give 0 or 1 even in a row that is
      // otherwise empty.
      if (col->col_type != MDB_BOOL && !f.is_null) allNull = false;
    }
    // Access never stores a row without any value: such rows come from a damaged page.
    if (allNull)
      fail(mdbPath, QStringLiteral("row %1 of table %2 holds no values (damaged file)").arg(rowNo).arg(tableName));
    out.rows << row;
  }
  // Rows that libmdb passes over without an error show up only here: a definition that tells of
  // 120 rows when 118 were read refuses the table.
  if (unsigned(out.rows.size()) != table->num_rows)
    fail(mdbPath, QStringLiteral("table %1 should hold %2 rows but %3 could be read (damaged file)")
                      .arg(tableName)
                      .arg(table->num_rows)
                      .arg(out.rows.size()));
  return out;
}

namespace {

// The child writes with this and the parent reads with the operator below, so both must name the
// fields in the same order. Both ends are the same running program, so the format carries no
// version.
QDataStream &operator<<(QDataStream &out, const Table &t) {
  return out << t.columns << t.textColumns << t.numberColumns << t.realColumns << t.boolColumns << t.rows;
}
QDataStream &operator>>(QDataStream &in, Table &t) {
  return in >> t.columns >> t.textColumns >> t.numberColumns >> t.realColumns >> t.boolColumns >> t.rows;
}

bool writeAll(int fd, const QByteArray &bytes) {
  const char *p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from where the last one stopped.
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// The child's side: the table or the error, then out without running anything of the parent's.
[[noreturn]] void readInChild(int fd, const QString &mdbPath, const QString &tableName,
                              const std::function<void(const Table &)> &checkColumns) {
  // A fault dies here and the parent tells of it, whatever handlers the program set; libmdb's
  // warnings about the damage are no one's to read.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
  const int quiet = ::open("/dev/null", O_WRONLY);
  if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
  QByteArray out;
  {
    QDataStream s(&out, QIODevice::WriteOnly);
    try {
      const Table t = ReadTable(mdbPath, tableName, checkColumns);
      s << quint8('T') << t;
    } catch (const Exception &e) {
      // Drops anything already written for a table, so that the answer starts with its 'E' mark.
      out.clear();
      QDataStream e2(&out, QIODevice::WriteOnly);
      e2 << quint8('E') << e.Message();
    } catch (const std::exception &e) {
      out.clear();
      QDataStream e2(&out, QIODevice::WriteOnly);
      e2 << quint8('E') << QString::fromLocal8Bit(e.what());
    }
  }
  // _exit skips the exit handlers, static destructors and buffered output that the child inherited
  // from the parent. Status 3 tells the parent that the answer was cut short.
  _exit(writeAll(fd, out) ? 0 : 3);
}

} // namespace

// Forks the reader, collects its answer until the pipe closes or the time is up, reaps the child
// and only then judges the outcome. checkColumns runs in the child, so what it stores in variables
// is lost to the caller; only an exception's message comes back.
Table ReadTableIsolated(const QString &mdbPath, const QString &tableName,
                        const std::function<void(const Table &)> &checkColumns, int timeoutMs) {
  const QString cannotRead = QStringLiteral("Tiedostoa %1 ei voi lukea: ").arg(QFileInfo(mdbPath).fileName());
  int fds[2];
  // Close-on-exec keeps both ends out of programs started elsewhere in the process, which could
  // otherwise hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw EDatabaseError(cannotRead + QStringLiteral("lukijaa ei voi käynnistää (%1).")
                                          .arg(QString::fromLocal8Bit(strerror(errno))));
  const pid_t child = ::fork();
  if (child < 0) {
    // Kept at once, since the closes that follow may change errno.
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw EDatabaseError(cannotRead +
                         QStringLiteral("lukijaa ei voi käynnistää (%1).").arg(QString::fromLocal8Bit(strerror(e))));
  }
  if (child == 0) {
    ::close(fds[0]);
    readInChild(fds[1], mdbPath, tableName, checkColumns);
  }
  ::close(fds[1]);

  QByteArray answer;
  QElapsedTimer clock;
  clock.start();
  bool timedOut = false;
  // The pipe is emptied before the child is waited for: a table larger than the pipe's buffer
  // would block the child in its write while the parent waited for its end. The parent has closed
  // its own writing end, without which the end of the data would never be seen.
  for (;;) {
    // The limit covers the whole reading and not each wait: with 5000 ms allowed and 4200 gone,
    // the next poll waits at most 800.
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue; // the clock decides
    char buf[65536];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // the child is done (or gone)
    answer.append(buf, n);
  }
  ::close(fds[0]);
  // The kill must come before waitpid, which would otherwise wait as long as the child hangs.
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const QString damaged = QStringLiteral("; tiedosto on luultavasti vahingoittunut. Mitään ei kirjoitettu.");
  // Tested before the signal, because the parent's own SIGKILL would otherwise be reported as a
  // crash.
  if (timedOut)
    throw EDatabaseError(cannotRead + QStringLiteral("sen lukeminen ei päättynyt %1 sekunnissa").arg(timeoutMs / 1000.0) +
                         damaged);
  if (WIFSIGNALED(status))
    throw EDatabaseError(cannotRead + QStringLiteral("sen lukeminen kaatui (signaali %1, %2)")
                                          .arg(WTERMSIG(status))
                                          .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status)))) +
                         damaged);
  QDataStream in(answer);
  // Stays 0 when the child sent nothing, which leads to the message about a reader that ended
  // early.
  quint8 kind = 0;
  in >> kind;
  if (kind == 'E') {
    QString message;
    in >> message;
    throw EDatabaseError(cannotRead + message);
  }
  Table t;
  if (kind == 'T') in >> t;
  // A table is accepted only when its mark, the complete decoding and the exit status all agree,
  // so a cut answer never passes for a shorter table.
  if (kind != 'T' || in.status() != QDataStream::Ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw EDatabaseError(cannotRead + QStringLiteral("sen lukija päättyi kesken (tila %1)").arg(status) + damaged);
  return t;
}

namespace {

// Moves the finished file into place unless one is there already. False when another
// program's import got there first.
bool renameNoReplace(const QString &from, const QString &to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These two errors mean that the kernel or the file system lacks the no-replace rename; anything
  // else is a real failure and is not retried.
  if (errno != EINVAL && errno != ENOSYS)
    throw EDatabaseError(
        QStringLiteral("Cannot create %1: %2").arg(quoted(to), QString::fromLocal8Bit(strerror(errno))));
  // File systems without the no-replace rename: a hard link fails the same way.
  if (::link(f.constData(), t.constData()) == 0) {
    ::unlink(f.constData());
    return true;
  }
  if (errno == EEXIST) return false;
  throw EDatabaseError(QStringLiteral("Cannot create %1: %2").arg(quoted(to), QString::fromLocal8Bit(strerror(errno))));
}

struct Db {
  sqlite3 *db = nullptr;
  // Closing also rolls back a transaction left open by an exception. A failed open may still leave
  // a handle to close, and a null one is accepted.
  ~Db() { sqlite3_close_v2(db); }
};

// The target is only the name shown in the message; the statements go to whichever database db has
// open.
void exec(sqlite3 *db, const QString &sql, const QString &target) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    throw EDatabaseError(QStringLiteral("Cannot write %1: %2").arg(quoted(target), msg));
  }
}

} // namespace

// Carries over every column of the table, not just the required ones; those are checked for
// presence and kind and take the spelling of the specification. Returns quietly when a file
// already has the target's name at the end, leaving that file as it is.
void ImportTable(const QString &mdbPath, const QString &dbPath, const TableSpec &table, int timeoutMs) {
  QStringList names;
  const auto checkColumns = [&](const Table &cols) {
    names = cols.columns;
    for (const TableSpec::Column &w : table.required) {
      const QString &name = w.name;
      const qsizetype i = [&] {
        for (qsizetype k = 0; k < cols.columns.size(); ++k)
          if (cols.columns[k].compare(name, Qt::CaseInsensitive) == 0) return k;
        return qsizetype(-1);
      }();
      if (i < 0) fail(mdbPath, QStringLiteral("table %1 has no column %2").arg(table.name, name));
      // A required column must match exactly one kind: a yes/no column is in neither list, so it
      // is refused as "other data" even where numbers are wanted.
      if (w.text ? !cols.textColumns[i] : !cols.numberColumns[i])
        fail(mdbPath, QStringLiteral("column %1 of table %2 holds %3, not %4")
                          .arg(name, table.name,
                               cols.textColumns[i]     ? QStringLiteral("text")
                               : cols.numberColumns[i] ? QStringLiteral("numbers")
                                                       : QStringLiteral("other data"),
                               w.text ? QStringLiteral("text") : QStringLiteral("numbers")));
      // Rows are written by position, so changing the spelling here cannot part a name from its
      // values.
      names[i] = name; // the agreed spelling
    }
  };
  // The child checks the columns before it reads a row; here they give the names.
  const Table t = ReadTableIsolated(mdbPath, table.name, checkColumns, timeoutMs);
  // The names set during the child's check stayed in the child's memory, so the check runs again
  // on the table that came back.
  checkColumns(t);

  // Column types: text compares without regard to case; numbers keep their kind.
  QStringList defs;
  for (qsizetype k = 0; k < names.size(); ++k) {
    QString type;
    if (t.textColumns[k]) {
      type = QStringLiteral("TEXT COLLATE NOCASE");
    } else {
      // Whole numbers and yes/no values keep their kind; other data keeps libmdb's text.
      type = t.realColumns[k]                           ? QStringLiteral("REAL")
             : (t.numberColumns[k] || t.boolColumns[k]) ? QStringLiteral("INTEGER")
                                                        : QStringLiteral("TEXT");
    }
    const QString name = names[k];
    // A name such as Nimi_2 goes in bare, while "Last name" or one with an ä is quoted.
    const bool plain = !name.isEmpty() && name.front().unicode() < 0x80 && name.front().isLetter() &&
                       std::all_of(name.begin(), name.end(), [](QChar c) {
                         return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
                       });
    defs << (plain ? name : jetsql::SqlName(name)) + QLatin1Char(' ') + type;
  }

  const QFileInfo target(dbPath);
  // The temporary file lies in the target's own folder because a rename cannot cross file systems.
  QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                     QStringLiteral(".import-XXXXXX"));
  if (!tmp.open())
    throw EDatabaseError(QStringLiteral("Cannot create %1 from the Jet database %2: %3")
                             .arg(quoted(dbPath), quoted(mdbPath), tmp.errorString()));
  const QString tmpPath = tmp.fileName();
  // Declared outside the block that holds the connection, so SQLite has closed the database before
  // its side files are removed, also after an exception.
  struct Leftovers {
    QString base;
    ~Leftovers() {
      QFile::remove(base + QStringLiteral("-journal"));
      QFile::remove(base + QStringLiteral("-wal"));
      QFile::remove(base + QStringLiteral("-shm"));
    }
  } leftovers{tmpPath};

  {
    Db out;
    // No create flag is needed: the temporary file exists, and SQLite takes an empty file as a new
    // database.
    if (sqlite3_open_v2(QFile::encodeName(tmpPath).constData(), &out.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw EDatabaseError(
          QStringLiteral("Cannot write %1: %2").arg(quoted(tmpPath), QString::fromUtf8(sqlite3_errmsg(out.db))));
    // One transaction holds the table and all its rows, which spares a commit for each row.
    exec(out.db, QStringLiteral("BEGIN"), dbPath);
    // The table's name goes in unquoted, here and in the INSERT, so the specification must give
    // one that SQLite accepts bare.
    exec(out.db, QStringLiteral("CREATE TABLE %1(%2)").arg(table.name, defs.join(QStringLiteral(", "))),
         dbPath);
    QStringList marks;
    for (qsizetype k = 0; k < names.size(); ++k) marks << QStringLiteral("?");
    sqlite3_stmt *ins = nullptr;
    // The INSERT names no columns, so it relies on the definitions and the values of a row being
    // in the same order.
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 VALUES(%2)").arg(table.name, marks.join(QLatin1Char(','))).toUtf8();
    if (sqlite3_prepare_v2(out.db, sql.constData(), -1, &ins, nullptr) != SQLITE_OK)
      throw EDatabaseError(
          QStringLiteral("Cannot write %1: %2").arg(quoted(dbPath), QString::fromUtf8(sqlite3_errmsg(out.db))));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(ins, sqlite3_finalize);
    for (const auto &row : t.rows) {
      // A reset keeps the old bindings, but each row has a value for every column, so all of them
      // are bound anew.
      sqlite3_reset(ins);
      for (qsizetype k = 0; k < row.size(); ++k) {
        const QVariant &v = row[k];
        const int i = int(k) + 1;
        if (!v.isValid() || v.isNull())
          sqlite3_bind_null(ins, i);
        else if (v.metaType().id() == QMetaType::Double)
          sqlite3_bind_double(ins, i, v.toDouble());
        else if (v.metaType().id() == QMetaType::LongLong)
          sqlite3_bind_int64(ins, i, v.toLongLong());
        else {
          const QString s = v.toString();
          // The length is in bytes, two for each UTF-16 unit: "Aino" gives 8. SQLite must take its
          // own copy, since s is gone before the step.
          sqlite3_bind_text16(ins, i, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
        }
      }
      if (sqlite3_step(ins) != SQLITE_DONE)
        throw EDatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(quoted(dbPath), QString::fromUtf8(sqlite3_errmsg(out.db))));
    }
    // Finalized by hand, so that no statement is open during the commit and the change of journal
    // mode.
    guard.reset();
    exec(out.db, QStringLiteral("COMMIT"), dbPath);
    // SQLite cannot switch to WAL inside a transaction, so this follows the commit. The mode is
    // stored in the file and holds for later connections.
    exec(out.db, QStringLiteral("PRAGMA journal_mode=WAL"), dbPath);
  }
  // Closing the last connection normally writes the log back and deletes it. If it is still there,
  // the main file may lack content, and only the main file is renamed.
  if (QFileInfo::exists(tmpPath + QStringLiteral("-wal")))
    throw EDatabaseError(QStringLiteral("Cannot write %1: its journal was not written back").arg(quoted(dbPath)));
  tmp.close();
  // The content keeps the access the Jet file gave (the temporary file is private).
  QFile::setPermissions(tmpPath, QFileInfo(mdbPath).permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // On the disk before its name is, so that a crash never leaves a named but empty file.
  int error = 0;
  if (!atomicfile::SyncFile(tmpPath, &error))
    throw EDatabaseError(
        QStringLiteral("Cannot write %1: %2").arg(quoted(dbPath), QString::fromLocal8Bit(strerror(error))));
  // When another import was first, its file stays and the temporary one is deleted as tmp goes out
  // of scope.
  if (renameNoReplace(tmpPath, dbPath)) {
    // The temporary name no longer exists after the move, so tmp has nothing left to remove.
    tmp.setAutoRemove(false);
    atomicfile::SyncFolder(target.absolutePath());
  }
}

} // namespace mdbimport
