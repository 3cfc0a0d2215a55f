// The main run loop: one thread that runs posted tasks and timers in order. The
// screens, the beacon timer and every broadcast run on it; other threads post to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace os {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;
  using TimerId = uint64_t;

  // The process's main run loop.
  static RunLoop& Main();

  RunLoop() = default;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Runs tasks on the calling thread, which becomes the loop's thread, until Quit.
  void Run();
  // Makes Run return after the task under way; callable from any thread.
  void Quit();

  // Queues `task` to run on the loop's thread. Callable from any thread.
  void Post(Task task);
  // Queues `task` to run once `delay` has passed.
  void PerformAfterDelay(Duration delay, Task task);
  // Runs `task` every `interval`, the first time one interval from now, until cancelled.
  TimerId ScheduleRepeating(Duration interval, Task task);
  void CancelTimer(TimerId id);
  // Runs `task` on the loop's thread and returns when it has run. Runs it directly when
  // called on the loop's thread; waits forever when the loop is not running.
  void PerformAndWait(Task task);

  bool IsLoopThread() const;

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Duration interval;  // zero for a one-shot task
    Task task;
  };

  mutable std::mutex mutex_;  // guards every field below
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, TimerId> schedule_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  bool quit_ = false;
  std::thread::id loopThread_;
};

}  // namespace os
