#pragma once
// A list of the files that a mask finds, and a filter box that chooses the list's mask.
// Masks are Windows masks relative to the working directory: "wav\*.wav", several
// patterns separated by ';', names matched without regard to case.
#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

class TFileListBox : public QListWidget {
public:
  explicit TFileListBox(QWidget *parent = nullptr);

  const QString &Mask() const { return m_mask; }
  // A changed mask re-reads the list once it has been shown.
  void SetMask(const QString &mask);

  // Reads the list anew; ends with no file selected and the change notice.
  void ReadFileNames();

  int ItemIndex() const;
  void SetItemIndex(int index); // from code: no click, no change notice
  // The selected file's name and extension without folder; empty when none is selected.
  QString SelectedName() const;

  // The files a mask finds, name and extension only, sorted ignoring case.
  static QStringList MatchFiles(const QString &mask);

  // Events. Click: the user selected or clicked an entry. Change: the selection differs
  // from the last notice, or the list was read. KeyPress: a typed character (Enter is
  // '\r'); set it to 0 to swallow the key.
  std::function<void(TFileListBox *)> OnClick;
  std::function<void(TFileListBox *)> OnChange;
  std::function<void(TFileListBox *)> OnDblClick;
  std::function<void(TFileListBox *, QChar &)> OnKeyPress;

protected:
  void showEvent(QShowEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
  void UserSelected();
  void CheckChange();

  QString m_mask = QStringLiteral("*.*");
  bool m_read = false;  // read once: later mask changes re-read at once
  bool m_quiet = false; // selection changed by code
  bool m_inMouse = false;
  int m_lastSel = -1;
};

// The filter box: entries "caption|mask|caption|mask...", the first in force at start.
// Choosing an entry gives its mask to the bound list.
class TFilterComboBox : public QComboBox {
public:
  explicit TFilterComboBox(QWidget *parent = nullptr);

  void SetFilter(const QString &filter);
  const QString &Filter() const { return m_filter; }
  QString Mask() const;
  QStringList Masks() const { return m_masks; }

  void SetFileList(TFileListBox *list);
  TFileListBox *FileList() const { return m_list; }

  std::function<void(TFilterComboBox *)> OnChange;

private:
  void Chosen(int index);

  QString m_filter;
  QStringList m_masks;
  TFileListBox *m_list = nullptr;
};
