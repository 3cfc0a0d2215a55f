// A file opened for reading through a buffer, with the semantics of the C library's
// streams that the tag and playlist readers rely on: a read returns fewer bytes than
// asked only at the end of the file or after an error. Owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/fs/fs.h"

class BufferedFile {
 public:
  // Nothing when the path is refused, is not a regular file, or cannot be opened.
  // `bufferBytes` is how much is read from the file at a time.
  static std::optional<BufferedFile> Open(std::string_view phonePath, size_t bufferBytes = 16384,
                                          const os::fs::FileSystem& files = os::fs::Process());

  // Up to `count` bytes into `buffer`; the number read.
  size_t Read(void* buffer, size_t count);
  // The bytes up to and including the next '\n', at most `maxBytes` of them; nothing
  // when not a single byte could be read.
  std::optional<std::string> ReadLine(size_t maxBytes);
  // Moves the read position to `offset` and drops what was buffered; false on failure.
  bool Seek(uint64_t offset);
  // Reads at `offset` without moving the read position: the number read.
  size_t ReadAt(void* buffer, size_t count, uint64_t offset) const;
  // The underlying file, for a reply to send a range of; this object is spent.
  os::fs::ReadableFile Release() && { return std::move(file_); }
  // True when no byte is left to read.
  bool AtEnd();
  // The file's size; nothing when it cannot be determined.
  std::optional<uint64_t> Size() const { return file_.Size(); }

 private:
  BufferedFile(os::fs::ReadableFile file, size_t bufferBytes);
  // Refills the empty buffer; false at the end of the file or on an error.
  bool Fill();

  os::fs::ReadableFile file_;
  std::vector<char> buffer_;
  size_t position_ = 0;  // next unread byte of buffer_
  size_t filled_ = 0;    // bytes of buffer_ holding data
  bool ended_ = false;   // the end of the file (or an error) was reached
};
