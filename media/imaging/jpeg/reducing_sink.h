// A JPEG reduced while it is decoded, never held whole. Once decoded, a large picture is
// reduced on a thread of its own while the calling thread decodes: decoding and reduction
// each take about half of such a render, so two processors finish it in about half the
// time. A small one is reduced on the calling thread, where it is too little work for a
// thread to pay.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "media/imaging/jpeg/jpeg_decoding.h"
#include "media/imaging/jpeg/reduction.h"

namespace media::imaging {

class ReducingSink final : public JpegRowSink {
 public:
  // Where the output goes: width x height x bands bytes, row after row, given the bands;
  // nullptr when there is no room.
  using Output = std::function<uint8_t*(int bands)>;

  // Reduces to width x height, which must be at most the decoded size each way.
  ReducingSink(int width, int height, Output output) : width_(width), height_(height), output_(std::move(output)) {}

  bool Begin(int width, int height, int bands) override;
  uint8_t* Row(int y) override;
  void Filled(int last) override;

  // Once every row is filled and the decoding has returned: waits for the last output row.
  void Finish();

 private:
  void Run(const std::stop_token& stop);

  int width_;
  int height_;
  Output output_;
  std::optional<Reduction> reduction_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int filled_ = -1;      // the last row filled
  int firstNeeded_ = 0;  // rows above it may be filled again
  // Declared last: stopped and joined before the rest goes, when the decoding failed.
  std::jthread thread_;
};

}  // namespace media::imaging
