// A small team of helper threads that runs batches of independent tasks, the
// calling thread taking part. No Qt; the standard library's threads only.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace skylarcs {

class TaskTeam {
 public:
  // Starts `helpers` threads (none for 0). Where a thread cannot be started,
  // the team works with those it has; the calling thread alone still runs
  // every batch.
  explicit TaskTeam(int helpers);
  // Waits for the helpers to finish and joins them.
  ~TaskTeam();

  TaskTeam(const TaskTeam&) = delete;
  TaskTeam& operator=(const TaskTeam&) = delete;

  // Runs task(k) for every k from 0 to count - 1, each exactly once, spread
  // over the helpers and the calling thread; returns when all have finished.
  // Everything written before the call is visible to the tasks, and
  // everything the tasks wrote is visible after it. Tasks must not throw.
  void Run(int count, const std::function<void(int)>& task);

  // The helpers' count plus one, for the calling thread.
  int Size() const { return static_cast<int>(threads_.size()) + 1; }

  // One helper fewer than the machine's hardware threads, at most `most`.
  static int HelpersForThisMachine(int most);

 private:
  void HelperLoop();
  // Takes and runs tasks of the current batch until none is left.
  void Work(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable batchReady_;
  std::condition_variable batchDone_;
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  int next_ = 0;      // the next task to hand out
  int running_ = 0;   // tasks handed out and not yet finished
  long batch_ = 0;    // counts batches, so that a helper takes part in each once
  bool stopping_ = false;
};

}  // namespace skylarcs
