/*
 * Places a database beside the running program by building its Jet connection string from the
 * program's own path, and opens data sets in list order. The content table's importer is
 * registered before the first one opens.
 */
#include "dbutils.h"
#include "contenttable.h"
#include "database.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramFolder(const QString &programFile) {
  const int slash = programFile.lastIndexOf(QLatin1Char('/'));
  // Without a slash there is no folder to name; "/opt/a/prog" gives "/opt/a", and "/prog" gives
  // "/".
  if (slash < 0) return QString();
  // At the root the folder keeps its separator, as a drive's root did.
  if (slash == 0) return QStringLiteral("/");
  return programFile.left(slash);
}

QString JetConnectionString(const QString &fileName) {
  QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // With no application object yet, the kernel's link to the running program gives the path
  // instead.
  if (exe.isEmpty()) exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return JetConnectionStringOf(ProgramFolder(exe) + QLatin1Char('\\') + fileName);
}

QString JetConnectionStringOf(const QString &dataSource) {
  return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dataSource +
         QStringLiteral(";Persist Security Info=False");
}

void OpenDataSets(const QList<TDataSet *> &dataSets) {
  // Must come before the loop, because the import happens at a connection's first open.
  contenttable::RegisterImporter();
  for (TDataSet *ds : dataSets) ds->SetActive(true);
}
