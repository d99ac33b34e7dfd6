/*
 * Keeps a query's rows in memory for controls to browse and edit, while the SQL work is left to an
 * engine behind TConnection, on a server or a file. Open has the engine run the statement, and
 * adopt takes over the resulting snapshot. Edits gather in a buffer for the current row; Post
 * sends it through the engine and then keeps the values in the snapshot. A statement can also run
 * on a worker thread, whose result is adopted outside that thread. TDataSource passes the data
 * set's events on to linked controls.
 */
#include "database.h"
#include "engine.h"
#include "integers.h"
#include "jetsql.h"
#include "pgsql.h"
#include "serverini.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// Post finds the changed columns with this. Invalid and null variants count as the same empty
// value, and values of different types differ even when they print alike: the number 1 is not the
// text "1".
bool sameValue(const QVariant &a, const QVariant &b) {
  const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
  if (an || bn) return an == bn;
  if (a.metaType() != b.metaType()) return false;
  return a == b;
}

QString typeName(TFieldType t) {
  return t == TFieldType::ftFloat ? QStringLiteral("Float") : QStringLiteral("WideString");
}

// One value for the whole process, built on first use. While it is empty, ServerIniPath takes the
// program's own folder.
QString &serverIniFolder() {
  static QString folder;
  return folder;
}

} // namespace

// The prefix is put in front unchanged, so it must bring its own separator, as errorPrefix does
// with "name: ".
QString dataengine::ChangedMessage(const QString &prefix, bool deleting) {
  // Another teacher's machine or the other program: the user sees this one.
  return prefix + (deleting ? QStringLiteral("Riviä ei poistettu: toinen ohjelma on muuttanut sitä sen jälkeen, kun se "
                                             "luettiin.")
                            : QStringLiteral("Riviä ei tallennettu: toinen ohjelma on muuttanut sitä sen jälkeen, kun "
                                             "se luettiin. Muutoksesi ovat yhä rivillä; peru ne, niin näet tallennetun "
                                             "rivin."));
}

QString dataengine::DeletedMessage(const QString &prefix) {
  return prefix + QStringLiteral("Riviä ei tallennettu: toinen ohjelma on poistanut sen sen jälkeen, kun se luettiin.");
}

// The limit is shown in seconds with a decimal comma and at most three significant digits: 1500 ms
// reads as 1,5.
QString dataengine::TimeoutMessage(int ms, const QString &engineLine) {
  return QStringLiteral("Haku kesti yli %1 sekuntia, joten se lopetettiin. Rajaa ehtoa.\n(%2)")
      .arg(QLocale(QLocale::Finnish).toString(ms / 1000.0, 'g', 3), engineLine);
}

// ---------------------------------------------------------------------------------------
// TConnection

TConnection::TConnection(QObject *owner) : QObject(owner) {}
TConnection::~TConnection() { Close(); }

// The first part named "Data Source" wins, in any case of letters. Its value is not trimmed, only
// its backslashes are turned: "Data Source=data\a.mdb" gives "data/a.mdb". Without such a part the
// result is empty.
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

// Replaces the last extension only: "data/a.b.mdb" gives "data/a.b.db". A dot in a folder name is
// not touched, because the name is split off first, and a name that starts with its only dot keeps
// it.
QString TConnection::DatabaseFileFor(const QString &dataSource) {
  const qsizetype slash = dataSource.lastIndexOf(QLatin1Char('/'));
  const QString folder = dataSource.left(slash + 1);
  QString name = dataSource.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  return folder + name + QStringLiteral(".db");
}

QString TConnection::DataSourcePath() const { return DataSourceOf(ConnectionString); }
QString TConnection::DatabasePath() const {
  // With a file engine open, the stored path counts; closed or on a server, the path is derived
  // from the connection string.
  return m_engine && !m_engine->OnServer() ? m_dbPath : DatabaseFileFor(DataSourcePath());
}
bool TConnection::Connected() const { return m_engine != nullptr; }
bool TConnection::OnServer() const { return m_engine && m_engine->OnServer(); }

void TConnection::SetServerIniFolder(const QString &folder) { serverIniFolder() = folder; }

QString TConnection::ServerIniPath() {
  const QString folder =
      serverIniFolder().isEmpty() ? QCoreApplication::applicationDirPath() : serverIniFolder();
  return QDir(folder).filePath(serverini::FileName());
}

