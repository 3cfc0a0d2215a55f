#include "http/ConnectionWorkers.h"

#include <system_error>

void ConnectionWorkers::Start(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  // Threads that retired have left their loops: joining them takes no time.
  workers_.remove_if([](const Worker& worker) { return worker.done; });
  queue_.push_back(std::move(work));
  // Each queued piece of work needs a thread: a waiting one, else a new one.
  if (queue_.size() <= waiting_) {
    wake_.notify_one();
    return;
  }
  if (workers_.size() >= maxThreads_) return;  // the first thread to finish takes it
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::jthread([this, &worker] { Serve(worker); });
  } catch (const std::system_error&) {
    workers_.pop_back();
    queue_.pop_back();
    throw;
  }
}

void ConnectionWorkers::Serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // what the work holds (its connection) goes now, not at the next one
      lock.lock();
      continue;
    }
    if (ending_) break;
    // Woken for work, or at the end of the run; an idle spell ends the thread.
    ++waiting_;
    const bool woken = wake_.wait_for(lock, kIdleRetire, [&] { return !queue_.empty() || ending_; });
    --waiting_;
    if (!woken) break;
  }
  worker.done = true;
}

void ConnectionWorkers::JoinAll() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    wake_.notify_all();
    workers.swap(workers_);
  }
  workers.clear();  // joins each
  std::lock_guard lock(mutex_);
  ending_ = false;
}

size_t ConnectionWorkers::Threads() {
  std::lock_guard lock(mutex_);
  size_t alive = 0;
  for (const Worker& worker : workers_) alive += worker.done ? 0 : 1;
  return alive;
}

size_t ConnectionWorkers::Waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}
