#pragma once
// Recording from the system's default microphone in an explicit PCM format.
#include "soundlevel.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <functional>

class QAudioSource;
class QIODevice;

class TAudioRecorder : public QObject {
  Q_OBJECT
public:
  // Sound as it arrives, and a failure of the device after a good start.
  std::function<void(const QByteArray &)> OnData;
  std::function<void(const QString &)> OnFailure;
  // The level of each piece of sound, just before OnData gets the same bytes.
  std::function<void(const soundlevel::Level &)> OnLevel;

  explicit TAudioRecorder(QObject *parent = nullptr);
  ~TAudioRecorder() override;

  // Throws EMCIDeviceError with a clear text when no microphone can be opened.
  virtual void Start(const QAudioFormat &format);
  virtual void Suspend();
  virtual void Resume();
  // Hands over what is still buffered and closes the device.
  virtual void Stop();
  bool Active() const { return m_source != nullptr; }

private:
  void drain();

  QAudioSource *m_source = nullptr;
  QIODevice *m_io = nullptr;
  int m_bits = 16;
};