void TConnection::Open() {
  if (m_engine) return;
  m_mode = TOpenMode::omReadWrite;
  // FileOnly skips the server settings altogether. Otherwise a connection string found there
  // decides for the server. An error from OpenServer is passed on rather than answered with the
  // local file, and m_engine stays empty, so a later Open tries again.
  if (const std::optional<QString> conninfo = FileOnly ? std::nullopt : serverini::Read(ServerIniPath())) {
    m_engine = dataengine::OpenServer(*this, *conninfo);
    m_serverConnInfo = *conninfo;
    return;
  }
  m_engine = dataengine::OpenFile(*this);
}

// Throws instead of opening, so a caller has to run Open first, as fetch does.
dataengine::Engine &TConnection::engine() const {
  if (!m_engine) throw EDatabaseError(QStringLiteral("The connection is closed"));
  return *m_engine;
}

TOpenMode TConnection::OpenModeFor(bool folderWritable, bool fileWritable, bool journalBeside) {
  if (folderWritable && fileWritable) return TOpenMode::omReadWrite;
  // Without a writable folder no journal can be made, so no one writes the file; one
  // lying there already may hold rows the file lacks, and is read through the locks.
  if (!folderWritable && !journalBeside) return TOpenMode::omImmutable;
  // Two cases end here: a writable folder with a read-only file, and a read-only folder in which a
  // journal already lies.
  return TOpenMode::omReadOnly;
}

void TConnection::CheckWritable() const { engine().CheckWritable(); }

// Reports the end of a wait once, however often it is called. The flag is cleared before OnWait
// runs, so a handler that leads back here finds nothing to do.
void TConnection::EndWait() {
  if (!m_waiting) return;
  m_waiting = false;
  if (OnWait) OnWait(false);
}

QString TConnection::LastError() const { return m_engine ? m_engine->LastError() : QString(); }

