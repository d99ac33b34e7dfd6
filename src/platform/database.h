#pragma once
// Data access: a connection with a Jet-form connection string over SQLite, queries that
// are static snapshots, fields by name, parameters by position, and data sources.
// Contract header: implementations live in database.cpp.
#include "exceptions.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

struct sqlite3;

enum class TFieldType { ftWideString, ftFloat };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// One connection per program. ConnectionString keeps its Jet form; its "Data Source"
// names tavri.mdb, whose content lives in the SQLite file tavri.db beside it
// (imported once from a Jet file of that name when tavri.db is missing).
class TConnection : public QObject {
  Q_OBJECT
public:
  explicit TConnection(QObject *owner = nullptr);
  ~TConnection() override;

  QString ConnectionString;

  void Open();   // throws EDatabaseError with a clear message
  void Close();
  bool Connected() const;
  sqlite3 *Handle() const;
  // The data source file as named in the connection string, and the SQLite file used.
  QString DataSourcePath() const;
  QString DatabasePath() const;

private:
  sqlite3 *m_db = nullptr;
  QString m_dbPath;
};

class TDataSet;

// A declared (persistent) field of a data set: name, type, size (typing limit of text).
class TField {
public:
  TField(TDataSet *owner, QString name, TFieldType type, int size = 0);

  const QString &FieldName() const { return m_name; }
  TFieldType DataType() const { return m_type; }
  int Size() const { return m_size; }

  bool IsNull() const;
  QString AsString() const;   // missing value: empty text
  double AsFloat() const;     // missing value: 0
  int AsInteger() const;      // nearest, halves to even; missing value: 0
  QVariant Value() const;

  // Writing a field puts nothing into edit mode by itself: the data set must be in edit
  // or insert state (else EDatabaseError "Dataset not in edit or insert mode").
  void SetAsString(const QString &v);
  void SetAsFloat(double v);
  void SetAsInteger(int v);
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
enum class TDataEvent { deOpened, deClosed, deRecordChange /* current row moved or reread */,
                        deFieldChange, deStateChange };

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
  TField *AddField(const QString &name, TFieldType type, int size = 0);
  TField *FieldByName(const QString &name) const;   // ignoring case; throws when missing
  TField *FindField(const QString &name) const;     // ignoring case; nullptr when missing
  const QVector<TField *> &Fields() const;

  // Parameters by position (":name" in the statement), bound as values, never as text.
  void SetParamValue(int index, const QVariant &value);
  int ParamCount() const;

  void Open();           // no-op when active; fetches every row (snapshot)
  void Close();
  bool Active() const;
  void SetActive(bool on);
  TDataSetState State() const;

  int RecordCount() const;
  int RecNo() const;     // 1-based, 0 when empty
  bool Eof() const;
  bool Bof() const;
  bool IsEmpty() const;
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);      // returns rows actually moved
  void SetRecNo(int recNo);

  // Editing: writes go through the row's id; Post is optimistic (the row must still hold
  // the values it was read with, else EDatabaseError and the edit stays).
  void Edit();      // no-op in edit/insert; empty data set begins an insert
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();   // rereads the current row set, keeps the position where it can
  bool Modified() const;

  // Value of column i of the current row (buffer while editing).
  QVariant ValueAt(int row, int column) const;

signals:
  void DataEvent(TDataEvent event, TField *field);

protected:
  struct Impl;
  std::unique_ptr<Impl> d;
  QStringList m_sql;
  friend class TField;
};

// The queries of the forms. Read-only mode: the statement runs under an authorizer that
// allows reading only, and must be a single statement.
class TQuery : public TDataSet {
  Q_OBJECT
public:
  explicit TQuery(QObject *owner = nullptr) : TDataSet(owner) {}
  bool ReadOnlyStatement = false;
};

class TDataSource : public QObject {
  Q_OBJECT
public:
  explicit TDataSource(QObject *owner = nullptr);
  void SetDataSet(TDataSet *ds);
  TDataSet *DataSet() const { return m_dataSet; }
  bool AutoEdit = true;
  TDataSetState State() const;
  // Puts the data set into edit when AutoEdit is on (data-aware controls call this on typing).
  bool TryAutoEdit();

  // OnDataChange(field): field is nullptr for a row change or open.
  std::function<void(TField *)> OnDataChange;

signals:
  void DataChange(TField *field);
  void StateChange();

private:
  TDataSet *m_dataSet = nullptr;
  QMetaObject::Connection m_conn;
};
