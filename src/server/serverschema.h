#pragma once
// What the school's server holds for the programs: the content table, the children and
// their results, and the two group roles that the school's accounts are made members of.
#include <QString>
#include <QStringList>

namespace serverschema {

QString PupilRole();   // "tavuri_oppilas": reads the content and the children, adds results
QString TeacherRole(); // "tavuri_opettaja": also edits the content and the children, reads every result
QString ChildrenTable(); // "Lapset"
QString ResultsTable();  // "Tulokset"

// Everything, in order; each statement may run again and then changes nothing. Making
// the roles needs an account that may create roles.
QStringList CreateStatements();
// The grants alone: every other right on the tables is taken from everyone first.
QStringList GrantStatements();
// The tables this makes, by name, for telling what was there already.
QStringList Tables();

} // namespace serverschema
