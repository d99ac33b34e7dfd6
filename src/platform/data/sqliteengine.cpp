// The content in a SQLite file: the engine the programs use unless a server is named.
#include "database.h"
#include "engine.h"
#include "filenames.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Case-insensitive text, as Jet compared it

namespace {

// Opens the content's SQLite file, reads rows into compact snapshots and writes single rows back.
// OpenFile picks the open mode, sets up the connection with configure and hands it to
// SqliteEngine, which owns it from then on. Reads, on the engine's own connection or on a
// worker's, go through collect, which allows only reading while it runs and copies the rows into
// SqliteRows. Writes run on the engine's connection and compare the row's old values, because this
// engine keeps no row versions. The collation and LIKE share one folding, so ordering and matching
// agree on letter case.
inline char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end) {
  // The lead byte is taken before anything is decided, so each call moves p forward and loops over
  // the text end. p must be below end on entry.
  const unsigned c = *p++;
  if (c < 0x80) return c;
  int more;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    more = 1;
    // The lead byte's low bits start the value and each following byte adds six: C3 A5 gives 3,
    // then (3 << 6) | 0x25 = 0xE5, which is å.
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    more = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    more = 3;
    cp = c & 0x07;
  } else {
    // A stray continuation byte or an impossible lead byte counts as one replacement character,
    // and decoding goes on from the next byte.
    return 0xFFFD;
  }
  while (more-- > 0 && p < end && (*p & 0xC0) == 0x80) cp = (cp << 6) | (*p++ & 0x3F);
  return cp;
}

// The folded character, with å and ä exchanged so that folded codes sort Å, Ä, Ö.
inline char32_t foldForOrder(char32_t c) {
  // ASCII skips the Qt lookup; the result is the same.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const char32_t f = QChar::toCaseFolded(c);
  // The exchange is one to one, so it changes only the order and never makes two different letters
  // equal.
  if (f == 0xE5) return 0xE4;
  if (f == 0xE4) return 0xE5;
  return f;
}

// Indexes and unique constraints that use NOCASE are stored in this order. A change to the result
// for any pair of strings makes existing files' indexes disagree with it until they are rebuilt.
int nocaseCollation(void *, int n1, const void *a, int n2, const void *b) {
  auto p = static_cast<const unsigned char *>(a), pe = p + n1;
  auto q = static_cast<const unsigned char *>(b), qe = q + n2;
  while (p < pe && q < qe) {
    // A shortcut for two ASCII bytes. It must fold exactly as foldForOrder does, because a pair
    // with one non-ASCII letter takes the slower way below and both must give one consistent
    // order.
    if (*p < 0x80 && *q < 0x80) {
      unsigned x = *p++, y = *q++;
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return x < y ? -1 : 1;
      continue;
    }
    const char32_t x = foldForOrder(nextCodePoint(p, pe));
    const char32_t y = foldForOrder(nextCodePoint(q, qe));
    if (x != y) return x < y ? -1 : 1;
  }
  // All the shared characters were equal, so the longer text sorts last: "ab" comes before "abc".
  if (p < pe) return 1;
  if (q < qe) return -1;
  return 0;
}

// Folds both the pattern and the text for LIKE. The exchange of å and ä does no harm there, since
// both sides go through it.
std::u32string foldedText(const unsigned char *s, int n) {
  std::u32string out;
  // A character takes at least one byte, so n is enough room for any text.
  out.reserve(n);
  const unsigned char *e = s + n;
  while (s < e) out.push_back(foldForOrder(nextCodePoint(s, e)));
  return out;
}

// LIKE with % and _, ignoring case for every letter (SQLite's own folds ASCII only).
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // A null pattern, text or escape makes the result null, as in SQLite's own LIKE.
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // SQLite passes the pattern first: x LIKE y calls like(y, x). The text is fetched before its
  // length, because fetching may convert the value and change its byte count.
  const auto *pat = sqlite3_value_text(argv[0]);
  const int patLen = sqlite3_value_bytes(argv[0]);
  const auto *txt = sqlite3_value_text(argv[1]);
  const int txtLen = sqlite3_value_bytes(argv[1]);
  char32_t esc = 0;
  bool hasEsc = false;
  if (argc == 3) {
    const std::u32string e = foldedText(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]));
    // Counted in characters after decoding, so a single letter of several bytes is accepted.
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    // The escape is folded like the pattern it is compared with, so a letter used as escape works
    // in either case.
    esc = e[0];
    hasEsc = true;
  }
  const std::u32string P = foldedText(pat, patLen), T = foldedText(txt, txtLen);
  // Pattern as tokens: 0 literal, 1 any one, 2 any run.
  struct Tok {
    int kind;
    char32_t ch;
  };
  std::vector<Tok> toks;
  toks.reserve(P.size());
  for (size_t i = 0; i < P.size(); ++i) {
    if (hasEsc && P[i] == esc && i + 1 < P.size())
      toks.push_back({0, P[++i]});
    else if (P[i] == U'%')
      toks.push_back({2, 0});
    else if (P[i] == U'_')
      toks.push_back({1, 0});
    else
      toks.push_back({0, P[i]});
  }
  // starP is the last % token met and starT the text position where its run now ends. Only the
  // last % needs to be remembered, since lengthening an earlier one could not help.
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  while (t < T.size()) {
    // Runs are handled before the single-character test, so the ch of 0 in a % token is never
    // compared with the text.
    if (p < toks.size() && toks[p].kind == 2) {
      starP = p++;
      starT = t;
      continue;
    }
    if (p < toks.size() && (toks[p].kind == 1 || toks[p].ch == T[t])) {
      ++p;
      ++t;
      continue;
    }
    if (starP == std::string::npos) return sqlite3_result_int(ctx, 0);
    // On a mismatch the last % swallows one more character and matching resumes after it. For %ab
    // on "aab", the first a matches, the second is not b, so % takes one character and "ab" then
    // matches.
    p = starP + 1;
    t = ++starT;
  }
  while (p < toks.size() && toks[p].kind == 2) ++p;
  // The text is used up here; it matches only if no tokens are left but trailing runs. An empty
  // pattern thus matches only an empty text.
  sqlite3_result_int(ctx, p == toks.size());
}

