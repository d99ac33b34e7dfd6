#include "keypreview.h"
#include "application.h"
#include "cp1252.h"

#include <QApplication>
#include <QKeyEvent>

TKeyPreview::TKeyPreview(QWidget *window, bool on) : QObject(window), m_window(window) { SetKeyPreview(on); }

TKeyPreview::~TKeyPreview() {
  if (m_installed && qApp) qApp->removeEventFilter(this);
}

// The filter sits on the application, so that it sees a key before any control's own
// filters; it is there only while previewing is on.
void TKeyPreview::SetKeyPreview(bool on) {
  m_on = on;
  if (on && !m_installed && qApp) {
    qApp->installEventFilter(this);
    m_installed = true;
  } else if (!on && m_installed) {
    qApp->removeEventFilter(this);
    m_installed = false;
  }
}

int TKeyPreview::KeyChar(const QKeyEvent *e) {
  // Alt with a letter is a menu or accelerator key, not typing.
  if (e->modifiers() & Qt::AltModifier) return -1;
  switch (e->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 13;
  case Qt::Key_Escape:
    return 27;
  case Qt::Key_Backspace:
    return 8;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return 9;
  case Qt::Key_Delete:
    return -1; // some platforms give it the text DEL
  default:
    break;
  }
  const QString t = e->text();
  if (t.size() != 1) return -1;
  const auto b = cp1252::fromUnicode(t[0]);
  return b ? int(*b) : -1;
}

bool TKeyPreview::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress) return false;
  if (m_resending || !watched->isWidgetType()) return false;
  auto *w = static_cast<QWidget *>(watched);
  // An ignored key climbs to the parents as the same event: it has been seen already.
  if (event == m_lastEvent && m_lastReceiver && m_lastReceiver->parentWidget() == w) {
    m_lastReceiver = w;
    return false;
  }
  m_lastEvent = event;
  m_lastReceiver = w;
  if (!m_window || w->window() != m_window->window()) return false;
  return preview(w, static_cast<QKeyEvent *>(event));
}

bool TKeyPreview::preview(QWidget *receiver, QKeyEvent *e) {
  const int code = KeyChar(e);
  if (code < 0 || !OnKeyPress) return false;
  unsigned char key = static_cast<unsigned char>(code);
  QPointer<QWidget> target = receiver;
  // A handler that fails stops the key.
  const bool ok = Fire(OnKeyPress, key);
  if (ok && key == code) return false;
  e->accept();
  if (!ok) return true;
  if (key == 0 || !target) return true;
  // The handler put another character in its place: that one goes on instead.
  int qtKey;
  switch (key) {
  case 13:
    qtKey = Qt::Key_Return;
    break;
  case 27:
    qtKey = Qt::Key_Escape;
    break;
  case 8:
    qtKey = Qt::Key_Backspace;
    break;
  case 9:
    qtKey = Qt::Key_Tab;
    break;
  default:
    qtKey = cp1252::toUnicode(key).toUpper().unicode();
    break;
  }
  QKeyEvent replacement(QEvent::KeyPress, qtKey, e->modifiers(), QString(cp1252::toUnicode(key)), e->isAutoRepeat(),
                        e->count());
  m_resending = true;
  try {
    QCoreApplication::sendEvent(target, &replacement);
  } catch (...) {
    m_resending = false;
    throw;
  }
  m_resending = false;
  return true;
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_keypreview.cpp"
