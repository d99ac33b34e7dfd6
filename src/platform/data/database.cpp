#include "database.h"
#include "filenames.h"
#include "integers.h"
#include "jetsql.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QUrl>
#include <QRegularExpression>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------------------
// Case-insensitive text, as Jet compared it

namespace {

inline char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end) {
  const unsigned c = *p++;
  if (c < 0x80) return c;
  int more;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    more = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    more = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    more = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  while (more-- > 0 && p < end && (*p & 0xC0) == 0x80) cp = (cp << 6) | (*p++ & 0x3F);
  return cp;
}

// The folded character, with å and ä exchanged so that folded codes sort Å, Ä, Ö.
inline char32_t foldForOrder(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const char32_t f = QChar::toCaseFolded(c);
  if (f == 0xE5) return 0xE4;
  if (f == 0xE4) return 0xE5;
  return f;
}

int nocaseCollation(void *, int n1, const void *a, int n2, const void *b) {
  auto p = static_cast<const unsigned char *>(a), pe = p + n1;
  auto q = static_cast<const unsigned char *>(b), qe = q + n2;
  while (p < pe && q < qe) {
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
  if (p < pe) return 1;
  if (q < qe) return -1;
  return 0;
}

std::u32string foldedText(const unsigned char *s, int n) {
  std::u32string out;
  out.reserve(n);
  const unsigned char *e = s + n;
  while (s < e) out.push_back(foldForOrder(nextCodePoint(s, e)));
  return out;
}

// LIKE with % and _, ignoring case for every letter (SQLite's own folds ASCII only).
void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto *pat = sqlite3_value_text(argv[0]);
  const int patLen = sqlite3_value_bytes(argv[0]);
  const auto *txt = sqlite3_value_text(argv[1]);
  const int txtLen = sqlite3_value_bytes(argv[1]);
  char32_t esc = 0;
  bool hasEsc = false;
  if (argc == 3) {
    const std::u32string e = foldedText(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]));
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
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
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  while (t < T.size()) {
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
    p = starP + 1;
    t = ++starT;
  }
  while (p < toks.size() && toks[p].kind == 2) ++p;
  sqlite3_result_int(ctx, p == toks.size());
}

QString sqliteMessage(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }
// The engine's error in Finnish, its own text after it.
QString engineError(sqlite3 *db) { return TConnection::EngineError(sqlite3_extended_errcode(db), sqliteMessage(db)); }

// A statement that frees itself.
struct Stmt {
  sqlite3_stmt *s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
  void reset() {
    sqlite3_finalize(s);
    s = nullptr;
  }
};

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
    sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    break;
  }
  default: {
    const QString t = v.toString();
    sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
  }
  }
}

QVariant columnValue(sqlite3_stmt *s, int i) {
  switch (sqlite3_column_type(s, i)) {
  case SQLITE_NULL:
    return {};
  case SQLITE_INTEGER:
    return QVariant(qint64(sqlite3_column_int64(s, i)));
  case SQLITE_FLOAT:
    return QVariant(sqlite3_column_double(s, i));
  case SQLITE_BLOB: {
    const void *p = sqlite3_column_blob(s, i);
    return QVariant(QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(s, i)));
  }
  default: {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(s, i)));
  }
  }
}

bool sameValue(const QVariant &a, const QVariant &b) {
  const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
  if (an || bn) return an == bn;
  if (a.metaType() != b.metaType()) return false;
  return a == b;
}

// Only reading: what a typed condition may do.
int readOnlyAuthorizer(void *strict, int action, const char *, const char *, const char *, const char *) {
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

QString typeName(TFieldType t) {
  return t == TFieldType::ftFloat ? QStringLiteral("Float") : QStringLiteral("WideString");
}

// SQLite's affinity rules for a declared column type.
enum class Affinity { None, Text, Numeric, Integer, Real, Blob };
Affinity affinityOf(const char *decl) {
  if (!decl || !*decl) return Affinity::None;
  const QByteArray d = QByteArray(decl).toUpper();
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

QString foldKey(const QString &s) { return s.toCaseFolded(); }

// No text or blob of the content comes near this; a statement that would make one (a
// typed randomblob(999999999)) fails at once instead of taking the memory.
constexpr int kLongestValue = 16 * 1024 * 1024;
// All that the engine may hold at once in this process, whatever a statement asks.
constexpr sqlite3_int64 kEngineHeap = 512ll * 1024 * 1024;

void LimitStatementMemory(sqlite3 *db) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestValue);
  static const bool once = (sqlite3_hard_heap_limit64(kEngineHeap), true);
  (void)once;
}

// What every connection to the content has: exact errors, the Jet-like text rules, no
// trust in the file's own code, and bounded memory.
void configure(sqlite3 *db) {
  sqlite3_extended_result_codes(db, 1);
  // "x" is a name and nothing else; schema code is not trusted; no extensions.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, nocaseCollation, nullptr);
  const int likeFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function_v2(db, "like", 2, likeFlags, nullptr, likeFunction, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "like", 3, likeFlags, nullptr, likeFunction, nullptr, nullptr, nullptr);
  LimitStatementMemory(db);
}

// The path or URI and flags that open the file in a mode.
QByteArray openName(const QString &dbFile, TOpenMode mode, int &flags) {
  flags = SQLITE_OPEN_NOMUTEX;
  if (mode == TOpenMode::omReadWrite) {
    flags |= SQLITE_OPEN_READWRITE;
    return dbFile.toUtf8();
  }
  flags |= SQLITE_OPEN_READONLY;
  if (mode != TOpenMode::omImmutable) return dbFile.toUtf8();
  flags |= SQLITE_OPEN_URI;
  return QUrl::fromLocalFile(dbFile).toEncoded() + "?immutable=1";
}

// Ends the busy cursor of a statement that had to wait, however it ends.
struct WaitOver {
  TConnection *conn;
  ~WaitOver() {
    if (conn) conn->EndWait();
  }
};

} // namespace

// ---------------------------------------------------------------------------------------
// TConnection

TConnection::TConnection(QObject *owner) : QObject(owner) {}
TConnection::~TConnection() { Close(); }

QString TConnection::DataSourceOf(const QString &cs) {
  for (const QString &part : cs.split(QLatin1Char(';'))) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    if (part.left(eq).trimmed().compare(QLatin1String("Data Source"), Qt::CaseInsensitive) != 0) continue;
    QString v = part.mid(eq + 1);
    v.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return v;
  }
  return {};
}

QString TConnection::DatabaseFileFor(const QString &dataSource) {
  const qsizetype slash = dataSource.lastIndexOf(QLatin1Char('/'));
  const QString folder = dataSource.left(slash + 1);
  QString name = dataSource.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  return folder + name + QStringLiteral(".db");
}

