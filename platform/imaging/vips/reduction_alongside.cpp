/*
 * Two threads share a ring of input rows: the decoding thread writes them through Row and Filled,
 * while Run makes output rows from them on thread_. Under the mutex, filled_ tells Run how far it
 * may read, and firstNeeded_ tells Row which places may be written again. Finish waits for Run to
 * make its last row.
 */
#include "platform/imaging/vips/reduction_alongside.h"

namespace platform::imaging {
namespace {

// Rows the decoding may run ahead of the reduction by.
constexpr int kRowsAhead = 2 * JpegRowSink::kRowsAtOnce;

}  // namespace

bool ReductionAlongside::Begin(int width, int height, int bands) {
  VipsImage* out = vips_image_new_memory();
  out_ = vips::VImage(out);
  vips_image_init_fields(out, width_, height_, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  if (vips_image_write_prepare(out) != 0) return false;
  reduction_.emplace(width, height, bands, out, kRowsAhead);
  thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  return true;
}

uint8_t* ReductionAlongside::Row(int y) {
  // The row's place in the ring is free once the reduction no longer needs what it holds.
  std::unique_lock lock(mutex_);
  // With a ring of 40 rows and firstNeeded_ at 10, row 49 may be written but row 50 waits.
  changed_.wait(lock, [&] { return y < firstNeeded_ + reduction_->ringRows(); });
  return reduction_->Row(y);
}

void ReductionAlongside::Filled(int last) {
  {
    std::lock_guard lock(mutex_);
    filled_ = last;
  }
  changed_.notify_all();
}

void ReductionAlongside::Run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!reduction_->Done()) {
    // False means a stop was requested with rows still lacking, as when the object is destroyed
    // early.
    if (!changed_.wait(lock, stop, [&] { return filled_ >= reduction_->LastNeeded(); })) return;
    const int filled = filled_;
    // Rows are made unlocked so that decoding can go on meanwhile; firstNeeded_ moves only
    // afterwards, which keeps the rows being read from being overwritten.
    lock.unlock();
    while (!reduction_->Done() && reduction_->LastNeeded() <= filled) reduction_->MakeRow();
    lock.lock();
    firstNeeded_ = reduction_->FirstNeeded();
    changed_.notify_all();
  }
}

vips::VImage ReductionAlongside::Finish() {
  thread_.join();
  return out_;
}

}  // namespace platform::imaging
