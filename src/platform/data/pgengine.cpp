// The content on the school's PostgreSQL server. Statements go through libpq with their
// values bound; a row is found again by the server's key column and checked against the
// version it was read in (xmin), so a change made on another machine is seen.
#include "database.h"
#include "engine.h"
#include "pgsql.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <atomic>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace {

// Names of the server schema (made by tavuri-palvelin): the row identity that plays the
// part of SQLite's rowid, the collation a pattern is matched under, the teachers' role.
const QString kKey = QStringLiteral("rivi");
// Handed to the SQL translation as the collation for pattern matching, so a server without it
// would reject a translated pattern.
const QString kPatternCollation = QStringLiteral("tavuri_fi_kuvio");
// Only shown in the refusal text. Whether the user may write is asked from the server table by
// table, not deduced from this role.
const QString kTeacherRole = QStringLiteral("tavuri_opettaja");

// The key form for looking names up without regard to case. The catalogue's names must be stored
// and searched through this same function, or a name would not be found.
QString foldKey(const QString &s) { return s.toCaseFolded(); }

// Server messages end in a line break, which the trim removes so that the closing parenthesis of
// the shown text stays on the same line.
QString serverText(const char *text) { return QString::fromUtf8(text).trimmed(); }

// Tells a lost connection from an ordinary SQL error. The handle's status is looked at first,
// because a broken socket often leaves a result without an SQLSTATE, or no result at all. A
// cancelled statement (57014) does not match "57P", so it does not count as a lost connection.
bool connectionLost(PGconn *c, const PGresult *r) {
  if (PQstatus(c) != CONNECTION_OK) return true;
  const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // Class 08 (connection), and the server going down (57P01…57P03).
  return state && (qstrncmp(state, "08", 2) == 0 || qstrncmp(state, "57P", 3) == 0);
}

// Builds one sentence for both directions. Only the writing form adds that the change was not
// stored and is still on the row.
QString awayMessage(bool writing, const QString &engineText) {
  return QStringLiteral("Palvelin ei vastaa, joten sisältöä ei voi nyt %1. Tarkista, että palvelin on käynnissä "
                        "ja verkkoyhteys toimii, ja yritä uudelleen.%2\n(PostgreSQL: %3)")
      .arg(writing ? QStringLiteral("tallentaa") : QStringLiteral("lukea"),
           writing ? QStringLiteral(" Muutosta ei talletettu, vaan se on yhä rivillä.") : QString(), engineText);
}

// Used both for an error the server gives on a write and, before any write is tried, as the
// refusal text of a snapshot whose table the user may not change.
QString privilegeSentence(const QString &user) {
  return QStringLiteral("Tunnuksella %1 voi vain lukea sisältöä. Sisällön muuttaminen vaatii, että tunnus kuuluu "
                        "palvelimella opettajien ryhmään %2. Muutosta ei talletettu.")
      .arg(user, kTeacherRole);
}

