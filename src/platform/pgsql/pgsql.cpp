/*
 * Runs SQL over a libpq connection and hands the rows back as Qt values. Exec and ExecPrepared
 * meet in run, which turns the parameters into text; run, Prepare and ExecScript all pass what
 * libpq returns to check, which takes ownership of it and either returns a Result or throws. Those
 * three also clear the notices first, and the callback then collects new ones while libpq works.
 * Transaction is built on ExecScript, and its Connection must outlive it.
 */
#include "pgsql.h"

#include <libpq-fe.h>

#include <vector>

namespace pgsql {

namespace {

QString serverText(const char *text) { return QString::fromUtf8(text).trimmed(); }

QString sentence(const QString &what, const QString &fallback) { return what.isEmpty() ? fallback : what; }

} // namespace

// Copies of a Result share one pg_result; PQclear runs when the last of them goes.
Result::Result(pg_result *r) : m_r(r, &PQclear) {}

int Result::Rows() const { return PQntuples(m_r.get()); }
int Result::Columns() const { return PQnfields(m_r.get()); }
QString Result::ColumnName(int column) const { return QString::fromUtf8(PQfname(m_r.get(), column)); }
bool Result::IsNull(int row, int column) const { return PQgetisnull(m_r.get(), row, column) != 0; }

QString Result::Text(int row, int column) const {
  const pg_result *r = m_r.get();
  return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

// NULL and text that is no number both give 0, so ask IsNull first where the difference matters.
double Result::Double(int row, int column) const { return Text(row, column).toDouble(); }
qint64 Result::Int(int row, int column) const { return Text(row, column).toLongLong(); }

// The numeric type goes through double, which holds about 15 digits; Text gives the digits as
// sent. A boolean falls to the default and comes out as "t" or "f".
QVariant Result::Value(int row, int column) const {
  if (IsNull(row, column)) return {};
  // Type oids of the built-in catalogue: int8, int2, int4, float4, float8, numeric.
  switch (PQftype(m_r.get(), column)) {
  case 20:
  case 21:
  case 23:
    return Int(row, column);
  case 700:
  case 701:
  case 1700:
    return Double(row, column);
  default:
    return Text(row, column);
  }
}

// PQcmdTuples gives a count as text, such as "3", and an empty string for commands that count no
// rows, which becomes 0.
qint64 Result::Affected() const { return QByteArray(PQcmdTuples(m_r.get())).toLongLong(); }

Connection::Connection(const QString &conninfo, int connectTimeoutSeconds) {
  // These named arrays own the bytes that values points to, so they must live until
  // PQconnectdbParams returns.
  const QByteArray info = conninfo.toUtf8();
  const QByteArray timeout = QByteArray::number(connectTimeoutSeconds);
  // The connection string comes last so that what it says wins over these defaults. A
  // network that drops (a pulled cable, a sleeping access point) is found within seconds
  // by TCP itself instead of after the system's minutes; a Unix socket ignores these.
  const char *keys[] = {"connect_timeout",  "keepalives_idle",  "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "fallback_application_name",
                        "client_encoding",  "dbname",           nullptr};
  // Pairs with keys by index. An idle link is probed after 10 s and then every 3 s; three lost
  // probes end it, at about 10 + 3 × 3 = 19 s at the latest. Sent data may stay unacknowledged for
  // 10000 ms.
  const char *values[] = {timeout.constData(), "10", "3", "3", "10000", "tavuri", "UTF8", info.constData(), nullptr};
  // The final 1 makes libpq expand dbname as a connection string or URI; with 0 it would be taken
  // as a plain database name.
  m_conn = PQconnectdbParams(keys, values, 1);
  if (!m_conn) throw EDatabaseError(QStringLiteral("Palvelimeen ei saatu yhteyttä: muisti loppui."));
  if (PQstatus(m_conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. The destructor does
    // not run when a constructor throws, so the connection is freed here.
    const QString why = serverText(PQerrorMessage(m_conn));
    PQfinish(m_conn);
    m_conn = nullptr;
    throw EDatabaseError(QStringLiteral("Palvelimeen ei saatu yhteyttä: %1").arg(why));
  }
  // Every text crosses as UTF-8, whatever the connection string asked for.
  if (PQsetClientEncoding(m_conn, "UTF8") != 0) {
    const QString why = serverText(PQerrorMessage(m_conn));
    PQfinish(m_conn);
    m_conn = nullptr;
    throw EDatabaseError(QStringLiteral("Palvelimen kanssa ei voi sopia merkistöstä UTF8: %1").arg(why));
  }
  // libpq keeps this pointer, so the object must stay at its address; the deleted copy operations
  // see to that.
  PQsetNoticeProcessor(m_conn, &Connection::notice, this);
}

Connection::~Connection() {
  if (m_conn) PQfinish(m_conn);
}

void Connection::notice(void *self, const char *message) {
  static_cast<Connection *>(self)->m_notices << serverText(message);
}

Result Connection::check(pg_result *r, const QString &what) {
  if (!r)
    throw EDatabaseError(QStringLiteral("%1: %2").arg(sentence(what, QStringLiteral("Palvelimen komento epäonnistui")),
                                                      serverText(PQerrorMessage(m_conn))));
  // Ownership is taken before anything below can throw, so every error path frees the result.
  Result result(r);
  const ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return result;
  const QString text = serverText(PQresultErrorMessage(r));
  // Null when the error arose in libpq itself, as with a lost connection, and not on the server.
  const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (state && qstrcmp(state, "42501") == 0)
    throw EPrivilegeError(QStringLiteral("%1: tällä tunnuksella ei ole siihen oikeutta. %2")
                              .arg(sentence(what, QStringLiteral("Palvelin ei sallinut komentoa")), text));
  if (PQstatus(m_conn) != CONNECTION_OK)
    throw EDatabaseError(QStringLiteral("%1: yhteys palvelimeen katkesi. %2")
                             .arg(sentence(what, QStringLiteral("Palvelimen komento epäonnistui")), text));
  throw EDatabaseError(
      QStringLiteral("%1: %2").arg(sentence(what, QStringLiteral("Palvelimen komento epäonnistui")), text));
}

Result Connection::Exec(const QString &sql, const QVector<QVariant> &params, const QString &what) {
  return run(&sql, nullptr, params, what);
}

Result Connection::ExecPrepared(const QString &name, const QVector<QVariant> &params, const QString &what) {
  return run(nullptr, &name, params, what);
}

// Parameter types are left for the server to infer. The name lasts as long as the connection, and
// preparing it a second time is an error.
void Connection::Prepare(const QString &name, const QString &sql) {
  m_notices.clear();
  check(PQprepare(m_conn, name.toUtf8().constData(), sql.toUtf8().constData(), 0, nullptr), {});
}

// Exactly one of sql and name is given; name selects the prepared statement.
Result Connection::run(const QString *sql, const QString *name, const QVector<QVariant> &params, const QString &what) {
  m_notices.clear();
  std::vector<QByteArray> texts;
  std::vector<const char *> values;
  // values holds pointers into these arrays, so texts must outlive the libpq call; reserving keeps
  // the elements in place while the list grows.
  texts.reserve(size_t(params.size()));
  for (const QVariant &v : params) {
    // A null pointer is how libpq takes NULL. In Qt 6 a variant holding a null QString is not
    // itself null, so it goes as empty text.
    if (v.isNull()) {
      texts.emplace_back();
      values.push_back(nullptr);
      continue;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      // Seventeen significant digits bring every double back exactly: 0.1 goes as
      // 0.10000000000000001 and is read as the same value.
      texts.push_back(QByteArray::number(v.toDouble(), 'g', 17));
      break;
    case QMetaType::Bool:
      texts.push_back(v.toBool() ? "true" : "false");
      break;
    default:
      texts.push_back(v.toString().toUtf8());
    }
    values.push_back(texts.back().constData());
  }
  if (name)
    return check(
        PQexecPrepared(m_conn, name->toUtf8().constData(), int(values.size()), values.data(), nullptr, nullptr, 0),
        what);
  return check(
      PQexecParams(m_conn, sql->toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
      what);
}

void Connection::ExecScript(const QString &sql, const QString &what) {
  m_notices.clear();
  check(PQexec(m_conn, sql.toUtf8().constData()), what);
}

QString Connection::User() const { return QString::fromUtf8(PQuser(m_conn)); }
QString Connection::Database() const { return QString::fromUtf8(PQdb(m_conn)); }
int Connection::ServerVersion() const { return PQserverVersion(m_conn); }

// If BEGIN fails, the constructor throws and the destructor never runs, so no ROLLBACK is sent.
Transaction::Transaction(Connection &c, const QString &begin) : m_c(c) { m_c.ExecScript(begin); }

Transaction::~Transaction() {
  if (!m_open) return;
  try {
    m_c.ExecScript(QStringLiteral("ROLLBACK"));
  } catch (const EDatabaseError &) {
    // A broken connection has rolled back by itself.
  }
}

void Transaction::Commit() {
  m_c.ExecScript(QStringLiteral("COMMIT"), QStringLiteral("Muutosten tallentaminen palvelimelle epäonnistui"));
  // Reached only when COMMIT did not throw; after a failure the destructor still sends ROLLBACK.
  m_open = false;
}

// Inner quotes are doubled: a"b becomes "a""b". Quoted names keep their letter case, which the
// server would otherwise fold to lower case.
QString Identifier(const QString &name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace pgsql