QString TConnection::DataSourcePath() const { return DataSourceOf(ConnectionString); }
QString TConnection::DatabasePath() const { return m_db ? m_dbPath : DatabaseFileFor(DataSourcePath()); }
bool TConnection::Connected() const { return m_db != nullptr; }
sqlite3 *TConnection::Handle() const { return m_db; }

namespace {
TConnection::Importer &importer() {
  static TConnection::Importer hook;
  return hook;
}
} // namespace

void TConnection::SetImporter(Importer hook) { importer() = std::move(hook); }

namespace {
TConnection::Preparer &preparer() {
  static TConnection::Preparer hook;
  return hook;
}
} // namespace

void TConnection::SetPreparer(Preparer hook) { preparer() = std::move(hook); }

void TConnection::RegisterCollation(sqlite3 *db) {
  sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, nocaseCollation, nullptr);
}

void TConnection::Open() {
  if (m_db) return;
  const QString source = DataSourcePath();
  if (source.trimmed().isEmpty())
    throw EDatabaseError(QStringLiteral("The connection string names no data source: %1").arg(ConnectionString));
  const QString dbFile = QFileInfo(DatabaseFileFor(source)).absoluteFilePath();

  if (!QFileInfo::exists(dbFile)) {
    const QString mdb = filenames::ResolveFileName(source);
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
  if (info.size() == 0) throw EDatabaseError(QStringLiteral("'%1' is empty: it is no database.").arg(dbFile));

  const QString folder = info.absolutePath();
  const QByteArray nativeFile = QFile::encodeName(dbFile);
  const bool journalBeside = QFileInfo::exists(dbFile + QStringLiteral("-wal")) ||
                             QFileInfo::exists(dbFile + QStringLiteral("-shm")) ||
                             QFileInfo::exists(dbFile + QStringLiteral("-journal"));
  const TOpenMode mode = ForcedMode ? *ForcedMode
                                    : OpenModeFor(::access(QFile::encodeName(folder).constData(), W_OK) == 0,
                                                  ::access(nativeFile.constData(), W_OK) == 0, journalBeside);

  sqlite3 *db = nullptr;
  int flags = 0;
  const QByteArray path = openName(dbFile, mode, flags);
  const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(db);
    throw EDatabaseError(
        EngineError(code, QStringLiteral("Cannot open the content database '%1': %2").arg(dbFile, msg)));
  }
  configure(db);
  // Before the connection waits on other programs' writes: a busy file is left for later.
  if (mode == TOpenMode::omReadWrite && preparer() && !sqlite3_db_readonly(db, "main")) preparer()(db);
  sqlite3_busy_handler(db, &TConnection::busyHandler, this);

  char *err = nullptr;
  // Every draw scans the table: keep a large one in memory rather than reread it.
  sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db);
    const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
    sqlite3_free(err);
    sqlite3_close(db);
    throw EDatabaseError(EngineError(code, QStringLiteral("'%1' is not a content database: %2").arg(dbFile, msg)));
  }
  // The file as opened, to tell later whether its name still leads to it.
  struct stat st {};
  if (::stat(nativeFile.constData(), &st) == 0) {
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
  }
  m_mode = mode;
  m_db = db;
  m_dbPath = dbFile;
  loadNames();
}

void TConnection::loadNames() {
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
    if (sqlite3_prepare_v2(m_db, "SELECT name FROM pragma_table_info(?)", -1, &cols.s, nullptr) != SQLITE_OK) continue;
    const QByteArray tn = t.toUtf8();
    sqlite3_bind_text(cols.s, 1, tn.constData(), int(tn.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(cols.s) == SQLITE_ROW) {
      const QString c = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(cols.s, 0)));
      m_names.insert(foldKey(c), c);
    }
  }
}

TOpenMode TConnection::OpenModeFor(bool folderWritable, bool fileWritable, bool journalBeside) {
  if (folderWritable && fileWritable) return TOpenMode::omReadWrite;
  // Without a writable folder no journal can be made, so no one writes the file; one
  // lying there already may hold rows the file lacks, and is read through the locks.
  if (!folderWritable && !journalBeside) return TOpenMode::omImmutable;
  return TOpenMode::omReadOnly;
}

void TConnection::CheckWritable() const {
  if (!m_db) throw EDatabaseError(QStringLiteral("The connection is closed"));
  if (m_mode != TOpenMode::omReadWrite)
    throw EDatabaseError(QStringLiteral("Sisältö on vain luettavissa: tiedostoon %1 tai sen kansioon ei voi "
                                        "kirjoittaa, joten muutoksia ei voi tallentaa.")
                             .arg(m_dbPath));
  struct stat st {};
  int moved = 0;
  sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  const bool gone = ::stat(QFile::encodeName(m_dbPath).constData(), &st) != 0;
  if (moved || gone || quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode)
    throw EDatabaseError(QStringLiteral("Tietokanta %1 on %2 sen jälkeen, kun ohjelma avasi sen. Muutosta ei "
                                        "talletettu, vaan se on yhä rivillä. Sulje ohjelma ja avaa se uudelleen, "
                                        "niin se lukee nykyisen tiedoston.")
                             .arg(m_dbPath, gone ? QStringLiteral("poistettu")
                                                 : QStringLiteral("korvattu toisella "
                                                                  "tiedostolla")));
}

int TConnection::busyHandler(void *self, int count) {
  auto *c = static_cast<TConnection *>(self);
  if (count == 0) {
    c->m_waitClock.start();
    if (!c->m_waiting) {
      c->m_waiting = true;
      if (c->OnWait) c->OnWait(true);
    }
  }
  const qint64 left = c->BusyTimeout - c->m_waitClock.elapsed();
  if (left <= 0) return 0;
  sqlite3_sleep(int(qMin<qint64>(left, count < 5 ? 5 : 25)));
  return 1;
}

void TConnection::EndWait() {
  if (!m_waiting) return;
  m_waiting = false;
  if (OnWait) OnWait(false);
}

QString TConnection::LastError() const { return m_db ? engineError(m_db) : QString(); }