QString TConnection::EngineError(int code, const QString &engineText) {
  QString sentence;
  // A function that the connection forbids fails with the same text as a denied read.
  if ((code & 0xff) == SQLITE_ERROR && engineText.endsWith(QLatin1String("not authorized"))) code = SQLITE_AUTH;
  // The low byte is SQLite's primary code; extended codes add detail above it.
  // SQLITE_BUSY_SNAPSHOT, 517, is 5 + 2 * 256 and so gets the sentence for SQLITE_BUSY, 5.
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

QString TConnection::CanonicalName(const QString &name) const {
  return m_engine ? m_engine->CanonicalName(name) : QString();
}

std::unique_ptr<dataengine::Worker> TConnection::takeWorker() { return engine().TakeWorker(); }

// A worker lent before a Close carries an older generation and is not handed to an engine opened
// since; it is destroyed with the parameter instead.
void TConnection::giveBackWorker(std::unique_ptr<dataengine::Worker> worker, quint64 generation) {
  if (m_engine && generation == m_generation) m_engine->GiveBack(std::move(worker));
}

void TConnection::Close() {
  // Workers still out on loan stop matching from here on, see giveBackWorker.
  ++m_generation;
  m_engine.reset();
  m_serverConnInfo.clear();
}

// ---------------------------------------------------------------------------------------
// TDataSet internals

// A statement run by a worker thread on a connection of its own, lent by the connection.
struct Background {
  // Guards finished, rows and error while the thread runs. After the join they are read without
  // it.
  std::mutex lock;
  std::condition_variable finishedChanged;
  bool finished = false;
  std::unique_ptr<dataengine::Snapshot> rows;
  QString error;
  std::thread thread;
  std::unique_ptr<dataengine::Worker> worker;
  // The lender's m_generation at the time the worker was taken.
  quint64 generation = 0;
  // The connection may be destroyed while the statement runs; this then reads as null and the
  // worker is not given back.
  QPointer<TConnection> lender;

  void interrupt() { worker->Interrupt(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

// A row of the snapshot: one of the statement's own, or one written since (posted or
// new), whose values the data set keeps itself.
struct RowRef {
  int raw = -1;   // row of the statement's result
  int local = -1; // slot in Impl::local
  qint64 key = 0; // 0 for a row not stored yet
  // Goes to the engine with the key on Update and Delete, and is replaced by what Insert or Update
  // returns.
  qint64 version = 0;
};

struct TDataSet::Impl {
  bool active = false;
  TDataSetState state = TDataSetState::dsInactive;

  // Fields: declared ones (owned here) and, with none declared, those made on open.
  std::vector<std::unique_ptr<TField>> owned;
  // In order of declaration, or of the result's columns. A field finds its value by m_column, not
  // by its place here.
  QVector<TField *> fields;
  bool dynamicFields = false;

  QVector<QVariant> params;

  // The snapshot: the result's columns and rows.
  QStringList columns;       // result columns, without the row id
  QStringList originColumns; // the table's column behind each, for writing back
  QString table;             // quoted table name, when the rows can be written
  bool canModify = false;
  // When not empty, refuseWrite and Delete raise this text as a privilege error before they look
  // at canModify.
  QString writeRefusal;
  std::unique_ptr<dataengine::Rows> raw;
  // The order and number of rows are decided here alone. Inserting or removing a row changes refs,
  // while the indexes into raw and local stay valid.
  std::vector<RowRef> refs;
  std::vector<QVector<QVariant>> local;
  int ncols = 0;

  // Index into refs; -1 when there is no row.
  int cur = -1;
  // Set by the moves, not worked out from cur: standing on the last row is not Eof until Last,
  // Append or a move past it sets the flag.
  bool bof = true, eof = true;

  QVector<QVariant> buffer; // the current row while editing
  bool modified = false;
  QString executed;

  std::shared_ptr<struct Background> background; // a statement running in another thread
  std::function<void(const QString &)> backgroundDone;

  int rows() const { return int(refs.size()); }
  QVariant cell(int row, int col) const {
    const RowRef &r = refs[size_t(row)];
    return r.local >= 0 ? local[size_t(r.local)][col] : raw->Value(r.raw, col);
  }
  QVector<QVariant> rowValues(int row) const {
    QVector<QVariant> v(ncols);
    for (int c = 0; c < ncols; ++c) v[c] = cell(row, c);
    return v;
  }
  // The first write to a fetched row gives it a local slot, which from then on hides the raw row
  // in cell. Later writes reuse the slot.
  void store(int row, QVector<QVariant> values) {
    RowRef &r = refs[size_t(row)];
    if (r.local < 0) {
      r.local = int(local.size());
      local.push_back(std::move(values));
    } else {
      local[size_t(r.local)] = std::move(values);
    }
  }
  // The new row gets a slot of empty values at once, so cell does not look for it in raw. Cancel
  // removes the ref but leaves the slot unused until adopt or Close empties local.
  void insertRow(int pos) {
    RowRef r;
    r.local = int(local.size());
    local.emplace_back(ncols);
    refs.insert(refs.begin() + pos, r);
  }
};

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
// A comma and a point both mark decimals, so "1,5" and "1.5" give 1.5, and "1,234" is 1.234, not a
// thousand. Text with both, such as "1.234,5", fails.
double parseFloat(const QString &text, bool *ok) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return QLocale::c().toDouble(t, ok);
}
} // namespace

// Null and blank text read as 0. Other text must be a number as a whole, or the error quotes it as
// it was stored.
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
    // Text has to be a whole decimal number: "2,5" raises an error, whereas a stored number 2.5 is
    // rounded further down.
    if (const auto i = integers::Parse(s, {})) return *i;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
  }
  d = v.toDouble();
  // Round to nearest, a half to the even neighbour (the default rounding mode).
  const double r = std::nearbyint(d);
  // 2.5 has become 2 and 3.5 has become 4 by now. The range test is negated so that NaN, for which
  // both comparisons are false, is refused as well; converting it to int would be undefined.
  if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
    throw EConvertError(QStringLiteral("%1 is not a valid integer value").arg(TDataSet::DisplayText(v)));
  return int(r);
}

