#include "tests/support/TivoRecordings.h"

#include <gtest/gtest.h>

#include "tests/support/TervaneProcess.h"

namespace testing_support {
namespace {

void Run(const std::string& program, const std::vector<std::string>& args) {
  TervaneProcess process(program, args);
  std::optional<int> status = process.WaitForExit(std::chrono::seconds(120));
  EXPECT_EQ(status, 0) << program << ":\n" << process.Log();
}

}  // namespace

TivoRecording MakeTivoRecording(const std::string& folder, bool transportStream, const std::string& mak) {
  const std::string suffix = transportStream ? ".ts" : ".mpg";
  TivoRecording made{folder + "/plain" + suffix, folder + "/recording.TiVo", folder + "/expected" + suffix};
  Run("/usr/bin/ffmpeg", {"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=320x240:rate=25",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:sample_rate=48000",
                          "-t",
                          "2",
                          "-c:v",
                          "mpeg2video",
                          "-b:v",
                          "800k",
                          "-g",
                          "12",
                          "-c:a",
                          "mp2",
                          "-b:a",
                          "128k",
                          "-f",
                          transportStream ? "mpegts" : "vob",
                          made.plain});
  Run("/usr/bin/python3",
      {TERVANE_TIVO_ENCODER, "--mak", mak, "--in", made.plain, "--out", made.tivo, "--expect", made.expected});
  return made;
}

}  // namespace testing_support