QString TConnection::EngineError(int code, const QString &engineText) {
  QString sentence;
  // A function that the connection forbids fails with the same text as a denied read.
  if ((code & 0xff) == SQLITE_ERROR && engineText.endsWith(QLatin1String("not authorized"))) code = SQLITE_AUTH;
  switch (code & 0xff) {
  case SQLITE_AUTH:
    sentence = QStringLiteral("Ehto yrittää muuta kuin lukea sisältöä, eikä sitä sallita. Kirjoita ehto, joka vain "
                              "vertaa sarakkeita arvoihin.");
    break;
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    sentence = QStringLiteral("Toinen ohjelma kirjoittaa parhaillaan tietokantaan. Yritä hetken kuluttua uudelleen.");
    break;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    sentence = QStringLiteral("Tietokantatiedosto on vahingoittunut tai se ei ole sisällön tietokanta. Palauta "
                              "tiedosto varmuuskopiosta.");
    break;
  case SQLITE_INTERRUPT:
    sentence = QStringLiteral("Haku keskeytettiin.");
    break;
  case SQLITE_NOMEM:
  case SQLITE_TOOBIG:
    sentence = QStringLiteral("Haku vaatisi liikaa muistia, eikä sitä tehty. Rajaa ehtoa.");
    break;
  case SQLITE_READONLY:
    sentence = QStringLiteral("Tietokantaan ei voi kirjoittaa: tiedosto tai sen kansio on vain luettavissa. Muutosta "
                              "ei talletettu.");
    break;
  case SQLITE_FULL:
    sentence = QStringLiteral("Levy on täynnä, eikä muutosta voitu tallentaa. Vapauta levytilaa ja yritä uudelleen.");
    break;
  case SQLITE_IOERR:
    sentence = QStringLiteral("Tietokannan lukeminen tai kirjoittaminen levyltä epäonnistui. Tarkista levy ja yritä "
                              "uudelleen.");
    break;
  case SQLITE_CANTOPEN:
    sentence = QStringLiteral("Tietokantatiedostoa ei voi avata. Tarkista, että se on olemassa ja luettavissa.");
    break;
  case SQLITE_PERM:
    sentence = QStringLiteral("Käyttöoikeudet eivät riitä tietokannan käyttöön.");
    break;
  case SQLITE_CONSTRAINT:
    sentence = QStringLiteral("Muutos rikkoo tietokannan sääntöä, eikä sitä talletettu.");
    break;
  case SQLITE_ERROR:
    sentence = QStringLiteral("Lausetta ei voi suorittaa: siinä on virhe tai tuntematon nimi. Tarkista ehto.");
    break;
  default:
    sentence = QStringLiteral("Tietokanta ilmoitti virheestä.");
  }
  return sentence + QStringLiteral("\n(SQLite: ") + engineText + QLatin1Char(')');
}

QString TConnection::CanonicalName(const QString &name) const { return m_names.value(foldKey(name)); }

std::shared_ptr<sqlite3> TConnection::takeReader() {
  if (m_reader) return std::move(m_reader);
  int flags = 0;
  const QByteArray name = openName(m_dbPath, m_mode == TOpenMode::omReadWrite ? TOpenMode::omReadOnly : m_mode, flags);
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(name.constData(), &db, flags, nullptr) != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    const QString msg = db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN));
    sqlite3_close(db);
    throw EDatabaseError(EngineError(code, msg));
  }
  configure(db);
  sqlite3_busy_timeout(db, BusyTimeoutMs);
  sqlite3_exec(db, "PRAGMA cache_size=-32768", nullptr, nullptr, nullptr);
  return std::shared_ptr<sqlite3>(db, [](sqlite3 *h) { sqlite3_close_v2(h); });
}

void TConnection::giveBackReader(std::shared_ptr<sqlite3> reader, quint64 generation) {
  if (m_db && generation == m_generation && !m_reader) m_reader = std::move(reader);
}

void TConnection::Close() {
  m_reader.reset();
  ++m_generation;
  if (!m_db) return;
  sqlite3_close_v2(m_db);
  m_db = nullptr;
}

// ---------------------------------------------------------------------------------------
// TDataSet internals

// A statement run by a worker thread on a connection of its own; the connection is
// there while it runs, so that the owner's thread can interrupt it.
struct Background {
  std::mutex lock;
  std::condition_variable finishedChanged;
  sqlite3 *db = nullptr;
  std::atomic<bool> cancelled{false};
  bool finished = false;
  std::unique_ptr<TDataSetRows> rows;
  QString error;
  std::thread thread;
  std::shared_ptr<sqlite3> reader; // lent by the connection
  quint64 generation = 0;
  QPointer<TConnection> lender;

  void interrupt() {
    std::lock_guard<std::mutex> g(lock);
    cancelled = true;
    if (db) sqlite3_interrupt(db);
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

struct TDataSet::Impl {
  bool active = false;
  TDataSetState state = TDataSetState::dsInactive;

  // Fields: declared ones (owned here) and, with none declared, those made on open.
  std::vector<std::unique_ptr<TField>> owned;
  QVector<TField *> fields;
  bool dynamicFields = false;

  QVector<QVariant> params;

  // The snapshot: the result's columns and rows; cells row-major.
  QStringList columns;       // result columns, without the row id
  QStringList originColumns; // the table's column behind each, for writing back
  QString table;             // quoted table name, when the rows can be written
  bool canModify = false;
  std::vector<qint64> rowids; // 0 for a row not stored yet
  std::vector<QVariant> cells;
  int ncols = 0;

  int cur = -1;
  bool bof = true, eof = true;

  QVector<QVariant> buffer; // the current row while editing
  bool modified = false;
  QString executed;

  std::shared_ptr<struct Background> background; // a statement running in another thread
  std::function<void(const QString &)> backgroundDone;

  int rows() const { return int(rowids.size()); }
  const QVariant &cell(int row, int col) const { return cells[size_t(row) * ncols + col]; }
  QVariant &cell(int row, int col) { return cells[size_t(row) * ncols + col]; }
};

namespace {

// The rows of one statement may take this much memory at most.
constexpr qint64 kSnapshotBytes = 512ll * 1024 * 1024;

} // namespace

struct TDataSetRows {
  QStringList columns, originColumns;
  std::vector<unsigned> stored; // storage classes met in each column (bit per class)
  QVector<QByteArray> decltypes;
  QString table;
  bool canModify = false;
  std::vector<qint64> rowids;
  std::vector<QVariant> cells;
  QString executed;
};

namespace {

// "select * from T ..." reads the row id too, so that rows can be written back.
const QRegularExpression &selectStar() {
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
  const int rc = sqlite3_prepare_v2(db, tail, -1, &s, nullptr);
  const bool empty = rc == SQLITE_OK && s == nullptr;
  sqlite3_finalize(s);
  return empty;
}

// Runs a translated statement on a connection and reads all its rows. Touches nothing
// but its arguments, so that it can run on a connection of another thread.
TDataSetRows collect(sqlite3 *db, const jetsql::Translation &tr, const QVector<QVariant> &params, bool strict,
                     const QString &prefix) {
  TDataSetRows f;
  // Queries only read, whatever their text; a condition typed by hand may not even recurse.
  sqlite3_set_authorizer(db, readOnlyAuthorizer, strict ? reinterpret_cast<void *>(1) : nullptr);
  struct AuthOff {
    sqlite3 *db;
    ~AuthOff() { sqlite3_set_authorizer(db, nullptr, nullptr); }
  } authOff{db};

  Stmt st;
  const char *tail = nullptr;
  QByteArray sqlBytes;
  bool withRowid = false;
  const QRegularExpressionMatch m = selectStar().match(tr.sql);
  if (m.hasMatch()) {
    QString rewritten = tr.sql;
    rewritten.insert(m.capturedStart(1), m.captured(2) + QStringLiteral(".rowid, "));
    sqlBytes = rewritten.toUtf8();
    if (sqlite3_prepare_v2(db, sqlBytes.constData(), -1, &st.s, &tail) == SQLITE_OK && st.s) {
      withRowid = true;
      f.table = m.captured(2);
      f.executed = rewritten;
    } else {
      st.reset();
    }
  }
  if (!withRowid) {
    sqlBytes = tr.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sqlBytes.constData(), -1, &st.s, &tail) != SQLITE_OK)
      throw EDatabaseError(engineError(db));
    if (!st.s) throw EDatabaseError(prefix + QStringLiteral("The statement is empty"));
    f.executed = tr.sql;
  }
  if (!onlyBlanksOrComments(db, tail))
    throw EDatabaseError(prefix + QStringLiteral("Only one statement can be run: remove the text after ';'"));
  if (!sqlite3_stmt_readonly(st.s) || sqlite3_column_count(st.s) == 0)
    throw EDatabaseError(prefix + QStringLiteral("The statement returns no rows: a query only reads"));

  const int first = withRowid ? 1 : 0;
  const int total = sqlite3_column_count(st.s);
  bool oneTable = withRowid;
  const QString bareTable = f.table.startsWith(QLatin1Char('"'))
                                ? f.table.mid(1, f.table.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""))
                                : f.table;
  for (int i = first; i < total; ++i) {
    f.columns << QString::fromUtf8(sqlite3_column_name(st.s, i));
    const char *origin = sqlite3_column_origin_name(st.s, i);
    const char *table = sqlite3_column_table_name(st.s, i);
    f.originColumns << (origin ? QString::fromUtf8(origin) : QString());
    f.decltypes << QByteArray(sqlite3_column_decltype(st.s, i));
    if (!origin || !table || QString::fromUtf8(table).compare(bareTable, Qt::CaseInsensitive) != 0) oneTable = false;
  }
  f.canModify = oneTable;