void TField::SetValue(const QVariant &v) {
  // Asked before any conversion, so a data set that is not being edited is reported ahead of a bad
  // value.
  m_owner->checkWritable();
  if (!v.isValid() || v.isNull()) {
    m_owner->writeValue(this, QVariant());
    return;
  }
  if (m_type == TFieldType::ftFloat) {
    // Sent through SetAsString so that the decimal comma and the rule for blank text apply here
    // too.
    if (v.metaType().id() == QMetaType::QString) {
      SetAsString(v.toString());
      return;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    m_owner->writeValue(this, QVariant(d));
  } else {
    // A number stored in a text field takes the form DisplayText gives it, so it looks the same as
    // one read from a number column.
    m_owner->writeValue(this,
                        QVariant(v.metaType().id() == QMetaType::Double ? TDataSet::DisplayText(v) : v.toString()));
  }
}

void TField::SetAsString(const QString &v) {
  m_owner->checkWritable();
  if (m_type == TFieldType::ftFloat) {
    // Blank text empties a number field instead of failing as an invalid number.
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
// The worker thread holds a bare pointer to this object, so it must be stopped and joined before
// the members go.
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
  // Fields are tied to columns in adopt; one added after that would have no column.
  if (d->active) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot add a field to an open dataset"));
  // Fields made by an earlier open give way to declared ones, and pointers to them end here.
  if (d->dynamicFields) {
    d->owned.clear();
    d->fields.clear();
    d->dynamicFields = false;
  }
  // The data set owns the field. Declared fields are not remade on open, so the returned pointer
  // is valid as long as the data set lives.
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
  // Indexes count from 0. Slots skipped over hold empty values until they are set.
  if (d->params.size() <= index) d->params.resize(index + 1);
  d->params[index] = value;
}

QVariant TDataSet::ParamValue(int index) const { return d->params.value(index); }

// Translates the statement afresh on each call and needs no connection. A statement that cannot be
// translated counts as having no parameters.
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
bool TDataSet::CanModify() const {
  return d->active && d->canModify && d->writeRefusal.isEmpty() && !(Connection && Connection->ReadOnly());
}
QString TDataSet::ExecutedSql() const { return d->executed; }

void TDataSet::emitEvent(TDataEvent e, TField *f) { DataListeners.Call(e, f); }

// Insert, Append, Post and Cancel set the state themselves instead, so that row listeners hear of
// the row before deStateChange goes out.
void TDataSet::setState(TDataSetState s) {
  if (d->state == s) return;
  d->state = s;
  emitEvent(TDataEvent::deStateChange);
}

// Copies what the run needs, so that a worker thread can work from it without touching this
// object. The connection must be open, since its engine does the translation.
dataengine::Statement TDataSet::statement() const {
  dataengine::Statement q;
  q.translation = translated();
  q.params = d->params;
  q.strict = strictStatement();
  q.timeoutMs = statementTimeout();
  q.prefix = errorPrefix();
  return q;
}

// Runs in the calling thread. Nothing changes before adopt, so a failing query leaves the present
// rows in use.
void TDataSet::fetch(bool keepPosition) {
  if (!Connection) throw EDatabaseError(errorPrefix() + QStringLiteral("No connection"));
  Connection->Open();
  dataengine::Snapshot f = Connection->engine().Query(statement());
  adopt(f, keepPosition);
}

jetsql::Translation TDataSet::translated() const { return Connection->engine().Translate(m_sql.join(QLatin1Char(' '))); }

// Only a TQuery has this option and the timeout below; other data sets run with false and 0.
bool TDataSet::strictStatement() const {
  return qobject_cast<const TQuery *>(this) && static_cast<const TQuery *>(this)->ReadOnlyStatement;
}

int TDataSet::statementTimeout() const {
  return qobject_cast<const TQuery *>(this) ? static_cast<const TQuery *>(this)->StatementTimeoutMs : 0;
}

// Ties declared fields to the result's columns by name and kind, replaces the rows, makes fields
// when none are declared and sets the position. The checks that throw come before the first
// assignment, so a mismatch leaves the old rows in use. The rows are moved out of f.
void TDataSet::adopt(dataengine::Snapshot &f, bool keepPosition) {
  const int ncols = int(f.columns.size());
  // Declared fields against the result: present, and of their kind.
  QVector<int> fieldColumns;
  for (TField *field : std::as_const(d->fields)) {
    // Fields made by an earlier open are not required to match; they are compared with the new
    // columns further down.
    if (d->dynamicFields) break;
    const qsizetype col = [&] {
      for (qsizetype i = 0; i < f.columns.size(); ++i)
        if (f.columns[i].compare(field->FieldName(), Qt::CaseInsensitive) == 0) return i;
      return qsizetype(-1);
    }();
    if (col < 0) throw EDatabaseError(errorPrefix() + QStringLiteral("Field '%1' not found").arg(field->FieldName()));
    const QString actual = f.rows->Mismatch(int(col), field->DataType() == TFieldType::ftFloat);
    if (!actual.isEmpty())
      throw EDatabaseError(errorPrefix() + QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                               .arg(field->FieldName(), typeName(field->DataType()), actual));
    fieldColumns << int(col);
  }

  // The new snapshot replaces the old one only when it is complete.
  const qint64 keepId = keepPosition && d->cur >= 0 ? d->refs[size_t(d->cur)].key : 0;
  const int keepRow = d->cur;
  d->columns = f.columns;
  d->originColumns = f.originColumns;
  d->table = f.table;
  d->canModify = f.canModify;
  d->writeRefusal = f.writeRefusal;
  d->raw = std::move(f.rows);
  const int n = d->raw->Count();
  std::vector<RowRef> refs;
  refs.resize(size_t(n));
  for (int r = 0; r < n; ++r) refs[size_t(r)] = RowRef{r, -1, d->raw->Key(r), d->raw->Version(r)};
  d->refs = std::move(refs);
  // The old slots belong to the old refs. Swapping with an empty vector also gives their memory
  // back, which clear would not.
  std::vector<QVector<QVariant>>().swap(d->local);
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
      d->owned.push_back(std::make_unique<TField>(
          this, d->columns[i], d->raw->IsNumber(i) ? TFieldType::ftFloat : TFieldType::ftWideString));
      d->owned.back()->m_column = i;
      d->fields.push_back(d->owned.back().get());
    }
  }
  d->cur = n ? 0 : -1;
  if (keepPosition && n) {
    // The row number stands in when the key is gone: from index 7 with 5 rows left, the position
    // becomes 4.
    d->cur = qBound(0, keepRow, n - 1);
    if (keepId)
      for (int r = 0; r < n; ++r)
        if (d->refs[size_t(r)].key == keepId) {
          d->cur = r;
          break;
        }
  }
  d->bof = d->cur <= 0;
  d->eof = n == 0;
}