// SQLite keeps only the latest error of a connection, so this must be read before another call on
// the same connection.
QString sqliteMessage(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }
// The engine's error in Finnish, its own text after it.
QString engineError(sqlite3 *db) { return TConnection::EngineError(sqlite3_extended_errcode(db), sqliteMessage(db)); }

// A statement that frees itself.
struct Stmt {
  sqlite3_stmt *s = nullptr;
  // Finalizing a null statement does nothing, so this holds also when the prepare failed.
  ~Stmt() { sqlite3_finalize(s); }
  // Frees the statement, unlike sqlite3_reset, so that the same Stmt can take a new prepare
  // without leaking the old one.
  void reset() {
    sqlite3_finalize(s);
    s = nullptr;
  }
};

// Positions count from 1, as SQLite counts them.
void bindValue(sqlite3_stmt *s, int i, const QVariant &v) {
  if (!v.isValid() || v.isNull()) {
    sqlite3_bind_null(s, i);
    return;
  }
  switch (v.metaType().id()) {
  case QMetaType::Double:
  case QMetaType::Float:
    sqlite3_bind_double(s, i, v.toDouble());
    break;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Long:
  case QMetaType::Short:
  case QMetaType::Bool:
    sqlite3_bind_int64(s, i, v.toLongLong());
    break;
  case QMetaType::QByteArray: {
    const QByteArray b = v.toByteArray();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; b is gone before the statement runs.
    // The text below is bound the same way for the same reason.
    sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    break;
  }
  // Everything else goes in as its text form. The length is in bytes, two for each UTF-16 unit:
  // "abc" gives 6.
  default: {
    const QString t = v.toString();
    sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
  }
  }
}

// Only reading: what a typed condition may do.
int readOnlyAuthorizer(void *strict, int action, const char *, const char *, const char *, const char *) {
  // SQLite asks this while it prepares a statement, so a refusal shows up as a failed prepare,
  // before any row is read.
  switch (action) {
  case SQLITE_SELECT:
  case SQLITE_READ:
  case SQLITE_FUNCTION:
    return SQLITE_OK;
  case SQLITE_RECURSIVE:
    // A recursive query typed by hand can run without end.
    return strict ? SQLITE_DENY : SQLITE_OK;
  default:
    return SQLITE_DENY;
  }
}

// SQLite's affinity rules for a declared column type.
enum class Affinity { None, Text, Numeric, Integer, Real, Blob };
Affinity affinityOf(const char *decl) {
  // An expression or an untyped column has no declared type. None tells the callers to look at the
  // stored values instead.
  if (!decl || !*decl) return Affinity::None;
  const QByteArray d = QByteArray(decl).toUpper();
  // The order of the tests is part of SQLite's rule: a type that contains INT is Integer even if
  // it also contains CHAR. VARCHAR(20) comes out as Text, and DATETIME, which matches none of
  // them, as Numeric.
  if (d.contains("INT")) return Affinity::Integer;
  if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT")) return Affinity::Text;
  if (d.contains("BLOB")) return Affinity::Blob;
  if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

QString storedTypeName(int sqliteType) {
  switch (sqliteType) {
  case SQLITE_INTEGER:
    return QStringLiteral("Integer");
  case SQLITE_FLOAT:
    return QStringLiteral("Float");
  case SQLITE_BLOB:
    return QStringLiteral("Bytes");
  default:
    return QStringLiteral("WideString");
  }
}

// Names are stored and looked up through this one function, so both sides fold alike.
QString foldKey(const QString &s) { return s.toCaseFolded(); }

// No text or blob of the content comes near this; a statement that would make one (a
// typed randomblob(999999999)) fails at once instead of taking the memory.
constexpr int kLongestValue = 16 * 1024 * 1024;
// All that the engine may hold at once in this process, whatever a statement asks.
constexpr sqlite3_int64 kEngineHeap = 512ll * 1024 * 1024;

void LimitStatementMemory(sqlite3 *db) {
  // This limit belongs to one connection and has to be set on each.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestValue);
  // The heap limit counts for the whole process, so the static sets it on the first call only; C++
  // makes that safe when two threads come here together.
  static const bool once = (sqlite3_hard_heap_limit64(kEngineHeap), true);
  (void)once;
}

// What every connection to the content has: exact errors, the Jet-like text rules, no
// trust in the file's own code, and bounded memory.
void configure(sqlite3 *db) {
  // Result codes now carry extra bits, so a test for a whole class of errors must mask them with
  // 0xff, as collect does for SQLITE_INTERRUPT.
  sqlite3_extended_result_codes(db, 1);
  // "x" is a name and nothing else; schema code is not trusted; no extensions.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Refuses SQL that could damage the file itself, such as direct writes to the schema table.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Views and triggers in the file may now call only functions marked innocuous. That is why like
  // is registered with SQLITE_INNOCUOUS below; without it a view that uses LIKE would fail.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Replaces the built-in NOCASE, which folds ASCII only. Each connection needs it before its
  // first statement, or it would search the indexes in another order than they were written in.
  sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, nocaseCollation, nullptr);
  const int likeFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // The LIKE operator calls the two-argument form, and LIKE with ESCAPE the three-argument one, so
  // both are replaced.
  sqlite3_create_function_v2(db, "like", 2, likeFlags, nullptr, likeFunction, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "like", 3, likeFlags, nullptr, likeFunction, nullptr, nullptr, nullptr);
  LimitStatementMemory(db);
}

