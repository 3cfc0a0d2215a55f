// Tasks, delays, repeating timers and waiting on the run loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/runloop/runloop.h"

using namespace std::chrono_literals;
using os::RunLoop;

namespace {

TEST(RunLoopTest, RunsTasksInOrderOnItsThreadThenQuits) {
  RunLoop loop;
  std::vector<int> order;
  std::thread::id taskThread;
  loop.PerformAfterDelay(30ms, [&] {
    order.push_back(3);
    loop.Quit();
  });
  loop.Post([&] { order.push_back(1); });
  loop.Post([&] {
    order.push_back(2);
    taskThread = std::this_thread::get_id();
  });
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(taskThread, std::this_thread::get_id());
}

TEST(RunLoopTest, RepeatingTimerRunsUntilCancelled) {
  RunLoop loop;
  int ticks = 0;
  RunLoop::TimerId timer = loop.ScheduleRepeating(5ms, [&] {
    if (++ticks == 3) {
      loop.CancelTimer(timer);
      loop.PerformAfterDelay(30ms, [&] { loop.Quit(); });
    }
  });
  loop.Run();
  EXPECT_EQ(ticks, 3);
}

TEST(RunLoopTest, PerformAndWaitRunsOnTheLoopThread) {
  RunLoop loop;
  std::thread runner([&] { loop.Run(); });
  std::atomic<int> value{0};
  loop.PerformAndWait([&] {
    value = 7;
    loop.PerformAndWait([&] { value = value + 1; });  // nested: runs inline, no deadlock
  });
  EXPECT_EQ(value, 8);
  EXPECT_FALSE(loop.IsLoopThread());
  loop.Quit();
  runner.join();
}

}  // namespace
