/*
 * Gives tests control of the process they run in and of child processes, up to a rerun of the test
 * program under its own X server. Messages passed to recordError gather in one list until
 * takeErrors empties it. runUnderXServer relies on waitFor to learn when the server and the window
 * manager are ready. FileSizeLimit and CurrentDir change state of the whole process and put it
 * back when destroyed, so nested objects must go in reverse order.
 */
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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
    // One last try after the deadline, since the latest round of events may have made pred true.
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

QString dataPath(const QString &name) { return QStringLiteral(TEST_DATA_DIR "/") + name; }

QString missingForXServer(bool windowManager, const QStringList &alsoNeeded) {
  QStringList tools = QStringList{QStringLiteral("Xvfb")} + alsoNeeded;
  if (windowManager) tools << QStringLiteral("openbox") << QStringLiteral("xprop");
  QStringList missing;
  for (const QString &tool : tools)
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  return missing.join(QLatin1Char(' '));
}

void runUnderXServer(const QString &filter, bool windowManager) {
  // The server picks a free display and names it on its output.
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.waitForStarted());
  QByteArray number;
  ASSERT_TRUE(waitFor(
      [&] {
        // The number may arrive in pieces; the newline shows that it is whole. "99\n" then becomes
        // the display ":99".
        number += xvfb.readAllStandardOutput();
        return number.contains('\n');
      },
      10000));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
  QProcess wm;
  if (windowManager) {
    wm.setProcessEnvironment(env);
    wm.start(QStringLiteral("openbox"), {});
    EXPECT_TRUE(wm.waitForStarted());
    // A started process is not yet a working window manager. The property on the root window shows
    // that one has taken charge.
    EXPECT_TRUE(waitFor(
        [&] {
          QProcess prop;
          prop.setProcessEnvironment(env);
          prop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
          prop.waitForFinished(2000);
          return prop.readAllStandardOutput().contains("window id");
        },
        10000));
  }
  QProcess child;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("TAVRI_X11_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
  EXPECT_TRUE(child.waitForStarted());
  const bool finished = child.waitForFinished(60000);
  const QString out = QString::fromLocal8Bit(child.readAll());
  if (!finished) child.kill();
  if (windowManager) {
    wm.terminate();
    wm.waitForFinished(5000);
  }
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  EXPECT_TRUE(finished);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  // Exit code 0 also comes from a skipped test or a filter that matches nothing, so the summary is
  // checked too. The filter must therefore select exactly one test.
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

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
  // Only the soft limit drops. The hard one stays, so that the destructor can raise the soft limit
  // again without root rights.
  r.rlim_cur = rlim_t(bytes);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) ADD_FAILURE() << "cannot limit the file size";
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = rlim_t(m_soft);
  setrlimit(RLIMIT_FSIZE, &r);
  // Restored last: with the low limit still set, a write past it could raise the signal under the
  // old handler.
  std::signal(SIGXFSZ, reinterpret_cast<void (*)(int)>(m_oldHandler));
}

namespace {
// The group changes first, because after setuid the process has no right to change it. Exit code
// 120 marks a failed switch.
void becomeNobody() {
  if (geteuid() != 0) return;
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
}
} // namespace

int inChild(const std::function<int()> &fn, bool asNobody) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody) becomeNobody();
    // _exit skips the exit handlers and buffers copied from the parent, which would otherwise run
    // or be written twice. Only the low 8 bits of fn's result reach the parent.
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
  // startChild returns -1 when fork fails, and kill would take -1 as every process it may signal
  // and 0 as its own group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// "a - b!" gives "a_b", and text without ASCII letters or digits gives "row". Different texts can
// share a name, as "a-b" and "a b" do, while Google Test needs unique ones.
std::string RowName(const std::string &text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      out += ch;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? std::string("row") : out;
}

// m_previous is declared before m_entered, so the old folder is read before the change.
CurrentDir::CurrentDir(const QString &path) : m_previous(QDir::currentPath()), m_entered(QDir::setCurrent(path)) {
  if (!m_entered) ADD_FAILURE() << "cannot enter the folder " << path.toStdString();
}

CurrentDir::~CurrentDir() { QDir::setCurrent(m_previous); }

} // namespace testsupport

void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Printable ASCII as it is, other bytes as \xNN, so that binary content stays readable.
void PrintTo(const QByteArray &b, std::ostream *os) {
  static const char hex[] = "0123456789abcdef";
  *os << '"';
  for (char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') *os << '\\' << ch;
    else if (c >= 0x20 && c < 0x7f) *os << ch;
    else *os << "\\x" << hex[c >> 4] << hex[c & 15];
  }
  *os << '"';
}