// The path or URI and flags that open the file in a mode.
QByteArray openName(const QString &dbFile, TOpenMode mode, int &flags) {
  // Without SQLite's mutex, a connection may be used by only one thread at a time; statements of
  // another thread need a worker with its own connection.
  flags = SQLITE_OPEN_NOMUTEX;
  if (mode == TOpenMode::omReadWrite) {
    // SQLITE_OPEN_CREATE is left out, so a missing file is an error and not a new empty database.
    flags |= SQLITE_OPEN_READWRITE;
    return dbFile.toUtf8();
  }
  flags |= SQLITE_OPEN_READONLY;
  if (mode != TOpenMode::omImmutable) return dbFile.toUtf8();
  flags |= SQLITE_OPEN_URI;
  // immutable tells SQLite that nobody changes the file, so it takes no locks and looks for no
  // journal. The URL encoding keeps a ? or # in the file name from being read as part of the URI:
  // "a b.db" becomes a%20b.db.
  return QUrl::fromLocalFile(dbFile).toEncoded() + "?immutable=1";
}


// ---------------------------------------------------------------------------------------
// The rows of a statement, kept compactly: each cell a tagged number or a place in one
// UTF-8 arena, decoded only when a value is asked for.

class SqliteRows : public dataengine::Rows {
public:
  // type holds SQLite's storage class and tells which member of the union is valid; span serves
  // both text and blobs.
  struct Cell {
    struct Span {
      // 32 bits are enough only while the arena stays below 4 GiB, which a larger kSnapshotBytes
      // would have to respect.
      quint32 offset, length;
    };
    union {
      double real;
      qint64 integer;
      Span span;
    };
    quint8 type;
  };
  // Row after row, ncols cells to each: with 3 columns, row 2 column 1 is cell 2 * 3 + 1 = 7.
  std::vector<Cell> cells;
  std::string arena;
  // One entry for each row even when no row id was read, then 0, because Count is taken from here.
  std::vector<qint64> keys;
  int ncols = 0;
  std::vector<unsigned> stored; // storage classes met in each column (bit per class)
  QVector<QByteArray> decltypes;

  int Count() const override { return int(keys.size()); }
  qint64 Key(int row) const override { return keys[size_t(row)]; }
  // Always 0: Update and Delete find other programs' changes by comparing the old values.
  qint64 Version(int) const override { return 0; }

  QVariant Value(int row, int column) const override {
    const Cell &c = cells[size_t(row) * size_t(ncols) + size_t(column)];
    switch (c.type) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return QVariant(c.integer);
    case SQLITE_FLOAT:
      return QVariant(c.real);
    case SQLITE_BLOB:
      return QVariant(QByteArray(arena.data() + c.span.offset, qsizetype(c.span.length)));
    default:
      return QVariant(QString::fromUtf8(arena.data() + c.span.offset, qsizetype(c.span.length)));
    }
  }

  // Names the column's actual type when it does not suit a number or a text as asked, and gives an
  // empty string when it does. The declared type decides first. The stored values are looked at
  // next, since SQLite lets an INTEGER column hold text.
  QString Mismatch(int col, bool wantNumber) const override {
    const Affinity aff = affinityOf(decltypes[col].constData());
    if (wantNumber && (aff == Affinity::Text || aff == Affinity::Blob))
      return aff == Affinity::Text ? QStringLiteral("WideString") : QStringLiteral("Bytes");
    if (!wantNumber &&
        (aff == Affinity::Integer || aff == Affinity::Real || aff == Affinity::Numeric || aff == Affinity::Blob))
      return aff == Affinity::Integer ? QStringLiteral("Integer")
             : aff == Affinity::Blob  ? QStringLiteral("Bytes")
                                      : QStringLiteral("Float");
    const unsigned seen = stored[size_t(col)];
    // One bit for each storage class: a column with integers (1) and texts (3) has seen = 2 + 8 =
    // 10.
    const auto has = [seen](int type) { return (seen & (1u << type)) != 0; };
    if (wantNumber && has(SQLITE_TEXT)) return storedTypeName(SQLITE_TEXT);
    if (wantNumber && has(SQLITE_BLOB)) return storedTypeName(SQLITE_BLOB);
    // A column with both floats and integers is reported as Float, because this test comes first.
    if (!wantNumber && has(SQLITE_FLOAT)) return storedTypeName(SQLITE_FLOAT);
    if (!wantNumber && has(SQLITE_INTEGER)) return storedTypeName(SQLITE_INTEGER);
    if (!wantNumber && has(SQLITE_BLOB)) return storedTypeName(SQLITE_BLOB);
    return {};
  }

  bool IsNumber(int col) const override {
    const Affinity aff = affinityOf(decltypes[col].constData());
    // Without a declared type the first value that is not null decides; a column of nulls only is
    // no number.
    if (aff != Affinity::None) return aff == Affinity::Integer || aff == Affinity::Real || aff == Affinity::Numeric;
    for (int r = 0; r < Count(); ++r) {
      const quint8 t = cells[size_t(r) * size_t(ncols) + size_t(col)].type;
      if (t != SQLITE_NULL) return t == SQLITE_FLOAT || t == SQLITE_INTEGER;
    }
    return false;
  }
};

// The rows of one statement may take this much memory at most.
constexpr qint64 kSnapshotBytes = 512ll * 1024 * 1024;

