#include "savedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

QString TSaveDialog::InitialFolder() const {
  return QDir::current().absoluteFilePath(
      InitialDir.isEmpty() ? QStringLiteral(".") : QString(InitialDir).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString TSaveDialog::ProposedName() const {
  QString name = FileName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return name;
}

QString TSaveDialog::WithDefaultExt(const QString &path) const {
  if (DefaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + QLatin1Char('.') + DefaultExt;
}

bool TSaveDialog::Execute() {
  // Neither the dialog nor the user's wanderings may move the working directory.
  const QString cwd = QDir::currentPath();
  bool chosen = false;
  QString path;
  if (OnExecute) {
    chosen = OnExecute(*this);
    path = FileName;
  } else {
    QFileDialog dialog(m_owner, Title, InitialFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty()) dialog.selectFile(ProposedName());
    chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) path = dialog.selectedFiles().first();
  }
  if (QDir::currentPath() != cwd) QDir::setCurrent(cwd);
  if (!chosen) return false;
  path = WithDefaultExt(QDir::current().absoluteFilePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))));
  FileName = QDir::cleanPath(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
  return true;
}
