/*
 * Runs a benchmark program around hooks that static objects register before main. In a child
 * process main hands over to the registered entry and does nothing else. Otherwise it makes the
 * application, calls the hooks in order of registration and holds their results while the
 * benchmarks run.
 */
#include "benchmain.h"

#include "application.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace benchmain {
namespace {
std::vector<Prepare> &prepares() {
  // A function-local static exists at first use, whatever order the files' static objects are
  // built in.
  static std::vector<Prepare> all;
  return all;
}
int (*g_child)(const char *) = nullptr;
} // namespace

Prepared::Prepared(Prepare prepare) { prepares().push_back(std::move(prepare)); }
Finally::Finally(std::function<void()> done) {
  // A shared_ptr runs its deleter even for a null pointer, so done() is called when the last copy
  // goes.
  prepares().push_back([done = std::move(done)] { return std::shared_ptr<void>(nullptr, [done](void *) { done(); }); });
}
Child::Child(int (*entry)(const char *arg)) { g_child = entry; }

} // namespace benchmain

int main(int argc, char **argv) {
  // Tested before the platform is set, so a child keeps the one it inherited.
  if (benchmain::g_child && argc == 3 && std::strcmp(argv[1], "--child") == 0) return benchmain::g_child(argv[2]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  TApplication::setErrorSink([](const QString &m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The block drops these before Shutdown and while app still lives.
    std::vector<std::shared_ptr<void>> kept;
    for (const auto &prepare : benchmain::prepares()) kept.push_back(prepare());
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
