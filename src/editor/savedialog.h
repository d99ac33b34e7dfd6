#pragma once
// The save dialog of the editor's recording group: a file dialog with a title, a default
// extension, an initial folder and an overwrite prompt, that leaves the working directory
// as it was. Tests replace OnExecute.
#include <QString>
#include <functional>

class QWidget;

class TSaveDialog {
public:
  explicit TSaveDialog(QWidget *owner) : m_owner(owner) {}

  QString Title;
  QString DefaultExt; // without the dot; added when the chosen name has no extension
  QString InitialDir; // relative to the working directory
  bool OverwritePrompt = true;
  // In: the proposed name. Out: the chosen file's full path, with '\' between folders as
  // the stored names have it.
  QString FileName;

  // True when the user chose a file; FileName is unchanged when he cancels.
  bool Execute();

  // Stands in for the user: gets the dialog as set up and fills in FileName.
  std::function<bool(TSaveDialog &)> OnExecute;

  // What the dialog shows first: InitialDir as an absolute folder and the proposed name.
  QString InitialFolder() const;
  QString ProposedName() const;
  // The name as the user chose it, with DefaultExt added when it has no extension.
  QString WithDefaultExt(const QString &path) const;

private:
  QWidget *m_owner;
};
