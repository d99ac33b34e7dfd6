/*
 * Opens an audio CD or disc image through libcdio, lists its tracks and streams a range of sectors
 * as PCM. Disc owns the libcdio handle; SectorStream borrows a Disc and reads it on its own
 * thread, queuing chunks until about two seconds are waiting. The sink empties that queue through
 * readData, which wakes the reader again. The queue, its byte count and the done flag are shared
 * under m_mutex.
 */
#include "cdaudio.h"
#include "exceptions.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/track.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cdaudio {

namespace {

// libcdio reports through a global log; keep the last error as the device's text, and
// say nothing on stderr.
std::mutex g_logMutex;
QString g_lastLog;

void logHandler(cdio_log_level_t level, const char message[]) {
  if (level < CDIO_LOG_WARN) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (level >= CDIO_LOG_ERROR) g_lastLog = QString::fromLocal8Bit(message).simplified();
}

void installLog() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(logHandler); });
}

// Empties the stored text as it returns it, which is why callers also use it to discard stale
// messages before an operation.
QString takeLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  QString s;
  s.swap(g_lastLog);
  return s;
}

bool isImageDriver(driver_id_t id) { return id == DRIVER_BINCUE || id == DRIVER_NRG || id == DRIVER_CDRDAO; }

// How far the reader runs ahead: two seconds of sound.
constexpr qint64 kReadAhead = 2 * kSectorsPerSecond * kSectorBytes;
// One read is at most 13 * 2352 = 30576 bytes, so a queue just below the 352800-byte limit can
// overshoot it by less than one read.
constexpr int kSectorsPerRead = 13;

} // namespace

std::unique_ptr<Disc> Disc::Open(const QString &device) {
  installLog();
  takeLog();
  QByteArray source = device.toLocal8Bit();
  CdIo_t *cdio = nullptr;
  if (source.isEmpty()) {
    char *def = cdio_get_default_device(nullptr);
    if (!def) throw EMCIDeviceError(QStringLiteral("The CD audio device could not be opened: no CD drive was found."));
    source = def;
    free(def);
    cdio = cdio_open(source.constData(), DRIVER_DEVICE);
  } else {
    cdio = cdio_open(source.constData(), DRIVER_UNKNOWN);
  }
  if (!cdio) {
    const QString why = takeLog();
    throw EMCIDeviceError(
        QStringLiteral("The CD audio device %1 could not be opened%2")
            .arg(QString::fromLocal8Bit(source), why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why));
  }
  // From here the Disc owns the handle, so the throws below close it through the destructor.
  std::unique_ptr<Disc> disc(new Disc);
  disc->m_cdio = cdio;
  disc->m_image = isImageDriver(cdio_get_driver_id(cdio));

  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
    throw EMCIDeviceError(QStringLiteral("There is no disc in the CD drive %1.").arg(QString::fromLocal8Bit(source)));
  for (track_t t = first; t < first + count; ++t) {
    Track track;
    track.number = t;
    track.first = cdio_get_track_lsn(cdio, t);
    track.last = cdio_get_track_last_lsn(cdio, t);
    track.audio = cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO;
    if (track.first == CDIO_INVALID_LSN || track.last == CDIO_INVALID_LSN || track.last < track.first) continue;
    disc->m_tracks.push_back(track);
  }
  // Also true for an empty list, as when the loop above skipped the tracks for bad bounds.
  if (std::none_of(disc->m_tracks.begin(), disc->m_tracks.end(), [](const Track &t) { return t.audio; }))
    throw EMCIDeviceError(
        QStringLiteral("The disc in the CD drive %1 has no audio tracks.").arg(QString::fromLocal8Bit(source)));
  takeLog();
  return disc;
}

Disc::~Disc() {
  if (m_cdio) cdio_destroy(m_cdio);
}

bool Disc::read(qint32 sector, int count, char *out) {
  return m_cdio && cdio_read_audio_sectors(m_cdio, out, sector, count) == DRIVER_OP_SUCCESS;
}

void Disc::eject() {
  // Ejecting an image corrupts libcdio's state, and there is no tray to open anyway.
  if (!m_cdio || m_image) throw EMCIDeviceError(QStringLiteral("The CD audio device cannot eject the disc."));
  takeLog();
  if (cdio_eject_media(&m_cdio) != DRIVER_OP_SUCCESS) {
    const QString why = takeLog();
    throw EMCIDeviceError(QStringLiteral("The CD audio device could not eject the disc%1")
                              .arg(why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why));
  }
  // libcdio clears the handle when it has destroyed it itself; either way m_cdio ends null and the
  // destructor does nothing.
  if (m_cdio) {
    cdio_destroy(m_cdio);
    m_cdio = nullptr;
  }
}

SectorStream::SectorStream(Disc *disc, qint32 first, qint32 last) : m_disc(disc), m_next(first), m_last(last) {
  // Unbuffered: what the sink has not taken stays countable here.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  m_thread = std::thread([this] { run(); });
}

SectorStream::~SectorStream() {
  {
    // Set under the lock so the reader cannot miss the wake-up between testing m_stop and falling
    // asleep. The join then waits for a read in progress.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void SectorStream::run() {
  QByteArray buf;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || m_buffered < kReadAhead; });
      if (m_stop) return;
    }
    if (m_next > m_last) break;
    // Both ends count: with m_next 100 and m_last 104 this reads 5 sectors.
    const int n = int(std::min<qint64>(kSectorsPerRead, m_last - m_next + 1));
    buf.resize(n * kSectorBytes);
    // Read without the lock, so a slow drive does not block readData.
    if (!m_disc->read(m_next, n, buf.data())) {
      // Chunks already queued can still be played, and the flag is up before m_readerDone, so a
      // finished stream already shows its failure.
      m_failed = true;
      break;
    }
    m_next += n;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.push_back(buf);
    m_buffered += buf.size();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readerDone = true;
}

qint64 SectorStream::readData(char *data, qint64 maxSize) {
  qint64 done = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (done < maxSize && !m_chunks.empty()) {
      const QByteArray &front = m_chunks.front();
      // A request may end inside a chunk: 8192 bytes from a fresh 30576-byte chunk leave
      // m_chunkOffset at 8192 and 22384 bytes for the next call.
      const qint64 n = std::min<qint64>(maxSize - done, front.size() - m_chunkOffset);
      std::memcpy(data + done, front.constData() + m_chunkOffset, size_t(n));
      done += n;
      m_chunkOffset += n;
      m_buffered -= n;
      if (m_chunkOffset == front.size()) {
        m_chunks.pop_front();
        m_chunkOffset = 0;
      }
    }
  }
  m_wake.notify_all();
  return done;
}

qint64 SectorStream::bytesAvailable() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_buffered + QIODevice::bytesAvailable();
}

bool SectorStream::finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // True after a failed read too, once the queue is empty; failed() tells the two apart.
  return m_readerDone && m_chunks.empty();
}

bool SectorStream::atEnd() const { return finished(); }

} // namespace cdaudio
