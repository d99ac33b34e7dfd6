#pragma once
// The widget that shows a video inside its host panel: it fills the panel and paints the
// latest frame fitted to it, keeping the frame's aspect ratio, centred. Painted with
// QPainter, so it also draws offscreen and in grab().
#include <QImage>
#include <QPointer>
#include <QWidget>

class TVideoSurface : public QWidget {
  Q_OBJECT
public:
  explicit TVideoSurface(QWidget *host);

  // Shows the surface over the host's other children and takes frames from now on.
  void Attach();
  // Hides it and drops the frame; frames that arrive later are ignored.
  void Detach();
  void SetFrame(const QImage &frame);
  bool HasFrame() const { return !m_frame.isNull(); }
  // Where the frame is drawn, in the surface's coordinates.
  QRect FrameRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPointer<QWidget> m_host;
  QImage m_frame;
  bool m_attached = false;
};