void TDataSet::Open() {
  if (d->active) return;
  // An opening still under way is stopped first, so its late result cannot replace this one.
  dropBackground();
  fetch(false);
  opened();
}

// The common end of an immediate and a background open, to be called once adopt has succeeded.
// setState is not used, because TDataSource already treats deOpened as a change of state.
void TDataSet::opened() {
  d->active = true;
  d->state = TDataSetState::dsBrowse;
  d->modified = false;
  RowListeners.Call(TRowEvent::reReset, -1);
  emitEvent(TDataEvent::deOpened);
}

// Returns true when the data set is open within waitMs, and false while the statement still runs.
// An error within that time is thrown and done is not called. After that the outcome reaches done
// through the event loop, unless FinishOpening, Open or Close comes first.
bool TDataSet::OpenInBackground(int waitMs, std::function<void(const QString &)> done) {
  if (d->active) return true;
  dropBackground();
  if (!Connection) throw EDatabaseError(errorPrefix() + QStringLiteral("No connection"));
  Connection->Open();
  // Built in the calling thread, because it reads this object and the engine; the worker gets its
  // own copy.
  const dataengine::Statement q = statement();

  auto bg = std::make_shared<Background>();
  bg->worker = Connection->takeWorker();
  bg->generation = Connection->m_generation;
  bg->lender = Connection;
  dataengine::Worker *worker = bg->worker.get();
  d->background = bg;
  d->backgroundDone = std::move(done);
  // The owner joins this thread before it goes, so it is there to be told.
  TDataSet *owner = this;
  bg->thread = std::thread([bg, worker, q, owner] {
    std::unique_ptr<dataengine::Snapshot> rows;
    QString error;
    try {
      rows = std::make_unique<dataengine::Snapshot>(worker->Run(q));
    } catch (const Exception &e) {
      error = e.Message();
    } catch (const std::exception &e) {
      error = QString::fromLocal8Bit(e.what());
    }
    {
      std::lock_guard<std::mutex> g(bg->lock);
      bg->rows = std::move(rows);
      // An exception without a text must still count as a failure: finishBackground takes an empty
      // error as success and would use rows that do not exist.
      bg->error = error.isEmpty() && !bg->rows ? QStringLiteral("?") : error;
      bg->finished = true;
    }
    bg->finishedChanged.notify_all();
    QMetaObject::invokeMethod(
        owner,
        [owner, bg] {
          // The opening may have been finished, dropped or replaced before the event loop gets
          // here. The pointers then differ and the call does nothing.
          if (owner->d->background == bg) owner->finishBackground(true);
        },
        Qt::QueuedConnection);
  });

  std::unique_lock<std::mutex> g(bg->lock);
  // The predicate is tested before waiting, so a thread that finished earlier is not missed.
  if (!bg->finishedChanged.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return bg->finished; })) return false;
  g.unlock();
  finishBackground(false);
  return true;
}

