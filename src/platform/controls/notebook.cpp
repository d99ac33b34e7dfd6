#include "notebook.h"
#include "application.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

TTabbedNotebook::TTabbedNotebook(QWidget *parent) : QTabWidget(parent) {
  tabBar()->installEventFilter(this);
  Bind(this, &QTabWidget::currentChanged, this, [this](int index) { onCurrentChanged(index); });
  Bind(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) { onFocusChanged(old, now); });
}

QWidget *TTabbedNotebook::AddPage(const QString &name) {
  auto *page = new QWidget;
  AddPage(page, name);
  return page;
}

int TTabbedNotebook::AddPage(QWidget *page, const QString &name) {
  if (m_hasPageFont) page->setFont(m_pageFont);
  return addTab(page, name);
}

QStringList TTabbedNotebook::Pages() const {
  QStringList out;
  for (int i = 0; i < count(); ++i) out << tabText(i);
  return out;
}

QString TTabbedNotebook::ActivePage() const { return currentIndex() < 0 ? QString() : tabText(currentIndex()); }

void TTabbedNotebook::SetActivePage(const QString &name) {
  for (int i = 0; i < count(); ++i)
    if (tabText(i).compare(name, Qt::CaseInsensitive) == 0) {
      SetPageIndex(i);
      return;
    }
}

void TTabbedNotebook::SetPageIndex(int index) {
  if (index < 0 || index >= count() || index == currentIndex()) return;
  if (!allowChange(index)) return;
  m_allowed = widget(index);
  setCurrentIndex(index);
}

void TTabbedNotebook::SetPageFont(const QFont &font) {
  m_pageFont = font;
  m_hasPageFont = true;
  for (int i = 0; i < count(); ++i) widget(i)->setFont(font);
}

void TTabbedNotebook::SetTabFont(const QFont &font) { tabBar()->setFont(font); }
QFont TTabbedNotebook::TabFont() const { return tabBar()->font(); }

bool TTabbedNotebook::allowChange(int newIndex) {
  // A handler that fails refuses the change.
  bool allow = true;
  return Fire(OnChange, this, newIndex, allow) && allow;
}

// A click on a tab is asked about before the tab bar acts on it.
bool TTabbedNotebook::eventFilter(QObject *watched, QEvent *event) {
  if (watched == tabBar() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto *me = static_cast<QMouseEvent *>(event);
    const int index = tabBar()->tabAt(me->position().toPoint());
    if (me->button() == Qt::LeftButton && index >= 0 && index != currentIndex() && isTabEnabled(index)) {
      if (!allowChange(index)) return true;
      m_allowed = widget(index);
    }
  }
  return QTabWidget::eventFilter(watched, event);
}

// Every change ends here. One that was not asked about first (keys, the wheel, a call of
// the tab widget's own setters) is asked now, and undone when it is refused.
void TTabbedNotebook::onCurrentChanged(int index) {
  if (m_reverting) return;
  QWidget *old = m_shown;
  QWidget *now = index < 0 ? nullptr : widget(index);
  m_shown = now;
  QWidget *allowed = m_allowed;
  m_allowed = nullptr;
  if (now == old || now == allowed || !old || !now || indexOf(old) < 0) return;
  if (allowChange(index)) return;
  m_reverting = true;
  setCurrentWidget(old);
  m_reverting = false;
  m_shown = old;
}

void TTabbedNotebook::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  m_shown = currentWidget();
}

void TTabbedNotebook::tabRemoved(int index) {
  QTabWidget::tabRemoved(index);
  m_shown = currentWidget();
}

bool TTabbedNotebook::contains(const QWidget *w) const { return w == this || isAncestorOf(w); }

void TTabbedNotebook::onFocusChanged(QWidget *old, QWidget *now) {
  if (!OnExit || !old || !now || !contains(old) || contains(now) || now->window() != window()) return;
  Fire(OnExit, this);
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_notebook.cpp"
