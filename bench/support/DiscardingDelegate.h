// A reply that goes nowhere: the benchmarks count its bytes and measure the work.
#pragma once

#include <cstddef>

#include "tivo/HttpDelegate.h"

namespace bench {

class DiscardingDelegate : public HttpDelegate {
 public:
  bool WriteData(const void*, int count) override {
    bytes += static_cast<size_t>(count);
    return true;
  }
  size_t bytes = 0;
};

}  // namespace bench
