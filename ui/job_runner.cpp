#include "ui/job_runner.h"

#include <utility>

namespace skylarcs {

TJobRunner::TJobRunner(QObject* parent) : QObject(parent) {
  timer_.setInterval(30);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

TJobRunner::~TJobRunner() {
  Drop();
  Reap(true);
}

void TJobRunner::Start(std::function<void(JobControl&)> work, std::function<void(bool cancelled)> done) {
  Drop();
  auto job = std::make_shared<Job>();
  job->OnDone = std::move(done);
  // The thread sees the job through a plain pointer: the runner keeps the job
  // until it has joined the thread.
  Job* running = job.get();
  job->Thread = std::thread([running, work = std::move(work)] {
    work(running->Control);
    running->Finished = true;
  });
  current_ = std::move(job);
  if (!timer_.isActive()) timer_.start();
  Poll();
}

void TJobRunner::Cancel() {
  if (current_) current_->Control.Cancel = true;
}

void TJobRunner::Drop() {
  if (!current_) return;
  current_->Control.Cancel = true;
  superseded_.push_back(std::move(current_));
  current_.reset();
}

void TJobRunner::Reap(bool wait) {
  std::erase_if(superseded_, [wait](const std::shared_ptr<Job>& job) {
    if (!wait && !job->Finished) return false;
    job->Thread.join();
    return true;
  });
}

void TJobRunner::Poll() {
  Reap(false);
  if (current_ && current_->Finished) {
    // Taken off first: `done` may start the next job on this runner.
    const std::shared_ptr<Job> job = std::move(current_);
    current_.reset();
    job->Thread.join();
    if (job->OnDone) job->OnDone(job->Control.Cancel);
  }
  if (!current_ && superseded_.empty()) timer_.stop();
  emit Polled();
}

}  // namespace skylarcs
