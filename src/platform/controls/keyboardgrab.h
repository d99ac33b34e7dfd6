#pragma once
// Holds the keyboard for one window, so that no shortcut of the window manager or the
// desktop reaches anyone else. An active grab under X11; elsewhere it holds nothing and
// says so. A grab lost to another window or an unmap is taken back when the window is
// active again.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TKeyboardGrab : public QObject {
public:
  explicit TKeyboardGrab(QWidget *window);
  ~TKeyboardGrab() override;

  // Wants the keyboard from now on; true when it is held now.
  bool Grab();
  // No longer wants it, and lets it go.
  void Release();
  bool Held() const { return m_held; }
  bool Wanted() const { return m_wanted; }
  // Whether this platform can hold the keyboard at all.
  static bool Supported();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool tryGrab();
  QPointer<QWidget> m_window;
  QTimer m_retry;
  bool m_wanted = false;
  bool m_held = false;
};
