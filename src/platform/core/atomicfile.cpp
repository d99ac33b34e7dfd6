#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool fail(int *error, int e) {
  if (error) *error = e;
  return false;
}

// Every byte or false: a short write is the disk (or the file-size limit) saying no.
bool writeAll(int fd, const char *p, qint64 n, qint64 offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, size_t(std::min<qint64>(n, qint64(1) << 30)), off_t(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= w;
    offset += w;
  }
  return true;
}

bool readAll(int fd, char *p, qint64 n, qint64 offset) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, size_t(std::min<qint64>(n, qint64(1) << 30)), off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= r;
    offset += r;
  }
  return true;
}

bool sync(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool isLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Six letters of mixed case, as Qt's save file and Write make them; a user's own
// "tavri.ini.backup" is no temporary of ours.
bool isTemporaryName(const QString &name, const QString &base) {
  if (name.size() != base.size() + 7 || !name.startsWith(base) || name[base.size()] != QLatin1Char('.')) return false;
  bool upper = false, lower = false;
  for (qsizetype i = base.size() + 1; i < name.size(); ++i) {
    const QChar c = name[i];
    if (!isLetter(c)) return false;
    (c.isUpper() ? upper : lower) = true;
  }
  return upper && lower;
}

QString temporaryName(const QString &target) {
  QString suffix;
  do {
    suffix.clear();
    for (int i = 0; i < 6; ++i) {
      const int r = int(QRandomGenerator::global()->bounded(52));
      suffix += QLatin1Char(char(r < 26 ? 'A' + r : 'a' + r - 26));
    }
  } while (!isTemporaryName(QStringLiteral("x.") + suffix, QStringLiteral("x")));
  return target + QLatin1Char('.') + suffix;
}

// Stale temporaries are looked for once per file and process: the next start of a
// program that was killed finds them.
void removeStaleOnce(const QString &target) {
  static QMutex mutex;
  static QSet<QString> done;
  {
    QMutexLocker lock(&mutex);
    if (done.contains(target)) return;
    done.insert(target);
  }
  RemoveStaleTemporaries(target);
}

// The new bytes over the old ones, the part beyond the old end first, and the length cut
// last: a kill never leaves the file shorter than it was, and a disk that fills up leaves
// the old bytes.
bool writeInPlace(const QByteArray &fn, const QByteArray &bytes, int *error) {
  Fd f(::open(fn.constData(), O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return fail(error, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(error, errno);
  if (!S_ISREG(st.st_mode)) return fail(error, EINVAL);
  const qint64 oldSize = st.st_size, n = bytes.size();
  if (n > oldSize) {
    if (!writeAll(f.fd, bytes.constData() + oldSize, n - oldSize, oldSize) || !sync(f.fd)) {
      const int e = errno;
      (void)::ftruncate(f.fd, off_t(oldSize));
      return fail(error, e);
    }
  }
  const qint64 over = std::min(n, oldSize);
  QByteArray keep(over, Qt::Uninitialized);
  if (!readAll(f.fd, keep.data(), over, 0)) return fail(error, errno ? errno : EIO);
  if (!writeAll(f.fd, bytes.constData(), over, 0) || !sync(f.fd)) {
    const int e = errno;
    writeAll(f.fd, keep.constData(), over, 0);
    (void)::ftruncate(f.fd, off_t(oldSize));
    sync(f.fd);
    return fail(error, e);
  }
  if (n < oldSize && (::ftruncate(f.fd, off_t(n)) != 0 || !sync(f.fd))) return fail(error, errno);
  return true;
}

} // namespace

void RemoveStaleTemporaries(const QString &path) {
  const QFileInfo info(path);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QString base = info.fileName();
  DIR *dir = ::opendir(folder.constData());
  if (!dir) return;
  while (const dirent *e = ::readdir(dir)) {
    const QString name = QFile::decodeName(e->d_name);
    if (!isTemporaryName(name, base)) continue;
    const QByteArray full = folder + '/' + e->d_name;
    Fd f(::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (f.fd < 0) continue;
    struct stat st {
    }, now{};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A writer at work holds its file locked; a killed one holds nothing.
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (::lstat(full.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::unlink(full.constData());
  }
  ::closedir(dir);
}

bool Write(const QString &path, const QByteArray &bytes, int *error, Options options) {
  QString target = path;
  const QFileInfo info(path);
  if (info.isSymLink()) {
    const QString canonical = info.canonicalFilePath();
    target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
  }
  const QByteArray fn = QFile::encodeName(target);
  struct stat old {};
  const bool existed = ::stat(fn.constData(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return fail(error, EISDIR);
  // A file made read-only is kept so, though the folder would let a new one take its place.
  if (existed && ::access(fn.constData(), W_OK) != 0) return fail(error, errno);
  removeStaleOnce(QFileInfo(target).absoluteFilePath());

  QByteArray tmp;
  Fd f;
  for (int attempt = 0; f.fd < 0; ++attempt) {
    tmp = QFile::encodeName(temporaryName(target));
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666;
    const int fd = ::open(tmp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      const int e = errno;
      if (options.inPlaceFallback && existed && (e == EACCES || e == EPERM)) return writeInPlace(fn, bytes, error);
      return fail(error, e);
    }
    f.fd = fd;
    // A cleaner that got the file between its making and this lock may have removed it.
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      f.fd = -1;
      if (attempt >= 100) return fail(error, EAGAIN);
    }
  }
  auto drop = [&](int e) {
    ::unlink(tmp.constData());
    return fail(error, e);
  };
  if (existed) {
    // The mode asked of open is cut by the umask; the old file's stands.
    (void)::fchmod(f.fd, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(f.fd, old.st_uid, old.st_gid);
  }
  if (!writeAll(f.fd, bytes.constData(), bytes.size(), 0) || !sync(f.fd)) return drop(errno);
  if (::rename(tmp.constData(), fn.constData()) != 0) return drop(errno);
  // The rename is done; a folder that cannot be flushed does not undo it.
  SyncFolder(QFileInfo(target).absolutePath());
  return true;
}

bool SyncFile(const QString &path, int *error) {
  Fd f(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0 || !sync(f.fd)) return fail(error, errno);
  return true;
}

bool SyncFolder(const QString &folder, int *error) {
  Fd f(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.fd < 0 || !sync(f.fd)) return fail(error, errno);
  return true;
}

QString Reason(int error) {
  switch (error) {
  case ENOSPC:
  case EDQUOT:
    return QStringLiteral("levy on täynnä");
  case EFBIG:
    return QStringLiteral("tiedosto on liian suuri");
  case EACCES:
  case EPERM:
    return QStringLiteral("kirjoitusoikeus puuttuu");
  case EROFS:
    return QStringLiteral("levylle ei voi kirjoittaa");
  case ENOENT:
  case ENOTDIR:
    return QStringLiteral("kansiota ei ole");
  case EISDIR:
    return QStringLiteral("nimellä on kansio");
  case EIO:
    return QStringLiteral("levyvirhe");
  default:
    return QString::fromLocal8Bit(std::strerror(error));
  }
}

} // namespace atomicfile
