#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/imaging/codec.h"
#include "os/modules/module.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(ModulesTest, AModuleIsLoadedOnceAndAMissingOneIsNullWithAnErrorLine) {
  testing_support::LogCapture log;
  EXPECT_EQ(os::modules::Load("tervane-missing.so"), nullptr);
  EXPECT_TRUE(log.Contains("Cannot load the module tervane-missing.so"));

  // The build's modules are found by the test program's run path; a second load gives the
  // same object.
  void* imaging = os::modules::Load(media::imaging::kModuleFile);
  ASSERT_NE(imaging, nullptr);
  EXPECT_EQ(os::modules::Load(media::imaging::kModuleFile), imaging);
}

// A module file in the current folder is never loaded, even when the library path has an
// entry that means it (an empty one, as a build's run path ends): this test runs itself
// again in such a process, from a folder holding a real module under another name.
TEST(ModulesTest, AModuleInTheCurrentFolderIsNotLoaded) {
  if (std::getenv("TERVANE_PLANTED_MODULE")) {
    testing_support::LogCapture log;
    EXPECT_EQ(os::modules::Load("tervane-planted.so"), nullptr);
    EXPECT_TRUE(log.Contains("Cannot load the module tervane-planted.so"));
    return;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tervane-cwd-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(TERVANE_MODULE_DIR) / media::imaging::kModuleFile,
                             folder / "tervane-planted.so", std::filesystem::copy_options::overwrite_existing);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERVANE_PLANTED_MODULE", "1", 1);
    setenv("LD_LIBRARY_PATH", ":", 1);
    execl("/proc/self/exe", "tests_os", "--gtest_filter=ModulesTest.AModuleInTheCurrentFolderIsNotLoaded",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
