/*
 * Copies the server's content table into an SQLite file. Write prepares a temporary file, fill
 * selects the rows and builds the table there in one transaction, and Write then links or renames
 * the file into place. A failure before that step leaves only the temporary file, which its own
 * object removes.
 */
#include "contentcopy.h"

#include "contenttable.h"
#include "exceptions.h"
#include "pgsql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace contentcopy {

namespace {

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

int fill(pgsql::Connection &c, const QString &path) {
  const pgsql::Result rows =
      c.Exec(contenttable::ServerSelectStatement(), {}, QStringLiteral("Sisältöä ei voi lukea palvelimelta"));
  sqlite3 *db = nullptr;
  sqlite3_stmt *st = nullptr;
  // Copies the message before closing, as it belongs to the handle, and releases both objects
  // because nothing else does so on this path. SQLite accepts a null statement or handle here.
  const auto fail = [&] {
    const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("muisti loppui");
    sqlite3_finalize(st);
    sqlite3_close(db);
    throw EDatabaseError(QStringLiteral("Tiedostoa ei voi kirjoittaa (%1): %2").arg(path, why));
  };
  // Without a create flag the file has to exist already; an empty one counts as an empty database.
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail();
  const auto exec = [&](const QString &sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  };
  exec(QStringLiteral("BEGIN"));
  exec(contenttable::CreateStatement());
  if (sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
    fail();
  for (int r = 0; r < rows.Rows(); ++r) {
    sqlite3_reset(st);
    for (int i = 0; i < rows.Columns(); ++i) {
      const QVariant v = rows.Value(r, i);
      if (v.isNull())
        sqlite3_bind_null(st, i + 1);
      else if (!contenttable::Columns()[i].text)
        sqlite3_bind_double(st, i + 1, v.toDouble());
      else {
        const QByteArray u = v.toString().toUtf8();
        // SQLite makes its own copy, since u is gone before the step.
        sqlite3_bind_text(st, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) fail();
  }
  sqlite3_finalize(st);
  // Cleared so that a later fail() does not finalize it twice.
  st = nullptr;
  exec(QStringLiteral("COMMIT"));
  if (sqlite3_close(db) != SQLITE_OK) fail();
  return rows.Rows();
}

} // namespace

int Write(pgsql::Connection &c, const QString &target, Place place) {
  const QFileInfo info(target);
  // isSymLink also catches a link that points nowhere, which exists() reports as missing. This
  // early test spares the copying; link() below still refuses a name that appears in the meantime.
  if (place == Place::New && (info.exists() || info.isSymLink()))
    throw EDatabaseError(QStringLiteral("Tiedosto %1 on jo olemassa. Vienti ei kirjoita sen päälle: anna uusi nimi "
                                        "tai siirrä vanha pois.")
                             .arg(target));
  if (!info.absoluteDir().exists())
    throw EDatabaseError(QStringLiteral("Kansiota ei ole: %1").arg(info.absolutePath()));
  // Made in the target's own folder, since neither link nor rename crosses file systems.
  QTemporaryFile temp(info.absoluteDir().filePath(QStringLiteral(".%1-XXXXXX").arg(info.completeBaseName())));
  if (!temp.open())
    throw EDatabaseError(
        QStringLiteral("Tiedostoa ei voi kirjoittaa kansioon %1: %2").arg(info.absolutePath(), temp.errorString()));
  temp.close();
  const int rows = fill(c, temp.fileName());
  const QByteArray from = QFile::encodeName(temp.fileName()), to = QFile::encodeName(info.absoluteFilePath());
  // link() refuses an existing name; rename() replaces it in one step.
  if ((place == Place::New ? ::link(from.constData(), to.constData()) : std::rename(from.constData(), to.constData())) !=
      0)
    throw EDatabaseError(QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(target, sysError()));
  // After a link the file has two names, and the temporary's removal takes away only its own.
  if (place == Place::Replace) temp.setAutoRemove(false); // its name is the target's now
  return rows;
}

} // namespace contentcopy
