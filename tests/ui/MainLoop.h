// The process's main run loop for tests of the screens: it runs on a thread of its own
// for the whole test program, and the tests act on the screens through it, as the
// phone's user interface thread would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "os/runloop/runloop.h"

namespace ui_test {

class MainLoopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    thread_ = std::thread([] { os::RunLoop::Main().Run(); });
    os::RunLoop::Main().PerformAndWait([] {});
  }
  void TearDown() override {
    os::RunLoop::Main().Quit();
    thread_.join();
  }

 private:
  std::thread thread_;
};

// Runs `action` on the main loop and returns once it has run.
inline void OnMain(const std::function<void()>& action) { os::RunLoop::Main().PerformAndWait(action); }

// Looks at `condition` on the main loop until it holds; false when it still does not
// after a generous guard (the test then fails; no timing is asserted).
inline bool Eventually(const std::function<bool()>& condition, std::chrono::seconds guard = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + guard;
  while (true) {
    bool holds = false;
    OnMain([&] { holds = condition(); });
    if (holds) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ui_test
