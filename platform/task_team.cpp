/*
 * Shares out the numbers of one batch among helper threads and the caller, all counters guarded by
 * one mutex. Run publishes the batch and wakes the helpers, everyone draws numbers in Work, and
 * Run returns after the last task.
 */
#include "platform/task_team.h"

#include <algorithm>
#include <system_error>

namespace skylarcs {

TaskTeam::TaskTeam(int helpers) {
  for (int k = 0; k < helpers; ++k) {
    try {
      threads_.emplace_back([this] { HelperLoop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

TaskTeam::~TaskTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  batchReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int TaskTeam::HelpersForThisMachine(int most) {
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  // An unknown thread count is reported as 0; the resulting -1 becomes 0 helpers.
  return std::clamp(hardware - 1, 0, most);
}

void TaskTeam::Run(int count, const std::function<void(int)>& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  running_ = 0;
  ++batch_;
  batchReady_.notify_all();
  Work(lock);
  batchDone_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
  task_ = nullptr;
}

void TaskTeam::Work(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const int k = next_++;
    ++running_;
    const std::function<void(int)>& task = *task_;
    // Tasks run unlocked, or they would run one after another.
    lock.unlock();
    task(k);
    lock.lock();
    --running_;
  }
  if (running_ == 0) batchDone_.notify_all();
}

void TaskTeam::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  long seen = 0;
  for (;;) {
    // A helper waking after its batch has ended finds no number left and never touches the cleared
    // task_.
    batchReady_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    Work(lock);
  }
}

}  // namespace skylarcs