// The server's error in Finnish, its own text after it, as SQLite's are given.
[[noreturn]] void fail(PGconn *c, const PGresult *r, bool writing, const QString &prefix = {}) {
  // Without a result the only text is the connection's latest error, so nothing else may be run on
  // the connection between the failure and this call.
  const QString text = serverText(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
  const char *stateField = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const QByteArray state(stateField ? stateField : "");
  // The primary message is the error's first line without the severity, detail and hint. The full
  // text stands in for it when the result has no such field.
  const QString primary = r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                              ? serverText(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
                              : text;
  // The order of the tests matters. A lost connection must come out as EServerAway, since the
  // callers that retry catch only that type, and 42501 must be picked out before class 42 below
  // turns it into a "check the condition" message.
  if (connectionLost(c, r)) throw EServerAway(awayMessage(writing, primary));
  if (state == "42501")
    throw pgsql::EPrivilegeError(privilegeSentence(QString::fromUtf8(PQuser(c))) + QStringLiteral("\n(PostgreSQL: ") +
                                 primary + QLatin1Char(')'));
  // Exact states are tested together with two-character classes: 23505 falls under class 23 (a
  // broken constraint), 40P01 under class 40 (a deadlock), and 42703 under class 42 (an unknown
  // column). A state that none of them covers gets the general sentence.
  QString sentence;
  const QByteArray cls = state.left(2);
  if (state == "25006")
    sentence = QStringLiteral("Ehto yrittää muuta kuin lukea sisältöä, eikä sitä sallita. Kirjoita ehto, joka vain "
                              "vertaa sarakkeita arvoihin.");
  else if (state == "57014")
    sentence = QStringLiteral("Haku keskeytettiin.");
  else if (cls == "53" || state == "54000")
    sentence = QStringLiteral("Haku vaatisi liikaa muistia, eikä sitä tehty. Rajaa ehtoa.");
  else if (cls == "23")
    sentence = QStringLiteral("Muutos rikkoo tietokannan sääntöä, eikä sitä talletettu.");
  else if (cls == "40" || state == "55P03")
    sentence = QStringLiteral("Toinen ohjelma kirjoittaa parhaillaan tietokantaan. Yritä hetken kuluttua uudelleen.");
  else if (cls == "42" || cls == "22")
    sentence = QStringLiteral("Lausetta ei voi suorittaa: siinä on virhe tai tuntematon nimi. Tarkista ehto.");
  else
    sentence = QStringLiteral("Tietokanta ilmoitti virheestä.");
  throw EDatabaseError(prefix + sentence + QStringLiteral("\n(PostgreSQL: ") + primary + QLatin1Char(')'));
}

using ResultPtr = std::shared_ptr<PGresult>;
// Gives the result an owner that clears it when the last holder goes. A null result may be held
// too, since PQclear accepts null.
ResultPtr hold(PGresult *r) { return ResultPtr(r, &PQclear); }

// A null result counts as a failure, which is what libpq gives when it could not send the
// statement or ran out of memory. A query that finds no rows is still a success.
bool ok(const PGresult *r) {
  const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// Values as the server reads them by the parameter's place; a number goes typed, so
// that it also fits where the place alone says nothing.
struct Bound {
  // Three parallel arrays in the shape PQexecParams wants. The pointers in values lead into the
  // buffers of texts, so the object has to live, unchanged, until the call that uses it has
  // returned.
  std::vector<QByteArray> texts;
  std::vector<const char *> values;
  std::vector<Oid> types;
  explicit Bound(const QVector<QVariant> &params) {
    texts.reserve(size_t(params.size()));
    for (const QVariant &v : params) {
      if (!v.isValid() || v.isNull()) {
        // A NULL is a null pointer in values. The empty entry in texts only keeps the arrays
        // equally long, so that index i means the same parameter in all three.
        texts.emplace_back();
        values.push_back(nullptr);
        types.push_back(0);
        continue;
      }
      switch (v.typeId()) {
      case QMetaType::Double:
      case QMetaType::Float:
        // 17 significant digits are enough for any double to come back from text as exactly the
        // same double.
        texts.push_back(QByteArray::number(v.toDouble(), 'g', 17));
        // 701 is the server's double precision type. Below, 20 is bigint and 16 is boolean.
        types.push_back(701);
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Long:
      case QMetaType::Short:
        // Every integer width is sent as bigint, so the statement sees the same parameter type
        // whatever C++ type the value had.
        texts.push_back(QByteArray::number(v.toLongLong()));
        types.push_back(20);
        break;
      case QMetaType::Bool:
        texts.push_back(v.toBool() ? "true" : "false");
        types.push_back(16);
        break;
      default:
        // Type 0 leaves the choice to the server, which reads the text as the column or operator
        // beside it needs; a date given as text fits a date column this way. An empty string stays
        // an empty string, as constData() is never null.
        texts.push_back(v.toString().toUtf8());
        types.push_back(0);
      }
      values.push_back(texts.back().constData());
    }
  }
  int count() const { return int(values.size()); }
};

// A table as the catalogue gives it.
struct Table {
  Oid oid = 0;
  QString name;
  QStringList columns;        // in the table's order, without the key
  // Attribute numbers are not positions: a dropped column leaves a gap, so a table may have the
  // numbers 1, 2 and 4. Hence a hash and not an index into columns.
  QHash<int, QString> byNumber; // attnum -> name, the key too
  // 0 means that the table has no key column, as the server numbers ordinary columns from 1.
  int keyNumber = 0;
  bool writable = false;
};

// What was read of the server's tables when the engine was opened. It is filled once and then
// shared as const, so a worker thread can read it without a lock; a table added on the server
// later is not in it.
struct Catalogue {
  QHash<QString, QString> names; // case-folded -> stored spelling
  QHash<QString, Table> tables;  // by stored name
  QHash<Oid, QString> byOid;
  QString user;
};

// Rows are fetched from the statement's cursor this many at a time.
constexpr int kChunk = 10000;
// The rows of one statement may take this much memory at most, as on a file.
constexpr qint64 kSnapshotBytes = 512ll * 1024 * 1024;

// The rows as the server sent them, chunk after chunk of kChunk rows (the last fewer).
class PgRows : public dataengine::Rows {
public:
  // With withKey the result's column 0 must be the key and column 1 the version, and columns must
  // hold only the numbers of the columns to show.
  PgRows(ResultPtr meta, std::vector<ResultPtr> chunks, std::vector<int> columns, bool withKey)
      : m_r(std::move(meta)), m_chunks(std::move(chunks)), m_columns(std::move(columns)), m_withKey(withKey) {
    // PQntuples is summed here once, so that Count() need not go through the chunks.
    for (const ResultPtr &c : m_chunks) m_count += PQntuples(c.get());
  }
  int Count() const override { return m_count; }
  // Without a key each row answers 0, so a caller cannot tell rows apart by it. Such a snapshot is
  // also marked as one that cannot be modified.
  qint64 Key(int row) const override {
    return m_withKey ? QByteArray(PQgetvalue(chunk(row), row % kChunk, 0)).toLongLong() : 0;
  }
  qint64 Version(int row) const override {
    return m_withKey ? QByteArray(PQgetvalue(chunk(row), row % kChunk, 1)).toLongLong() : 0;
  }

  // Values arrive in text form and are turned into a QVariant at each call, by the column's type.
  // A NULL gives an invalid QVariant, which is different from an empty text.
  QVariant Value(int at, int column) const override {
    const int c = m_columns[size_t(column)];
    const PGresult *r = chunk(at);
    const int row = at % kChunk;
    if (PQgetisnull(r, row, c)) return {};
    const char *v = PQgetvalue(r, row, c);
    const int n = PQgetlength(r, row, c);
    switch (kind(c)) {
    case Kind::Integer:
      // fromRawData makes no copy; the bytes belong to the chunk, and the number is parsed before
      // the temporary goes.
      return QVariant(qint64(QByteArray::fromRawData(v, n).toLongLong()));
    case Kind::Real:
      return QVariant(QByteArray::fromRawData(v, n).toDouble());
    case Kind::Boolean:
      // The server writes booleans as "t" and "f"; they are given out as the integers 1 and 0.
      return QVariant(qint64(*v == 't' ? 1 : 0));
    case Kind::Bytes: {
      size_t len = 0;
      // In text form a bytea value is escaped and has to be decoded. The decoded buffer is libpq's
      // own allocation, so it is copied into the QByteArray and then released with PQfreemem.
      unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &len);
      const QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(len));
      PQfreemem(raw);
      return QVariant(out);
    }
    default:
      return QVariant(QString::fromUtf8(v, n));
    }
  }

  // Returns the name of the type the column really has when it does not suit the wanted one, and
  // an empty string when it does. With wantNumber an integer, real or boolean column suits;
  // without it only text does.
  QString Mismatch(int column, bool wantNumber) const override {
    const Kind k = kind(m_columns[size_t(column)]);
    if (wantNumber) {
      if (k == Kind::Text) return QStringLiteral("WideString");
      if (k == Kind::Bytes) return QStringLiteral("Bytes");
      return {};
    }
    if (k == Kind::Integer || k == Kind::Boolean) return QStringLiteral("Integer");
    if (k == Kind::Real) return QStringLiteral("Float");
    if (k == Kind::Bytes) return QStringLiteral("Bytes");
    return {};
  }

  bool IsNumber(int column) const override {
    const Kind k = kind(m_columns[size_t(column)]);
    return k == Kind::Integer || k == Kind::Real || k == Kind::Boolean;
  }

private:
  enum class Kind { Text, Integer, Real, Boolean, Bytes };
  // The type is asked from the first answer even for rows of later chunks. All chunks come from
  // one cursor, so their columns are the same, and the first answer exists even when there are no
  // rows.
  Kind kind(int c) const {
    // Type oids of the built-in catalogue.
    switch (PQftype(m_r.get(), c)) {
    case 20:
    case 21:
    case 23:
    case 26:
      return Kind::Integer;
    case 700:
    case 701:
    case 1700:
      // 1700 is numeric. It is read as a double like the two floating-point types, so it has a
      // double's precision.
      return Kind::Real;
    case 16:
      return Kind::Boolean;
    case 17:
      return Kind::Bytes;
    default:
      return Kind::Text;
    }
  }
  // Works only because every chunk but the last holds exactly kChunk rows. Row 25000 is in chunk 2
  // (25000 / 10000) at place 5000 (25000 % 10000).
  const PGresult *chunk(int row) const { return m_chunks[size_t(row / kChunk)].get(); }
  ResultPtr m_r; // the first answer, for the columns' types
  std::vector<ResultPtr> m_chunks;
  int m_count = 0;
  std::vector<int> m_columns; // visible column -> result column
  bool m_withKey;
};

// "select * from T ...": the key and version are read too, and * stands for the
// table's own columns only.
const QRegularExpression &selectStar() {
  // Group 1 is the star, whose place is needed for the replacement, and group 2 the table name as
  // written, quotes included. The name must be followed by white space or the end, so "from A, B"
  // and "from s.T" do not match and run as typed.
  static const QRegularExpression re(
      QStringLiteral("^\\s*select\\s+(\\*)\\s+from\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z_\\x{80}-\\x{FFFF}][\\w$]*)(?=\\s|$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// Strips the outer quotes and halves the doubled ones inside: "a""b" becomes a"b. The catalogue is
// keyed by the bare name.
QString unquoted(const QString &name) {
  if (!name.startsWith(QLatin1Char('"'))) return name;
  return name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
}

// Words after which an ORDER BY cannot simply be added.
bool ordersItself(const QStringList &words) {
  // The comparison is exact, so the words must come in lower case. An ORDER BY after LIMIT or FOR
  // would be a syntax error, and after GROUP BY or DISTINCT the key would not be a column that can
  // be sorted by.
  static const QStringList blockers{QStringLiteral("order"),     QStringLiteral("limit"),  QStringLiteral("offset"),
                                    QStringLiteral("union"),     QStringLiteral("except"), QStringLiteral("intersect"),
                                    QStringLiteral("group"),     QStringLiteral("having"), QStringLiteral("fetch"),
                                    QStringLiteral("for"),       QStringLiteral("window"), QStringLiteral("distinct")};
  for (const QString &w : words)
    if (blockers.contains(w)) return true;
  return false;
}

// Something that stops a statement running in another thread.
struct Stopper {
  // Atomic because it is set in one thread while run() reads it in another. It stays set until it
  // is cleared, so every later statement of the same read is stopped as well.
  std::atomic<bool> cancelled{false};
};

// Runs one statement and waits for its result; a stopper is asked meanwhile and the
// server told to cancel when it says so.
ResultPtr run(PGconn *c, const QString &sql, const Bound &b, Stopper *stopper) {
  // Without a stopper the call blocks until the server answers. With one the statement is sent
  // asynchronously and the loop wakes at least every 50 ms to look at the flag.
  const QByteArray text = sql.toUtf8();
  if (!stopper)
    return hold(PQexecParams(c, text.constData(), b.count(), b.types.data(), b.values.data(), nullptr, nullptr, 0));
  if (!PQsendQueryParams(c, text.constData(), b.count(), b.types.data(), b.values.data(), nullptr, nullptr, 0))
    return hold(nullptr);
  bool cancelSent = false;
  ResultPtr last;
  for (;;) {
    // PQgetResult blocks only when the connection is busy, hence the test first. It has to be
    // called until it returns null, or the connection would not accept the next statement; the
    // last result is the answer.
    while (!PQisBusy(c)) {
      PGresult *r = PQgetResult(c);
      if (!r) return last;
      last = hold(r);
    }
    // The cancel request only asks. The loop goes on until the server has answered, normally with
    // 57014, and cancelSent keeps the request from being repeated on each round. If the statement
    // finishes first, its ordinary result is returned.
    if (stopper->cancelled.load() && !cancelSent) {
      cancelSent = true;
      if (PGcancel *cancel = PQgetCancel(c)) {
        char why[256];
        PQcancel(cancel, why, sizeof why);
        PQfreeCancel(cancel);
      }
    }
    // The socket is asked for on each round, as libpq does not promise that it stays the same.
    pollfd p{PQsocket(c), POLLIN, 0};
    ::poll(&p, 1, 50);
    if (!PQconsumeInput(c)) {
      // The connection went: whatever came is the answer.
      while (PGresult *r = PQgetResult(c)) last = hold(r);
      return last;
    }
  }
}

// A connection and what the engine knows of the server's tables.
struct Link {
  QString conninfo;
  std::unique_ptr<pgsql::Connection> connection;
  PGconn *handle() const { return connection->Handle(); }

  // A failed connection can mean a server that is down or wrong credentials. PQping separates them
  // without logging in: no response or a rejection becomes EServerAway, while for the rest the
  // original error goes on unchanged.
  static std::unique_ptr<pgsql::Connection> connect(const QString &conninfo) {
    std::unique_ptr<pgsql::Connection> c;
    try {
      c = std::make_unique<pgsql::Connection>(conninfo, 5);
    } catch (const EDatabaseError &e) {
      const PGPing ping = PQping(conninfo.toUtf8().constData());
      if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT)
        throw EServerAway(
            QStringLiteral("Palvelin ei vastaa, joten sisältöä ei voi nyt lukea. Tarkista, että palvelin on käynnissä "
                           "ja verkkoyhteys toimii, ja yritä uudelleen.\n(%1)")
                .arg(e.Message()));
      throw;
    }
    // A backslash in a text value is a backslash, whatever the server's default.
    PGresult *r = PQexec(c->Handle(), "SET standard_conforming_strings = on");
    const bool done = ok(r);
    // The result is cleared before fail() is called, which therefore gets null and takes its text
    // from the connection.
    PQclear(r);
    if (!done) fail(c->Handle(), nullptr, false);
    return c;
  }

  // A broken connection is made again once before a statement; EServerAway when that fails.
  void ensure(bool writing) {
    // PQstatus tells only what libpq has noticed so far and sends nothing. A server that restarted
    // while the connection was idle may still look fine here; that case shows up in the statement
    // itself.
    if (PQstatus(handle()) == CONNECTION_OK) return;
    PQreset(handle());
    if (PQstatus(handle()) != CONNECTION_OK)
      throw EServerAway(awayMessage(writing, serverText(PQerrorMessage(handle()))));
    // PQreset opens a new session, in which the settings made with SET are back at their defaults.
    PGresult *r = PQexec(handle(), "SET standard_conforming_strings = on");
    PQclear(r);
  }

  // One statement. A read, or a statement the server never began because it was going
  // down, runs again on a new connection when the old one turns out to be gone.
  ResultPtr exec(const QString &sql, const QVector<QVariant> &params, bool writing, const QString &prefix = {}) {
    // The parameters are bound once, outside the loop, so the second attempt sends exactly the
    // same values.
    const Bound b(params);
    for (int attempt = 0;; ++attempt) {
      ensure(writing);
      ResultPtr r = run(handle(), sql, b, nullptr);
      if (ok(r.get())) return r;
      const char *state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      const bool notBegun = state && qstrncmp(state, "57P0", 4) == 0;
      // At most one repeat. A write whose connection broke without a 57P0x state is not run again,
      // since the server may already have carried it out and a second INSERT would add the row
      // twice.
      if (attempt == 0 && connectionLost(handle(), r.get()) && (!writing || notBegun)) {
        PQreset(handle());
        if (PQstatus(handle()) == CONNECTION_OK) {
          PGresult *s = PQexec(handle(), "SET standard_conforming_strings = on");
          PQclear(s);
          continue;
        }
      }
      fail(handle(), r.get(), writing, prefix);
    }
  }

  // For fixed texts without parameters. PQexec accepts several statements separated by semicolons,
  // which PQexecParams does not, and the opening of a read transaction needs that.
  void script(const char *sql) {
    PGresult *r = PQexec(handle(), sql);
    const bool done = ok(r);
    // Owns the result while fail() reads its message, and clears it when the exception leaves the
    // function.
    ResultPtr held = hold(r);
    if (!done) fail(handle(), r, false);
  }
};

// Reads a statement's rows inside a READ ONLY transaction; a typed condition also has a
// time limit. Touches nothing but its arguments, so that it runs on a worker's connection.
dataengine::Snapshot collect(Link &link, const Catalogue &cat, const dataengine::Statement &q, Stopper *stopper) {
  // These refusals come before anything is sent, so the connection is left as it was.
  const jetsql::Translation &tr = q.translation;
  if (tr.moreStatements)
    throw EDatabaseError(q.prefix + QStringLiteral("Only one statement can be run: remove the text after ';'"));
  if (tr.sql.trimmed().isEmpty()) throw EDatabaseError(q.prefix + QStringLiteral("The statement is empty"));
  if (stopper && stopper->cancelled.load())
    throw EDatabaseError(QStringLiteral("Haku keskeytettiin.\n(PostgreSQL: ei aloitettu)"));

  dataengine::Snapshot f;
  const Table *table = nullptr;
  QString sql = tr.sql;
  const QRegularExpressionMatch m = selectStar().match(tr.sql);
  if (m.hasMatch()) {
    const auto found = cat.tables.constFind(unquoted(m.captured(2)));
    if (found != cat.tables.constEnd() && !found->columns.isEmpty()) {
      // Points into the catalogue, which must therefore outlive this call; the engine and the
      // worker each hold a shared pointer to it.
      table = &*found;
      const QString qualifier = m.captured(2);
      QStringList list{qualifier + QLatin1Char('.') + jetsql::SqlName(kKey),
                       qualifier + QStringLiteral(".xmin::text")};
      for (const QString &c : found->columns) list << qualifier + QLatin1Char('.') + jetsql::SqlName(c);
      // The captured position was measured in tr.sql, so the star must be replaced before any
      // other edit. With columns a and b, "select * from T" becomes a list of T's key, T's xmin as
      // text, T's a and T's b, then "from T" and an ORDER BY on the key.
      sql.replace(m.capturedStart(1), 1, list.join(QStringLiteral(", ")));
      // Rows come in the order they were added, as a file's table gives them.
      if (!ordersItself(tr.topWords)) sql += QStringLiteral(" ORDER BY ") + qualifier + QLatin1Char('.') + jetsql::SqlName(kKey);
    }
  }

  // 0 turns the server's time limit off, so only a strict statement has one.
  const int limit = q.strict ? (q.timeoutMs > 0 ? q.timeoutMs : TQuery::ServerTimeoutMs) : 0;
  link.ensure(false);
  // SET LOCAL ends with the transaction, so the limit does not leak into later statements. The
  // savepoint gives a place to return to when the rewritten statement fails, as an error otherwise
  // blocks the whole transaction.
  const QByteArray begin = QByteArrayLiteral("BEGIN READ ONLY; SET LOCAL statement_timeout = ") +
                           QByteArray::number(limit) + QByteArrayLiteral("; SAVEPOINT haku");
  link.script(begin.constData());
  // Ends the transaction on every throw below. A broken connection is left alone, because its
  // transaction went with it.
  struct Rollback {
    Link &link;
    bool open = true;
    ~Rollback() {
      if (open && PQstatus(link.handle()) == CONNECTION_OK) PQclear(PQexec(link.handle(), "ROLLBACK"));
    }
  } rollback{link};

  // Only a query may run, whatever its text says.
  static const QStringList queries{QStringLiteral("select"), QStringLiteral("with"), QStringLiteral("values"),
                                   QStringLiteral("table")};
  // A text that begins with a parenthesis, such as "(select ...) union ...", is let through
  // without its first word being looked at. The cursor declaration and the READ ONLY transaction
  // still limit what it can do.
  if (!sql.trimmed().startsWith(QLatin1Char('(')) && (tr.topWords.isEmpty() || !queries.contains(tr.topWords.first())))
    throw EDatabaseError(QStringLiteral("Ehto yrittää muuta kuin lukea sisältöä, eikä sitä sallita. "
                                                   "Kirjoita ehto, joka vain vertaa sarakkeita arvoihin.\n"
                                                   "(PostgreSQL: only a query can be run)"));
  QElapsedTimer clock;
  clock.start();
  // Called after each statement: returns quietly on success and throws otherwise. The server gives
  // 57014 both for a time limit and for a cancel, and the stopper's flag tells them apart.
  const auto stopped = [&](const ResultPtr &r) {
    const char *state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    // The server's limit applies to each FETCH separately. With a limit of 5000 ms, ten fetches of
    // one second would each pass, so this clock watches the sum.
    const bool late = limit > 0 && clock.elapsed() > limit;
    if ((state && qstrcmp(state, "57014") == 0 && !(stopper && stopper->cancelled.load()) && limit > 0) || late) {
      const char *primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
      throw EDatabaseError(dataengine::TimeoutMessage(
          limit, QStringLiteral("PostgreSQL: ") +
                     serverText(primary ? primary : "canceling statement due to statement timeout")));
    }
    if (!ok(r.get())) fail(link.handle(), r.get(), false);
  };

  // Through a cursor, so that rows come a chunk at a time and a statement that would
  // fill the memory is stopped at the limit.
  const Bound b(q.params);
  // The cursor lives only inside the transaction. The bound values belong to this declaration, and
  // the fetches need none.
  ResultPtr r = run(link.handle(), QStringLiteral("DECLARE haku NO SCROLL CURSOR FOR ") + sql, b, stopper);
  bool withKey = table != nullptr;
  if (!ok(r.get()) && table) {
    // The rewritten statement did not fit (an alias, a union): the statement as typed.
    const char *state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    // Only class 42 (syntax and names) leads to the second try. With "select * from T x" the name
    // T is hidden by its alias, so the added T.key is an error although the typed text is valid.
    if (state && qstrncmp(state, "42", 2) == 0) {
      link.script("ROLLBACK TO SAVEPOINT haku");
      sql = tr.sql;
      // The typed statement brings no key or version columns, so its rows can be read but not
      // modified.
      withKey = false;
      table = nullptr;
      r = run(link.handle(), QStringLiteral("DECLARE haku NO SCROLL CURSOR FOR ") + sql, b, stopper);
    }
  }
  stopped(r);
  const Bound none({});
  const QString fetch = QStringLiteral("FETCH %1 FROM haku").arg(kChunk);
  ResultPtr meta;
  std::vector<ResultPtr> chunks;
  qint64 bytes = 0;
  for (;;) {
    ResultPtr c = run(link.handle(), fetch, none, stopper);
    stopped(c);
    const int n = PQntuples(c.get()), cols = PQnfields(c.get());
    // Counts the length of each value plus 16, so that rows of NULLs and empty texts add up too.
    // The sum is compared after each chunk, so it may pass the limit by one chunk before the read
    // stops.
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < cols; ++col) bytes += 16 + PQgetlength(c.get(), row, col);
    if (bytes > kSnapshotBytes)
      throw EDatabaseError(q.prefix + QStringLiteral("Haku tuottaa enemmän rivejä kuin muistiin mahtuu, eikä sitä "
                                                     "tehty. Rajaa ehtoa."));
    // With a null result this always throws the time limit message, as the time has already passed
    // the limit.
    if (limit > 0 && clock.elapsed() > limit) stopped(nullptr);
    // The first answer is kept even when it has no rows: the column names and types are read from
    // it.
    if (!meta) meta = c;
    if (n > 0) chunks.push_back(c);
    // A short chunk means the end. 25000 rows take three fetches; 20000 rows also take three, the
    // last of them empty and not stored.
    if (n < kChunk) break;
  }
  // Cleared before the commit, so that a failed COMMIT is not followed by a ROLLBACK. The rows are
  // already in this program's memory and do not need the transaction.
  rollback.open = false;
  link.script("COMMIT");
  f.executed = sql;
  r = meta;

  const int total = PQnfields(r.get());
  // Skips the key and version columns that the rewriting put first.
  const int first = withKey ? 2 : 0;
  std::vector<int> visible;
  bool oneTable = withKey;
  for (int i = first; i < total; ++i) {
    // The server tells from which table and column each result column comes. For an expression
    // both are 0, so it finds no table and gets an empty origin name.
    const Oid origin = PQftable(r.get(), i);
    const int number = PQftablecol(r.get(), i);
    const auto owner = cat.byOid.constFind(origin);
    const auto known = owner == cat.byOid.constEnd() ? cat.tables.constEnd() : cat.tables.constFind(*owner);
    const Table *t = known == cat.tables.constEnd() ? nullptr : &*known;
    // The key is the server's, never a field of the programs'.
    if (t && number == t->keyNumber) continue;
    visible.push_back(i);
    f.columns << QString::fromUtf8(PQfname(r.get(), i));
    f.originColumns << (t ? t->byNumber.value(number) : QString());
    // One column from an expression or another table is enough to make the whole result read only,
    // as it could not be written back to a column of this table.
    if (!table || !t || t->oid != table->oid || number <= 0) oneTable = false;
  }
  f.canModify = oneTable;
  if (oneTable) {
    // The name as it stood in the statement, quotes included, because the write methods put it
    // into their SQL as it is.
    f.table = m.captured(2);
    if (!table->writable) f.writeRefusal = privilegeSentence(cat.user);
  }
  // Moved last: the column loop above still needs r, and after this line the three locals are
  // empty.
  f.rows = std::make_unique<PgRows>(std::move(r), std::move(chunks), std::move(visible), withKey);
  return f;
}

// Runs reads on a connection of its own, so a long search does not hold up the engine's
// connection. One Run at a time; Interrupt may come from another thread, as it only sets the
// atomic flag.
class PgWorker : public dataengine::Worker {
public:
  PgWorker(std::unique_ptr<pgsql::Connection> c, const QString &conninfo, std::shared_ptr<const Catalogue> cat)
      : m_cat(std::move(cat)) {
    m_link.conninfo = conninfo;
    m_link.connection = std::move(c);
  }
  dataengine::Snapshot Run(const dataengine::Statement &q) override {
    for (int attempt = 0;; ++attempt) {
      try {
        // A repeat starts the whole read from the beginning, and the chunks fetched before the
        // loss are dropped with the exception.
        return collect(m_link, *m_cat, q, &m_stopper);
      } catch (const EServerAway &) {
        // Gone while idle (the server restarted): made again once.
        if (attempt > 0) throw;
        PQreset(m_link.handle());
      }
    }
  }
  void Interrupt() override { m_stopper.cancelled = true; }
  // Needed before a used worker is given out again, or an earlier interrupt would stop its next
  // search before it began.
  void Rearm() { m_stopper.cancelled = false; }

private:
  Link m_link;
  Stopper m_stopper;
  std::shared_ptr<const Catalogue> m_cat;
};

// Reads go through collect(), each in a transaction of its own, and writes through Link::exec as
// single statements that the server commits one by one.
class PgEngine : public dataengine::Engine {
public:
  explicit PgEngine(const QString &conninfo) {
    m_link.conninfo = conninfo;
    m_link.connection = Link::connect(conninfo);
    // Needs the connection made above, and Translate and Query need the catalogue, so the engine
    // is usable only after this.
    loadCatalogue();
  }

  bool OnServer() const override { return true; }

  jetsql::Translation Translate(const QString &jet) const override {
    jetsql::Options o;
    o.target = jetsql::Target::PostgreSQL;
    o.patternCollation = kPatternCollation;
    // The callback gives each name its stored spelling, which matters because PostgreSQL compares
    // quoted names case by case.
    return jetsql::Translate(jet, [this](const QString &n) { return CanonicalName(n); }, true, o);
  }

  dataengine::Snapshot Query(const dataengine::Statement &q) override {
    for (int attempt = 0;; ++attempt) {
      try {
        return collect(m_link, *m_cat, q, nullptr);
      } catch (const EServerAway &) {
        // A connection that went while idle (the server restarted) is made again once.
        if (attempt > 0) throw;
        // The result is not looked at here: collect() begins with ensure(), which throws
        // EServerAway if the new connection did not come up.
        PQreset(m_link.handle());
      }
    }
  }

  std::unique_ptr<dataengine::Worker> TakeWorker() override {
    // One idle worker is kept to save making a new connection. Moving it out leaves m_worker
    // empty, so a second search at the same time gets a connection of its own.
    if (m_worker) {
      m_worker->Rearm();
      return std::move(m_worker);
    }
    return std::make_unique<PgWorker>(Link::connect(m_link.conninfo), m_link.conninfo, m_cat);
  }

  void GiveBack(std::unique_ptr<dataengine::Worker> worker) override {
    // The cast requires a worker that came from TakeWorker of this kind of engine. When one is
    // already kept, the one given back is destroyed here and its connection with it.
    if (!m_worker) m_worker.reset(static_cast<PgWorker *>(worker.release()));
  }

  dataengine::Stored Insert(const QString &table, const QStringList &columns,
                            const QVector<QVariant> &values) override {
    QStringList names, marks;
    for (qsizetype i = 0; i < columns.size(); ++i) {
      names << jetsql::SqlName(columns[i]);
      marks << QStringLiteral("$%1").arg(i + 1);
    }
    // values must be in the order of columns, since the i-th mark is $i. RETURNING gives the new
    // row's key and version in the same statement, so no second read is needed before the row can
    // be edited.
    const ResultPtr r = m_link.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4, xmin::text")
                                        .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')),
                                             jetsql::SqlName(kKey)),
                                    values, true);
    return {QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong(), QByteArray(PQgetvalue(r.get(), 0, 1)).toLongLong()};
  }

  qint64 Update(const QString &table, qint64 key, qint64 version, const QStringList &columns,
                const QVector<int> &changed, const QVector<QVariant> &values, const QVector<QVariant> &,
                const QString &prefix) override {
    QStringList sets;
    QVector<QVariant> params;
    // changed holds indexes into columns and values. With changed = {0, 2} the SET part uses $1
    // and $2, the key becomes $3 and the version $4.
    for (int c : changed) {
      params << values[c];
      sets << jetsql::SqlName(columns[c]) + QStringLiteral("=$%1").arg(params.size());
    }
    // The version goes as text because it is compared with xmin::text.
    params << key << QString::number(version);
    // The version check and the write are one statement, so no change can slip in between them.
    // The row's old values, which the caller also gives, are not needed for this. The new xmin is
    // returned, since the update gives the row a new version.
    const ResultPtr r = m_link.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3=$%4 AND xmin::text=$%5 RETURNING xmin::text")
                                        .arg(table, sets.join(QLatin1Char(',')), jetsql::SqlName(kKey))
                                        .arg(params.size() - 1)
                                        .arg(params.size()),
                                    params, true);
    // No row came back, so either the version or the key did not match; a separate query finds out
    // which, for the right message.
    if (PQntuples(r.get()) != 1)
      throw EDatabaseError(exists(table, key) ? dataengine::ChangedMessage(prefix, false)
                                              : dataengine::DeletedMessage(prefix));
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
  }

  void Delete(const QString &table, qint64 key, qint64 version, const QStringList &, const QVector<QVariant> &,
              const QString &prefix) override {
    const ResultPtr r =
        m_link.exec(QStringLiteral("DELETE FROM %1 WHERE %2=$1 AND xmin::text=$2").arg(table, jetsql::SqlName(kKey)),
                    {key, QString::number(version)}, true);
    // A row that another machine deleted first is gone either way.
    if (QByteArray(PQcmdTuples(r.get())).toLongLong() != 1 && exists(table, key))
      throw EDatabaseError(dataengine::ChangedMessage(prefix, true));
  }

  // Gives an empty string for an unknown name. Tables and columns share one map, so the answer
  // does not tell which of them the name is.
  QString CanonicalName(const QString &name) const override { return m_cat->names.value(foldKey(name)); }

  // Nothing to test for the database as a whole: rights are per table, and a refusal comes through
  // the snapshot's writeRefusal or the server's 42501.
  void CheckWritable() const override {}