// A running statement's watch: stopped by the owner, or by its time limit.
struct Watch {
  // Set from another thread while the statement runs, hence atomic. The other fields are touched
  // only by the running thread.
  std::atomic<bool> cancelled{false};
  QElapsedTimer clock;
  // 0 or less means no limit.
  qint64 limitMs = 0;
  // Tells a time limit from a cancel, since SQLite reports both as SQLITE_INTERRUPT and collect
  // gives the first its own message.
  bool timedOut = false;
  // A result other than 0 makes SQLite stop the statement.
  static int check(void *p) {
    auto *w = static_cast<Watch *>(p);
    if (w->cancelled.load()) return 1;
    if (w->limitMs > 0 && w->clock.elapsed() > w->limitMs) {
      w->timedOut = true;
      return 1;
    }
    return 0;
  }
};

// "select * from T ..." reads the row id too, so that rows can be written back.
const QRegularExpression &selectStar() {
  // Group 1 is the star and group 2 the table name, quotes included. "select * from A, B" does not
  // match because of the comma, but a join written after a space does; collect sorts that out by
  // looking at where the columns come from.
  static const QRegularExpression re(
      QStringLiteral(
          "^\\s*select\\s+(\\*)\\s+from\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z_\\x{80}-\\x{FFFF}][\\w$]*)(?=\\s|;|$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

bool onlyBlanksOrComments(sqlite3 *db, const char *tail) {
  while (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n') ++tail;
  if (!*tail) return true;
  sqlite3_stmt *s = nullptr;
  // SQLite itself judges the rest: text of comments alone prepares without an error and gives no
  // statement.
  const int rc = sqlite3_prepare_v2(db, tail, -1, &s, nullptr);
  const bool empty = rc == SQLITE_OK && s == nullptr;
  sqlite3_finalize(s);
  return empty;
}

// What a connection's last statement gave, to make room for the next one at once rather
// than by growing and copying.
struct Sizes {
  // text is the arena's size in bytes; rows of 0 means that nothing is known yet.
  size_t rows = 0, text = 0;
};

// Runs a translated statement on a connection and reads all its rows. Touches nothing
// but its arguments, so that it can run on a connection of another thread. With a
// watch, the statement stops when it is cancelled or out of time; with the sizes of the
// connection's last statement, room is made ahead and they are updated.
dataengine::Snapshot collect(sqlite3 *db, const dataengine::Statement &q, Watch *watch, Sizes *last = nullptr) {
  const jetsql::Translation &tr = q.translation;
  const QString &prefix = q.prefix;
  dataengine::Snapshot f;
  auto rows = std::make_unique<SqliteRows>();
  // Queries only read, whatever their text; a condition typed by hand may not even recurse.
  sqlite3_set_authorizer(db, readOnlyAuthorizer, q.strict ? reinterpret_cast<void *>(1) : nullptr);
  if (watch) {
    // Started before the prepare, so the time limit covers that too.
    watch->clock.start();
    watch->timedOut = false;
    // An interrupt that comes before the statement starts is forgotten by the engine:
    // the flag is asked, too, every few thousand steps.
    sqlite3_progress_handler(db, 4000, &Watch::check, watch);
  }
  // Clears both hooks however the function ends. Left in place, the authorizer would refuse the
  // engine's own writes, and the progress handler would point to a watch that may be gone.
  // Declared before st, it runs after the statement is finalized.
  struct Off {
    sqlite3 *db;
    ~Off() {
      sqlite3_set_authorizer(db, nullptr, nullptr);
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
    }
  } off{db};

  Stmt st;
  const char *tail = nullptr;
  // Must live as long as tail, which points into these bytes.
  QByteArray sqlBytes;
  bool withRowid = false;
  const QRegularExpressionMatch m = selectStar().match(tr.sql);
  if (m.hasMatch()) {
    QString rewritten = tr.sql;
    // "select * from T where a=1" becomes "select T.rowid, * from T where a=1".
    rewritten.insert(m.capturedStart(1), m.captured(2) + QStringLiteral(".rowid, "));
    sqlBytes = rewritten.toUtf8();
    if (sqlite3_prepare_v2(db, sqlBytes.constData(), -1, &st.s, &tail) == SQLITE_OK && st.s) {
      withRowid = true;
      f.table = m.captured(2);
      f.executed = rewritten;
    } else {
      // The rewriting fails where the row id cannot be named, as with an alias ("from T x") or a
      // table WITHOUT ROWID. The statement then runs as it was given, and its rows cannot be
      // written back.
      st.reset();
    }
  }
  if (!withRowid) {
    sqlBytes = tr.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sqlBytes.constData(), -1, &st.s, &tail) != SQLITE_OK)
      throw EDatabaseError(engineError(db));
    // Text of blanks or comments alone prepares without an error but gives no statement.
    if (!st.s) throw EDatabaseError(prefix + QStringLiteral("The statement is empty"));
    f.executed = tr.sql;
  }
  if (!onlyBlanksOrComments(db, tail))
    throw EDatabaseError(prefix + QStringLiteral("Only one statement can be run: remove the text after ';'"));
  if (!sqlite3_stmt_readonly(st.s) || sqlite3_column_count(st.s) == 0)
    throw EDatabaseError(prefix + QStringLiteral("The statement returns no rows: a query only reads"));

  // The added row id is column 0 of the statement and is kept out of the visible columns.
  const int first = withRowid ? 1 : 0;
  const int total = sqlite3_column_count(st.s);
  bool oneTable = withRowid;
  // The quotes come off and doubled ones become single, since SQLite reports table names bare:
  // "a""b" is compared as a"b.
  const QString bareTable = f.table.startsWith(QLatin1Char('"'))
                                ? f.table.mid(1, f.table.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""))
                                : f.table;
  for (int i = first; i < total; ++i) {
    f.columns << QString::fromUtf8(sqlite3_column_name(st.s, i));
    // Null for an expression. One such column, or one from another table as in a join, makes the
    // whole result unmodifiable.
    const char *origin = sqlite3_column_origin_name(st.s, i);
    const char *table = sqlite3_column_table_name(st.s, i);
    f.originColumns << (origin ? QString::fromUtf8(origin) : QString());
    rows->decltypes << QByteArray(sqlite3_column_decltype(st.s, i));
    if (!origin || !table || QString::fromUtf8(table).compare(bareTable, Qt::CaseInsensitive) != 0) oneTable = false;
  }
  f.canModify = oneTable;

  // A parameter with no value in q.params gives an invalid QVariant from value() and is bound as
  // null.
  for (int i = 0; i < tr.params.size(); ++i) bindValue(st.s, i + 1, q.params.value(i));
  int rc;
  const int ncols = total - first;
  rows->ncols = ncols;
  rows->stored.assign(size_t(ncols), 0u);
  if (last && !last->rows && withRowid) {
    // A connection's first statement over a whole table: the table's last row id tells
    // about how many rows may come, at the cost of one lookup.
    Stmt probe;
    const QByteArray sql = QStringLiteral("SELECT max(rowid) FROM %1").arg(f.table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &probe.s, nullptr) == SQLITE_OK &&
        sqlite3_step(probe.s) == SQLITE_ROW) {
      // Row ids may leave gaps: no more rows than the file could hold.
      struct stat file {};
      const char *name = sqlite3_db_filename(db, "main");
      const qint64 fileBytes = name && ::stat(name, &file) == 0 ? qint64(file.st_size) : 0;
      // With a largest row id of 1 000 000 in a file of 80 000 bytes, room is made for 10 000
      // rows. An empty table gives 0, and nothing is reserved.
      const size_t n = size_t(qBound<qint64>(0, sqlite3_column_int64(probe.s, 0), fileBytes / 8));
      *last = {n, size_t(qMin<qint64>(fileBytes, qint64(n) * ncols * 8))};
    }
  }
  if (last && last->rows) {
    try {
      rows->keys.reserve(last->rows);
      rows->cells.reserve(last->rows * size_t(ncols));
      rows->arena.reserve(last->text);
    } catch (const std::bad_alloc &) {
      // Room is only made ahead: the rows grow it as they come.
    }
  }
  // What the rows take in memory: a statement may not take it all.
  qint64 bytes = 0;
  // With 16-byte cells, a row of 3 columns costs 3 * 16 + 8 = 56 bytes, besides its texts and
  // blobs.
  const qint64 perRow = qint64(sizeof(SqliteRows::Cell)) * ncols + qint64(sizeof(qint64));
  unsigned *stored = rows->stored.data();
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    rows->keys.push_back(withRowid ? sqlite3_column_int64(st.s, 0) : 0);
    for (int i = first; i < total; ++i) {
      // The connections have no mutex of their own (SQLITE_OPEN_NOMUTEX), so the row's
      // value may be read as it is: one call to the statement per cell instead of three.
      sqlite3_value *v = sqlite3_column_value(st.s, i);
      // Valid only until the next emplace_back, which may move the cells, so it must not be kept
      // past this pass.
      SqliteRows::Cell &c = rows->cells.emplace_back();
      c.type = quint8(sqlite3_value_type(v));
      stored[i - first] |= 1u << c.type;
      switch (c.type) {
      case SQLITE_NULL:
        c.integer = 0;
        break;
      case SQLITE_INTEGER:
        c.integer = sqlite3_value_int64(v);
        break;
      case SQLITE_FLOAT:
        c.real = sqlite3_value_double(v);
        break;
      default: {
        // The pointer is SQLite's own and dies at the next step, so the bytes are copied to the
        // arena right away. The length is asked after the text, when any conversion is done.
        const void *p = c.type == SQLITE_BLOB ? sqlite3_value_blob(v) : sqlite3_value_text(v);
        const int n = sqlite3_value_bytes(v);
        // A null pointer is normal for an empty blob; with a length above 0 it means that memory
        // ran out.
        if (!p && n > 0) throw EDatabaseError(TConnection::EngineError(SQLITE_NOMEM, sqliteMessage(db)));
        // The offset is the arena's size before the append, so the span starts at the new bytes.
        c.span = {quint32(rows->arena.size()), quint32(n)};
        if (n > 0) rows->arena.append(static_cast<const char *>(p), size_t(n));
        bytes += n;
      }
      }
    }
    bytes += perRow;
    // Checked once a row is complete, so the total may pass the limit by one row before the
    // statement is given up.
    if (bytes > kSnapshotBytes)
      throw EDatabaseError(prefix + QStringLiteral("Haku tuottaa enemmän rivejä kuin muistiin mahtuu, eikä sitä tehty. "
                                                   "Rajaa ehtoa."));
  }
  if (rc != SQLITE_DONE) {
    // The time limit is blamed only if the statement really ended by an interrupt; another error
    // keeps its own message, and a cancel gets SQLite's.
    if (watch && watch->timedOut && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_INTERRUPT)
      throw EDatabaseError(dataengine::TimeoutMessage(int(watch->limitMs), QStringLiteral("SQLite: ") + sqliteMessage(db)));
    throw EDatabaseError(engineError(db));
  }
  // Reached only when all rows came, so a stopped statement does not spoil the estimate.
  if (last) *last = {rows->keys.size(), rows->arena.size()};
  f.rows = std::move(rows);
  return f;
}

