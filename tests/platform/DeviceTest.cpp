/*
 * Checks the device identifier by recomputing it from the host's own machine id or host name, and
 * the device name with and without an override.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/device/device.h"
#include "platform/device/sha1.h"

namespace {

// Repeats the seed rule independently: the machine id without surrounding whitespace, or the host
// name when that file is missing or blank.
std::string ExpectedSeed() {
  std::ifstream in("/etc/machine-id");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string id = buffer.str();
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ' || id.back() == '\r')) id.pop_back();
  while (!id.empty() && (id.front() == ' ' || id.front() == '\n')) id.erase(0, 1);
  if (!id.empty()) return id;
  // The last byte stays zero, so a name cut to 255 bytes is still terminated.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST(DeviceTest, UniqueIdentifierIsSha1OfMachineIdAndAppId) {
  std::string id = platform::device::UniqueIdentifier("com.example.One");
  EXPECT_EQ(id, platform::Sha1Hex(ExpectedSeed() + "com.example.One"));
  ASSERT_EQ(id.size(), 40u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(platform::device::UniqueIdentifier("com.example.One"), id);
  EXPECT_NE(platform::device::UniqueIdentifier("com.example.Two"), id);
  // The raw seed must not show through in the identifier.
  EXPECT_EQ(id.find(ExpectedSeed()), std::string::npos);
}

TEST(DeviceTest, NameIsTheOverrideElseTheHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  platform::device::SetNameOverride(std::string("Kitchen \xE2\x80\x99 Phone"));
  EXPECT_EQ(platform::device::Name(), "Kitchen \xE2\x80\x99 Phone");
  // Clearing the override also keeps it from reaching later tests.
  platform::device::SetNameOverride(std::nullopt);
  EXPECT_EQ(platform::device::Name(), std::string(host));
}

}  // namespace
