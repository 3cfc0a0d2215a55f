// The threads of one server run's connections. Each connection is served on a thread
// this object owns; finished threads are joined whenever a new one starts, and the
// rest when the run ends, so no connection thread outlives its run.
//
// Used by the run's thread only.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <thread>

class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  // Joins every thread.
  ~ConnectionThreads() { JoinAll(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Joins the finished threads, then runs `work` on a new one. Throws std::system_error,
  // with nothing run, when the system cannot start a thread.
  void Start(std::function<void()> work);
  // Waits for every thread to finish.
  void JoinAll();

 private:
  struct Worker {
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  std::list<Worker> workers_;  // a list, so a worker's flag stays where its thread writes it
};
