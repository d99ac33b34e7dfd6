#pragma once
// The connection to the content database and the opening of the programs' data sets.
#include <QList>
#include <QString>

class TDataSet;

// The Jet connection string for a database file of this name in the folder of the
// running program file (not the working directory).
QString JetConnectionString(const QString &fileName);
// The same for a data source named by its whole path.
QString JetConnectionStringOf(const QString &dataSource);

// Opens each data set from the first to the last; the first failure passes on unchanged.
void OpenDataSets(const QList<TDataSet *> &dataSets);

// The folder part of a program file's full path, as the connection string takes it.
QString ProgramFolder(const QString &programFile);
