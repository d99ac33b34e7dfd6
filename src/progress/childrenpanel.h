#pragma once
// Who plays: the grown-ups' list of children with a name and a picture each, and the
// screen on which a child picks themselves by their picture.
#include "resultsstore.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// A picture of the content by its name, as small as a list shows it; null when none.
using PictureLoader = std::function<QImage(const QString &picture)>;
// The content's pictures loaded through the picture control's rules (bitmaps, metafiles
// and what Qt reads); a picture that cannot be read is none.
QImage LoadContentPicture(const QString &picture);

// "Lapset": add, rename, remove. Removing asks first, and whether the results go too.
class TChildrenPanel : public QWidget {
public:
  TChildrenPanel(results::TResultsStore &store, QWidget *parent = nullptr);
  // The pictures to choose from, by name.
  void SetPictures(const QStringList &pictures, const PictureLoader &loader);
  void Reload();

  std::function<void()> OnChanged; // the list changed
  std::function<void()> OnClose;   // "Valmis"

  // Exposed for tests.
  QListWidget *List() const { return m_list; }
  QLineEdit *NameEdit() const { return m_name; }
  QComboBox *PictureBox() const { return m_picture; }
  QPushButton *Button(const QString &objectName) const;
  QLabel *Message() const { return m_message; }
  bool Asking() const;

private:
  void add();
  void rename();
  void askRemove();
  void remove(bool keepResults);
  void selectionChanged();
  std::optional<results::Child> selected() const;

  results::TResultsStore &m_store;
  PictureLoader m_loader;
  QListWidget *m_list;
  QLineEdit *m_name;
  QComboBox *m_picture;
  QLabel *m_message, *m_question;
  QWidget *m_ask;
};

// The child's start screen: every child's picture and name; a tap, a click, or the arrow
// keys and Enter choose who plays.
class TChildChooser : public QWidget {
public:
  explicit TChildChooser(QWidget *parent = nullptr);
  void SetChildren(const std::vector<results::Child> &children, const PictureLoader &loader);
  int Current() const { return m_current; }
  void SetCurrent(int index);
  QRect TileRect(int index) const;
  const std::vector<results::Child> &Children() const { return m_children; }

  std::function<void(const results::Child &)> OnChosen;

protected:
  void paintEvent(QPaintEvent *) override;
  void keyPressEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;

private:
  int columns() const;
  void choose(int index);
  std::vector<results::Child> m_children;
  std::vector<QImage> m_pictures;
  int m_current = 0;
};
