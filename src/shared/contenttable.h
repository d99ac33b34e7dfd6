#pragma once
// The content table both programs share: its name, its columns and how it is made. The
// one place that knows them; the content tool, the importer, the tests and the
// benchmarks take them from here.
#include <QString>
#include <QVector>

class TDataSet;
class TField;
struct sqlite3;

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

// The same table on the school's PostgreSQL server, with the collations its text
// columns use; each statement may run again and then changes nothing. Names are quoted
// with the spellings above. ServerKey() is a column of the server only: it plays the
// part of SQLite's rowid, the row's identity for posting edits, and keeps the order
// rows were added in.
QStringList ServerCreateStatements();
QString ServerKey();
// Case-blind and Finnish-ordered (Z < Å < Ä < Ö): the text columns' own collation.
QString ServerCollation();
// Finnish-ordered and case-sensitive: what a pattern match (LIKE, ILIKE) must name,
// since the server matches patterns under deterministic collations only.
QString ServerPatternCollation();
// An insert of whole rows, $1… in the table's column order, row after row.
QString ServerInsertStatement(int rows = 1);
// Every row's columns in the table's order, in the order the rows were added.
QString ServerSelectStatement();
// The index a draw reads a letter's rows through, in the order the table holds them.
QString IndexStatement();
// Tells the engine that the index serves one letter (or a list of letters) only, never a
// range: run after IndexStatement, in the same file.
QString EqualityOnlyStatement();
// Gives a writable database that has the table the index, once, and the index its
// equality-only mark; does nothing where the table is missing or the file is busy.
void PrepareIndex(sqlite3 *db);
// A Jet tavri.mdb's table into a new SQLite file (see mdbimport::ImportTable).
void ImportJet(const QString &mdbPath, const QString &dbPath);
// Lets a connection that finds only tavri.mdb import it at its first open, and one that
// opens a writable database give it the index.
void RegisterImporter();

} // namespace contenttable