  for (int i = 0; i < tr.params.size(); ++i) bindValue(st.s, i + 1, params.value(i));
  int rc;
  // The storage classes met in each column, for the type check below (bit per class).
  std::vector<unsigned> &stored = f.stored;
  stored.assign(size_t(total - first), 0u);
  // What the rows take in memory, roughly: a statement may not take it all.
  qint64 bytes = 0;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    f.rowids.push_back(withRowid ? sqlite3_column_int64(st.s, 0) : 0);
    for (int i = first; i < total; ++i) {
      stored[size_t(i - first)] |= 1u << sqlite3_column_type(st.s, i);
      f.cells.push_back(columnValue(st.s, i));
      bytes += qint64(sizeof(QVariant)) + 2 * sqlite3_column_bytes(st.s, i);
    }
    if (bytes > kSnapshotBytes)
      throw EDatabaseError(prefix + QStringLiteral("Haku tuottaa enemmän rivejä kuin muistiin mahtuu, eikä sitä tehty. "
                                                   "Rajaa ehtoa."));
  }
  if (rc != SQLITE_DONE) throw EDatabaseError(engineError(db));

  return f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet *owner, QString name, TFieldType type, int size)
    : m_owner(owner), m_name(std::move(name)), m_type(type), m_size(size) {}

int TField::Index() const { return int(m_owner->Fields().indexOf(const_cast<TField *>(this))); }

QVariant TField::Value() const { return m_owner->readValue(m_column); }

bool TField::IsNull() const {
  const QVariant v = Value();
  return !v.isValid() || v.isNull();
}

QString TField::AsString() const { return TDataSet::DisplayText(Value()); }

namespace {
double parseFloat(const QString &text, bool *ok) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return QLocale::c().toDouble(t, ok);
}
} // namespace

