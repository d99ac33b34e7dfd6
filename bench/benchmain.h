#pragma once
// The one entry of the benchmark programs: an offscreen application, errors printed instead
// of shown, then Google Benchmark. A program adds what its benchmarks share through these.
#include <functional>
#include <memory>

namespace benchmain {

// Made once the application exists and before the benchmarks run; what it returns is
// dropped after they have run, still inside the application.
using Prepare = std::function<std::shared_ptr<void>()>;
struct Prepared {
  explicit Prepared(Prepare prepare);
};

// Something a program made lazily goes when done() runs: after the benchmarks, still
// inside the application.
struct Finally {
  explicit Finally(std::function<void()> done);
};

// A program that measures itself in fresh processes starts them as `itself --child ARG`;
// such a process runs this instead of the benchmarks, before any application is made.
struct Child {
  explicit Child(int (*entry)(const char *arg));
};

} // namespace benchmain