// Ends the busy cursor of a statement that had to wait, however it ends.
struct WaitOver {
  TConnection *conn;
  ~WaitOver() {
    if (conn) conn->EndWait();
  }
};

// A read-only connection of its own for statements run in another thread, kept between
// runs for its cache.
class SqliteWorker : public dataengine::Worker {
public:
  // Takes over the connection and closes it at the end.
  SqliteWorker(sqlite3 *db) : m_db(db) {}
  ~SqliteWorker() override { sqlite3_close_v2(m_db); }
  dataengine::Snapshot Run(const dataengine::Statement &q) override {
    // Only strict statements, the conditions typed by hand, have a time limit; Query follows the
    // same rule.
    m_watch.limitMs = q.strict ? q.timeoutMs : 0;
    return collect(m_db, q, &m_watch, &m_sizes);
  }
  // Called from another thread while Run is working. sqlite3_interrupt stops a statement already
  // running, and the flag catches one that has not started yet.
  void Interrupt() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_watch.cancelled = true;
    sqlite3_interrupt(m_db);
  }
  // Run does not clear the flag itself, so a worker interrupted once would stop every later
  // statement too. TakeWorker calls this before handing it out again.
  void Rearm() { m_watch.cancelled = false; }

private:
  sqlite3 *m_db;
  std::mutex m_lock;
  Watch m_watch;
  Sizes m_sizes;
};