bool TDataSet::Opening() const { return d->background != nullptr; }

// Waits without a time limit and then ends like Open: a failure is thrown here and the callback is
// not used. Without an opening under way it does nothing.
void TDataSet::FinishOpening() {
  if (!d->background) return;
  {
    const std::shared_ptr<Background> bg = d->background;
    std::unique_lock<std::mutex> g(bg->lock);
    bg->finishedChanged.wait(g, [&] { return bg->finished; });
  }
  finishBackground(false);
}

// Only asks the statement to stop and returns at once. The opening stays registered, and its
// outcome arrives in the usual way through finishBackground.
void TDataSet::CancelOpening() {
  if (d->background) d->background->interrupt();
}

// Emptying d->background first makes the thread's queued call stale. The interrupt keeps the join
// short, and the worker is given back only when the thread no longer uses it. Result and callback
// are thrown away.
void TDataSet::dropBackground() {
  if (!d->background) return;
  const std::shared_ptr<Background> bg = std::move(d->background);
  d->backgroundDone = nullptr;
  bg->interrupt();
  bg->join();
  if (bg->lender) bg->lender->giveBackWorker(std::move(bg->worker), bg->generation);
}

void TDataSet::finishBackground(bool fromLoop) {
  // Both are moved into locals, because the listeners and the callback called below may close or
  // reopen the data set and must not find this opening still registered.
  const std::shared_ptr<Background> bg = std::move(d->background);
  auto done = std::move(d->backgroundDone);
  d->backgroundDone = nullptr;
  bg->join();
  if (bg->lender) bg->lender->giveBackWorker(std::move(bg->worker), bg->generation);
  QString error = bg->error;
  if (error.isEmpty()) {
    try {
      // Declared fields that do not fit the result fail here, and are reported the same way as a
      // failed statement.
      adopt(*bg->rows, false);
    } catch (const Exception &e) {
      error = e.Message();
    }
  }
  // A waiting caller gets an exception. From the event loop no caller could catch it, so done
  // receives the error text instead, empty on success.
  if (!fromLoop) {
    if (!error.isEmpty()) throw EDatabaseError(error);
    opened();
    return;
  }
  if (error.isEmpty()) opened();
  if (done) done(error);
}

void TDataSet::Close() {
  // A data set that is still opening is not active yet, so this has to come before the test.
  dropBackground();
  if (!d->active) return;
  // An edit under way is dropped without being posted. The field objects stay, so a reopen with
  // the same columns can keep them.
  d->active = false;
  d->state = TDataSetState::dsInactive;
  // A closed list holds no memory for its rows.
  std::vector<RowRef>().swap(d->refs);
  std::vector<QVector<QVariant>>().swap(d->local);
  d->raw.reset();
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
  // Counts from 1; 0 means there is no row.
  return d->cur + 1;
}

bool TDataSet::Eof() const { return !d->active || d->eof; }
bool TDataSet::Bof() const { return !d->active || d->bof; }
bool TDataSet::IsEmpty() const { return !d->active || d->rows() == 0; }