private:
  bool exists(const QString &table, qint64 key) {
    const ResultPtr r =
        m_link.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2=$1").arg(table, jetsql::SqlName(kKey)), {key}, false);
    return PQntuples(r.get()) > 0;
  }

  void loadCatalogue() {
    auto cat = std::make_shared<Catalogue>();
    cat->user = QString::fromUtf8(PQuser(m_link.handle()));
    // One row per column, with the table's data repeated on each. The order by attnum is what
    // makes columns follow the table's order, and attnum > 0 leaves out system columns such as
    // xmin.
    const ResultPtr r = m_link.exec(
        QStringLiteral(
            "SELECT c.oid, c.relname, a.attnum, a.attname, has_table_privilege(c.oid, 'INSERT') AND "
            "has_table_privilege(c.oid, 'UPDATE') AND has_table_privilege(c.oid, 'DELETE') "
            "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "WHERE c.relkind IN ('r', 'v', 'p') AND n.nspname = ANY (current_schemas(false)) "
            "ORDER BY c.oid, a.attnum"),
        {}, false);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      const Oid oid = Oid(QByteArray(PQgetvalue(r.get(), i, 0)).toULongLong());
      const QString name = QString::fromUtf8(PQgetvalue(r.get(), i, 1));
      const int number = QByteArray(PQgetvalue(r.get(), i, 2)).toInt();
      const QString column = QString::fromUtf8(PQgetvalue(r.get(), i, 3));
      // Creates the table at its first column and finds the same one for the rest.
      Table &t = cat->tables[name];
      t.oid = oid;
      t.name = name;
      t.writable = *PQgetvalue(r.get(), i, 4) == 't';
      t.byNumber.insert(number, column);
      // The key is kept out of columns but stays in byNumber, so collect() can recognise it in a
      // result and hide it.
      if (column == kKey)
        t.keyNumber = number;
      else
        t.columns << column;
      cat->byOid.insert(oid, name);
      cat->names.insert(foldKey(name), name);
      cat->names.insert(foldKey(column), column);
    }
    // A table without the key column cannot be written back: its rows are read only.
    for (Table &t : cat->tables)
      if (!t.keyNumber) t.columns.clear();
    // Published only when complete; from here on it is const.
    m_cat = std::move(cat);
  }

  Link m_link;
  std::shared_ptr<const Catalogue> m_cat;
  std::unique_ptr<PgWorker> m_worker;
};

} // namespace

// Connects and reads the catalogue at once, so a server that cannot be reached throws here and not
// at the first query.
std::unique_ptr<dataengine::Engine> dataengine::OpenServer(TConnection &, const QString &conninfo) {
  return std::make_unique<PgEngine>(conninfo);
}
