// The screen server's connections, each on a thread of its own, so a browser is never
// queued behind connections that are slow to send their request (each of those ends at
// the server's read timeout). At most `maxThreads` at once; past that, the accept loop
// waits for one to end while new connections wait in the kernel's queue.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace kit::screen {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t maxThreads) : maxThreads_(maxThreads) {}
  // shutdown.
  ~ConnectionThreads() override { shutdown(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs `serve` on a new thread, once fewer than maxThreads run.
  void enqueue(std::function<void()> serve) override;
  // Waits for every thread to end.
  void shutdown() override;

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };
  const size_t maxThreads_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable ended_;
  size_t running_ = 0;
  std::list<Worker> workers_;  // a list, so a worker stays where its thread refers to it
};

}  // namespace kit::screen
