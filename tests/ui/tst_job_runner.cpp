// The windows' job runner: a job's end taken on the window's thread, a job
// superseded by the next never reported, a cancelled one reported as such,
// and a runner that goes while its job runs waiting for the thread.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "ui/job_runner.h"

using namespace skylarcs;

class JobRunnerTest : public QObject {
  Q_OBJECT

 private slots:
  void theEndComesOnTheWindowsThread();
  void aSupersededJobIsNeverReported();
  void aCancelledJobSaysSo();
  void goingAwayWaitsForTheThread();
};

namespace {

// Work that runs until cancelled, or for at most `limit`.
void Spin(JobControl& control, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!control.Cancelled() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void JobRunnerTest::theEndComesOnTheWindowsThread() {
  TJobRunner runner;
  std::thread::id workedOn, endedOn;
  int polls = 0;
  connect(&runner, &TJobRunner::Polled, [&] { ++polls; });
  runner.Start(
      [&](JobControl& control) {
        workedOn = std::this_thread::get_id();
        control.Report(3, 4);
      },
      [&](bool cancelled) {
        QVERIFY(!cancelled);
        endedOn = std::this_thread::get_id();
      });
  QVERIFY(runner.Busy());
  QTRY_VERIFY(!runner.Busy());
  QCOMPARE(endedOn, std::this_thread::get_id());
  QVERIFY(workedOn != std::this_thread::get_id());
  QVERIFY(polls >= 2);
}

void JobRunnerTest::aSupersededJobIsNeverReported() {
  TJobRunner runner;
  std::atomic<bool> firstStopped{false};
  int firstDone = 0, secondDone = 0;
  runner.Start(
      [&](JobControl& control) {
        Spin(control);
        firstStopped = control.Cancelled();
      },
      [&](bool) { ++firstDone; });
  runner.Start([](JobControl&) {}, [&](bool cancelled) { secondDone += cancelled ? 10 : 1; });
  QTRY_VERIFY(!runner.Busy());
  QTRY_VERIFY(firstStopped);
  QTest::qWait(100);
  QCOMPARE(firstDone, 0);
  QCOMPARE(secondDone, 1);
}

void JobRunnerTest::aCancelledJobSaysSo() {
  TJobRunner runner;
  int reported = -1;
  runner.Start([](JobControl& control) { Spin(control); }, [&](bool cancelled) { reported = cancelled; });
  runner.Cancel();
  QTRY_COMPARE(reported, 1);
}

void JobRunnerTest::goingAwayWaitsForTheThread() {
  std::atomic<bool> finished{false};
  {
    TJobRunner runner;
    runner.Start(
        [&](JobControl& control) {
          Spin(control);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          finished = true;
        },
        [](bool) { QFAIL("the job of a runner gone is not reported"); });
  }
  QVERIFY(finished);
}

QTEST_MAIN(JobRunnerTest)
#include "tst_job_runner.moc"
