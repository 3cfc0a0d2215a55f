#include "tests/support/DeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/fs/fs.h"

namespace testing_support {

TempDeviceRoot::TempDeviceRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tervane-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  host_ = pattern;
  os::fs::ClearMounts();
  os::fs::SetDeviceRoot(host_);
  EXPECT_TRUE(os::fs::PrepareDeviceRoot());
}

TempDeviceRoot::~TempDeviceRoot() {
  os::fs::ClearMounts();
  os::fs::SetDeviceRoot("");
  std::error_code ignored;
  std::filesystem::remove_all(host_, ignored);
}

void WriteHostFile(const std::string& hostPath, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary);
  out << contents;
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace testing_support