double TField::AsFloat() const {
  const QVariant v = Value();
  if (!v.isValid() || v.isNull()) return 0;
  if (v.metaType().id() == QMetaType::QString) {
    const QString s = v.toString();
    if (s.trimmed().isEmpty()) return 0;
    bool ok = false;
    const double d = parseFloat(s, &ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return d;
  }
  return v.toDouble();
}

int TField::AsInteger() const {
  const QVariant v = Value();
  if (!v.isValid() || v.isNull()) return 0;
  double d;
  if (v.metaType().id() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return 0;
    if (const auto i = integers::Parse(s, {})) return *i;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
  }
  d = v.toDouble();
  // Round to nearest, a half to the even neighbour (the default rounding mode).
  const double r = std::nearbyint(d);
  if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
    throw EConvertError(QStringLiteral("%1 is not a valid integer value").arg(TDataSet::DisplayText(v)));
  return int(r);
}

void TField::SetValue(const QVariant &v) {
  m_owner->checkWritable();
  if (!v.isValid() || v.isNull()) {
    m_owner->writeValue(this, QVariant());
    return;
  }
  if (m_type == TFieldType::ftFloat) {
    if (v.metaType().id() == QMetaType::QString) {
      SetAsString(v.toString());
      return;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    m_owner->writeValue(this, QVariant(d));
  } else {
    m_owner->writeValue(this,
                        QVariant(v.metaType().id() == QMetaType::Double ? TDataSet::DisplayText(v) : v.toString()));
  }
}

void TField::SetAsString(const QString &v) {
  m_owner->checkWritable();
  if (m_type == TFieldType::ftFloat) {
    if (v.trimmed().isEmpty()) {
      m_owner->writeValue(this, QVariant());
      return;
    }
    bool ok = false;
    const double d = parseFloat(v, &ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v));
    m_owner->writeValue(this, QVariant(d));
  } else {
    m_owner->writeValue(this, QVariant(v));
  }
}

void TField::SetAsFloat(double v) { SetValue(QVariant(v)); }
void TField::SetAsInteger(int v) {
  if (m_type == TFieldType::ftFloat)
    m_owner->writeValue(this, QVariant(double(v)));
  else
    m_owner->writeValue(this, QVariant(QString::number(v)));
}
void TField::Clear() { m_owner->writeValue(this, QVariant()); }

// ---------------------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject *owner) : QObject(owner), d(std::make_unique<Impl>()) {}
TDataSet::~TDataSet() { dropBackground(); }

QString TDataSet::errorPrefix() const {
  const QString n = objectName();
  return n.isEmpty() ? QString() : n + QStringLiteral(": ");
}

void TDataSet::checkActive() const {
  if (!d->active)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot perform this operation on a closed dataset"));
}

TField *TDataSet::AddField(const QString &name, TFieldType type, int size) {
  if (d->active) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot add a field to an open dataset"));
  if (d->dynamicFields) {
    d->owned.clear();
    d->fields.clear();
    d->dynamicFields = false;
  }
  d->owned.push_back(std::make_unique<TField>(this, name, type, size));
  d->fields.push_back(d->owned.back().get());
  return d->fields.back();
}

TField *TDataSet::FindField(const QString &name) const {
  for (TField *f : d->fields)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
  return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const {
  if (TField *f = FindField(name)) return f;
  throw EDatabaseError(errorPrefix() + QStringLiteral("Field '%1' not found").arg(name));
}

const QVector<TField *> &TDataSet::Fields() const { return d->fields; }

void TDataSet::SetParamValue(int index, const QVariant &value) {
  if (index < 0) throw EDatabaseError(errorPrefix() + QStringLiteral("Parameter index %1 out of range").arg(index));
  if (d->params.size() <= index) d->params.resize(index + 1);
  d->params[index] = value;
}

QVariant TDataSet::ParamValue(int index) const { return d->params.value(index); }

int TDataSet::ParamCount() const {
  try {
    return int(jetsql::Translate(m_sql.join(QLatin1Char(' '))).params.size());
  } catch (const EDatabaseError &) {
    return 0;
  }
}

bool TDataSet::Active() const { return d->active; }
void TDataSet::SetActive(bool on) { on ? Open() : Close(); }
TDataSetState TDataSet::State() const { return d->state; }
bool TDataSet::CanModify() const { return d->active && d->canModify && !(Connection && Connection->ReadOnly()); }
QString TDataSet::ExecutedSql() const { return d->executed; }

void TDataSet::emitEvent(TDataEvent e, TField *f) { DataListeners.Call(e, f); }

void TDataSet::setState(TDataSetState s) {
  if (d->state == s) return;
  d->state = s;
  emitEvent(TDataEvent::deStateChange);
}

void TDataSet::fetch(bool keepPosition) {
  if (!Connection) throw EDatabaseError(errorPrefix() + QStringLiteral("No connection"));
  Connection->Open();
  sqlite3 *db = Connection->Handle();
  WaitOver waitOver{Connection};
  TDataSetRows f = collect(db, translated(), d->params, strictStatement(), errorPrefix());
  adopt(f, keepPosition);
}

jetsql::Translation TDataSet::translated() const {
  TConnection *conn = Connection;
  return jetsql::Translate(
      m_sql.join(QLatin1Char(' ')), [conn](const QString &n) { return conn->CanonicalName(n); }, true);
}

bool TDataSet::strictStatement() const {
  return qobject_cast<const TQuery *>(this) && static_cast<const TQuery *>(this)->ReadOnlyStatement;
}

void TDataSet::adopt(TDataSetRows &f, bool keepPosition) {
  const int ncols = int(f.columns.size());
  const std::vector<unsigned> &stored = f.stored;
  // Declared fields against the result: present, and of their kind.
  QVector<int> fieldColumns;
  for (TField *field : std::as_const(d->fields)) {
    if (d->dynamicFields) break;
    const qsizetype col = [&] {
      for (qsizetype i = 0; i < f.columns.size(); ++i)
        if (f.columns[i].compare(field->FieldName(), Qt::CaseInsensitive) == 0) return i;
      return qsizetype(-1);
    }();
    if (col < 0) throw EDatabaseError(errorPrefix() + QStringLiteral("Field '%1' not found").arg(field->FieldName()));
    const bool wantNumber = field->DataType() == TFieldType::ftFloat;
    QString actual;
    const Affinity aff = affinityOf(f.decltypes[col].constData());
    if (wantNumber && (aff == Affinity::Text || aff == Affinity::Blob))
      actual = aff == Affinity::Text ? QStringLiteral("WideString") : QStringLiteral("Bytes");
    else if (!wantNumber &&
             (aff == Affinity::Integer || aff == Affinity::Real || aff == Affinity::Numeric || aff == Affinity::Blob))
      actual = aff == Affinity::Integer ? QStringLiteral("Integer")
               : aff == Affinity::Blob  ? QStringLiteral("Bytes")
                                        : QStringLiteral("Float");
    if (actual.isEmpty()) {
      const unsigned seen = stored[size_t(col)];
      const auto has = [seen](int type) { return (seen & (1u << type)) != 0; };
      if (wantNumber && has(SQLITE_TEXT))
        actual = storedTypeName(SQLITE_TEXT);
      else if (wantNumber && has(SQLITE_BLOB))
        actual = storedTypeName(SQLITE_BLOB);
      else if (!wantNumber && has(SQLITE_FLOAT))
        actual = storedTypeName(SQLITE_FLOAT);
      else if (!wantNumber && has(SQLITE_INTEGER))
        actual = storedTypeName(SQLITE_INTEGER);
      else if (!wantNumber && has(SQLITE_BLOB))
        actual = storedTypeName(SQLITE_BLOB);
    }
    if (!actual.isEmpty())
      throw EDatabaseError(errorPrefix() + QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                               .arg(field->FieldName(), typeName(field->DataType()), actual));
    fieldColumns << int(col);
  }

  // The new snapshot replaces the old one only when it is complete.
  const qint64 keepId = keepPosition && d->cur >= 0 ? d->rowids[size_t(d->cur)] : 0;
  const int keepRow = d->cur;
  d->columns = f.columns;
  d->originColumns = f.originColumns;
  d->table = f.table;
  d->canModify = f.canModify;
  d->rowids = std::move(f.rowids);
  d->cells = std::move(f.cells);
  d->ncols = ncols;
  d->executed = f.executed;
  for (qsizetype i = 0; i < fieldColumns.size(); ++i) d->fields[i]->m_column = fieldColumns[i];
  bool sameDynamic = d->dynamicFields && d->fields.size() == ncols;
  for (int i = 0; sameDynamic && i < ncols; ++i) sameDynamic = d->fields[i]->FieldName() == d->columns[i];
  // A reread of the same columns keeps its fields, which controls may hold.
  if (!sameDynamic && (d->fields.isEmpty() || d->dynamicFields)) {
    d->owned.clear();
    d->fields.clear();
    d->dynamicFields = true;
    for (int i = 0; i < ncols; ++i) {
      const Affinity aff = affinityOf(f.decltypes[i].constData());
      bool number = aff == Affinity::Integer || aff == Affinity::Real || aff == Affinity::Numeric;
      if (aff == Affinity::None) {
        for (int r = 0; r < d->rows(); ++r) {
          const QVariant &v = d->cell(r, i);
          if (v.isValid() && !v.isNull()) {
            number = v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::LongLong;
            break;
          }
        }
      }
      d->owned.push_back(
          std::make_unique<TField>(this, d->columns[i], number ? TFieldType::ftFloat : TFieldType::ftWideString));
      d->owned.back()->m_column = i;
      d->fields.push_back(d->owned.back().get());
    }
  }
  const int n = d->rows();
  d->cur = n ? 0 : -1;
  if (keepPosition && n) {
    d->cur = qBound(0, keepRow, n - 1);
    if (keepId)
      for (int r = 0; r < n; ++r)
        if (d->rowids[size_t(r)] == keepId) {
          d->cur = r;
          break;
        }
  }
  d->bof = d->cur <= 0;
  d->eof = n == 0;
}

void TDataSet::Open() {
  if (d->active) return;
  dropBackground();
  fetch(false);
  opened();
}

void TDataSet::opened() {
  d->active = true;
  d->state = TDataSetState::dsBrowse;
  d->modified = false;
  RowListeners.Call(TRowEvent::reReset, -1);
  emitEvent(TDataEvent::deOpened);
}

bool TDataSet::OpenInBackground(int waitMs, std::function<void(const QString &)> done) {
  if (d->active) return true;
  dropBackground();
  if (!Connection) throw EDatabaseError(errorPrefix() + QStringLiteral("No connection"));
  Connection->Open();
  const jetsql::Translation tr = translated();
  const QVector<QVariant> params = d->params;
  const bool strict = strictStatement();
  const QString prefix = errorPrefix();

  auto bg = std::make_shared<Background>();
  bg->reader = Connection->takeReader();
  bg->generation = Connection->m_generation;
  bg->lender = Connection;
  sqlite3 *db = bg->reader.get();
  d->background = bg;
  d->backgroundDone = std::move(done);
  // The owner joins this thread before it goes, so it is there to be told.
  TDataSet *owner = this;
  bg->thread = std::thread([bg, db, tr, params, strict, prefix, owner] {
    std::unique_ptr<TDataSetRows> rows;
    QString error;
    try {
      {
        std::lock_guard<std::mutex> g(bg->lock);
        bg->db = db;
      }
      // An interrupt that comes before the statement starts is forgotten by the engine:
      // the flag is asked, too, every few thousand steps.
      sqlite3_progress_handler(
          db, 4000, [](void *p) { return static_cast<Background *>(p)->cancelled.load() ? 1 : 0; }, bg.get());
      rows = std::make_unique<TDataSetRows>(collect(db, tr, params, strict, prefix));
    } catch (const Exception &e) {
      error = e.Message();
    } catch (const std::exception &e) {
      error = QString::fromLocal8Bit(e.what());
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> g(bg->lock);
      bg->db = nullptr;
    }
    {
      std::lock_guard<std::mutex> g(bg->lock);
      bg->rows = std::move(rows);
      bg->error = error.isEmpty() && !bg->rows ? QStringLiteral("?") : error;
      bg->finished = true;
    }
    bg->finishedChanged.notify_all();
    QMetaObject::invokeMethod(
        owner,
        [owner, bg] {
          if (owner->d->background == bg) owner->finishBackground(true);
        },
        Qt::QueuedConnection);
  });

  std::unique_lock<std::mutex> g(bg->lock);
  if (!bg->finishedChanged.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return bg->finished; })) return false;
  g.unlock();
  finishBackground(false);
  return true;
}

