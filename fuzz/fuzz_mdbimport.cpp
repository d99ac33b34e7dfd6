// A Jet file imported as the programs import tavri.mdb: whatever libmdb does with it in its
// child, the import ends with a content file or a message, never both. An input is a file
// of its own, or (with MDB_DAMAGE set) a list of damaged bytes in the legacy fixture, four
// bytes each: where (three bytes) and the new value. Whole files cut short are refused
// before libmdb sees them; damaged bytes inside whole pages are what reaches it.
#include "contenttable.h"
#include "exceptions.h"
#include "mdbimport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <sqlite3.h>

namespace {

int rowsIn(const QString &dbPath) {
  sqlite3 *db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Tavri", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static QTemporaryDir dir;
  const QString mdb = dir.filePath(QStringLiteral("tavri.mdb"));
  const QString db = dir.filePath(QStringLiteral("tavri.db"));
  static const QByteArray fixture = [] {
    QFile f(QStringLiteral(MDB_FIXTURE));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  static const bool damage = !qgetenv("MDB_DAMAGE").isEmpty();
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  if (damage) {
    if (fixture.isEmpty()) std::abort();
    QByteArray b = fixture;
    for (size_t i = 0; i + 4 <= size; i += 4) {
      const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8 | size_t(data[i + 2]) << 16) % size_t(b.size());
      b[qsizetype(at)] = char(data[i + 3]);
    }
    bytes = b;
  }
  QFile f(mdb);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(bytes);
  f.close();
  for (const char *side : {"", "-wal", "-shm"}) QFile::remove(db + QLatin1String(side));

  mdbimport::TableSpec table{contenttable::Name(), {}};
  for (const contenttable::Column &c : contenttable::Columns()) table.required.push_back({c.name, c.text});
  try {
    mdbimport::ImportTable(mdb, db, table, 10000);
    if (rowsIn(db) < 0) std::abort(); // reported as done, but no content
  } catch (const EDatabaseError &e) {
    if (QFile::exists(db)) std::abort(); // a failure that left a content file
    const QString &m = e.Message();
    if (!m.startsWith(QStringLiteral("Tiedostoa tavri.mdb ei voi lukea: "))) std::abort();
    const QByteArray findings = qgetenv("MDB_FINDINGS");
    if (!findings.isEmpty() && (m.contains(QStringLiteral("kaatui")) || m.contains(QStringLiteral("päättynyt")) ||
                                m.contains(QStringLiteral("kesken")))) {
      QFile out(QString::fromLocal8Bit(findings) + QLatin1Char('/') +
                QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
      if (out.open(QIODevice::WriteOnly)) out.write(bytes);
    }
  }
  // Nothing but the content file (and what reading it made) may stay behind.
  for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
    if (name != QLatin1String("tavri.mdb") && !name.startsWith(QLatin1String("tavri.db"))) std::abort();
  return 0;
}
