#include "media/imaging/jpeg/reducing_sink.h"

namespace media::imaging {
namespace {

// Rows the decoding may run ahead of a reduction on its own thread by.
constexpr int kRowsAhead = 2 * JpegRowSink::kRowsAtOnce;
// Decoded pictures from this size on are reduced on a thread of their own.
constexpr double kAlongsideFromPixels = 512 * 1024;

}  // namespace

bool ReducingSink::Begin(int width, int height, int bands) {
  uint8_t* out = output_(bands);
  if (!out) return false;
  const bool alongside = static_cast<double>(width) * height >= kAlongsideFromPixels;
  reduction_.emplace(width, height, bands, width_, height_, out, alongside ? kRowsAhead : kRowsAtOnce);
  if (alongside) thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  return true;
}

uint8_t* ReducingSink::Row(int y) {
  if (!thread_.joinable()) return reduction_->Row(y);
  // The row's place in the ring is free once the reduction no longer needs what it holds.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return y < firstNeeded_ + reduction_->ringRows(); });
  return reduction_->Row(y);
}

void ReducingSink::Filled(int last) {
  if (!thread_.joinable()) {
    reduction_->Filled(last);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    filled_ = last;
  }
  changed_.notify_all();
}

void ReducingSink::Run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!reduction_->Done()) {
    if (!changed_.wait(lock, stop, [&] { return filled_ >= reduction_->LastNeeded(); })) return;
    const int filled = filled_;
    lock.unlock();
    while (!reduction_->Done() && reduction_->LastNeeded() <= filled) reduction_->MakeRow();
    lock.lock();
    firstNeeded_ = reduction_->FirstNeeded();
    changed_.notify_all();
  }
}

void ReducingSink::Finish() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace media::imaging
