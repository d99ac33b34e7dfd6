/*
 * Finds an existing path for a stored name by walking its components from the root or the current
 * folder, searching a folder's listing only where the exact spelling is missing.
 */
#include "filenames.h"

#include <QDir>
#include <QFileInfo>

namespace filenames {

QString ResolveFileName(const QString &name) {
  QString path = name;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.isEmpty() || QFileInfo::exists(path)) return path;

  const bool absolute = path.startsWith(QLatin1Char('/'));
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString built = absolute ? QStringLiteral("/") : QString();
  for (int i = 0; i < parts.size(); ++i) {
    const QString &part = parts[i];
    const QString exact = built.isEmpty() ? part : QDir(built).filePath(part);
    // The listing below leaves out "." and "..", so they are taken as they stand.
    if (part == QLatin1String(".") || part == QLatin1String("..") || QFileInfo::exists(exact)) {
      built = exact;
      continue;
    }
    const QDir dir(built.isEmpty() ? QStringLiteral(".") : built);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString match;
    for (const QString &e : entries) {
      // If several entries differ only in case, the first one listed wins.
      if (e.compare(part, Qt::CaseInsensitive) == 0) {
        match = e;
        break;
      }
    }
    // One unmatched component drops the partly corrected path too, so the caller gets the stored
    // spelling throughout.
    if (match.isEmpty()) return path;
    built = built.isEmpty() ? match : QDir(built).filePath(match);
  }
  return built;
}

} // namespace filenames
