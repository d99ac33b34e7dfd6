#pragma once
// A bar that shows how loud the microphone is while recording: RMS as the bar, the peak
// as a mark, and a note when the input is clipped or stays silent.
#include "soundlevel.h"

#include <QElapsedTimer>
#include <QWidget>

class TLevelMeter : public QWidget {
  Q_OBJECT
public:
  explicit TLevelMeter(QWidget *parent = nullptr);

  static const QString ClipNote;   // "Liian kova!"
  static const QString SilentNote; // "Ei ääntä"
  int ClipHoldMs = 2000;           // a clip stays in sight this long
  int SilenceMs = 1500;            // silence this long while recording is called out

  // A time as the indicator shows it: "0:03,2".
  static QString TimeText(qint64 ms);

  // A piece of sound just recorded.
  void Show(const soundlevel::Level &level);
  // Recording began (true) or ended; a new take starts from nothing.
  void SetRecording(bool on);
  void Reset();

  double RmsDb() const { return m_rmsDb; }
  double PeakDb() const { return m_peakDb; }
  // What the meter says beside the bar: the clip note, the silence note or nothing.
  QString Note() const;

protected:
  void paintEvent(QPaintEvent *e) override;

private:
  double m_rmsDb = -60, m_peakDb = -60;
  bool m_recording = false;
  bool m_clipped = false, m_heard = false;
  QElapsedTimer m_sinceClip, m_sinceSound, m_sinceStart;
};
