// A reply sink that keeps everything written to it, for tests of bodies made as they are
// sent. It can be told to fail writes from a given one on.
#pragma once

#include <string>
#include <string_view>

#include "tivo/ReplySink.h"

namespace testing_support {

class CapturingSink : public ReplySink {
 public:
  bool Write(std::string_view bytes) override {
    ++writes;
    if (failFromWrite > 0 && writes >= failFromWrite) return false;
    written.append(bytes);
    return true;
  }

  std::string written;    // every byte written, in order
  int writes = 0;         // Write calls so far
  int failFromWrite = 0;  // when > 0, this call and later ones fail
};

}  // namespace testing_support
