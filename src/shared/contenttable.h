#pragma once
// The content table both programs share: its name, its columns and how it is made. The
// one place that knows them; the content tool, the importer, the tests and the
// benchmarks take them from here.
#include <QString>
#include <QVector>

class TDataSet;
class TField;

namespace contenttable {

struct Column {
  QString name;
  bool text;  // text, or a number
  int length; // the longest text a program lets one type; 0 for numbers
};

// The columns by their place in Columns().
enum ColumnId { Kirjain, Nro, Aani, Kuva, Sana };

QString Name();
// Kirjain, Nro, Ääni, Kuva, Sana, in the table's order.
const QVector<Column> &Columns();
// Declares a column as a field of a query over the table, with its type and length.
TField *Declare(TDataSet &query, ColumnId column);
// The statement that makes the table: text compares without regard to case.
QString CreateStatement();
// An insert of one whole row, its values bound in the table's column order.
QString InsertStatement();
// A Jet tavri.mdb's table into a new SQLite file (see mdbimport::ImportTable).
void ImportJet(const QString &mdbPath, const QString &dbPath);
// Lets a connection that finds only tavri.mdb import it at its first open.
void RegisterImporter();

} // namespace contenttable
