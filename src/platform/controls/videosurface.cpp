/*
 * Paints video frames over a host widget. Attach sizes the surface to the host and lets frames in,
 * SetFrame stores one and requests a repaint, and paintEvent scales it into FrameRect. An event
 * filter on the host makes the surface follow its resizes.
 */
#include "videosurface.h"

#include <QEvent>
#include <QPainter>

TVideoSurface::TVideoSurface(QWidget *host) : QWidget(host), m_host(host) {
  // Clicks and menus belong to the panel underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setObjectName(QStringLiteral("VideoSurface"));
  hide();
  if (host) host->installEventFilter(this);
}

void TVideoSurface::Attach() {
  m_attached = true;
  if (m_host) setGeometry(m_host->rect());
  raise();
  show();
}

void TVideoSurface::Detach() {
  m_attached = false;
  m_frame = QImage();
  hide();
}

void TVideoSurface::SetFrame(const QImage &frame) {
  // A null frame leaves the last picture standing; only Detach clears it.
  if (!m_attached || frame.isNull()) return;
  m_frame = frame;
  update();
}

QRect TVideoSurface::FrameRect() const {
  QSize size = m_frame.size();
  if (size.isEmpty()) return {};
  // A 320x240 frame on an 800x480 surface grows to 640x480 and starts at x = 80, y = 0.
  size.scale(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TVideoSurface::paintEvent(QPaintEvent *) {
  if (m_frame.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(FrameRect(), m_frame);
}

bool TVideoSurface::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_host && event->type() == QEvent::Resize && m_host) setGeometry(m_host->rect());
  return QWidget::eventFilter(watched, event);
}
