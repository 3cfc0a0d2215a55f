/*
 * Drives the credential store through Store, Find and Remove, then looks at the host disk to see
 * what those calls left there. The fixture gives each test its own temporary device root, so one
 * test's secrets don't reach the next. The checks cover the JSON file's content and access modes,
 * when it is rewritten, and what happens when the file is unreadable or its folder is blocked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "os/clock/clock.h"
#include "os/credentials/credentials.h"
#include "tests/support/DeviceRoot.h"
#include "tests/support/LogCapture.h"

namespace {

using os::Credentials;
using testing_support::LogCapture;
using testing_support::ReadHostFile;
using testing_support::TempDeviceRoot;
using testing_support::WriteHostFile;

constexpr const char* kAppId = "com.example.Keys";
constexpr const char* kPhonePath = "/var/mobile/Library/Keychains/com.example.Keys.json";
constexpr const char* kFolder = "/var/mobile/Library/Keychains";

// Keeps the permission bits plus setuid, setgid and sticky, and drops the file type, so a stray
// special bit also fails a comparison. If stat fails, the zeroed struct yields mode 0.
mode_t ModeOf(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(stat(hostPath.c_str(), &st), 0) << hostPath;
  return st.st_mode & 07777;
}

class CredentialsTest : public ::testing::Test {
 protected:
  std::string HostFile() const { return root.HostPathOf(kPhonePath); }
  TempDeviceRoot root;
};

TEST_F(CredentialsTest, StoresFindsReplacesAndRemoves) {
  Credentials keys(kAppId);
  EXPECT_FALSE(keys.Find("tsn-1").has_value());
  ASSERT_TRUE(keys.Store("tsn-1", "1111111111"));
  ASSERT_TRUE(keys.Store("tsn-2", "2222222222"));
  EXPECT_EQ(keys.Find("tsn-1"), "1111111111");

  Credentials other(kAppId);  // a second instance reads the same file
  EXPECT_EQ(other.Find("tsn-2"), "2222222222");
  ASSERT_TRUE(other.Store("tsn-1", "3333333333"));
  // This instance has already returned 1111111111 for the same key, so it passes only if Find
  // notices what the other instance wrote.
  EXPECT_EQ(keys.Find("tsn-1"), "3333333333");

  ASSERT_TRUE(keys.Remove("tsn-1"));
  EXPECT_FALSE(keys.Find("tsn-1").has_value());
  EXPECT_EQ(keys.Find("tsn-2"), "2222222222");
  EXPECT_TRUE(keys.Remove("never-stored"));
  // Compared as parsed JSON, so spacing is free, but the removed key must be gone from the disk
  // too.
  EXPECT_EQ(nlohmann::json::parse(ReadHostFile(HostFile())), nlohmann::json::parse(R"({"tsn-2": "2222222222"})"));
}

TEST_F(CredentialsTest, FolderIs0700AndFile0600EvenWhenTheFolderWasLooser) {
  std::filesystem::remove_all(root.HostPathOf(kFolder));
  std::filesystem::create_directories(root.HostPathOf(kFolder));
  // Unlike the mode given at creation, chmod ignores the umask, so the folder really starts at
  // 0755.
  chmod(root.HostPathOf(kFolder).c_str(), 0755);
  Credentials keys(kAppId);
  ASSERT_TRUE(keys.Store("tsn", "secret"));
  EXPECT_EQ(ModeOf(root.HostPathOf(kFolder)), 0700u);
  EXPECT_EQ(ModeOf(HostFile()), 0600u);
}

TEST_F(CredentialsTest, CreatesAMissingFolder) {
  std::filesystem::remove_all(root.HostPathOf(kFolder));
  Credentials keys(kAppId);
  ASSERT_TRUE(keys.Store("tsn", "secret"));
  EXPECT_EQ(ModeOf(root.HostPathOf(kFolder)), 0700u);
  EXPECT_EQ(keys.Find("tsn"), "secret");
}

TEST_F(CredentialsTest, WritesOnlyWhenSomethingChanged) {
  Credentials keys(kAppId);
  ASSERT_TRUE(keys.Store("tsn", "secret"));
  struct stat before {};
  ASSERT_EQ(stat(HostFile().c_str(), &before), 0);
  // Storing the value already held and removing an absent key both count as success, though
  // neither has anything to write.
  ASSERT_TRUE(keys.Store("tsn", "secret"));
  ASSERT_TRUE(keys.Remove("someone-else"));
  struct stat after {};
  ASSERT_EQ(stat(HostFile().c_str(), &after), 0);
  // Every write replaces the file, so an unchanged inode means nothing was written.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(CredentialsTest, CorruptFileIsMovedAsideAndNoSecretIsLogged) {
  // Well-formed JSON, but an array: parsing alone is not enough, the top level has to be an
  // object.
  WriteHostFile(HostFile(), "[\"not an object\"]");
  // The suffix of the moved file comes from the clock, so the time stays fixed until Find has run.
  os::SetFixedTime(1700000001);
  LogCapture log;
  Credentials keys(kAppId);
  EXPECT_FALSE(keys.Find("tsn").has_value());
  os::SetFixedTime(std::nullopt);
  std::string moved = HostFile() + ".corrupt-1700000001";
  EXPECT_EQ(ReadHostFile(moved), "[\"not an object\"]");
  EXPECT_TRUE(log.Has(os::Level::Error, std::string(kPhonePath) + " is not a readable store; moved it to " +
                                            kPhonePath + ".corrupt-1700000001"));
  ASSERT_TRUE(keys.Store("tsn", "hidden-secret-value"));
  EXPECT_EQ(keys.Find("tsn"), "hidden-secret-value");
  EXPECT_EQ(ReadHostFile(moved), "[\"not an object\"]");
  EXPECT_FALSE(log.Contains("hidden-secret-value"));
}

TEST_F(CredentialsTest, ADeeplyNestedFileIsMovedAsideLikeACorruptOne) {
  // The brackets balance and the top level is an object, so only the depth of 120000 arrays sets
  // this file apart. It is 240007 bytes long: 6 before the brackets, 240000 brackets, 1 after.
  std::string deep = "{\"a\": " + std::string(120000, '[') + std::string(120000, ']') + "}";
  WriteHostFile(HostFile(), deep);
  os::SetFixedTime(1700000002);
  Credentials keys(kAppId);
  EXPECT_FALSE(keys.Find("tsn").has_value());
  os::SetFixedTime(std::nullopt);
  EXPECT_EQ(ReadHostFile(HostFile() + ".corrupt-1700000002"), deep);
  ASSERT_TRUE(keys.Store("tsn", "secret"));
  EXPECT_EQ(keys.Find("tsn"), "secret");
}

TEST_F(CredentialsTest, AFailedWriteIsReportedWithoutTheSecret) {
  std::filesystem::remove_all(root.HostPathOf(kFolder));
  // A plain file now sits where the folder belongs, so the folder can't be created and nothing can
  // be written inside it.
  WriteHostFile(root.HostPathOf(kFolder), "in the way");
  LogCapture log;
  Credentials keys(kAppId);
  EXPECT_FALSE(keys.Store("tsn", "hidden-secret-value"));
  EXPECT_TRUE(log.Has(os::Level::Error, std::string("Could not write ") + kPhonePath));
  EXPECT_FALSE(log.Contains("hidden-secret-value"));
}

}  // namespace
