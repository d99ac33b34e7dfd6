#pragma once
// The grown-ups' picture of a child's progress: the alphabet as tiles coloured by how the
// letter goes lately, a line of answers per day, and the letters most often mixed up.
// Painted without a chart library so that it renders the same offscreen.
#include "progressstats.h"
#include "resultsstore.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

class TProgressView : public QWidget {
public:
  explicit TProgressView(QWidget *parent = nullptr);
  void SetSummary(const progress::Summary &summary, const QString &title);
  const progress::Summary &Summary() const { return m_summary; }

  static QColor ColourOf(progress::Accuracy kind);
  // Where the tile of the letter at this index of the alphabet is drawn.
  QRect TileRect(int index) const;
  QSize sizeHint() const override { return {900, 620}; }

protected:
  void paintEvent(QPaintEvent *) override;

private:
  QRect tilesArea() const;
  QRect chartArea() const;
  QRect listArea() const;
  progress::Summary m_summary;
  QString m_title;
};

// The view with its choice of child, the CSV export and a way out; shown over the
// primer's window or in the editor's own window.
class TProgressPanel : public QWidget {
public:
  TProgressPanel(results::TResultsStore &store, QWidget *parent = nullptr);

  // Reads the children and their results again; the chosen one stays chosen.
  void Reload();
  // A listed child, results::Anonymous, or AllChildren.
  void Choose(qint64 child);
  qint64 Chosen() const;
  static constexpr qint64 AllChildren = -1;

  TProgressView *View() const { return m_view; }
  QPushButton *ExportButton() const { return m_export; }
  QLabel *Message() const { return m_message; }
  // Exports to this file; false with the reason shown.
  bool ExportTo(const QString &path);
  // A file name for the export made only of safe characters.
  static QString SuggestedFileName(const QString &childName, const QDate &day);

  // Where the export goes; a save dialog unless set (tests set it). Empty cancels.
  std::function<QString(const QString &suggested)> AskPath;
  std::function<void()> OnClose; // "Sulje"
  // The day that ends the line of days; today unless set.
  std::function<QDate()> Today;

private:
  void refresh();
  void exportClicked();
  results::TResultsStore &m_store;
  QComboBox *m_child;
  TProgressView *m_view;
  QPushButton *m_export, *m_close;
  QLabel *m_message;
};