class SqliteEngine : public dataengine::Engine {
public:
  SqliteEngine(TConnection &owner, sqlite3 *db, QString path, TOpenMode mode, quint64 device, quint64 inode)
      : m_owner(owner), m_db(db), m_path(std::move(path)), m_mode(mode), m_device(device), m_inode(inode) {
    loadNames();
  }
  ~SqliteEngine() override {
    // The idle worker's connection is closed before the engine's own.
    m_reader.reset();
    sqlite3_close_v2(m_db);
  }

  bool OnServer() const override { return false; }
  sqlite3 *db() const { return m_db; }

  jetsql::Translation Translate(const QString &jet) const override {
    // An unknown name comes back from CanonicalName as an empty string.
    return jetsql::Translate(jet, [this](const QString &n) { return CanonicalName(n); }, true);
  }

  dataengine::Snapshot Query(const dataengine::Statement &q) override {
    WaitOver waitOver{&m_owner};
    if (q.strict && q.timeoutMs > 0) {
      // The watch may live on the stack because collect removes the progress handler before it
      // returns.
      Watch watch;
      watch.limitMs = q.timeoutMs;
      return collect(m_db, q, &watch);
    }
    return collect(m_db, q, nullptr);
  }

  std::unique_ptr<dataengine::Worker> TakeWorker() override {
    if (m_reader) {
      // The move leaves m_reader empty, so a second call before GiveBack opens another connection.
      m_reader->Rearm();
      return std::move(m_reader);
    }
    int flags = 0;
    // A worker never gets a writing connection; an immutable file stays immutable.
    const QByteArray name = openName(m_path, m_mode == TOpenMode::omReadWrite ? TOpenMode::omReadOnly : m_mode, flags);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(name.constData(), &db, flags, nullptr) != SQLITE_OK) {
      const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
      const QString msg = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN));
      // SQLite can give a handle even when opening fails, and it must be closed. Its code and
      // message are read first, since they go with it.
      sqlite3_close(db);
      throw EDatabaseError(TConnection::EngineError(code, msg));
    }
    configure(db);
    // A plain timeout, since busyHandler works on the owner's wait state and calls its OnWait,
    // which must not happen from a worker's thread.
    sqlite3_busy_timeout(db, TConnection::BusyTimeoutMs);
    // A negative size is in KiB: 32768 KiB is 32 MiB.
    sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
    return std::make_unique<SqliteWorker>(db);
  }

  void GiveBack(std::unique_ptr<dataengine::Worker> worker) override {
    // Only one idle worker is kept. If there is one already, the returned one is destroyed here
    // and its connection closed. The cast requires a worker that came from TakeWorker.
    if (!m_reader) m_reader.reset(static_cast<SqliteWorker *>(worker.release()));
  }

  dataengine::Stored Insert(const QString &table, const QStringList &columns,
                            const QVector<QVariant> &values) override {
    WaitOver waitOver{&m_owner};
    QStringList names, marks;
    for (const QString &c : columns) {
      names << jetsql::SqlName(c);
      marks << QStringLiteral("?");
    }
    // The table name goes into the SQL as it is, so it must come already quoted where needed, as
    // Snapshot's table does. Two columns give VALUES(?,?).
    const QByteArray sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                               .toUtf8();
    Stmt st;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
      throw EDatabaseError(engineError(m_db));
    // values runs parallel to columns: the value at index c goes to the mark of column c.
    for (int c = 0; c < values.size(); ++c) bindValue(st.s, c + 1, values[c]);
    if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(m_db));
    // The new row id is the row's key from now on; the version is 0 here.
    return {sqlite3_last_insert_rowid(m_db), 0};
  }

  // The row must still hold every value it was read with, to the bit and the letter case.
  qint64 Update(const QString &table, qint64 key, qint64, const QStringList &columns, const QVector<int> &changed,
                const QVector<QVariant> &values, const QVector<QVariant> &old, const QString &prefix) override {
    WaitOver waitOver{&m_owner};
    QStringList sets, checks;
    // changed holds indexes into columns and values, so only the edited columns are set.
    for (int c : changed) sets << jetsql::SqlName(columns[c]) + QStringLiteral("=?");
    // IS lets null equal null, which = would not. COLLATE BINARY overrides the column's NOCASE, so
    // that a change from "abc" to "ABC" by another program counts as a change.
    for (const QString &c : columns) checks << jetsql::SqlName(c) + QStringLiteral(" IS ? COLLATE BINARY");
    // For columns a and b with only b changed, the marks are: new b, row id, old a, old b. The
    // binds below must keep this order.
    const QByteArray sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=? AND %3")
                               .arg(table, sets.join(QLatin1Char(',')), checks.join(QStringLiteral(" AND ")))
                               .toUtf8();
    Stmt st;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
      throw EDatabaseError(engineError(m_db));
    int i = 1;
    for (int c : changed) bindValue(st.s, i++, values[c]);
    sqlite3_bind_int64(st.s, i++, key);
    // old needs one value for each of the columns, also the unchanged ones.
    for (const QVariant &v : old) bindValue(st.s, i++, v);
    if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(m_db));
    // A row id finds at most one row, so anything but 1 means that the row is gone or no longer
    // holds the old values; exists tells which.
    if (sqlite3_changes(m_db) != 1)
      throw EDatabaseError(exists(table, key) ? dataengine::ChangedMessage(prefix, false)
                                              : dataengine::DeletedMessage(prefix));
    return 0;
  }

  void Delete(const QString &table, qint64 key, qint64, const QStringList &columns, const QVector<QVariant> &old,
              const QString &prefix) override {
    WaitOver waitOver{&m_owner};
    QStringList checks;
    for (const QString &c : columns) checks << jetsql::SqlName(c) + QStringLiteral(" IS ? COLLATE BINARY");
    const QByteArray sql = QStringLiteral("DELETE FROM %1 WHERE rowid=? AND %2")
                               .arg(table, checks.join(QStringLiteral(" AND ")))
                               .toUtf8();
    Stmt st;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
      throw EDatabaseError(engineError(m_db));
    sqlite3_bind_int64(st.s, 1, key);
    // Mark 1 is the row id, so the old values start at 2.
    for (int c = 0; c < old.size(); ++c) bindValue(st.s, c + 2, old[c]);
    if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(m_db));
    // A row that another program deleted first is gone either way.
    if (sqlite3_changes(m_db) != 1 && exists(table, key))
      throw EDatabaseError(dataengine::ChangedMessage(prefix, true));
  }

  // Gives the spelling stored in the database, or an empty string for an unknown name.
  QString CanonicalName(const QString &name) const override { return m_names.value(foldKey(name)); }

  void CheckWritable() const override {
    if (m_mode != TOpenMode::omReadWrite)
      throw EDatabaseError(QStringLiteral("Sisältö on vain luettavissa: tiedostoon %1 tai sen kansioon ei voi "
                                          "kirjoittaa, joten muutoksia ei voi tallentaa.")
                               .arg(m_path));
    struct stat st {};
    int moved = 0;
    // Asks SQLite whether the file it holds open has left its path. The comparison below asks the
    // reverse: whether the path still leads to the same device and inode. Without these checks, an
    // edit could go to a deleted or replaced file and be lost.
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    const bool gone = ::stat(QFile::encodeName(m_path).constData(), &st) != 0;
    if (moved || gone || quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode)
      throw EDatabaseError(QStringLiteral("Tietokanta %1 on %2 sen jälkeen, kun ohjelma avasi sen. Muutosta ei "
                                          "talletettu, vaan se on yhä rivillä. Sulje ohjelma ja avaa se uudelleen, "
                                          "niin se lukee nykyisen tiedoston.")
                               .arg(m_path, gone ? QStringLiteral("poistettu")
                                                 : QStringLiteral("korvattu toisella "
                                                                  "tiedostolla")));
  }

  QString LastError() const override { return engineError(m_db); }

