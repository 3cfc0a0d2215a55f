// The threads that accept and serve one server run's connections. Each waits in accept
// on the run's listening socket and serves what it accepts itself, so a connection is
// never handed from one thread to another. When the last thread waiting in accept takes
// a connection, another thread is added to wait in its place (at most `maxThreads` in
// all); one that waits kIdleRetire while two others wait beside it ends, so a burst's
// threads (and their memory) are given back soon after, and an idle pool keeps a spare
// beside the thread that takes the next connection.
//
// Run and JoinAll are called by the run's thread only, which serves no connection itself:
// it stays free to end the run while every pool thread is busy.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class ConnectionWorkers {
 public:
  static constexpr std::chrono::seconds kIdleRetire{2};
  // Serves one accepted connection; it owns `client` from then on.
  using Serve = std::function<void(int client, const sockaddr_in& peer)>;

  // `listener` listens already and stays the caller's to close, after JoinAll.
  ConnectionWorkers(int listener, size_t maxThreads, Serve serve);
  // JoinAll.
  ~ConnectionWorkers() { JoinAll(); }
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  // Accepts and serves on the pool's threads until an accept fails for a reason other
  // than a signal, an idle spell or a connection gone before it was taken (shutting the
  // listener down ends it at once). Returns that accept's errno; the pool's threads may
  // still be serving then.
  int Run();
  // Stops every thread's accepts (shuts the listener down), then waits for each helper
  // to finish the connection it serves. Only the first call does anything.
  void JoinAll();

  // Threads in the pool now, and those of them waiting in accept.
  size_t Threads();
  size_t Accepting();

 private:
  struct Helper {
    std::jthread thread;
    bool done = false;  // its loop has ended; guarded by mutex_
  };
  // One thread's loop, until it retires or an accept fails for good.
  void AcceptAndServe();
  // Adds a thread when none waits in accept and the cap allows; mutex_ held.
  void AddHelperIfNoneWaits();

  const int listener_;
  const size_t maxThreads_;
  const Serve serve_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable failed_;
  int failure_ = 0;  // the errno of the accept that ended the run
  size_t threads_ = 0;
  size_t accepting_ = 0;
  bool ending_ = false;
  std::list<Helper> helpers_;  // a list, so a helper stays where its thread refers to it
};
