/*
 * Checks the device identifier against a hash worked out separately from the host's own identity,
 * and the device name against its override and the host name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "os/device/device.h"
#include "os/device/sha1.h"

namespace {

// A missing or blank machine-id leaves the id empty, and the host name takes its place.
std::string ExpectedSeed() {
  std::ifstream in("/etc/machine-id");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string id = buffer.str();
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ' || id.back() == '\r')) id.pop_back();
  while (!id.empty() && (id.front() == ' ' || id.front() == '\n')) id.erase(0, 1);
  if (!id.empty()) return id;
  // Zero-filled and passed one byte short, so even a truncated name stays terminated.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST(DeviceTest, UniqueIdentifierIsSha1OfMachineIdAndAppId) {
  std::string id = os::device::UniqueIdentifier("com.example.One");
  EXPECT_EQ(id, os::Sha1Hex(ExpectedSeed() + "com.example.One"));
  ASSERT_EQ(id.size(), 40u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(os::device::UniqueIdentifier("com.example.One"), id);
  EXPECT_NE(os::device::UniqueIdentifier("com.example.Two"), id);
  // The raw seed must not show through in the identifier that apps receive.
  EXPECT_EQ(id.find(ExpectedSeed()), std::string::npos);
}

TEST(DeviceTest, NameIsTheOverrideElseTheHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  os::device::SetNameOverride(std::string("Kitchen \xE2\x80\x99 Phone"));
  EXPECT_EQ(os::device::Name(), "Kitchen \xE2\x80\x99 Phone");
  os::device::SetNameOverride(std::nullopt);
  EXPECT_EQ(os::device::Name(), std::string(host));
}

}  // namespace
