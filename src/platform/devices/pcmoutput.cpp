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

  // Plays source (owned, when owned is set); false, reported as lost, when the sink fails.
  bool start(const QAudioDevice &device, const QAudioFormat &format, QIODevice *source,
             std::unique_ptr<QIODevice> owned, quint64 token, int bufferMs) {
    stop();
    m_token = token;
    auto *sink = new QAudioSink(device, format);
    // Small, so that the sound starts soon and its end is reported close to when it is heard.
    sink->setBufferSize(format.bytesForDuration(qint64(bufferMs) * 1000));
    sink->start(source);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
      sink->stop();
      delete sink;
      report(&TPcmOutput::lost);
      return false;
    }
    m_sink = sink;
    m_source = source;
    m_owned = std::move(owned);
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
        // The output went away: the rest of a sound runs against the clock.
        stop(true);
        report(&TPcmOutput::lost);
      }
    });
    return true;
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
    m_source = nullptr;
    m_owned.reset();
  }

private:
  void report(void (TPcmOutput::*what)(quint64)) {
    const quint64 token = m_token;
    QMetaObject::invokeMethod(
        m_owner, [owner = m_owner, what, token] { (owner->*what)(token); }, Qt::QueuedConnection);
  }

  TPcmOutput *m_owner;
  QAudioSink *m_sink = nullptr;
  QIODevice *m_source = nullptr;
  std::unique_ptr<QIODevice> m_owned;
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
  m_stream = false;

  // Asked here, on the GUI thread, which owns the list of devices.
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    m_silent = true;
    armClock();
    return;
  }
  ensureThread();
  QAudioFormat format;
  format.setSampleRate(sound.sampleRate);
  format.setChannelCount(sound.channels);
  format.setSampleFormat(sound.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  const qint64 offset = sound.bytesAt(m_clockBase);
  QMetaObject::invokeMethod(
      m_worker,
      [w = m_worker, device, format, data = sound.data, offset, token = m_token] {
        auto source = std::make_unique<PcmSource>(data, offset);
        QIODevice *s = source.get();
        w->start(device, format, s, std::move(source), token, 100);
      },
      Qt::QueuedConnection);
}

bool TPcmOutput::StartStream(QIODevice *source, const QAudioFormat &format, qint64 lengthMs, int bufferMs) {
  Stop();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;
  ensureThread();
  ++m_token;
  bool started = false;
  QMetaObject::invokeMethod(
      m_worker,
      [&, w = m_worker, token = m_token] { started = w->start(device, format, source, nullptr, token, bufferMs); },
      Qt::BlockingQueuedConnection);
  if (!started) return false;
  m_lengthMs = lengthMs;
  m_clockBase = 0;
  m_clock.start();
  m_active = true;
  m_paused = false;
  m_silent = false;
  m_stream = true;
  return true;
}

void TPcmOutput::ensureThread() {
  if (m_thread) return;
  m_thread = new QThread;
  m_thread->setObjectName(QStringLiteral("sound output"));
  m_worker = new Worker(this);
  m_worker->moveToThread(m_thread);
  m_thread->start();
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
    // A stream's source may go once this returns.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->stop(); }, m_stream ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

qint64 TPcmOutput::PositionMs() const {
  if (!m_active || m_paused) return m_clockBase;
  return std::min<qint64>(m_clockBase + m_clock.elapsed(), m_lengthMs);
}

void TPcmOutput::lost(quint64 token) {
  if (token != m_token || !m_active) return;
  if (m_stream) {
    // A stream cannot go on against the clock: nothing would read it.
    m_clockBase = PositionMs();
    m_active = false;
    m_paused = false;
    ++m_token;
    if (OnFailed) OnFailed();
    return;
  }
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