bool TDataSet::Opening() const { return d->background != nullptr; }

void TDataSet::CancelOpening() {
  if (d->background) d->background->interrupt();
}

void TDataSet::dropBackground() {
  if (!d->background) return;
  const std::shared_ptr<Background> bg = std::move(d->background);
  d->backgroundDone = nullptr;
  bg->interrupt();
  bg->join();
  if (bg->lender) bg->lender->giveBackReader(std::move(bg->reader), bg->generation);
}

void TDataSet::finishBackground(bool fromLoop) {
  const std::shared_ptr<Background> bg = std::move(d->background);
  auto done = std::move(d->backgroundDone);
  d->backgroundDone = nullptr;
  bg->join();
  if (bg->lender) bg->lender->giveBackReader(std::move(bg->reader), bg->generation);
  QString error = bg->error;
  if (error.isEmpty()) {
    try {
      adopt(*bg->rows, false);
    } catch (const Exception &e) {
      error = e.Message();
    }
  }
  if (!fromLoop) {
    if (!error.isEmpty()) throw EDatabaseError(error);
    opened();
    return;
  }
  if (error.isEmpty()) opened();
  if (done) done(error);
}

void TDataSet::Close() {
  dropBackground();
  if (!d->active) return;
  d->active = false;
  d->state = TDataSetState::dsInactive;
  // A closed list holds no memory for its rows.
  std::vector<qint64>().swap(d->rowids);
  std::vector<QVariant>().swap(d->cells);
  d->buffer.clear();
  d->modified = false;
  d->cur = -1;
  d->bof = d->eof = true;
  RowListeners.Call(TRowEvent::reReset, -1);
  emitEvent(TDataEvent::deClosed);
}

int TDataSet::RecordCount() const {
  checkActive();
  return d->rows();
}

int TDataSet::RecNo() const {
  checkActive();
  return d->cur + 1;
}

bool TDataSet::Eof() const { return !d->active || d->eof; }
bool TDataSet::Bof() const { return !d->active || d->bof; }
bool TDataSet::IsEmpty() const { return !d->active || d->rows() == 0; }

