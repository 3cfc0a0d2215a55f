/*
 * Prepares the process and the files a fuzz target works on, aborting when a file step fails. The
 * log and root setup sit in initialisers of function-local statics, so they run on the first call
 * and later inputs skip them. Phone paths resolve below the device root, so the root must be set
 * before a file is written.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "os/fs/fs.h"
#include "os/log/log.h"

namespace fuzz_support {

void QuietLog() {
  static const bool quiet = [] {
    os::SetLogThreshold(os::Level::Debug);
    os::SetLogSink([](os::Level, const std::string&) {});
    return true;
  }();
  (void)quiet;
}

void UseTemporaryDeviceRoot() {
  static const bool prepared = [] {
    char folder[] = "/tmp/tervane-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    os::fs::SetDeviceRoot(folder);
    if (!os::fs::PrepareDeviceRoot()) std::abort();
    return true;
  }();
  (void)prepared;
}

void WritePhoneFile(const std::string& phonePath, std::string_view bytes) {
  std::optional<std::string> host = os::fs::HostPath(phonePath);
  if (!host || !os::fs::MakeDirectories(phonePath.substr(0, phonePath.rfind('/')), 0755)) std::abort();
  int fd = open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  size_t written = 0;
  // One write may take only part of the bytes, so the loop resumes at the offset reached. Empty
  // input skips it and leaves an empty file.
  while (written < bytes.size()) {
    ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count <= 0) std::abort();
    written += static_cast<size_t>(count);
  }
  close(fd);
}

}  // namespace fuzz_support
