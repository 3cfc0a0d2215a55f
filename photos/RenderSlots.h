// Bounds how many photos are decoded, drawn and encoded at once, so that a burst of large
// renders cannot starve a normal request: each render holds a slot, and there are as
// many slots as cores. Any thread; the object outlives every render that uses it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <semaphore>
#include <thread>

class RenderSlots {
 public:
  explicit RenderSlots(ptrdiff_t count = std::max(1u, std::thread::hardware_concurrency())) : free_(count) {}
  RenderSlots(const RenderSlots&) = delete;
  RenderSlots& operator=(const RenderSlots&) = delete;

  // True when no render holds a slot.
  bool Idle() const { return held_ == 0; }

  // Holds one slot for its lifetime; waits for one to come free.
  class Slot {
   public:
    explicit Slot(RenderSlots& slots) : slots_(slots) {
      slots_.free_.acquire();
      ++slots_.held_;
    }
    ~Slot() {
      --slots_.held_;
      slots_.free_.release();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    RenderSlots& slots_;
  };

 private:
  std::counting_semaphore<> free_;
  std::atomic<int> held_{0};
};
