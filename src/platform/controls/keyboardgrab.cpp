/*
 * Takes an active X11 grab of the keyboard for one window and keeps asking until it succeeds or is
 * no longer wanted. Grab() records the wish and tryGrab() turns it into a request to the X server.
 * While the wish stands, the timer and the window's own events call tryGrab() again; Release()
 * ends both the wish and the grab.
 */
#include "keyboardgrab.h"
#include "application.h"

#include <QEvent>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *x11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

} // namespace

TKeyboardGrab::TKeyboardGrab(QWidget *window) : QObject(window), m_window(window) {
  window->installEventFilter(this);
  // A window manager may hold the keyboard for a moment (a menu, a drag): try again.
  m_retry.setInterval(500);
  Bind(&m_retry, &QTimer::timeout, this, [this] {
    if (!m_wanted || tryGrab()) m_retry.stop();
  });
}

TKeyboardGrab::~TKeyboardGrab() { Release(); }

bool TKeyboardGrab::Supported() { return x11Connection() != nullptr; }

bool TKeyboardGrab::Grab() {
  m_wanted = true;
  if (tryGrab()) return true;
  m_retry.start();
  return false;
}

void TKeyboardGrab::Release() {
  // Without the wish, neither the timer nor a later window event takes the keyboard back, even
  // when nothing is held now.
  m_wanted = false;
  m_retry.stop();
  if (!m_held) return;
  m_held = false;
  if (xcb_connection_t *c = x11Connection()) {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(c);
  }
}

bool TKeyboardGrab::tryGrab() {
  xcb_connection_t *c = x11Connection();
  if (!c || !m_window || !m_window->isVisible()) return m_held = false;
  // Keys still go to the window's own controls as usual (owner events).
  const auto cookie = xcb_grab_keyboard(c, 1, xcb_window_t(m_window->winId()), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC);
  // The reply is the caller's to free; it is null when the request failed, which counts as not
  // held.
  xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
  m_held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  return m_held;
}

bool TKeyboardGrab::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_window && m_wanted) {
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::Show:
    case QEvent::FocusIn:
    case QEvent::Expose:
      if (!tryGrab()) m_retry.start();
      break;
    case QEvent::Hide:
      m_held = false; // an unmapped window loses its grab
      break;
    default:
      break;
    }
  }
  return QObject::eventFilter(watched, event);
}
