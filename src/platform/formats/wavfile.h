#pragma once
// Wave files: reading the encodings that old Windows recorders wrote (PCM, IMA and MS
// ADPCM, mu-law, A-law, float) into PCM, and writing PCM wave files.
#include "exceptions.h"

#include <QByteArray>
#include <QString>

namespace wavfile {

// A file that is no wave file, an encoding not known here, or a file that cannot be written.
class Error : public Exception {
  using Exception::Exception;
};

// A sound in memory: interleaved little-endian PCM, 8-bit unsigned or 16-bit signed.
struct Sound {
  int channels = 1;
  int sampleRate = 22050;
  int bitsPerSample = 16;
  QByteArray data;

  int blockAlign() const { return channels * (bitsPerSample / 8); }
  qint64 frames() const { return blockAlign() > 0 ? data.size() / blockAlign() : 0; }
  qint64 durationMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }
  qint64 bytesAt(qint64 ms) const; // the byte offset of a time, on a whole frame
};

enum FormatTag : quint16 {
  fmtPcm = 0x0001,
  fmtMsAdpcm = 0x0002,
  fmtFloat = 0x0003,
  fmtALaw = 0x0006,
  fmtMuLaw = 0x0007,
  fmtImaAdpcm = 0x0011,
  fmtExtensible = 0xFFFE
};

// What a wave file says of itself, with its chunk sizes clamped to what the file holds.
struct Header {
  quint16 formatTag = 0; // the tag of the sub-format for an extensible header
  int channels = 0;
  int sampleRate = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  QByteArray extra; // the format's extra bytes after cbSize
  qint64 dataOffset = -1;
  qint64 dataSize = 0;
  qint64 factFrames = -1; // -1: no fact chunk
  bool truncated = false; // the data chunk claims more than the file holds

  // Frames of sound, as far as the data and a fact chunk say.
  qint64 frames() const;
  qint64 durationMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }
  // 8- or 16-bit PCM with a sound header: other players read it as it is.
  bool plainPcm() const;
  // An encoding that Decode turns into PCM.
  bool decodable() const;
  // Bytes of PCM that Decode makes of it.
  qint64 decodedBytes() const;
};

// The most PCM that Decode makes in memory; a longer sound is played from its file.
constexpr qint64 MaxDecodedBytes = qint64(1) << 30;

// What a file holds, by its first bytes.
enum class Container { Unknown, Wave, Avi, Video };
Container Sniff(const QByteArray &head);

// Both throw Error for a file that is no wave file or an encoding they do not know;
// Decode also for a sound that would decode to more than maxBytes.
Header ReadHeader(const QByteArray &file);
Sound Decode(const QByteArray &file, qint64 maxBytes = MaxDecodedBytes);

// A canonical PCM wave file: 44-byte header and the data.
QByteArray Encode(const Sound &sound);
// Writes a new file beside the target, flushed to disk, and renames it over; throws Error
// with a Finnish message, and the old file stays, when any of it cannot be written.
void Save(const Sound &sound, const QString &path);

} // namespace wavfile
