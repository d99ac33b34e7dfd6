/*
 * Turns the levels of recorded sound into a bar, a peak mark and a short note. Show keeps the
 * latest decibel values and restarts timers when it meets clipping or sound; Note compares those
 * timers with the hold times whenever it is asked. Because the notes depend on elapsed time,
 * SetRecording has to be called repeatedly during a take to keep the display current.
 */
#include "levelmeter.h"

#include <QPainter>
#include <algorithm>

const QString TLevelMeter::ClipNote = QStringLiteral("Liian kova!");
const QString TLevelMeter::SilentNote = QStringLiteral("Ei ääntä");

namespace {
constexpr double kFloorDb = -60.0;
// Maps -60 to 0 dB onto 0 to 1: -6 dB gives 54 / 60 = 0.9 of the width.
double Fraction(double db) { return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0); }
} // namespace

QString TLevelMeter::TimeText(qint64 ms) {
  // 65432 ms is 654 tenths: 654 / 600 = 1 minute, 65 % 60 = 5 seconds and 4 tenths, shown as
  // "1:05,4". Negative times count as zero.
  const qint64 tenths = std::max<qint64>(0, ms) / 100;
  return QStringLiteral("%1:%2,%3").arg(tenths / 600).arg((tenths / 10) % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

TLevelMeter::TLevelMeter(QWidget *parent) : QWidget(parent) {
  setToolTip(QStringLiteral("Mikrofonin äänen voimakkuus"));
  setMinimumHeight(12);
}

void TLevelMeter::Show(const soundlevel::Level &level) {
  m_rmsDb = soundlevel::Decibels(level.rms, kFloorDb);
  m_peakDb = soundlevel::Decibels(level.peak, kFloorDb);
  if (soundlevel::Clipping(level)) {
    m_clipped = true;
    m_sinceClip.start();
  }
  if (!soundlevel::Silent(level)) {
    m_heard = true;
    m_sinceSound.start();
  }
  update();
}

void TLevelMeter::SetRecording(bool on) {
  // Just the change from off to on clears the meter; repeated calls with true must not restart the
  // silence timer.
  if (on && !m_recording) {
    Reset();
    m_sinceStart.start();
  }
  // While recording the notes change with time alone.
  if (on || on != m_recording) update();
  m_recording = on;
}

void TLevelMeter::Reset() {
  m_rmsDb = m_peakDb = kFloorDb;
  m_clipped = m_heard = false;
  m_sinceClip.invalidate();
  m_sinceSound.invalidate();
  m_sinceStart.invalidate();
  update();
}

QString TLevelMeter::Note() const {
  // Clipping outranks silence and may still show shortly after recording has ended.
  if (m_clipped && m_sinceClip.isValid() && m_sinceClip.elapsed() < ClipHoldMs) return ClipNote;
  if (!m_recording) return QString();
  // m_heard is set together with m_sinceSound, so that timer is running here. Before the first
  // sound, silence is counted from the start of the take.
  const bool quiet =
      m_heard ? m_sinceSound.elapsed() >= SilenceMs : (m_sinceStart.isValid() && m_sinceStart.elapsed() >= SilenceMs);
  return quiet ? SilentNote : QString();
}

void TLevelMeter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // drawRect reaches one pixel past its rectangle on the right and below, hence the smaller one.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, m_recording ? QColor(0x20, 0x20, 0x20) : QColor(0x60, 0x60, 0x60));
  const QRect inner = r.adjusted(1, 1, 0, 0);
  // The bar: green for speech, yellow when loud, red near full scale.
  const int w = int(inner.width() * Fraction(m_rmsDb));
  const QColor bar = m_rmsDb > -6    ? QColor(0xE0, 0x30, 0x30)
                     : m_rmsDb > -14 ? QColor(0xE0, 0xC0, 0x20)
                                     : QColor(0x30, 0xC0, 0x40);
  p.fillRect(QRect(inner.left(), inner.top(), w, inner.height()), bar);
  // Marks at -40, -20 and -6 dB.
  p.setPen(QColor(0x90, 0x90, 0x90));
  for (double db : {-40.0, -20.0, -6.0}) {
    const int x = inner.left() + int(inner.width() * Fraction(db));
    p.drawLine(x, inner.bottom() - 2, x, inner.bottom());
  }
  const QString note = Note();
  const bool clip = note == ClipNote;
  if (m_peakDb > kFloorDb) {
    const int x = inner.left() + std::min(inner.width() - 2, int(inner.width() * Fraction(m_peakDb)));
    p.fillRect(QRect(x, inner.top(), 2, inner.height()), clip ? QColor(0xFF, 0x20, 0x20) : Qt::white);
  }
  if (!note.isEmpty()) {
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(std::max(9, inner.height() - 3));
    p.setFont(f);
    p.setPen(clip ? QColor(0xFF, 0x50, 0x50) : QColor(0xFF, 0xD0, 0x40));
    p.drawText(inner.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, note);
  }
  p.setPen(m_recording ? QColor(0xD0, 0x30, 0x30) : QColor(0x40, 0x40, 0x40));
  p.drawRect(r);
}
