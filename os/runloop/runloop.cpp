/*
 * Runs tasks on one thread in order of due time; a posted task is a one-shot timer with no delay.
 * timers_ holds the tasks by id and schedule_ orders the ids by time, both under mutex_, and Run
 * takes the earliest entry whenever it is due. The mutex is released while a task runs, so a task
 * may itself post, cancel or quit.
 */
#include "os/runloop/runloop.h"

#include <future>

namespace os {

RunLoop& RunLoop::Main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::Run() {
  std::unique_lock lock(mutex_);
  loopThread_ = std::this_thread::get_id();
  // A Quit made before this point has no effect.
  quit_ = false;
  while (!quit_) {
    if (schedule_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = schedule_.begin();
    if (next->first > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, next->first);
      continue;
    }
    TimerId id = next->second;
    schedule_.erase(next);
    auto timer = timers_.find(id);
    if (timer == timers_.end()) continue;
    // Copied, because the entry may be erased just below, or by CancelTimer while the task runs.
    Task task = timer->second.task;
    if (timer->second.interval == Duration::zero()) {
      timers_.erase(timer);
    } else {
      // Counted from the last due time, so the beat does not drift. A late loop catches up: with
      // interval 10, a run due at 100 but made at 135 is followed at once by those for 110, 120
      // and 130.
      timer->second.due += timer->second.interval;
      schedule_.emplace(timer->second.due, id);
    }
    lock.unlock();
    task();
    lock.lock();
  }
  loopThread_ = {};
}

void RunLoop::Quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void RunLoop::Post(Task task) { PerformAfterDelay(Duration::zero(), std::move(task)); }

void RunLoop::PerformAfterDelay(Duration delay, Task task) {
  std::lock_guard lock(mutex_);
  TimerId id = nextId_++;
  auto due = std::chrono::steady_clock::now() + delay;
  timers_.emplace(id, Timer{due, Duration::zero(), std::move(task)});
  // Entries with equal times keep their order of insertion.
  schedule_.emplace(due, id);
  wake_.notify_all();
}

RunLoop::TimerId RunLoop::ScheduleRepeating(Duration interval, Task task) {
  std::lock_guard lock(mutex_);
  TimerId id = nextId_++;
  auto due = std::chrono::steady_clock::now() + interval;
  timers_.emplace(id, Timer{due, interval, std::move(task)});
  schedule_.emplace(due, id);
  wake_.notify_all();
  return id;
}

void RunLoop::CancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);  // its schedule entry is skipped when it comes due
}

void RunLoop::PerformAndWait(Task task) {
  if (IsLoopThread()) {
    task();
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because this call does not return before the task has run.
  Post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

bool RunLoop::IsLoopThread() const {
  std::lock_guard lock(mutex_);
  return loopThread_ == std::this_thread::get_id();
}

}  // namespace os
