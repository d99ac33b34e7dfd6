#pragma once
// Key preview of a window: while KeyPreview is on, each typed character meant for any
// control of the window reaches OnKeyPress first, as a Windows-1252 byte, once per key
// press; then it goes on to the focused control. Setting Key to 0 in the handler stops
// it there; setting another character sends that one on instead. Keys that type nothing
// (arrows, function keys, modifiers) and characters without a Windows-1252 code are not
// previewed. Enter, Esc, Backspace and Tab arrive as 13, 27, 8 and 9.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

class TKeyPreview : public QObject {
  Q_OBJECT
public:
  explicit TKeyPreview(QWidget *window, bool on = true);
  ~TKeyPreview() override;

  bool KeyPreview() const { return m_on; }
  void SetKeyPreview(bool on);
  QWidget *Window() const { return m_window; }

  std::function<void(unsigned char &Key)> OnKeyPress;

  // The Windows-1252 byte a key event types, or -1 when it types none.
  static int KeyChar(const QKeyEvent *e);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool preview(QWidget *receiver, QKeyEvent *e);

  QPointer<QWidget> m_window;
  bool m_on = false;
  bool m_installed = false;
  // The key press being delivered, to see it only once while it climbs to the parents.
  const QEvent *m_lastEvent = nullptr;
  QPointer<QWidget> m_lastReceiver;
  bool m_resending = false;
};
