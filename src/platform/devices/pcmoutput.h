#pragma once
// Plays a sound held in memory in real time: through the default sound output when there
// is one, or silently against the clock when there is none (as a machine without a sound
// card does), so that its end comes when it would have been heard either way.
//
// The sound output lives on a thread of its own: opening a stream on a sound server takes
// some 15 ms, which the GUI thread does not wait for.
#include "wavfile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QThread;

class TPcmOutput : public QObject {
  Q_OBJECT
public:
  // The sound has played to its end.
  std::function<void()> OnFinished;

  explicit TPcmOutput(QObject *parent = nullptr);
  ~TPcmOutput() override;

  // Plays the sound from a time in ms; a sound output that fails falls back to the clock.
  void Start(const wavfile::Sound &sound, qint64 fromMs);
  void Pause();
  void Resume();
  void Stop();
  bool Active() const { return m_active; }
  // Where the sound is now, in ms.
  qint64 PositionMs() const;
  // No sound output took the sound: it runs against the clock.
  bool Silent() const { return m_active && m_silent; }

  class Worker;

private:
  void armClock();
  void lost(quint64 token);
  void finished(quint64 token);
  void finish();

  qint64 m_lengthMs = 0;
  bool m_active = false;
  bool m_paused = false;
  bool m_silent = false;
  quint64 m_token = 0; // counts plays, so that late reports of an old one are dropped
  QTimer m_end;        // the end of a silent play
  QElapsedTimer m_clock;
  qint64 m_clockBase = 0;
  QThread *m_thread = nullptr;
  Worker *m_worker = nullptr;
};
