// Work a window hands to a helper thread so that it stays live: one job at a
// time per runner, its progress and a cancel flag shared with the thread, and
// its end taken on the window's thread, where the window shows the result.
// The Measurements window's import and night runs and the Calibrate window's
// calibration each go through one.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace skylarcs {

// What a job and its window share while it runs.
struct JobControl {
  std::atomic<bool> Cancel{false};      // set by the window; the job stops as soon as it can
  std::atomic<std::size_t> Done{0};     // progress, as the job counts it
  std::atomic<std::size_t> Total{0};    // 0 while unknown
  bool Cancelled() const { return Cancel; }
  // For NightRunOptions::Progress and the like: records the progress and
  // says whether to go on.
  bool Report(std::size_t done, std::size_t total) {
    Done = done;
    Total = total;
    return !Cancel;
  }
};

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  explicit TJobRunner(QObject* parent = nullptr);
  // Cancels the job that runs and waits for its thread (and any superseded
  // one) to end.
  ~TJobRunner() override;

  // Runs `work` on a helper thread. A job already running is cancelled and
  // superseded: its `done` is never called. Once `work` has returned, `done`
  // is called on the runner's thread with whether the job was cancelled.
  void Start(std::function<void(JobControl&)> work, std::function<void(bool cancelled)> done);
  // Asks the running job to stop; its `done` still comes, with true.
  void Cancel();
  // Cancels the running job and forgets it: its `done` is never called.
  void Drop();
  bool Busy() const { return current_ != nullptr; }
  // The running job's progress (0 when none runs).
  std::size_t Done() const { return current_ ? current_->Control.Done.load() : 0; }
  std::size_t Total() const { return current_ ? current_->Control.Total.load() : 0; }

 signals:
  // While a job runs, at every poll (about 30 times a second), and once more
  // after its end: for the window's progress bar and status line.
  void Polled();

 private:
  struct Job {
    JobControl Control;
    std::atomic<bool> Finished{false};
    std::function<void(bool)> OnDone;
    std::thread Thread;
  };
  void Poll();
  // Joins the threads of superseded jobs that have ended.
  void Reap(bool wait);

  std::shared_ptr<Job> current_;
  std::vector<std::shared_ptr<Job>> superseded_;
  QTimer timer_;
};

}  // namespace skylarcs
