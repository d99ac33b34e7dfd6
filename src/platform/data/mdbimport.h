#pragma once
// Legacy content: a table of a Jet 3 or Jet 4 file, read once through libmdb into a new
// SQLite file. The Jet file is only ever read.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

namespace mdbimport {

enum class JetVersion { None, Jet3, Jet4 };

// The file's kind by its signature (never by its name). `why` gets the reason when None.
JetVersion Signature(const QString &path, QString *why = nullptr);

// One table as the Jet file holds it: column names in the file's order, values as
// NULL, text (QString) or number (double or qint64).
struct Table {
  QStringList columns;
  QVector<bool> textColumns;   // text or memo
  QVector<bool> numberColumns; // double, single, byte, integer, long integer
  QVector<bool> realColumns;   // double, single
  QVector<bool> boolColumns;   // yes/no
  QVector<QVector<QVariant>> rows;
};

// Reads a whole table; throws EDatabaseError naming the file and what is wrong.
// checkColumns sees the columns (rows still empty) before any row is read.
Table ReadTable(const QString &mdbPath, const QString &tableName,
                const std::function<void(const Table &)> &checkColumns = {});

// A table to import and the columns it must have, each text or numbers. Other columns
// are copied as the file holds them.
struct TableSpec {
  struct Column {
    QString name;
    bool text;
  };
  QString name;
  QVector<Column> required;
};

// ReadTable in a child process: libmdb trusts the file's bytes, and a damaged file can
// crash it or make it run without end. A crash, a hang beyond timeoutMs (the child is
// then killed) or an error becomes an EDatabaseError that begins "Tiedostoa X ei voi
// lukea:" and gives the reason.
constexpr int ReadTimeoutMs = 20000;
Table ReadTableIsolated(const QString &mdbPath, const QString &tableName,
                        const std::function<void(const Table &)> &checkColumns = {}, int timeoutMs = ReadTimeoutMs);

// Imports the table into a new SQLite file at dbPath: read as ReadTableIsolated reads it,
// written to a temporary file beside it and renamed into place only when complete, never
// over an existing file (a program that imported it at the same moment wins and its
// file is kept). Throws EDatabaseError naming the .mdb and what is wrong; leaves no dbPath
// behind on failure.
void ImportTable(const QString &mdbPath, const QString &dbPath, const TableSpec &table,
                 int timeoutMs = ReadTimeoutMs);

} // namespace mdbimport
