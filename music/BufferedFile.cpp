/*
 * Serves sequential reads of a regular file out of one memory buffer. The bytes between position_
 * and filled_ are read but not yet handed out: Read, ReadLine and AtEnd use these up first and
 * call Fill only once the two are equal. A read that gives nothing or fails sets ended_, which
 * stops further sequential reads until Seek clears it. ReadAt touches none of this state.
 */
#include "music/BufferedFile.h"

#include <algorithm>
#include <cstring>

std::optional<BufferedFile> BufferedFile::Open(std::string_view phonePath, size_t bufferBytes,
                                               const os::fs::FileSystem& files) {
  // Only regular files: opening a FIFO or a device could block or never end.
  std::optional<os::fs::FileInfo> info = files.Stat(phonePath);
  if (!info || !info->isRegularFile) return std::nullopt;
  std::optional<os::fs::ReadableFile> file = files.Open(phonePath);
  if (!file) return std::nullopt;
  return BufferedFile(std::move(*file), bufferBytes);
}

// A size of 0 is raised to 1: with an empty buffer, Fill would ask for no bytes and take the
// answer for the end of the file.
BufferedFile::BufferedFile(os::fs::ReadableFile file, size_t bufferBytes)
    : file_(std::move(file)), buffer_(std::max<size_t>(bufferBytes, 1)) {}

bool BufferedFile::Fill() {
  position_ = 0;
  filled_ = 0;
  if (ended_) return false;
  ssize_t count = file_.Read(buffer_.data(), buffer_.size());
  if (count <= 0) {
    ended_ = true;
    return false;
  }
  filled_ = static_cast<size_t>(count);
  return true;
}

size_t BufferedFile::Read(void* buffer, size_t count) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (position_ == filled_) {
      // A large request goes straight into the caller's buffer.
      if (count - done >= buffer_.size() && !ended_) {
        // The buffer is empty here, so no earlier bytes are overtaken. With a 16384-byte buffer,
        // 100 bytes left in it and 20000 wanted, the 100 are copied first and the other 19900 are
        // asked for here.
        ssize_t direct = file_.Read(out + done, count - done);
        if (direct <= 0) {
          ended_ = true;
          break;
        }
        done += static_cast<size_t>(direct);
        continue;
      }
      if (!Fill()) break;
    }
    size_t piece = std::min(count - done, filled_ - position_);
    std::memcpy(out + done, buffer_.data() + position_, piece);
    position_ += piece;
    done += piece;
  }
  return done;
}

std::optional<std::string> BufferedFile::ReadLine(size_t maxBytes) {
  std::string line;
  while (line.size() < maxBytes) {
    if (position_ == filled_ && !Fill()) break;
    const char* start = buffer_.data() + position_;
    size_t available = std::min(filled_ - position_, maxBytes - line.size());
    const void* newline = std::memchr(start, '\n', available);
    // The newline belongs to the piece: in "ab\n" it is at offset 2, so the piece is 3 bytes. A
    // line cut at maxBytes goes on in the next call.
    size_t piece = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) + 1 : available;
    line.append(start, piece);
    position_ += piece;
    if (newline) break;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

bool BufferedFile::AtEnd() { return position_ == filled_ && !Fill(); }

bool BufferedFile::Seek(uint64_t offset) {
  position_ = 0;
  filled_ = 0;
  ended_ = false;
  return file_.Seek(offset);
}

size_t BufferedFile::ReadAt(void* buffer, size_t count, uint64_t offset) const {
  size_t done = 0;
  while (done < count) {
    ssize_t read = file_.ReadAt(static_cast<char*>(buffer) + done, count - done, offset + done);
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  return done;
}
