// A file opened only for reading, as TagLib reads it: its reads come from a window of the
// file read ahead with pread, and its seeks only move a position. TagLib finds a track's
// tags and length in many small reads and seeks, forward from the start and backward from
// the end; through its own file stream each of them was a system call.
#pragma once

#include <taglib/tiostream.h>

#include <string>
#include <vector>

namespace media::tags {

class BufferedReadStream : public TagLib::IOStream {
 public:
  explicit BufferedReadStream(std::string hostPath);
  ~BufferedReadStream() override;
  BufferedReadStream(const BufferedReadStream&) = delete;
  BufferedReadStream& operator=(const BufferedReadStream&) = delete;

  TagLib::FileName name() const override { return path_.c_str(); }
  // At most `length` bytes from the position, fewer at the end of the file.
  TagLib::ByteVector readBlock(unsigned long length) override;
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  // A position before the start, or beyond what a long holds, is refused and the
  // position kept; one past the end is kept, and reads there give nothing.
  void seek(long offset, Position from = Beginning) override;
  long tell() const override { return position_; }
  long length() override { return length_; }

  // Never written.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  void truncate(long) override {}

 private:
  // Reads the window so that it holds [at, at + count), count at most its size: from `at`
  // on, or, for a read before the window (a backward search), up to at + count.
  void Fill(long at, long count);

  std::string path_;
  int fd_;
  long length_ = 0;  // the file's size when it was opened
  long position_ = 0;
  std::vector<char> window_;  // the file's bytes from windowStart_
  long windowStart_ = 0;
};

}  // namespace media::tags
