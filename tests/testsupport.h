#pragma once
// Shared helpers for the test programs.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Messages that the default error handler would have shown since the last call.
QStringList takeErrors();

// A fresh folder for one test; removed when the object goes.
struct TempDir {
  QTemporaryDir dir;
  QString path(const QString &name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

// Runs the event loop until pred() holds or ms have passed; returns pred().
bool waitFor(const std::function<bool()> &pred, int ms = 5000);

QString dataPath(const QString &name);

} // namespace testsupport