void TDataSet::moveTo(int row, bool always) {
  if (row == d->cur && !always) return;
  d->cur = row;
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::First() {
  checkActive();
  CheckBrowseMode();
  d->bof = true;
  d->eof = d->rows() == 0;
  moveTo(d->rows() ? 0 : -1, true);
}

void TDataSet::Last() {
  checkActive();
  CheckBrowseMode();
  d->eof = true;
  d->bof = d->rows() == 0;
  moveTo(d->rows() - 1, true);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
  checkActive();
  if (distance == 0) return 0;
  const bool inserting = d->state == TDataSetState::dsInsert;
  const int before = d->rows();
  CheckBrowseMode();
  // Leaving an untouched new row drops it: the row below it is one step down already.
  if (inserting && d->rows() < before && distance > 0 && --distance == 0) {
    emitEvent(TDataEvent::deRecordChange);
    return 1;
  }
  const int n = d->rows();
  if (n == 0) {
    d->bof = d->eof = true;
    return 0;
  }
  const qint64 target = qBound<qint64>(0, qint64(d->cur) + distance, qint64(n) - 1);
  const int moved = int(target - d->cur);
  d->bof = distance < 0 && moved != distance;
  d->eof = distance > 0 && moved != distance;
  if (moved) moveTo(int(target), false);
  return moved;
}

void TDataSet::SetRecNo(int recNo) {
  checkActive();
  const int n = d->rows();
  if (n == 0) return;
  int row = qBound(1, recNo, n) - 1;
  if (row == d->cur) return;
  const bool insertAbove = d->state == TDataSetState::dsInsert && d->cur < row;
  const int before = d->rows();
  CheckBrowseMode();
  // A dropped new row above the target shifts it up by one.
  if (insertAbove && d->rows() < before) --row;
  if (d->rows() == 0) return;
  const int target = qBound(0, row, d->rows() - 1);
  d->bof = d->eof = false;
  moveTo(target, false);
}

bool TDataSet::Modified() const { return d->modified; }

QVariant TDataSet::readValue(int column) const {
  checkActive();
  if (column < 0 || column >= d->ncols || d->cur < 0) return {};
  if (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert) return d->buffer.value(column);
  return d->cell(d->cur, column);
}

QVariant TDataSet::ValueAt(int row, int column) const {
  if (!d->active || column < 0 || column >= d->fields.size() || row < 0 || row >= d->rows()) return {};
  const int col = d->fields[column]->m_column;
  if (col < 0) return {};
  if (row == d->cur && (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert))
    return d->buffer.value(col);
  return d->cell(row, col);
}

QString TDataSet::DisplayText(const QVariant &v) {
  if (!v.isValid() || v.isNull()) return {};
  switch (v.metaType().id()) {
  case QMetaType::Double:
    return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
  case QMetaType::QString:
    return v.toString();
  case QMetaType::QByteArray:
    return QString::fromUtf8(v.toByteArray());
  default:
    return v.toString();
  }
}

void TDataSet::refuseReadOnly() const {
  if (Connection && Connection->ReadOnly()) Connection->CheckWritable();
}

void TDataSet::checkWritable() const {
  checkActive();
  if (d->state != TDataSetState::dsEdit && d->state != TDataSetState::dsInsert)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Dataset not in edit or insert mode"));
}

void TDataSet::writeValue(TField *field, const QVariant &v) {
  checkWritable();
  if (field->m_column < 0 || field->m_column >= d->buffer.size())
    throw EDatabaseError(errorPrefix() + QStringLiteral("Field '%1' has no column").arg(field->FieldName()));
  d->buffer[field->m_column] = v;
  d->modified = true;
  RowListeners.Call(TRowEvent::reChanged, d->cur);
  emitEvent(TDataEvent::deFieldChange, field);
}

void TDataSet::Edit() {
  checkActive();
  if (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert) return;
  if (d->rows() == 0) {
    Insert();
    return;
  }
  refuseReadOnly();
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
  d->buffer.resize(d->ncols);
  for (int c = 0; c < d->ncols; ++c) d->buffer[c] = d->cell(d->cur, c);
  d->modified = false;
  setState(TDataSetState::dsEdit);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Insert() {
  checkActive();
  CheckBrowseMode();
  refuseReadOnly();
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
  const int pos = d->cur < 0 ? 0 : d->cur;
  d->rowids.insert(d->rowids.begin() + pos, 0);
  d->cells.insert(d->cells.begin() + size_t(pos) * d->ncols, size_t(d->ncols), QVariant());
  d->buffer = QVector<QVariant>(d->ncols);
  d->modified = false;
  d->cur = pos;
  d->state = TDataSetState::dsInsert;
  RowListeners.Call(TRowEvent::reInserted, pos);
  emitEvent(TDataEvent::deStateChange);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Append() {
  checkActive();
  CheckBrowseMode();
  refuseReadOnly();
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
  const int pos = d->rows();
  d->rowids.push_back(0);
  d->cells.insert(d->cells.end(), size_t(d->ncols), QVariant());
  d->buffer = QVector<QVariant>(d->ncols);
  d->modified = false;
  d->cur = pos;
  d->eof = true;
  d->state = TDataSetState::dsInsert;
  RowListeners.Call(TRowEvent::reInserted, pos);
  emitEvent(TDataEvent::deStateChange);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::CheckBrowseMode() {
  if (!d->active) return;
  if (d->state != TDataSetState::dsEdit && d->state != TDataSetState::dsInsert) return;
  emitEvent(TDataEvent::deUpdateRecord);
  if (d->modified)
    Post();
  else
    Cancel();
}

void TDataSet::Post() {
  checkActive();
  if (d->state != TDataSetState::dsEdit && d->state != TDataSetState::dsInsert)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Dataset not in edit or insert mode"));
  emitEvent(TDataEvent::deUpdateRecord);
  sqlite3 *db = Connection->Handle();
  if (!db) throw EDatabaseError(errorPrefix() + QStringLiteral("The connection is closed"));
  Connection->CheckWritable();
  WaitOver waitOver{Connection};
  const int row = d->cur;

  if (d->state == TDataSetState::dsInsert) {
    QStringList names, marks;
    for (int c = 0; c < d->ncols; ++c) {
      names << jetsql::SqlName(d->originColumns[c]);
      marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(d->table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                               .toUtf8();
    Stmt st;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK) throw EDatabaseError(engineError(db));
    for (int c = 0; c < d->ncols; ++c) bindValue(st.s, c + 1, d->buffer[c]);
    if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(db));
    d->rowids[size_t(row)] = sqlite3_last_insert_rowid(db);
  } else {
    QStringList sets, checks;
    QVector<int> changed;
    for (int c = 0; c < d->ncols; ++c) {
      if (!sameValue(d->buffer[c], d->cell(row, c))) {
        changed << c;
        sets << jetsql::SqlName(d->originColumns[c]) + QStringLiteral("=?");
      }
      checks << jetsql::SqlName(d->originColumns[c]) + QStringLiteral(" IS ? COLLATE BINARY");
    }
    if (!changed.isEmpty()) {
      const QByteArray sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid=? AND %3")
                                 .arg(d->table, sets.join(QLatin1Char(',')), checks.join(QStringLiteral(" AND ")))
                                 .toUtf8();
      Stmt st;
      if (sqlite3_prepare_v2(db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK)
        throw EDatabaseError(engineError(db));
      int i = 1;
      for (int c : changed) bindValue(st.s, i++, d->buffer[c]);
      sqlite3_bind_int64(st.s, i++, d->rowids[size_t(row)]);
      for (int c = 0; c < d->ncols; ++c) bindValue(st.s, i++, d->cell(row, c));
      if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(db));
      if (sqlite3_changes(db) != 1) {
        Stmt probe;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT 1 FROM %1 WHERE rowid=?").arg(d->table).toUtf8().constData(), -1,
                           &probe.s, nullptr);
        bool exists = false;
        if (probe.s) {
          sqlite3_bind_int64(probe.s, 1, d->rowids[size_t(row)]);
          exists = sqlite3_step(probe.s) == SQLITE_ROW;
        }
        throw EDatabaseError(
            errorPrefix() +
            (exists
                 ? QStringLiteral("Row cannot be located for updating: another program changed it since it was read. "
                                  "Your changes are kept; cancel them to see the stored row.")
                 : QStringLiteral(
                       "Row cannot be located for updating: another program deleted it since it was read.")));
      }
    }
  }
  for (int c = 0; c < d->ncols; ++c) d->cell(row, c) = d->buffer[c];
  d->buffer.clear();
  d->modified = false;
  d->state = TDataSetState::dsBrowse;
  RowListeners.Call(TRowEvent::reChanged, row);
  emitEvent(TDataEvent::deStateChange);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Cancel() {
  if (!d->active) return;
  if (d->state != TDataSetState::dsEdit && d->state != TDataSetState::dsInsert) return;
  const int row = d->cur;
  const bool inserting = d->state == TDataSetState::dsInsert;
  d->buffer.clear();
  d->modified = false;
  d->state = TDataSetState::dsBrowse;
  if (inserting) {
    d->rowids.erase(d->rowids.begin() + row);
    d->cells.erase(d->cells.begin() + size_t(row) * d->ncols, d->cells.begin() + size_t(row + 1) * d->ncols);
    d->cur = row < d->rows() ? row : d->rows() - 1;
    RowListeners.Call(TRowEvent::reRemoved, row);
  } else {
    RowListeners.Call(TRowEvent::reChanged, row);
  }
  emitEvent(TDataEvent::deStateChange);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Delete() {
  checkActive();
  if (d->state == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (d->rows() == 0)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot perform this operation on an empty dataset"));
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
  Connection->CheckWritable();
  Cancel();
  sqlite3 *db = Connection->Handle();
  WaitOver waitOver{Connection};
  const int row = d->cur;
  QStringList checks;
  for (int c = 0; c < d->ncols; ++c)
    checks << jetsql::SqlName(d->originColumns[c]) + QStringLiteral(" IS ? COLLATE BINARY");
  const QByteArray sql = QStringLiteral("DELETE FROM %1 WHERE rowid=? AND %2")
                             .arg(d->table, checks.join(QStringLiteral(" AND ")))
                             .toUtf8();
  Stmt st;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st.s, nullptr) != SQLITE_OK) throw EDatabaseError(engineError(db));
  sqlite3_bind_int64(st.s, 1, d->rowids[size_t(row)]);
  for (int c = 0; c < d->ncols; ++c) bindValue(st.s, c + 2, d->cell(row, c));
  if (sqlite3_step(st.s) != SQLITE_DONE) throw EDatabaseError(engineError(db));
  if (sqlite3_changes(db) != 1) {
    Stmt probe;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT 1 FROM %1 WHERE rowid=?").arg(d->table).toUtf8().constData(), -1,
                       &probe.s, nullptr);
    bool exists = false;
    if (probe.s) {
      sqlite3_bind_int64(probe.s, 1, d->rowids[size_t(row)]);
      exists = sqlite3_step(probe.s) == SQLITE_ROW;
    }
    // A row that another program deleted first is gone either way.
    if (exists)
      throw EDatabaseError(errorPrefix() + QStringLiteral("Row cannot be located for deleting: another program changed "
                                                          "it since it was read."));
  }
  d->rowids.erase(d->rowids.begin() + row);
  d->cells.erase(d->cells.begin() + size_t(row) * d->ncols, d->cells.begin() + size_t(row + 1) * d->ncols);
  d->cur = row < d->rows() ? row : d->rows() - 1;
  d->eof = d->rows() == 0 || d->eof;
  RowListeners.Call(TRowEvent::reRemoved, row);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Refresh() {
  checkActive();
  CheckBrowseMode();
  fetch(true);
  RowListeners.Call(TRowEvent::reReset, -1);
  emitEvent(TDataEvent::deRecordChange);
}

// ---------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

TDataSource::~TDataSource() {
  if (m_dataSet) m_dataSet->DataListeners.Remove(m_listener);
}

void TDataSource::SetDataSet(TDataSet *ds) {
  if (ds == m_dataSet) return;
  if (m_dataSet) m_dataSet->DataListeners.Remove(m_listener);
  disconnect(m_destroyed);
  m_dataSet = ds;
  if (ds) {
    m_listener = ds->DataListeners.Add([this](TDataEvent e, TField *f) { dataEvent(e, f); });
    // Its fields are gone by now: the controls let go of them.
    m_destroyed = connect(ds, &QObject::destroyed, this, [this] { Links.Call(TDataEvent::deClosed, nullptr); });
  }
  Links.Call(ds && ds->Active() ? TDataEvent::deOpened : TDataEvent::deClosed, nullptr);
  if (OnStateChange) OnStateChange();
  emit StateChange();
}

TDataSetState TDataSource::State() const { return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive; }

bool TDataSource::TryAutoEdit() {
  if (!m_dataSet || !m_dataSet->Active()) return false;
  const TDataSetState s = m_dataSet->State();
  if (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert) return true;
  if (!AutoEdit) return false;
  m_dataSet->Edit();
  return m_dataSet->State() == TDataSetState::dsEdit || m_dataSet->State() == TDataSetState::dsInsert;
}

void TDataSource::dataEvent(TDataEvent event, TField *field) {
  Links.Call(event, field);
  switch (event) {
  case TDataEvent::deOpened:
    if (OnStateChange) OnStateChange();
    emit StateChange();
    if (OnDataChange) OnDataChange(nullptr);
    emit DataChange(nullptr);
    break;
  case TDataEvent::deClosed:
  case TDataEvent::deStateChange:
    if (OnStateChange) OnStateChange();
    emit StateChange();
    break;
  case TDataEvent::deRecordChange:
    if (OnDataChange) OnDataChange(nullptr);
    emit DataChange(nullptr);
    break;
  case TDataEvent::deFieldChange:
    if (OnDataChange) OnDataChange(field);
    emit DataChange(field);
    break;
  case TDataEvent::deUpdateRecord:
    break;
  }
}

// Kept in this object so that linking the data layer needs no other unit.
#include "moc_database.cpp"
