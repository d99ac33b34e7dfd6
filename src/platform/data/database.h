#pragma once
// Data access: a connection with a Jet-form connection string over SQLite, or over the
// school's PostgreSQL server when palvelin.ini beside the programs names one; queries that
// are static snapshots, fields by name, parameters by position, and data sources.
//
// Text columns compare without regard to case, as the Jet engine did: each connection
// replaces SQLite's NOCASE (ASCII only) with a Unicode case fold, so "Ä" = "ä", "Ö" = "ö",
// "Å" = "å" (and every other letter pair). Ordering is by the folded characters' codes,
// except that å sorts before ä, so that A-Z, Å, Ä, Ö follow the Finnish alphabet. LIKE
// folds the same way. The file itself stays plain SQLite; other tools fall back to the
// built-in NOCASE. On the server the text columns are declared in a case-blind Finnish
// collation that does the same.
#include "exceptions.h"

#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
namespace jetsql {
struct Translation;
}
class TConnection;
namespace dataengine {
class Engine;
class Worker;
struct Snapshot;
struct Statement;
std::unique_ptr<Engine> OpenFile(TConnection &owner);
} // namespace dataengine

// The server named in palvelin.ini does not answer (not running, out of reach, or gone
// while the program ran), so that the primer can go on from a copy and the editor can say so,
// keeping the edit in the row.
class EServerAway : public EDatabaseError {
  using EDatabaseError::EDatabaseError;
};

enum class TFieldType { ftWideString, ftFloat };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// How a content file is opened. Read-only when the program may not write the file or its
// folder; immutable when, besides, no journal beside it can exist, so that no one can be
// writing it (SQLite then takes no locks and needs no side files).
enum class TOpenMode { omReadWrite, omReadOnly, omImmutable };

// One connection per program. ConnectionString keeps its Jet form; its "Data Source"
// names tavri.mdb, whose content lives in the SQLite file tavri.db beside it
// (imported once from a Jet file of that name when tavri.db is missing).
class TConnection : public QObject {
  Q_OBJECT
public:
  explicit TConnection(QObject *owner = nullptr);
  ~TConnection() override;

  QString ConnectionString;

  // Opens the content; never creates a database. Throws EDatabaseError naming the file.
  // When palvelin.ini lies in the server settings folder, the content is on that server
  // instead (EDatabaseError for a refused file, EServerAway when the server does not
  // answer).
  void Open();
  void Close();
  bool Connected() const;
  // The SQLite connection; none on the server.
  sqlite3 *Handle() const;
  bool OnServer() const;
  // The server's libpq connection string, as palvelin.ini gives it (it holds no password).
  QString ServerConnInfo() const { return m_serverConnInfo; }
  // Where Open() looks for palvelin.ini: beside the programs unless set (tests).
  static void SetServerIniFolder(const QString &folder);
  static QString ServerIniPath();
  // Open() takes the file of the connection string even where palvelin.ini names a
  // server: a copy of the server's content.
  bool FileOnly = false;
  // The data source file as named in the connection string, and the SQLite file used.
  QString DataSourcePath() const;
  QString DatabasePath() const;

  // Turns a Jet file found where its SQLite file is missing into that file. The data
  // layer knows no table of its own: the programs say what to import.
  using Importer = std::function<void(const QString &mdbPath, const QString &dbPath)>;
  static void SetImporter(Importer importer);
  // Runs on a database opened for writing, once it is open and before it waits on other
  // programs' writes: the programs' own index on their table. The data layer never
  // changes a table's rows or columns for it.
  using Preparer = std::function<void(sqlite3 *db)>;
  static void SetPreparer(Preparer preparer);
  // The text order every connection reads under the name NOCASE (SQLite's own folds
  // ASCII only): a raw handle that builds an index the programs read must register it.
  static void RegisterCollation(sqlite3 *db);

  // Milliseconds a statement waits for the other program's write to end.
  static constexpr int BusyTimeoutMs = 5000;
  int BusyTimeout = BusyTimeoutMs;
  // Told true when a statement starts waiting for another program's write, false when
  // the wait is over (the programs show a busy cursor meanwhile).
  std::function<void(bool waiting)> OnWait;

  // The mode to open in, from whether the folder and the file can be written and whether
  // a journal (-wal, -shm, -journal) lies beside the file.
  static TOpenMode OpenModeFor(bool folderWritable, bool fileWritable, bool journalBeside);
  // When set, Open() uses this mode instead of the one the file system suggests.
  std::optional<TOpenMode> ForcedMode;
  TOpenMode Mode() const { return m_mode; }
  bool ReadOnly() const { return m_engine && m_mode != TOpenMode::omReadWrite; }
  // Throws unless the content can be written: open read-write, and its path still names
  // the file that was opened (not replaced, moved away or deleted meanwhile).
  void CheckWritable() const;

  // A Finnish sentence for an error of the database engine (an extended result code),
  // with the engine's own text after it for whoever looks into it.
  static QString EngineError(int code, const QString &engineText);
  // The text of the last error of this connection, as EngineError gives it.
  QString LastError() const;
  // Ends a wait begun by the busy handler (see OnWait).
  void EndWait();

