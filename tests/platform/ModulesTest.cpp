#include <gtest/gtest.h>

#include "platform/imaging/codec.h"
#include "platform/modules/module.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(ModulesTest, AModuleIsLoadedOnceAndAMissingOneIsNullWithAnErrorLine) {
  testing_support::LogCapture log;
  EXPECT_EQ(platform::modules::Load("tervane-missing.so"), nullptr);
  EXPECT_TRUE(log.Contains("Cannot load the module tervane-missing.so"));

  // The build's modules are found by the test program's run path; a second load gives the
  // same object.
  void* imaging = platform::modules::Load(platform::imaging::kModuleFile);
  ASSERT_NE(imaging, nullptr);
  EXPECT_EQ(platform::modules::Load(platform::imaging::kModuleFile), imaging);
}

}  // namespace
