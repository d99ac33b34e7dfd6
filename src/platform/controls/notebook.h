#pragma once
// The tabbed notebook: named pages on tabs. OnChange runs before every real page change,
// by a click on a tab or by code, and may refuse it; selecting the page already shown
// runs nothing, and neither does adding the first page. OnExit runs when the focus moves
// from a control inside the notebook to one outside it in the same window.
#include <QFont>
#include <QStringList>
#include <QTabWidget>
#include <functional>

class TTabbedNotebook : public QTabWidget {
  Q_OBJECT
public:
  explicit TTabbedNotebook(QWidget *parent = nullptr);

  // A new empty page with the page font; returns the page to put controls on.
  QWidget *AddPage(const QString &name);
  int AddPage(QWidget *page, const QString &name);
  int PageCount() const { return count(); }
  QWidget *Page(int index) const { return widget(index); }
  QStringList Pages() const;

  int PageIndex() const { return currentIndex(); }
  // An index out of range is ignored.
  void SetPageIndex(int index);
  QString ActivePage() const;
  void SetActivePage(const QString &name);

  void SetPageFont(const QFont &font);
  QFont PageFont() const { return m_pageFont; }
  void SetTabFont(const QFont &font);
  QFont TabFont() const;

  int Tag = 0;
  std::function<void(QObject *Sender, int NewTab, bool &AllowChange)> OnChange;
  std::function<void(QObject *Sender)> OnExit;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void tabInserted(int index) override;
  void tabRemoved(int index) override;

private:
  bool allowChange(int newIndex);
  void onCurrentChanged(int index);
  void onFocusChanged(QWidget *old, QWidget *now);
  bool contains(const QWidget *w) const;

  QFont m_pageFont;
  bool m_hasPageFont = false;
  QWidget *m_shown = nullptr;   // the page last shown, to undo a refused change
  QWidget *m_allowed = nullptr; // a change OnChange has already allowed
  bool m_reverting = false;
};
