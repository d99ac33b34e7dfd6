#pragma once
// An audio CD through libcdio: the drive (or a CUE/BIN image), its table of contents,
// its audio sectors as PCM (44100 Hz, stereo, 16-bit little-endian) and eject.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _CdIo CdIo_t;

namespace cdaudio {

constexpr int kSectorBytes = 2352;
constexpr int kSectorsPerSecond = 75;

struct Track {
  int number = 0;
  qint32 first = 0; // first sector
  qint32 last = 0;  // last sector, included
  bool audio = false;
};

class Disc {
public:
  // The system's CD drive when device is empty. Throws EMCIDeviceError with the device's
  // text when there is no drive, no disc or no readable table of contents.
  static std::unique_ptr<Disc> Open(const QString &device);
  ~Disc();
  Disc(const Disc &) = delete;
  Disc &operator=(const Disc &) = delete;

  const std::vector<Track> &tracks() const { return m_tracks; }
  // Reads whole sectors; false on a read error. One caller at a time.
  bool read(qint32 sector, int count, char *out);
  // Opens the tray. Throws EMCIDeviceError when the device cannot eject; after a
  // successful eject the disc is gone and only the destructor may be called.
  void eject();

private:
  Disc() = default;
  CdIo_t *m_cdio = nullptr;
  bool m_image = false;
  std::vector<Track> m_tracks;
};

// The sectors [first, last] of a disc as a stream of PCM, read ahead on a thread of its
// own so that a slow drive never holds up the sink that reads it. The disc must stay
// until the stream is gone.
class SectorStream : public QIODevice {
  Q_OBJECT
public:
  SectorStream(Disc *disc, qint32 first, qint32 last);
  ~SectorStream() override;

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  bool atEnd() const override;
  // Every sector has been handed out.
  bool finished() const;
  // The reader gave up on a damaged disc or a lost drive.
  bool failed() const { return m_failed; }

protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  void run();

  Disc *m_disc;
  qint32 m_next;
  const qint32 m_last;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<QByteArray> m_chunks;
  qint64 m_buffered = 0;
  qint64 m_chunkOffset = 0;
  bool m_readerDone = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
  std::thread m_thread;
};

} // namespace cdaudio
