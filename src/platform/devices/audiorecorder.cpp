/*
 * Records PCM from the default microphone and pushes it to the owner's callbacks. Start opens a
 * QAudioSource, its readyRead signal runs drain, and Stop drains a last time before closing the
 * device. m_source and m_io are set and cleared together, and a non-null m_source is what counts
 * as recording.
 */
#include "audiorecorder.h"
#include "exceptions.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace {
QString cannotRecord(const QString &why) {
  return QStringLiteral("The recording device could not be opened: %1. Check that a microphone is "
                        "connected and that the sound system is running.")
      .arg(why);
}
} // namespace

TAudioRecorder::TAudioRecorder(QObject *parent) : QObject(parent) {}

// Does not call drain, so sound still waiting here is dropped where Stop would hand it over.
TAudioRecorder::~TAudioRecorder() {
  if (m_source) {
    m_source->stop();
    delete m_source;
  }
}

void TAudioRecorder::Start(const QAudioFormat &format) {
  Stop();
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) throw EMCIDeviceError(cannotRecord(QStringLiteral("no microphone was found")));
  auto *source = new QAudioSource(device, format, this);
  QIODevice *io = source->start();
  if (!io || source->error() != QAudio::NoError) {
    delete source;
    throw EMCIDeviceError(cannotRecord(QStringLiteral("the device refused to start")));
  }
  // Taken over only after a good start, so a failed Start leaves the recorder inactive.
  m_source = source;
  m_io = io;
  m_bits = format.sampleFormat() == QAudioFormat::UInt8 ? 8 : 16;
  connect(io, &QIODevice::readyRead, this, [this] { drain(); });
  connect(source, &QAudioSource::stateChanged, this, [this, source](QAudio::State state) {
    // A source that is no longer the current one, or a state other than stopped, is not a failure
    // to report.
    if (source != m_source || state != QAudio::StoppedState) return;
    const QAudio::Error error = source->error();
    if (error == QAudio::NoError || error == QAudio::UnderrunError) return;
    // The device went away while recording: keep what arrived, then report.
    drain();
    m_source = nullptr;
    m_io = nullptr;
    source->deleteLater();
    // A copy: the handler may let go of this recorder's handlers.
    if (const auto failure = OnFailure) failure(QStringLiteral("The recording device stopped with an error."));
  });
}

void TAudioRecorder::Suspend() {
  if (m_source) {
    drain();
    m_source->suspend();
  }
}

void TAudioRecorder::Resume() {
  if (m_source) m_source->resume();
}

void TAudioRecorder::Stop() {
  if (!m_source) return;
  drain();
  QAudioSource *source = m_source;
  // Cleared before the source stops, so nothing reached from stop() can drain a source that is
  // being closed.
  m_source = nullptr;
  m_io = nullptr;
  source->disconnect(this);
  source->stop();
  delete source;
}

void TAudioRecorder::drain() {
  if (!m_io) return;
  const QByteArray bytes = m_io->readAll();
  if (bytes.isEmpty()) return;
  if (OnLevel) OnLevel(soundlevel::Measure(bytes, m_bits));
  if (OnData) OnData(bytes);
}
