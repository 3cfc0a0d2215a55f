/*
 * Gives each piece of work its own thread, which sets a flag as its last step so that a later
 * Start can join it without waiting long.
 */
#include "http/ConnectionThreads.h"

#include <system_error>

void ConnectionThreads::Start(std::function<void()> work) {
  workers_.remove_if([](const Worker& worker) { return worker.done.load(); });
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::jthread([&done = worker.done, work = std::move(work)] {
      work();
      done = true;
    });
  } catch (const std::system_error&) {
    // This worker's flag would never be set, so it would stay in the list until JoinAll.
    workers_.pop_back();
    throw;
  }
}

void ConnectionThreads::JoinAll() { workers_.clear(); }
