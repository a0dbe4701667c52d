// What the benchmarks that drive the real program's windows share: the event
// loop run until something is so, and their main on Qt's offscreen platform.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace skylarcs::testing {

// Runs the event loop until `done` says so, looking every `everyMs`
// milliseconds; returns the longest gap between two looks, ms (the longest
// the loop could not answer).
template <class Done>
double WaitUntil(Done done, int everyMs = 20) {
  QEventLoop loop;
  QTimer check;
  QElapsedTimer gap;
  double longest = 0;
  check.setInterval(everyMs);
  gap.start();
  QObject::connect(&check, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) * 1e-6);
    gap.restart();
    if (done()) loop.quit();
  });
  check.start();
  if (!done()) loop.exec();
  return longest;
}

}  // namespace skylarcs::testing

// The main of such a benchmark: a QApplication on the offscreen platform,
// then the benchmarks.
#define SKYLARCS_WINDOW_BENCHMARK_MAIN()     \
  int main(int argc, char** argv) {          \
    qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication app(argc, argv);            \
    benchmark::Initialize(&argc, argv);      \
    benchmark::RunSpecifiedBenchmarks();     \
    benchmark::Shutdown();                   \
    return 0;                                \
  }
