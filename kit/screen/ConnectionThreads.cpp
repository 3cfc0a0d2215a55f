#include "kit/screen/ConnectionThreads.h"

#include <memory>
#include <system_error>

#include "os/log/log.h"

using os::Level;
using os::Log;

namespace kit::screen {

void ConnectionThreads::enqueue(std::function<void()> serve) {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return running_ < maxThreads_; });
  // Threads that ended have left their functions: joining them takes no time.
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    if (!worker->done) {
      ++worker;
      continue;
    }
    worker->thread.join();
    worker = workers_.erase(worker);
  }
  Worker& worker = workers_.emplace_back();
  auto task = std::make_shared<std::function<void()>>(std::move(serve));
  try {
    worker.thread = std::thread([this, &worker, task] {
      (*task)();
      std::lock_guard done(mutex_);
      worker.done = true;
      --running_;
      ended_.notify_all();
    });
  } catch (const std::system_error& error) {
    workers_.pop_back();
    Log(Level::Error, "screen: could not start a connection thread: %s", error.what());
    lock.unlock();
    (*task)();  // on the accept loop's thread, as a pool of one thread would
    return;
  }
  ++running_;
}

void ConnectionThreads::shutdown() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) worker.thread.join();
}

}  // namespace kit::screen
