// A fresh device root in a temporary directory for one test; removed afterwards.
#pragma once

#include <string>

namespace testing_support {

class TempDeviceRoot {
 public:
  // Creates the directory, makes it the device root and prepares its skeleton.
  TempDeviceRoot();
  ~TempDeviceRoot();
  TempDeviceRoot(const TempDeviceRoot&) = delete;
  TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

  // The host directory standing for the phone's "/".
  const std::string& host() const { return host_; }
  // The host path of a phone path below the root (no mounts considered).
  std::string HostPathOf(const std::string& phonePath) const { return host_ + phonePath; }

 private:
  std::string host_;
};

// Writes `contents` to a host file, creating its parent folders.
void WriteHostFile(const std::string& hostPath, const std::string& contents);
// The whole contents of a host file; empty when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);

}  // namespace testing_support