private:
  bool exists(const QString &table, qint64 key) {
    Stmt probe;
    sqlite3_prepare_v2(m_db, QStringLiteral("SELECT 1 FROM %1 WHERE rowid=?").arg(table).toUtf8().constData(), -1,
                       &probe.s, nullptr);
    // A failed prepare counts as no row.
    if (!probe.s) return false;
    sqlite3_bind_int64(probe.s, 1, key);
    return sqlite3_step(probe.s) == SQLITE_ROW;
  }

  // Runs once, in the constructor: tables or columns added afterwards are not known to
  // CanonicalName.
  void loadNames() {
    m_names.clear();
    Stmt tables;
    if (sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type IN ('table','view')", -1, &tables.s,
                           nullptr) != SQLITE_OK)
      return;
    QStringList names;
    while (sqlite3_step(tables.s) == SQLITE_ROW)
      names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(tables.s, 0)));
    for (const QString &t : names) {
      m_names.insert(foldKey(t), t);
      Stmt cols;
      if (sqlite3_prepare_v2(m_db, "SELECT name FROM pragma_table_info(?)", -1, &cols.s, nullptr) != SQLITE_OK)
        continue;
      const QByteArray tn = t.toUtf8();
      sqlite3_bind_text(cols.s, 1, tn.constData(), int(tn.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(cols.s) == SQLITE_ROW) {
        const QString c = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(cols.s, 0)));
        // Tables and columns share one map, so of two spellings that fold alike the last one read
        // stays.
        m_names.insert(foldKey(c), c);
      }
    }
  }

  // Kept by reference, so the connection object must outlive the engine.
  TConnection &m_owner;
  sqlite3 *m_db;
  QString m_path;
  TOpenMode m_mode;
  // The file's identity when it was opened, for CheckWritable.
  quint64 m_device, m_inode;
  QHash<QString, QString> m_names; // case-folded -> stored spelling
  // The idle worker between runs; empty while it is lent out.
  std::unique_ptr<SqliteWorker> m_reader;
};

TConnection::Importer &importer() {
  // A static inside the function is made on first use, so the hook can be set even while other
  // statics are still being initialized.
  static TConnection::Importer hook;
  return hook;
}

