// Time from start to the first painted window of the primer, over several fresh
// processes that run the program's own start path (RunTavri) on the sample content.
// Prints the median from process start (exec, libraries, Qt, the window, its start-up,
// the first frame) and from main. Uses $DISPLAY, or an Xvfb of its own when unset.
#include "application.h"
#include "program.h"
#include "tavuri.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

int child(const char *contentDir) {
  const auto t0 = Clock::now();
  static int argc = 1;
  static char name[] = "tavri";
  static char *argv[] = {name, nullptr};
  TApplication app(argc, argv);
  const QString cs = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                     QString::fromLocal8Bit(contentDir) + QStringLiteral("\\tavri.mdb;Persist Security Info=False");
  TavriRun run;
  run.BeforeCreate = [cs](TFormTavuri *f) { f->ConnectionStringFor = [cs](const QString &) { return cs; }; };
  run.FirstPaint = [t0] {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("painted %.2f\n", ms);
    std::fflush(stdout);
    FormTavuri->close();
  };
  return RunTavri(run);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

pid_t spawn(const std::vector<std::string> &args, int outFd) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

  // The sample content beside the programs, as the build lays it.
  const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
  const QString content = QFileInfo(self).dir().absoluteFilePath(QStringLiteral("../tavuri"));
  if (!QFileInfo::exists(content + QStringLiteral("/tavri.db"))) {
    std::fprintf(stderr, "no sample content in %s\n", qPrintable(content));
    return 1;
  }
  QTemporaryDir cwd;
  for (const char *name : {"wav", "bmp", "tyhjabmp.bmp", "Kysymys.wav", "Hyva.wav"})
    QFile::link(content + QLatin1Char('/') + QLatin1String(name), cwd.filePath(QLatin1String(name)));
  QDir::setCurrent(cwd.path());

  pid_t xvfb = -1;
  if (!getenv("DISPLAY")) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    xvfb =
        spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, -1);
    close(fds[1]);
    char buf[16] = {};
    if (read(fds[0], buf, sizeof buf - 1) <= 0) return 1;
    close(fds[0]);
    setenv("DISPLAY", (":" + std::string(buf, std::strcspn(buf, "\n"))).c_str(), 1);
  }
  unsetenv("QT_QPA_PLATFORM");

  std::vector<double> fromStart, fromMain;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const auto t0 = Clock::now();
    const pid_t pid = spawn({self.toStdString(), "--child", content.toStdString()}, fds[1]);
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    char line[128];
    double inner = -1;
    while (std::fgets(line, sizeof line, out))
      if (std::sscanf(line, "painted %lf", &inner) == 1) break;
    const double outer = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (inner < 0) {
      std::fprintf(stderr, "run %d painted nothing\n", i);
      continue;
    }
    fromStart.push_back(outer);
    fromMain.push_back(inner);
    std::printf("run %d: %.1f ms from start, %.1f ms from main\n", i + 1, outer, inner);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  std::printf("start to first painted window, median of %zu runs: %.1f ms (%.1f ms from main)\n", fromStart.size(),
              median(fromStart), median(fromMain));
  return fromStart.empty() ? 1 : 0;
}
