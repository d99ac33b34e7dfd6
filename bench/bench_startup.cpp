// Time from start to the first painted window of the primer, over several fresh
// processes that run the program's own start path (RunTavri) on the sample content.
// Reports the median of nine fresh processes from process start
// (exec, libraries, Qt, the window, its start-up, the first frame) and, as from_main_ms,
// from main. Uses $DISPLAY, or an Xvfb of its own when unset.
#include "application.h"
#include "benchmain.h"
#include "program.h"
#include "tavuri.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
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

int runChild(const char *contentDir) {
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

// The sample content beside the programs as the build lays it, a working folder that links
// to its media, and a display: $DISPLAY, or an Xvfb of our own while the benchmark runs.
struct Scene {
  QString self, content;
  QTemporaryDir cwd;
  QString previousCwd = QDir::currentPath();
  pid_t xvfb = -1;
  std::string error;

  Scene() {
    self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    content = QFileInfo(self).dir().absoluteFilePath(QStringLiteral("../tavuri"));
    if (!QFileInfo::exists(content + QStringLiteral("/tavri.db"))) {
      error = "no sample content in " + content.toStdString();
      return;
    }
    for (const char *name : {"wav", "bmp", "tyhjabmp.bmp", "Kysymys.wav", "Hyva.wav"})
      QFile::link(content + QLatin1Char('/') + QLatin1String(name), cwd.filePath(QLatin1String(name)));
    QDir::setCurrent(cwd.path());
    if (!getenv("DISPLAY")) {
      int fds[2];
      if (pipe(fds) != 0) {
        error = "no pipe";
        return;
      }
      xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   -1);
      close(fds[1]);
      char buf[16] = {};
      const bool ready = read(fds[0], buf, sizeof buf - 1) > 0;
      close(fds[0]);
      if (!ready) {
        error = "Xvfb did not start";
        return;
      }
      setenv("DISPLAY", (":" + std::string(buf, std::strcspn(buf, "\n"))).c_str(), 1);
    }
  }
  ~Scene() {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    QDir::setCurrent(previousCwd);
  }
};

// Each repetition starts the primer once; the time is from the start of the process, the
// counter from its main, both to the first painted window.
void BM_StartToFirstPaint(benchmark::State &state) {
  static Scene scene;
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  unsetenv("QT_QPA_PLATFORM"); // the child shows a real window
  double fromMain = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const auto t0 = Clock::now();
    const pid_t pid = spawn({scene.self.toStdString(), "--child", scene.content.toStdString()}, fds[1]);
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    char line[128];
    double inner = -1;
    while (std::fgets(line, sizeof line, out))
      if (std::sscanf(line, "painted %lf", &inner) == 1) break;
    const double outer = std::chrono::duration<double>(Clock::now() - t0).count();
    fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (inner < 0) {
      state.SkipWithError("the primer painted nothing");
      break;
    }
    state.SetIterationTime(outer);
    fromMain += inner;
  }
  state.counters["from_main_ms"] = benchmark::Counter(fromMain, benchmark::Counter::kAvgIterations);
  qputenv("QT_QPA_PLATFORM", platform);
}
BENCHMARK(BM_StartToFirstPaint)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

const benchmain::Child child(&runChild);

} // namespace
