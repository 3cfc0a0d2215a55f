#include "http/ConnectionWorkers.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>

#include "os/log/log.h"

using os::Level;
using os::Log;

ConnectionWorkers::ConnectionWorkers(int listener, size_t maxThreads, Serve serve)
    : listener_(listener), maxThreads_(maxThreads), serve_(std::move(serve)) {
  // An accept waits at most an idle spell, so a helper can tell it is not needed.
  struct timeval idle {};
  idle.tv_sec = kIdleRetire.count();
  setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
}

int ConnectionWorkers::Run() {
  std::unique_lock lock(mutex_);
  AddHelperIfNoneWaits();
  if (threads_ == 0) return EAGAIN;  // not even one thread could be started
  failed_.wait(lock, [&] { return failure_ != 0; });
  return failure_;
}

void ConnectionWorkers::AcceptAndServe() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    ++accepting_;
    lock.unlock();
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    const int error = errno;
    lock.lock();
    --accepting_;
    if (client >= 0) {
      AddHelperIfNoneWaits();
      lock.unlock();
      serve_(client, peer);
      lock.lock();
      continue;
    }
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // An idle spell: with two others waiting beside it, this one is not needed. A spare
      // stays, so the first request after a pause does not wait for a thread to start.
      if (accepting_ > 1) return;
      continue;
    }
    if (failure_ == 0) failure_ = error;
    failed_.notify_all();
    return;
  }
  // Ended by JoinAll: a run still waiting ends too.
  if (failure_ == 0) failure_ = EINVAL;
  failed_.notify_all();
}

void ConnectionWorkers::AddHelperIfNoneWaits() {
  if (accepting_ > 0 || ending_ || threads_ >= maxThreads_) return;
  // Helpers that ended have left their loops: joining them takes no time.
  helpers_.remove_if([](const Helper& helper) { return helper.done; });
  Helper& helper = helpers_.emplace_back();
  try {
    helper.thread = std::jthread([this, &helper] {
      AcceptAndServe();
      std::lock_guard lock(mutex_);
      --threads_;
      helper.done = true;
    });
  } catch (const std::system_error& error) {
    // The threads there are take the next connections once they are free.
    helpers_.pop_back();
    Log(Level::Error, "Could not start a connection thread: %s", error.what());
    return;
  }
  ++threads_;
}

void ConnectionWorkers::JoinAll() {
  std::list<Helper> helpers;
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;
    ending_ = true;
    helpers.swap(helpers_);
  }
  // Every accept under way returns at once, on every thread.
  shutdown(listener_, SHUT_RDWR);
  helpers.clear();  // joins each
}

size_t ConnectionWorkers::Threads() {
  std::lock_guard lock(mutex_);
  return threads_;
}

size_t ConnectionWorkers::Accepting() {
  std::lock_guard lock(mutex_);
  return accepting_;
}
