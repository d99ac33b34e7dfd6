#pragma once
// The error classes that handlers throw and the default error handler shows. Every error
// of the programs is an Exception (the wave file reader's wavfile::Error too), so that
// the handler shows its own message.
#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
  explicit Exception(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &Message() const { return m_message; }

private:
  QString m_message;
};

// Raised by the data access layer: the database's or the layer's own message.
class EDatabaseError : public Exception {
  using Exception::Exception;
};
// Raised by a media player: the device's own text.
class EMCIDeviceError : public Exception {
  using Exception::Exception;
};
// Raised by the settings file when it cannot be written.
class EIniFileException : public Exception {
  using Exception::Exception;
};
// Raised when a text is not the number it should be.
class EConvertError : public Exception {
  using Exception::Exception;
};
