#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

static QStringList g_errors;

QStringList takeErrors() {
  QStringList out;
  out.swap(g_errors);
  return out;
}

bool waitFor(const std::function<bool()> &pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

QString dataPath(const QString &name) { return QStringLiteral(TEST_DATA_DIR "/") + name; }

QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

void recordError(const QString &msg) { g_errors << msg; }

FileSizeLimit::FileSizeLimit(qint64 bytes) {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  m_soft = qint64(r.rlim_cur);
  m_oldHandler = reinterpret_cast<void *>(std::signal(SIGXFSZ, SIG_IGN));
  r.rlim_cur = rlim_t(bytes);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) ADD_FAILURE() << "cannot limit the file size";
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = rlim_t(m_soft);
  setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, reinterpret_cast<void (*)(int)>(m_oldHandler));
}

namespace {
void becomeNobody() {
  if (geteuid() != 0) return;
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
}
} // namespace

int inChild(const std::function<int()> &fn, bool asNobody) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody) becomeNobody();
    _exit(fn());
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int startChild(const std::function<void()> &fn, bool asNobody) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody) becomeNobody();
    fn();
    _exit(0);
  }
  return int(pid);
}

void killChild(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

} // namespace testsupport
