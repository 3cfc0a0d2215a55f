// The threads that serve one server run's connections: a pool that grows to as many
// threads as connections are served at once (at most `maxThreads`, the connection cap)
// and shrinks again once they have been idle for kIdleRetire. A connection normally
// starts on a waiting thread; a thread is made only when none waits, and a burst's
// threads (and their memory) are given back soon after.
//
// Start and JoinAll are called by the run's thread only; the workers are the pool's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class ConnectionWorkers {
 public:
  static constexpr std::chrono::seconds kIdleRetire{2};

  explicit ConnectionWorkers(size_t maxThreads) : maxThreads_(maxThreads) {}
  // JoinAll.
  ~ConnectionWorkers() { JoinAll(); }
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  // Runs `work` on a waiting thread, or on a new one when none waits (when the pool is
  // full, on the first thread to finish). Throws std::system_error, with nothing run,
  // when no thread waits and none can be started.
  void Start(std::function<void()> work);
  // Runs what was started to its end, then ends every thread.
  void JoinAll();

  // Threads alive now, and those of them waiting for work.
  size_t Threads();
  size_t Waiting();

 private:
  struct Worker {
    std::jthread thread;
    bool done = false;  // its loop has ended; guarded by mutex_
  };
  void Serve(Worker& worker);

  const size_t maxThreads_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // started, not yet taken by a thread
  size_t waiting_ = 0;                       // threads waiting for work
  bool ending_ = false;
  std::list<Worker> workers_;  // a list, so a worker stays where its thread refers to it
};
