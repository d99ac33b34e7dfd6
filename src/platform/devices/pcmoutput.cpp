#include "pcmoutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The sound from a byte offset. The sink reports idle once it has played everything out.
class PcmSource : public QIODevice {
public:
  PcmSource(const QByteArray &data, qint64 offset) : m_data(data), m_pos(offset) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return std::max<qint64>(0, m_data.size() - m_pos) + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return m_pos >= m_data.size(); }

protected:
  qint64 readData(char *out, qint64 max) override {
    const qint64 n = std::clamp<qint64>(m_data.size() - m_pos, 0, max);
    std::memcpy(out, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray m_data;
  qint64 m_pos;
};

} // namespace

// Owns the sink on the output thread; reports back to the output on the GUI thread.
class TPcmOutput::Worker : public QObject {
public:
  explicit Worker(TPcmOutput *owner) : m_owner(owner) {}
  ~Worker() override { stop(); }

  void start(const QAudioDevice &device, const QAudioFormat &format, const QByteArray &data, qint64 offset,
             quint64 token) {
    stop();
    m_token = token;
    auto *sink = new QAudioSink(device, format);
    // Small, so that the sound starts soon and its end is reported close to when it is heard.
    sink->setBufferSize(format.bytesForDuration(100000));
    auto source = std::make_unique<PcmSource>(data, offset);
    sink->start(source.get());
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
      sink->stop();
      delete sink;
      report(&TPcmOutput::lost);
      return;
    }
    m_sink = sink;
    m_source = std::move(source);
    QObject::connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
      if (sink != m_sink) return;
      if (state == QAudio::IdleState && m_source->atEnd()) {
        // Idle once everything is written; what the sink still holds is yet to be heard.
        const qint64 held = std::max<qint64>(0, sink->bufferSize() - sink->bytesFree());
        const int ms = int(sink->format().durationForBytes(int(held)) / 1000);
        stop(true);
        QTimer::singleShot(ms, this, [this, token = m_token] {
          if (token == m_token && !m_sink) report(&TPcmOutput::finished);
        });
      } else if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
        // The output went away: the rest runs against the clock.
        stop(true);
        report(&TPcmOutput::lost);
      }
    });
  }

  void pause() {
    if (m_sink) m_sink->suspend();
  }
  void resume() {
    if (m_sink) m_sink->resume();
  }
  // From inside the sink's own signal it cannot be deleted at once.
  void stop(bool inSignal = false) {
    if (QAudioSink *sink = m_sink) {
      m_sink = nullptr;
      sink->disconnect(this);
      sink->stop();
      if (inSignal)
        sink->deleteLater();
      else
        delete sink;
    }
    m_source.reset();
  }

private:
  void report(void (TPcmOutput::*what)(quint64)) {
    const quint64 token = m_token;
    QMetaObject::invokeMethod(
        m_owner, [owner = m_owner, what, token] { (owner->*what)(token); }, Qt::QueuedConnection);
  }

  TPcmOutput *m_owner;
  QAudioSink *m_sink = nullptr;
  std::unique_ptr<PcmSource> m_source;
  quint64 m_token = 0;
};

TPcmOutput::TPcmOutput(QObject *parent) : QObject(parent) {
  m_end.setSingleShot(true);
  m_end.setTimerType(Qt::PreciseTimer);
  connect(&m_end, &QTimer::timeout, this, [this] { finish(); });
}

TPcmOutput::~TPcmOutput() {
  if (m_thread) {
    // The sink goes on the thread that made it.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
  }
}

void TPcmOutput::Start(const wavfile::Sound &sound, qint64 fromMs) {
  Stop();
  ++m_token;
  m_lengthMs = sound.durationMs();
  m_clockBase = std::clamp<qint64>(fromMs, 0, m_lengthMs);
  m_clock.start();
  m_active = true;
  m_paused = false;
  m_silent = false;

  // Asked here, on the GUI thread, which owns the list of devices.
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    m_silent = true;
    armClock();
    return;
  }
  if (!m_thread) {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("sound output"));
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
  }
  QAudioFormat format;
  format.setSampleRate(sound.sampleRate);
  format.setChannelCount(sound.channels);
  format.setSampleFormat(sound.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  const qint64 offset = sound.bytesAt(m_clockBase);
  QMetaObject::invokeMethod(
      m_worker,
      [w = m_worker, device, format, data = sound.data, offset, token = m_token] {
        w->start(device, format, data, offset, token);
      },
      Qt::QueuedConnection);
}

void TPcmOutput::armClock() {
  if (!m_paused) m_end.start(int(std::max<qint64>(0, m_lengthMs - PositionMs())));
}

void TPcmOutput::Pause() {
  if (!m_active || m_paused) return;
  m_clockBase = PositionMs();
  m_paused = true;
  m_end.stop();
  if (m_worker)
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->pause(); }, Qt::QueuedConnection);
}

void TPcmOutput::Resume() {
  if (!m_active || !m_paused) return;
  m_paused = false;
  m_clock.start();
  if (m_silent)
    armClock();
  else if (m_worker)
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->resume(); }, Qt::QueuedConnection);
}

void TPcmOutput::Stop() {
  if (!m_active) return;
  ++m_token;
  m_clockBase = PositionMs();
  m_active = false;
  m_paused = false;
  m_end.stop();
  if (m_worker)
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->stop(); }, Qt::QueuedConnection);
}

qint64 TPcmOutput::PositionMs() const {
  if (!m_active || m_paused) return m_clockBase;
  return std::min<qint64>(m_clockBase + m_clock.elapsed(), m_lengthMs);
}

void TPcmOutput::lost(quint64 token) {
  if (token != m_token || !m_active) return;
  m_silent = true;
  armClock();
}

void TPcmOutput::finished(quint64 token) {
  if (token != m_token || !m_active) return;
  finish();
}

void TPcmOutput::finish() {
  m_active = false;
  m_paused = false;
  m_end.stop();
  m_clockBase = m_lengthMs;
  ++m_token;
  if (OnFinished) OnFinished();
}
