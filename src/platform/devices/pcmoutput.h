#pragma once
// Plays PCM in real time on the sound output thread (see README.md): a sound held in
// memory, through the default sound output when there is one or silently against the
// clock when there is none (as a machine without a sound card does), so that its end comes
// when it would have been heard either way; or a stream that a source gives as it is
// read (a CD), which needs a sound output.
#include "wavfile.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QIODevice;
class QThread;

class TPcmOutput : public QObject {
  Q_OBJECT
public:
  // The sound has played to its end.
  std::function<void()> OnFinished;
  // A stream's sound output failed or went away; the stream has stopped.
  std::function<void()> OnFailed;

  explicit TPcmOutput(QObject *parent = nullptr);
  ~TPcmOutput() override;

  // Plays the sound from a time in ms; a sound output that fails falls back to the clock.
  virtual void Start(const wavfile::Sound &sound, qint64 fromMs);
  // Plays the source to its end, lengthMs long, with a sink buffer of bufferMs. Waits for
  // the sink to open (the stream's first sound needs it anyway); false when there is no
  // sound output or it refused. The source is read on the output thread and must stay
  // until Stop() or the end: Stop() returns once the sink is gone.
  virtual bool StartStream(QIODevice *source, const QAudioFormat &format, qint64 lengthMs, int bufferMs);
  virtual void Pause();
  virtual void Resume();
  virtual void Stop();
  bool Active() const { return m_active; }
  // Where the sound is now, in ms.
  virtual qint64 PositionMs() const;
  // No sound output took the sound: it runs against the clock.
  bool Silent() const { return m_active && m_silent; }

  class Worker;

private:
  void ensureThread();
  void armClock();
  void lost(quint64 token);
  void finished(quint64 token);
  void finish();

  qint64 m_lengthMs = 0;
  bool m_active = false;
  bool m_paused = false;
  bool m_silent = false;
  bool m_stream = false;
  quint64 m_token = 0; // counts plays, so that late reports of an old one are dropped
  QTimer m_end;        // the end of a silent play
  QElapsedTimer m_clock;
  qint64 m_clockBase = 0;
  QThread *m_thread = nullptr;
  Worker *m_worker = nullptr;
};
