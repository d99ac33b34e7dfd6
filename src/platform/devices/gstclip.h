#pragma once
// A clip played by GStreamer's playbin: its sound goes to the default output (or runs
// against the clock when there is none), its pictures come back as images. Nothing here
// ever waits for the GUI thread, nor makes the GUI thread wait for a pipeline.
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

class TGstClip : public QObject {
  Q_OBJECT
public:
  std::function<void()> OnEnd;
  std::function<void(const QString &)> OnError;
  std::function<void(const QImage &)> OnFrame;

  explicit TGstClip(QObject *parent = nullptr);
  ~TGstClip() override;

  // Loads the file and shows its first picture; throws EMCIDeviceError when GStreamer or
  // its playbin is missing. Errors of the file itself come later through OnError.
  virtual void Open(const QString &path);
  virtual void Play();
  virtual void Pause();
  virtual void Seek(qint64 ms);
  virtual void Close();
  bool IsOpen() const { return m_pipeline != nullptr; }
  virtual qint64 DurationMs() const;
  virtual qint64 PositionMs() const;

  // For the streaming threads: a new picture (or the first, while paused) is ready.
  static int TakePicture(GstElement *sink, void *self, bool preroll);

private:
  static int busSync(GstBus *bus, GstMessage *message, void *self);
  void handle(int type, const QString &text, unsigned generation);
  void deliverFrame();

  GstElement *m_pipeline = nullptr;
  std::atomic<unsigned> m_generation{0}; // counts opens, so that late news of an old one is dropped
  bool m_ended = false;
  mutable qint64 m_duration = -1;

  std::mutex m_frameMutex;
  QImage m_frame;
  std::atomic<bool> m_framePosted{false};
};
