#include "media/tags/BufferedReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace media::tags {
namespace {

constexpr long kWindowBytes = 64L * 1024;

// Reads up to `count` bytes at `offset` into `into`; the bytes read (fewer at the end of
// the file or on an error).
long ReadAt(int fd, char* into, long count, long offset) {
  long done = 0;
  while (done < count) {
    ssize_t n = pread(fd, into + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

BufferedReadStream::BufferedReadStream(std::string hostPath)
    : path_(std::move(hostPath)), fd_(open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat status {};
  if (fd_ >= 0 && fstat(fd_, &status) == 0) length_ = static_cast<long>(status.st_size);
}

BufferedReadStream::~BufferedReadStream() {
  if (fd_ >= 0) close(fd_);
}

TagLib::ByteVector BufferedReadStream::readBlock(unsigned long length) {
  if (fd_ < 0 || length == 0 || position_ >= length_) return {};
  const long count =
      static_cast<long>(std::min<unsigned long>(length, static_cast<unsigned long>(length_ - position_)));
  TagLib::ByteVector bytes(static_cast<unsigned int>(count), 0);
  long got = 0;
  if (count >= kWindowBytes) {
    got = ReadAt(fd_, bytes.data(), count, position_);
  } else {
    const auto windowEnd = windowStart_ + static_cast<long>(window_.size());
    if (position_ < windowStart_ || position_ + count > windowEnd) Fill(position_, count);
    got = std::clamp(windowStart_ + static_cast<long>(window_.size()) - position_, 0L, count);
    if (got > 0) std::memcpy(bytes.data(), window_.data() + (position_ - windowStart_), static_cast<size_t>(got));
  }
  bytes.resize(static_cast<unsigned int>(got));
  position_ += got;
  return bytes;
}

void BufferedReadStream::seek(long offset, Position from) {
  long base = 0;
  if (from == Current) base = position_;
  if (from == End) base = length_;
  // Offsets come from the file's own sizes, which a damaged file can make anything.
  long to = 0;
  if (!__builtin_add_overflow(base, offset, &to) && to >= 0) position_ = to;
}

void BufferedReadStream::Fill(long at, long count) {
  const bool backward = !window_.empty() && at < windowStart_;
  const long start = backward ? std::max(0L, at + count - kWindowBytes) : at;
  window_.resize(static_cast<size_t>(std::min(kWindowBytes, length_ - start)));
  window_.resize(static_cast<size_t>(ReadAt(fd_, window_.data(), static_cast<long>(window_.size()), start)));
  windowStart_ = start;
}

}  // namespace media::tags
