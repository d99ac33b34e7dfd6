#pragma once
// PostgreSQL through libpq, as the SQLite side uses its C API. A connection and results
// free themselves; a statement's values are always bound as parameters (never spliced
// into its text); a failure is an EDatabaseError that says in Finnish what failed and
// then gives the server's own text.
#include "exceptions.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

struct pg_conn;
struct pg_result;

namespace pgsql {

// A statement refused for want of a privilege (SQLSTATE 42501): the account is in the
// wrong group role for it.
class EPrivilegeError : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};

class Result {
public:
  int Rows() const;
  int Columns() const;
  QString ColumnName(int column) const;
  bool IsNull(int row, int column) const;
  QString Text(int row, int column) const; // empty for NULL
  double Double(int row, int column) const;
  qint64 Int(int row, int column) const;
  // A column as the matching QVariant: null, text, or a number for the numeric types.
  QVariant Value(int row, int column) const;
  qint64 Affected() const; // rows an INSERT, UPDATE or DELETE touched

private:
  friend class Connection;
  explicit Result(pg_result *r);
  std::shared_ptr<pg_result> m_r;
};

class Connection {
public:
  // Connects with a libpq connection string or URI; throws EDatabaseError when the
  // server cannot be reached or refuses the account.
  explicit Connection(const QString &conninfo, int connectTimeoutSeconds = 10);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // One statement; $1, $2… take params in order. A null QVariant is NULL; numbers and
  // booleans go as their text, which the server reads by the parameter's place.
  // `what` begins the message of a failure ("Sisällön lukeminen epäonnistui").
  Result Exec(const QString &sql, const QVector<QVariant> &params = {}, const QString &what = {});
  // A statement parsed and planned once under a name of this connection's, for running
  // many times with ExecPrepared.
  void Prepare(const QString &name, const QString &sql);
  Result ExecPrepared(const QString &name, const QVector<QVariant> &params, const QString &what = {});
  // Statements without values, several allowed, as one round trip.
  void ExecScript(const QString &sql, const QString &what = {});

  pg_conn *Handle() const { return m_conn; }
  QString User() const;
  QString Database() const;
  int ServerVersion() const; // e.g. 150018
  // The server's last notices (IF NOT EXISTS and the like), cleared by each statement.
  const QStringList &Notices() const { return m_notices; }

private:
  static void notice(void *self, const char *message);
  Result check(pg_result *r, const QString &what);
  Result run(const QString *sql, const QString *name, const QVector<QVariant> &params, const QString &what);
  pg_conn *m_conn = nullptr;
  QStringList m_notices;
};

// BEGIN on construction, ROLLBACK on destruction unless committed.
class Transaction {
public:
  explicit Transaction(Connection &c, const QString &begin = QStringLiteral("BEGIN"));
  ~Transaction();
  void Commit();

private:
  Connection &m_c;
  bool m_open = true;
};

// A text as an SQL identifier, in double quotes, for names that come from this program's
// own tables (values are always bound, never quoted into the text).
QString Identifier(const QString &name);

} // namespace pgsql