TConnection::Preparer &preparer() {
  static TConnection::Preparer hook;
  return hook;
}

} // namespace

// Set it before a file is opened: OpenFile asks for the hook only then, and an empty one is
// skipped.
void TConnection::SetImporter(Importer hook) { importer() = std::move(hook); }
void TConnection::SetPreparer(Preparer hook) { preparer() = std::move(hook); }

void TConnection::RegisterCollation(sqlite3 *db) {
  // For connections opened elsewhere: without the same NOCASE they would read and write the
  // content's indexes in another order.
  sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, nocaseCollation, nullptr);
}

sqlite3 *TConnection::Handle() const {
  // Null when nothing is open or the content is on a server. The cast is right only as long as
  // SqliteEngine is the one engine whose OnServer is false.
  return m_engine && !m_engine->OnServer() ? static_cast<SqliteEngine *>(m_engine.get())->db() : nullptr;
}

int TConnection::busyHandler(void *self, int count) {
  auto *c = static_cast<TConnection *>(self);
  // SQLite counts from 0 for each new lock, so the clock starts again each time. m_waiting keeps
  // OnWait from being called again for a later lock of the same wait.
  if (count == 0) {
    c->m_waitClock.start();
    if (!c->m_waiting) {
      c->m_waiting = true;
      if (c->OnWait) c->OnWait(true);
    }
  }
  const qint64 left = c->BusyTimeout - c->m_waitClock.elapsed();
  // Returning 0 gives up, and the statement fails with SQLITE_BUSY.
  if (left <= 0) return 0;
  // Short sleeps at first, as most locks are brief, and never past the limit: with 12 ms left the
  // sleep is 12, not 25.
  sqlite3_sleep(int(qMin<qint64>(left, count < 5 ? 5 : 25)));
  return 1;
}

std::unique_ptr<dataengine::Engine> dataengine::OpenFile(TConnection &owner) {
  const QString source = owner.DataSourcePath();
  if (source.trimmed().isEmpty())
    throw EDatabaseError(
        QStringLiteral("The connection string names no data source: %1").arg(owner.ConnectionString));
  const QString dbFile = QFileInfo(TConnection::DatabaseFileFor(source)).absoluteFilePath();

  if (!QFileInfo::exists(dbFile)) {
    const QString mdb = filenames::ResolveFileName(source);
    // The content file is missing, so it is made from the Jet file if there is one and an importer
    // is set; the checks below then look at the new file.
    if (QFileInfo(mdb).isFile() && importer()) {
      importer()(mdb, dbFile);
    } else {
      throw EDatabaseError(
          QStringLiteral("Could not find the content database '%1' (and no Jet database '%2' to import).")
              .arg(dbFile, source));
    }
  }
  const QFileInfo info(dbFile);
  if (!info.isFile()) throw EDatabaseError(QStringLiteral("'%1' is not a database file.").arg(dbFile));
  // SQLite would accept a file of no bytes as a new, empty database, so it has to be refused here.
  if (info.size() == 0) throw EDatabaseError(QStringLiteral("'%1' is empty: it is no database.").arg(dbFile));

  const QString folder = info.absolutePath();
  const QByteArray nativeFile = QFile::encodeName(dbFile);
  // A journal beside the file may hold changes that are not yet in the file itself, so the choice
  // of mode takes it into account.
  const bool journalBeside = QFileInfo::exists(dbFile + QStringLiteral("-wal")) ||
                             QFileInfo::exists(dbFile + QStringLiteral("-shm")) ||
                             QFileInfo::exists(dbFile + QStringLiteral("-journal"));
  // A forced mode wins; otherwise write access to both the folder and the file counts, since
  // SQLite creates its journals in the folder.
  const TOpenMode mode = owner.ForcedMode
                             ? *owner.ForcedMode
                             : TConnection::OpenModeFor(::access(QFile::encodeName(folder).constData(), W_OK) == 0,
                                                        ::access(nativeFile.constData(), W_OK) == 0, journalBeside);

  sqlite3 *db = nullptr;
  int flags = 0;
  const QByteArray path = openName(dbFile, mode, flags);
  const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(db);
    throw EDatabaseError(TConnection::EngineError(
        code, QStringLiteral("Cannot open the content database '%1': %2").arg(dbFile, msg)));
  }
  // Comes before any statement on the connection, so that the schema is first read under these
  // rules.
  configure(db);
  // Before the connection waits on other programs' writes: a busy file is left for later.
  if (mode == TOpenMode::omReadWrite && preparer() && !sqlite3_db_readonly(db, "main")) preparer()(db);
  // SQLite keeps the pointer to the owner, which therefore has to outlive the connection.
  sqlite3_busy_handler(db, &TConnection::busyHandler, &owner);

  char *err = nullptr;
  // Every draw scans the table: keep a large one in memory rather than reread it.
  sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
  // Opening reads nothing yet. This first read of the schema is where a file that is no database,
  // or a damaged one, shows itself.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db);
    const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
    sqlite3_free(err);
    sqlite3_close(db);
    throw EDatabaseError(
        TConnection::EngineError(code, QStringLiteral("'%1' is not a content database: %2").arg(dbFile, msg)));
  }
  // The file as opened, to tell later whether its name still leads to it.
  struct stat st {};
  quint64 device = 0, inode = 0;
  if (::stat(nativeFile.constData(), &st) == 0) {
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
  }
  // Set only after all the checks, so a failed open leaves the owner's mode and path as they were.
  owner.m_mode = mode;
  owner.m_dbPath = dbFile;
  return std::make_unique<SqliteEngine>(owner, db, dbFile, mode, device, inode);
}
