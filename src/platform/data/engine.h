#pragma once
// What the data sets need of a database engine: statements read into snapshots, rows
// written back through their identity, statements run aside on a connection of their
// own. The SQLite file and the school's PostgreSQL server each give one; only the data
// layer sees this.
#include "jetsql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

class TConnection;

namespace dataengine {

// The rows of one statement as the engine gave them; a value is decoded when asked for.
class Rows {
public:
  virtual ~Rows() = default;
  virtual int Count() const = 0;
  virtual QVariant Value(int row, int column) const = 0;
  // The row's identity and version (0 where the statement gave none).
  virtual qint64 Key(int row) const = 0;
  virtual qint64 Version(int row) const = 0;
  // The kind of a column that does not fit a field of the other kind ("WideString",
  // "Float", "Integer", "Bytes"), or an empty text when it fits.
  virtual QString Mismatch(int column, bool wantNumber) const = 0;
  // Whether a field made for the column holds numbers.
  virtual bool IsNumber(int column) const = 0;
};

struct Snapshot {
  QStringList columns;       // as the program sees them: never the row identity
  QStringList originColumns; // the table's column behind each, for writing back
  QString table;             // quoted, when the rows can be written back
  bool canModify = false;
  // Why this account may not write the table's rows (empty when it may).
  QString writeRefusal;
  std::unique_ptr<Rows> rows;
  QString executed;
};

struct Statement {
  jetsql::Translation translation;
  QVector<QVariant> params;
  bool strict = false; // typed by hand: read only, a single statement, a time limit
  int timeoutMs = 0;   // strict only; 0 for the engine's own
  QString prefix;      // the data set's name before its own messages
};

// A connection of its own for one statement in another thread at a time. Run is called
// in that thread; Interrupt from the owner's, at any time, also before Run begins.
class Worker {
public:
  virtual ~Worker() = default;
  virtual Snapshot Run(const Statement &statement) = 0;
  virtual void Interrupt() = 0;
};

struct Stored {
  qint64 key = 0, version = 0;
};

class Engine {
public:
  virtual ~Engine() = default;
  virtual bool OnServer() const = 0;
  virtual jetsql::Translation Translate(const QString &jet) const = 0;
  virtual Snapshot Query(const Statement &statement) = 0;
  virtual std::unique_ptr<Worker> TakeWorker() = 0;
  virtual void GiveBack(std::unique_ptr<Worker> worker) = 0;

  // Writes; table and columns as the snapshot gave them. A post finds the row by its key
  // and checks that it is as read (its version, or its old values), else throws with the
  // changed/deleted message.
  virtual Stored Insert(const QString &table, const QStringList &columns, const QVector<QVariant> &values) = 0;
  virtual qint64 Update(const QString &table, qint64 key, qint64 version, const QStringList &columns,
                        const QVector<int> &changed, const QVector<QVariant> &values,
                        const QVector<QVariant> &old, const QString &prefix) = 0;
  virtual void Delete(const QString &table, qint64 key, qint64 version, const QStringList &columns,
                      const QVector<QVariant> &old, const QString &prefix) = 0;

  virtual QString CanonicalName(const QString &name) const = 0;
  virtual void CheckWritable() const = 0;
  virtual QString LastError() const { return {}; }
};

std::unique_ptr<Engine> OpenFile(TConnection &owner);
std::unique_ptr<Engine> OpenServer(TConnection &owner, const QString &conninfo);

// The messages both engines give for a row that moved under an edit.
QString ChangedMessage(const QString &prefix, bool deleting);
QString DeletedMessage(const QString &prefix);
// A read-only statement stopped by its time limit; engineLine is the engine's own text.
QString TimeoutMessage(int ms, const QString &engineLine);

} // namespace dataengine