  // The stored spelling of a table or column name, matched ignoring case; empty if none.
  QString CanonicalName(const QString &name) const;

  // The parts of a Jet connection string: the data source, with '\' as '/'.
  static QString DataSourceOf(const QString &connectionString);
  // tavri.mdb -> tavri.db in the same folder.
  static QString DatabaseFileFor(const QString &dataSource);

private:
  friend class TDataSet;
  friend std::unique_ptr<dataengine::Engine> dataengine::OpenFile(TConnection &owner);
  static int busyHandler(void *self, int count);
  dataengine::Engine &engine() const;
  // A connection of its own for statements run in another thread, kept between runs;
  // lent to one run at a time and given back when it is done.
  std::unique_ptr<dataengine::Worker> takeWorker();
  void giveBackWorker(std::unique_ptr<dataengine::Worker> worker, quint64 generation);
  std::unique_ptr<dataengine::Engine> m_engine;
  quint64 m_generation = 0; // of the opening a worker belongs to
  QString m_dbPath;
  QString m_serverConnInfo;
  TOpenMode m_mode = TOpenMode::omReadWrite;
  bool m_waiting = false;
  QElapsedTimer m_waitClock;
};

class TDataSet;

// A declared (persistent) field of a data set: name, type, size (typing limit of text).
class TField {
public:
  TField(TDataSet *owner, QString name, TFieldType type, int size = 0);

  const QString &FieldName() const { return m_name; }
  TFieldType DataType() const { return m_type; }
  int Size() const { return m_size; }
  TDataSet *DataSet() const { return m_owner; }
  int Index() const; // position among the data set's fields

  bool IsNull() const;
  QString AsString() const; // missing value: empty text; a number in its shortest exact form
  double AsFloat() const;   // missing value: 0
  int AsInteger() const;    // nearest, halves to even; missing value: 0
  QVariant Value() const;

  // Writing a field puts nothing into edit mode by itself: the data set must be in edit
  // or insert state (else EDatabaseError). Text is stored as given, whatever its length.
  // A number field takes "" as a missing value and "2.5" or "2,5" as 2.5.
  void SetAsString(const QString &v);
  void SetAsFloat(double v);
  void SetAsInteger(int v);
  void SetValue(const QVariant &v);
  void Clear();

private:
  TDataSet *m_owner;
  QString m_name;
  TFieldType m_type;
  int m_size;
  friend class TDataSet;
  int m_column = -1;
};

// Notifications that the data sources pass on to their controls.
enum class TDataEvent {
  deOpened,
  deClosed,
  deRecordChange, // current row moved, reread, or its values replaced (post, cancel, edit start)
  deFieldChange,  // a field of the current row was written
  deStateChange,
  deUpdateRecord, // before a post: controls write what the user typed into their fields
};

// Changes of the row set that a grid model follows.
enum class TRowEvent { reReset, reInserted, reRemoved, reChanged };

// Listeners called directly, in the order they were added, so that an exception raised
// by one leaves the data set's operation as it would leave an event handler (it never
// passes through Qt's signal delivery). A listener may remove itself or others meanwhile.
template <class... Args>
class TListeners {
public:
  using Fn = std::function<void(Args...)>;
  int Add(Fn fn) {
    auto e = std::make_shared<Entry>(Entry{++m_next, std::move(fn), true});
    m_entries.push_back(e);
    return e->id;
  }
  void Remove(int id) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if ((*it)->id == id) {
        (*it)->alive = false;
        m_entries.erase(it);
        return;
      }
  }
  void Call(Args... args) const {
    const auto snapshot = m_entries;
    for (const auto &e : snapshot)
      if (e->alive) e->fn(args...);
  }

private:
  struct Entry {
    int id;
    Fn fn;
    bool alive;
  };
  std::vector<std::shared_ptr<Entry>> m_entries;
  int m_next = 0;
};

class TDataSet : public QObject {
  Q_OBJECT
public:
  explicit TDataSet(QObject *owner = nullptr);
  ~TDataSet() override;

  TConnection *Connection = nullptr;

  // The statement: clear it, then add one line (the Jet dialect is translated on open).
  QStringList &SQL() { return m_sql; }

  // Declared fields, in order; Open() checks each against the result's columns
  // (missing: "<Query>: Field '<name>' not found"; text against number: type mismatch).
  // With no declared field, Open() makes one for each column of the result.
  TField *AddField(const QString &name, TFieldType type, int size = 0);
  TField *FieldByName(const QString &name) const; // ignoring case; throws when missing
  TField *FindField(const QString &name) const;   // ignoring case; nullptr when missing
  const QVector<TField *> &Fields() const;

  // Parameters by position (":name" in the statement), bound as values, never as text.
  void SetParamValue(int index, const QVariant &value);
  QVariant ParamValue(int index) const;
  int ParamCount() const; // of the current statement