// First and Last pass true for always, and so announce the record even when the row stays the
// same.
void TDataSet::moveTo(int row, bool always) {
  if (row == d->cur && !always) return;
  d->cur = row;
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::First() {
  checkActive();
  CheckBrowseMode();
  // The flags and the target follow CheckBrowseMode, since it can drop a row and change the count.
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
  // Computed in 64 bits, since cur plus a large distance can leave the range of int. With 3 rows
  // and cur at 2, MoveBy(1) is held at 2; moved is then 0 instead of 1, which sets eof.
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
  // The target was counted with the new row among the others. If that row is at index 1 and recNo
  // is 4, the target index 3 becomes 2 once the new row is dropped; a posted row shifts nothing.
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

// The fields read through here, so during an edit they see the buffer and not the stored row.
// Without a current row or a matching column the value is empty, not an error.
QVariant TDataSet::readValue(int column) const {
  checkActive();
  if (column < 0 || column >= d->ncols || d->cur < 0) return {};
  if (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert) return d->buffer.value(column);
  return d->cell(d->cur, column);
}

// The column is a place in Fields and is translated to the result's column. Positions out of range
// give an empty value, and the row being edited shows its buffer, so changes are visible before
// Post.
QVariant TDataSet::ValueAt(int row, int column) const {
  if (!d->active || column < 0 || column >= d->fields.size() || row < 0 || row >= d->rows()) return {};
  const int col = d->fields[column]->m_column;
  if (col < 0) return {};
  if (row == d->cur && (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert))
    return d->buffer.value(col);
  return d->cell(row, col);
}

// Independent of the user's locale: numbers have a decimal point and the fewest digits that read
// back as the same value, and bytes are taken as UTF-8. Null gives an empty string.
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

// The most specific reason comes first: a read-only connection, then the refusal that came with
// the rows, and last the plain statement that the result cannot be written.
void TDataSet::refuseWrite() const {
  refuseReadOnly();
  if (!d->writeRefusal.isEmpty()) throw pgsql::EPrivilegeError(d->writeRefusal);
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
}

// Asks about the state, not about permission; Edit, Insert and Append have settled that on the way
// in.
void TDataSet::checkWritable() const {
  checkActive();
  if (d->state != TDataSetState::dsEdit && d->state != TDataSetState::dsInsert)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Dataset not in edit or insert mode"));
}

void TDataSet::writeValue(TField *field, const QVariant &v) {
  checkWritable();
  if (field->m_column < 0 || field->m_column >= d->buffer.size())
    throw EDatabaseError(errorPrefix() + QStringLiteral("Field '%1' has no column").arg(field->FieldName()));
  // Only the buffer changes; nothing is sent to the database before Post. modified is set even for
  // an equal value, since Post compares an edited row with the stored one anyway.
  d->buffer[field->m_column] = v;
  d->modified = true;
  RowListeners.Call(TRowEvent::reChanged, d->cur);
  emitEvent(TDataEvent::deFieldChange, field);
}

void TDataSet::Edit() {
  checkActive();
  if (d->state == TDataSetState::dsEdit || d->state == TDataSetState::dsInsert) return;
  // With no row to edit a new one is started, so a caller can find itself in dsInsert after Edit.
  if (d->rows() == 0) {
    Insert();
    return;
  }
  refuseWrite();
  // A copy, so the stored values stay in place for Cancel to fall back on and for Post to compare
  // with.
  d->buffer = d->rowValues(d->cur);
  d->modified = false;
  setState(TDataSetState::dsEdit);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Insert() {
  checkActive();
  CheckBrowseMode();
  refuseWrite();
  // Read after CheckBrowseMode, which may remove a row and move cur. The new row goes in front of
  // the current one, or to index 0 when there is none.
  const int pos = d->cur < 0 ? 0 : d->cur;
  d->insertRow(pos);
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
  refuseWrite();
  const int pos = d->rows();
  d->insertRow(pos);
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
  // Gives linked controls the chance to write pending input into the buffer. That can set
  // modified, so the choice between Post and Cancel has to come after it.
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
  // Sent here too, because Post can be called directly. Coming from CheckBrowseMode, the controls
  // are asked a second time.
  emitEvent(TDataEvent::deUpdateRecord);
  if (!Connection || !Connection->Connected())
    throw EDatabaseError(errorPrefix() + QStringLiteral("The connection is closed"));
  Connection->CheckWritable();
  dataengine::Engine &engine = Connection->engine();
  const int row = d->cur;
  RowRef &ref = d->refs[size_t(row)];

  // If the engine throws, the buffer, modified and the state are still as they were, so the row
  // stays in editing and can be corrected or cancelled.
  if (d->state == TDataSetState::dsInsert) {
    const dataengine::Stored stored = engine.Insert(d->table, d->originColumns, d->buffer);
    d->refs[size_t(row)].key = stored.key;
    d->refs[size_t(row)].version = stored.version;
  } else {
    // The old values and the version go to the engine along with the list of changed columns. When
    // no column differs no statement is run, and the row simply leaves the edit state.
    const QVector<QVariant> old = d->rowValues(row);
    QVector<int> changed;
    for (int c = 0; c < d->ncols; ++c)
      if (!sameValue(d->buffer[c], old[c])) changed << c;
    if (!changed.isEmpty())
      ref.version = engine.Update(d->table, ref.key, ref.version, d->originColumns, changed, d->buffer, old,
                                  errorPrefix());
  }
  // The row is not read again; the buffer itself becomes its stored value.
  d->store(row, std::move(d->buffer));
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
    d->refs.erase(d->refs.begin() + row);
    // The row below has moved up to the same index. If the last row was removed, the one above it
    // becomes current, and -1 results when none is left.
    d->cur = row < d->rows() ? row : d->rows() - 1;
    RowListeners.Call(TRowEvent::reRemoved, row);
  } else {
    // Nothing has to be restored for an edited row: dropping the buffer makes the stored values
    // show again.
    RowListeners.Call(TRowEvent::reChanged, row);
  }
  emitEvent(TDataEvent::deStateChange);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Delete() {
  checkActive();
  // A new row is not in the database yet, so dropping it is all there is to do.
  if (d->state == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (d->rows() == 0)
    throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot perform this operation on an empty dataset"));
  // These checks come before Cancel, so a refused delete leaves an edit under way untouched.
  if (!d->writeRefusal.isEmpty()) throw pgsql::EPrivilegeError(d->writeRefusal);
  if (!d->canModify) throw EDatabaseError(errorPrefix() + QStringLiteral("Cannot modify a read-only dataset"));
  Connection->CheckWritable();
  Cancel();
  const int row = d->cur;
  const RowRef ref = d->refs[size_t(row)];
  // The row leaves the list only after the engine has returned; if it throws, the row is still
  // there and current.
  Connection->engine().Delete(d->table, ref.key, ref.version, d->originColumns, d->rowValues(row), errorPrefix());
  d->refs.erase(d->refs.begin() + row);
  d->cur = row < d->rows() ? row : d->rows() - 1;
  d->eof = d->rows() == 0 || d->eof;
  RowListeners.Call(TRowEvent::reRemoved, row);
  emitEvent(TDataEvent::deRecordChange);
}

void TDataSet::Refresh() {
  checkActive();
  CheckBrowseMode();
  // A modified row has been posted by now. If the query fails, the data set stays open on its old
  // rows.
  fetch(true);
  RowListeners.Call(TRowEvent::reReset, -1);
  emitEvent(TDataEvent::deRecordChange);
}

// ---------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

// The listener holds a bare pointer to this object and must not outlast it.
TDataSource::~TDataSource() {
  if (m_dataSet) m_dataSet->DataListeners.Remove(m_listener);
}

void TDataSource::SetDataSet(TDataSet *ds) {
  if (ds == m_dataSet) return;
  // Without removing the listener and the connection below, events of the former data set would
  // still reach the controls linked here.
  if (m_dataSet) m_dataSet->DataListeners.Remove(m_listener);
  disconnect(m_destroyed);
  m_dataSet = ds;
  if (ds) {
    m_listener = ds->DataListeners.Add([this](TDataEvent e, TField *f) { dataEvent(e, f); });
    // Its fields are gone by now: the controls let go of them.
    m_destroyed = connect(ds, &QObject::destroyed, this, [this] { Links.Call(TDataEvent::deClosed, nullptr); });
  }
  // The links are told as if the data set had just opened or closed, so controls need no separate
  // event for a changed source.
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
  // Both states count, because Edit on an empty data set starts a new row. When the rows cannot be
  // written, Edit throws and there is no return value.
  return m_dataSet->State() == TDataSetState::dsEdit || m_dataSet->State() == TDataSetState::dsInsert;
}

// Links are told first, then the handlers and signals. An opening counts as a change of state and
// of data. A null field in a data change means the whole record, otherwise it is the one field
// written. deUpdateRecord stays with the links, as it asks for pending input and reports no
// change.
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
