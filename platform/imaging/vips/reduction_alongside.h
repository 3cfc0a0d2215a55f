// A JPEG reduced on a thread of its own while the calling thread decodes it: decoding and
// reduction each take about half of a render, so two processors finish it in about half
// the time, and the decoded picture is never held whole.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vips/vips8>

#include "platform/imaging/vips/jpeg_decoding.h"
#include "platform/imaging/vips/reduction.h"

namespace platform::imaging {

class ReductionAlongside final : public JpegRowSink {
 public:
  // Reduces to width x height.
  ReductionAlongside(int width, int height) : width_(width), height_(height) {}

  bool Begin(int width, int height, int bands) override;
  uint8_t* Row(int y) override;
  void Filled(int last) override;

  // Once every row is filled: the reduced picture, in memory.
  vips::VImage Finish();

 private:
  void Run(const std::stop_token& stop);

  int width_;
  int height_;
  vips::VImage out_;
  std::optional<Reduction> reduction_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int filled_ = -1;      // the last row filled
  int firstNeeded_ = 0;  // rows above it may be filled again
  // Declared last: stopped and joined before the rest goes, when the decoding failed.
  std::jthread thread_;
};

}  // namespace platform::imaging