  void Open(); // no-op when active; fetches every row (snapshot)
  // Opens as Open() does, but runs the statement on a connection of its own in another
  // thread, so that the caller's event loop goes on meanwhile. A statement done within
  // waitMs is open on return (true; its errors thrown as Open() throws them). Otherwise
  // false, and done(error) is called later from the event loop: an empty error once open.
  // A new call or Close() drops a run still going without calling its done.
  bool OpenInBackground(int waitMs, std::function<void(const QString &error)> done);
  bool Opening() const;
  // Waits for a statement running aside and opens on its rows, throwing its error as
  // Open() would; its done is not called. Nothing when none runs.
  void FinishOpening();
  // Stops the running statement; its done is told that it was interrupted.
  void CancelOpening();
  void Close();
  bool Active() const;
  void SetActive(bool on);
  TDataSetState State() const;
  // Whether rows can be written back (a statement over one table's rows).
  bool CanModify() const; // false, too, when the content is read-only or the account may not write it

  int RecordCount() const;
  int RecNo() const; // 1-based, 0 when empty
  bool Eof() const;  // a move went past the last row (or the set is empty)
  bool Bof() const;  // a move went before the first row (or just opened / First)
  bool IsEmpty() const;
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance); // returns rows actually moved
  void SetRecNo(int recNo);
  // Moves post a pending change (or cancel an untouched one) first, as Post/Cancel do.

  // Editing: writes go through the row's id; Post is optimistic (the row must still hold
  // the values it was read with, else EDatabaseError and the edit stays).
  void Edit();   // no-op in edit/insert; empty data set begins an insert
  void Insert(); // a new row before the current one
  void Append(); // a new row at the end
  void Post();
  void Cancel();
  void Delete();
  void Refresh(); // rereads the rows, keeps the position where it can
  bool Modified() const;
  // Post when modified, cancel an untouched edit; nothing in browse state.
  void CheckBrowseMode();

  // Value of column i (of Fields()) in a row (0-based); the edit buffer for the current row.
  QVariant ValueAt(int row, int column) const;
  // The text a control shows for a value of a field.
  static QString DisplayText(const QVariant &v);

  // The engine's statement run by the last Open (after translation); for diagnostics.
  QString ExecutedSql() const;

  // Data sources and grid models listen here (see TListeners).
  TListeners<TDataEvent, TField *> DataListeners;
  TListeners<TRowEvent, int> RowListeners;

protected:
  struct Impl;
  std::unique_ptr<Impl> d;
  QStringList m_sql;
  friend class TField;

private:
  QString errorPrefix() const;
  void checkActive() const;
  void checkWritable() const;
  void refuseReadOnly() const; // edits of a read-only content, refused before they begin
  void fetch(bool keepPosition);
  dataengine::Statement statement() const;
  jetsql::Translation translated() const;
  bool strictStatement() const;
  int statementTimeout() const;
  void adopt(dataengine::Snapshot &f, bool keepPosition);
  void refuseWrite() const;
  void opened();
  void dropBackground();
  void finishBackground(bool fromLoop);
  void emitEvent(TDataEvent e, TField *f = nullptr);
  void setState(TDataSetState s);
  QVariant readValue(int column) const;
  void writeValue(TField *field, const QVariant &v);
  void moveTo(int row, bool always);
};

// The queries of the forms. Read-only mode: the statement runs under an authorizer that
// allows reading only (on the server: in a READ ONLY transaction), and must be a single
// statement (the text after ';' is refused).
class TQuery : public TDataSet {
  Q_OBJECT
public:
  explicit TQuery(QObject *owner = nullptr) : TDataSet(owner) {}
  bool ReadOnlyStatement = false;
  // How long a read-only statement may run before it is stopped; 0 for the engine's
  // own: no limit on a file (Keskeytä stops it), ServerTimeoutMs on the server, where a
  // runaway condition would slow every machine of the school.
  int StatementTimeoutMs = 0;
  static constexpr int ServerTimeoutMs = 30000;
};

class TDataSource : public QObject {
  Q_OBJECT
public:
  explicit TDataSource(QObject *owner = nullptr);
  ~TDataSource() override;
  void SetDataSet(TDataSet *ds);
  TDataSet *DataSet() const { return m_dataSet; }
  bool AutoEdit = true;
  TDataSetState State() const;
  // Puts the data set into edit when AutoEdit is on (data-aware controls call this on
  // typing). True when the data set is in edit or insert state afterwards.
  bool TryAutoEdit();

  // OnDataChange(field): field is nullptr for a row change, open, refresh or edit start.
  // These handlers may throw: the error leaves the data set operation that caused it.
  std::function<void(TField *)> OnDataChange;
  std::function<void()> OnStateChange;

  // The data-aware controls; told before OnDataChange, so that they show the row by the
  // time the form's handler runs. Also told deOpened/deClosed when the data set is replaced.
  TListeners<TDataEvent, TField *> Links;

signals:
  // The same notices for handlers that never throw.
  void DataChange(TField *field);
  void StateChange();

private:
  void dataEvent(TDataEvent event, TField *field);
  QPointer<TDataSet> m_dataSet;
  int m_listener = 0;
  QMetaObject::Connection m_destroyed;
};
