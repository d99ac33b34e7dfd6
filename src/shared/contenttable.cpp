/*
 * Describes the content table once, in Columns(), and derives from it the SQLite statements, the
 * dataset fields and the columns required of a Jet file. Values travel by position, so a change in
 * the column order reaches the code that binds or indexes them.
 */
#include "contenttable.h"
#include "database.h"
#include "jetsql.h"
#include "mdbimport.h"

namespace contenttable {

QString Name() { return QStringLiteral("Tavri"); }

// Built on first use and kept, so the reference stays valid. Declare picks a column by its
// ColumnId, so the order here has to match those values.
const QVector<Column> &Columns() {
  static const QVector<Column> columns{{QStringLiteral("Kirjain"), true, 3},
                                       {QStringLiteral("Nro"), false, 0},
                                       {QStringLiteral("Ääni"), true, 20},
                                       {QStringLiteral("Kuva"), true, 20},
                                       {QStringLiteral("Sana"), true, 20}};
  return columns;
}

TField *Declare(TDataSet &query, ColumnId column) {
  const Column &c = Columns()[column];
  return query.AddField(c.name, c.text ? TFieldType::ftWideString : TFieldType::ftFloat, c.length);
}

namespace {
// Names outside ASCII are quoted, as the first tables were written.
QString columnName(const Column &c) { return c.name.front().unicode() < 0x80 ? c.name : jetsql::SqlName(c.name); }
} // namespace

QString CreateStatement() {
  QStringList defs;
  // NOCASE ignores case for ASCII letters only: a equals A, but ä does not equal Ä.
  for (const Column &c : Columns())
    defs << columnName(c) + (c.text ? QStringLiteral(" TEXT COLLATE NOCASE") : QStringLiteral(" REAL"));
  return QStringLiteral("CREATE TABLE %1(%2)").arg(Name(), defs.join(QStringLiteral(", ")));
}

QString InsertStatement() {
  QStringList names, marks;
  for (const Column &c : Columns()) {
    names << columnName(c);
    marks << QStringLiteral("?");
  }
  return QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
      .arg(Name(), names.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
}

void ImportJet(const QString &mdbPath, const QString &dbPath) {
  mdbimport::TableSpec spec{Name(), {}};
  for (const Column &c : Columns()) spec.required.push_back({c.name, c.text});
  mdbimport::ImportTable(mdbPath, dbPath, spec);
}

void RegisterImporter() { TConnection::SetImporter(&ImportJet); }

} // namespace contenttable
